// Strings between the pages' JavaScript values and the host, byte for byte (a text may hold
// NUL characters, so nothing here goes through C strings).
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

namespace pellory::js {

// The UTF-8 text of a JavaScript value. A string with an unpaired surrogate cannot be written
// in UTF-8; the conversion stops there, so use `exact_string` wherever the text is kept.
std::string take_string(JSCValue* value);
// The UTF-8 text of a JavaScript string, or nothing when `value` is not a string or holds an
// unpaired surrogate (which has no UTF-8 form, so no text would hold it exactly).
std::optional<std::string> exact_string(JSCValue* value);
// Whether `value` is a string that `exact_string` refuses.
bool is_malformed_string(JSCValue* value);
// A new JavaScript string from UTF-8 text.
JSCValue* new_string(JSCContext* context, std::string_view text);

}  // namespace pellory::js
