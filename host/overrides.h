// The run-time override of the outside services' base addresses: PELLORY_SERVICES names a
// JSON file ({"explorer": "http://127.0.0.1:3000/api", ...}) that is handed to the pages before
// any of their scripts runs. The pages take only the names and web addresses they know; the
// host reads the same file for the services it talks to or speaks for (`service_base`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellory::overrides {

constexpr const char* kVariable = "PELLORY_SERVICES";

// `text` as a JavaScript string literal, quotes included.
std::string js_string_literal(std::string_view text);

// The host's own defaults, the same as the pages' (ui/data/services.ts).
constexpr const char* kBankLinkDefault = "https://api.pellory.app";
constexpr const char* kReleaseDefault = "https://pellory.app";

// The base address of the service `name`: the file's entry when it is an http or https address
// (without trailing slashes), else `fallback`. The file is read on every call.
std::string service_base(std::string_view name, std::string_view fallback);

// The script that gives the pages the file's content, or nothing when the variable is unset.
// A file that cannot be read is reported on standard error and ignored.
std::optional<std::string> page_script();

}  // namespace pellory::overrides
