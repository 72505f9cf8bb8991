#include "utf8.h"

#include <glib.h>

#include <cstring>
#include <string>

namespace pellory::utf8 {

Status check(std::string_view text) {
  // GLib's validator stops at a NUL byte, which is a valid character here (a page may store
  // "\u0000"), so each stretch between NUL bytes is validated on its own.
  std::size_t at = 0;
  while (at < text.size()) {
    const void* nul = std::memchr(text.data() + at, '\0', text.size() - at);
    const std::size_t stretch_end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    const gchar* end = nullptr;
    if (!g_utf8_validate_len(text.data() + at, stretch_end - at, &end)) {
      const auto offset = static_cast<std::size_t>(end - text.data());
      return Status::fail("invalid utf-8 sequence at byte " + std::to_string(offset));
    }
    at = stretch_end + 1;
  }
  return ok_status();
}

}  // namespace pellory::utf8
