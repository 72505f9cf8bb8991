#include "utf8.h"

#include <glib.h>

#include <string>

namespace pellory::utf8 {

Status check(std::string_view text) {
  const gchar* end = nullptr;
  if (g_utf8_validate_len(text.data(), text.size(), &end)) return ok_status();
  const auto offset = static_cast<std::size_t>(end - text.data());
  return Status::fail("invalid utf-8 sequence at byte " + std::to_string(offset));
}

}  // namespace pellory::utf8
