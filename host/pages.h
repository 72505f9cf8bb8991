// The pages compiled into the executable, served to the web view on the application's own
// scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::pages {

// Scripts only from the application's own origin; no frames, no plug-ins.
extern const char* const kContentSecurityPolicy;

// The file that answers a request for `path` (leading slash optional): the exact file, then
// path + ".html", then the path's index.html, then the top-level index.html.
std::optional<std::string> resolve(std::string_view path, const std::function<bool(const std::string&)>& exists);

std::string content_type(std::string_view file);

// Serves the embedded pages on the application's scheme, registered as secure.
void register_scheme(WebKitWebContext* context);

// Whether the embedded page file exists (names relative to the pages' root).
bool embedded(const std::string& file);

}  // namespace pellory::pages
