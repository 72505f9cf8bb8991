#pragma once

#include <string_view>

#include "result.h"

namespace pellory::utf8 {

// Succeeds when `text` is valid UTF-8 (NUL characters included); otherwise says where it stops
// being so.
Status check(std::string_view text);

}  // namespace pellory::utf8
