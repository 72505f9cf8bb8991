// Downloads started by the pages (a link with a file name, as the export dialog and the share
// pictures make). Each is saved into the user's download folder under the name the page gave,
// made safe and never over an existing file ("name (1).csv", "name (2).csv" … instead), and
// when it ends the page is told where it went by an event on its window:
//   window.dispatchEvent(new CustomEvent('pellory-download', {detail: {path}}))    // saved
//   window.dispatchEvent(new CustomEvent('pellory-download', {detail: {error}}))   // failed
// with `path` as the user reads it (the home folder written as ~) and `error` one sentence.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace pellory::downloads {

constexpr const char* kEvent = "pellory-download";

// Whether `uri` is an in-memory file of the pages (a blob: address of their origin). A link to
// one that carries a file name is how the pages download; the navigation must be let through
// for the web view to turn it into a download.
bool is_page_file(const char* uri);

// A file name from the one a page suggested: path separators and control characters become
// "_", leading dots and surrounding spaces go, and nothing left gives "download".
std::string safe_name(std::string_view suggested);

// The path in `dir` for `suggested` (made safe): the name itself, or the first of
// "stem (1).ext", "stem (2).ext" … for which `taken` is false.
Result<std::string> choose_path(const std::string& dir, std::string_view suggested,
                                const std::function<bool(const std::string&)>& taken);

// `path` with a leading `home` folder written as "~".
std::string shown_path(const std::string& path, const std::string& home);

// The user's download folder (the desktop's, else ~/Downloads), created when missing.
Result<std::string> download_dir();

// Handles every download of `context`'s web views as above.
void install(WebKitWebContext* context);

}  // namespace pellory::downloads
