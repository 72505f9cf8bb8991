#include "overrides.h"

#include <cstdio>
#include <cstdlib>

#include "files.h"

namespace pellory::overrides {

std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;  // UTF-8 passes through; a script may hold any character in a string literal
    }
  }
  return out + "\"";
}

std::optional<std::string> page_script() {
  const char* path = std::getenv(kVariable);
  if (!path || !*path) return std::nullopt;
  auto text = files::read_all(path);
  if (!text) {
    std::fprintf(stderr, "pellory: %s=%s could not be read: %s\n", kVariable, path, text.error().c_str());
    return std::nullopt;
  }
  return "try { window.__pelloryServices = JSON.parse(" + js_string_literal(text.value()) +
         "); } catch (error) { console.error('[services] " + kVariable + " is not JSON:', error.message); }";
}

}  // namespace pellory::overrides
