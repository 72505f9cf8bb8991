// The run-time override of the outside services' base addresses: PELLORY_SERVICES names a
// JSON file ({"explorer": "http://127.0.0.1:3000/api", ...}) that is handed to the pages before
// any of their scripts runs. The pages take only the names and web addresses they know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellory::overrides {

constexpr const char* kVariable = "PELLORY_SERVICES";

// `text` as a JavaScript string literal, quotes included.
std::string js_string_literal(std::string_view text);

// The script that gives the pages the file's content, or nothing when the variable is unset.
// A file that cannot be read is reported on standard error and ignored.
std::optional<std::string> page_script();

}  // namespace pellory::overrides
