/*
 * Converts strings between JavaScriptCore and std::string through GBytes, which carry a length.
 * exact_string first asks is_malformed_string, then lets take_string copy the text.
 */
#include "js_values.h"

namespace pellory::js {

std::string take_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GBytes may give a null pointer for empty data, which std::string must not receive.
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

bool is_malformed_string(JSCValue* value) {
  if (!jsc_value_is_string(value)) return false;
  // The value lives in the host's own context, whose String.prototype no page can change.
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* well_formed = jsc_value_object_invoke_method(value, "isWellFormed", G_TYPE_NONE);
  const bool ok = well_formed && jsc_value_is_boolean(well_formed) && jsc_value_to_boolean(well_formed);
  if (well_formed) g_object_unref(well_formed);
  // A failed call counts as malformed, and its exception is cleared so it does not linger in the
  // shared context.
  if (!ok && jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return !ok;
}

std::optional<std::string> exact_string(JSCValue* value) {
  if (!jsc_value_is_string(value) || is_malformed_string(value)) return std::nullopt;
  return take_string(value);
}

JSCValue* new_string(JSCContext* context, std::string_view text) {
  // g_bytes_new copies, so text need not outlive the call. The caller owns the value returned.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

}  // namespace pellory::js
