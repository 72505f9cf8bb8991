// The bridge's reading of a page's message, without a web view: the input, as JSON, is what
// arrives from the page (an envelope, message_guard.h); it is opened and read into a command as
// the bridge does, and so is the value itself taken as a message. The commands are not run.
//
// JavaScriptCore's allocator keeps a few bytes for good where LeakSanitizer cannot see them, so
// this target runs without leak detection (scripts/run-fuzz); memory errors are still caught.
#include <cstdint>
#include <string>

#include "bridge.h"
#include "fuzz_util.h"
#include "js_values.h"
#include "message_guard.h"

using namespace pellory;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

void read(JSCValue* message) {
  commands::Job job = bridge::read_command(message);
  if (!job) pellory::fuzz::broken("a message gave no job");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static JSCContext* context = jsc_context_new();
  const std::string json(reinterpret_cast<const char*>(data), size);
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  if (!value) return 0;
  read(value);
  if (JSCValue* message = message_guard::open(value, kToken)) {
    read(message);
    g_object_unref(message);
  }
  // A string: its text, made into a string again, is the very same string.
  if (auto text = js::exact_string(value)) {
    static JSCValue* same = jsc_context_evaluate(context, "(a, b) => a === b", -1);
    JSCValue* back = js::new_string(context, *text);
    JSCValue* equal = jsc_value_function_call(same, JSC_TYPE_VALUE, value, JSC_TYPE_VALUE, back, G_TYPE_NONE);
    if (!jsc_value_to_boolean(equal)) pellory::fuzz::broken("a string's text is not the same string");
    g_object_unref(equal);
    g_object_unref(back);
  } else if (jsc_value_is_string(value) && !js::is_malformed_string(value)) {
    pellory::fuzz::broken("a well-formed string was refused");
  }
  g_object_unref(value);
  return 0;
}
