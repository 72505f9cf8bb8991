// Strings between the pages' JavaScript values and the host, byte for byte (a text may hold
// NUL characters, so nothing here goes through C strings).
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace pellory::js {

// The UTF-8 text of a JavaScript value.
std::string take_string(JSCValue* value);
// A new JavaScript string from UTF-8 text.
JSCValue* new_string(JSCContext* context, std::string_view text);

}  // namespace pellory::js
