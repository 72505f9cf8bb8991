#include "bridge.h"

#include <string>

#include "app_info.h"
#include "commands.h"
#include "js_values.h"
#include "links.h"

namespace pellory::bridge {
namespace {

commands::Arg read_arg(JSCValue* args, const char* name) {
  commands::Arg arg;
  if (!args || !jsc_value_is_object(args)) return arg;
  JSCValue* value = jsc_value_object_get_property(args, name);
  if (jsc_value_is_undefined(value)) {
    arg.kind = commands::Arg::Kind::Missing;
  } else if (jsc_value_is_string(value)) {
    arg.kind = commands::Arg::Kind::String;
    arg.text = js::take_string(value);
  } else {
    arg.kind = commands::Arg::Kind::Other;
  }
  g_object_unref(value);
  return arg;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  // The main frame is ours and the pages may hold no frames of their own (see the pages'
  // Content-Security-Policy), so a message that arrives while the view shows our origin came
  // from our own main frame.
  if (!links::is_page_uri(webkit_web_view_get_uri(view))) {
    webkit_script_message_reply_return_error_message(reply, "commands are only answered for the application's pages");
    return TRUE;
  }
  if (!jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "a command must be an object");
    return TRUE;
  }
  JSCValue* command = jsc_value_object_get_property(message, "command");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  const std::string name = jsc_value_is_string(command) ? js::take_string(command) : "";
  g_object_unref(command);

  const commands::Reply answer =
      commands::run(name, [args](const char* arg_name) { return read_arg(args, arg_name); });
  g_object_unref(args);

  if (answer.failed) {
    webkit_script_message_reply_return_error_message(reply, answer.error.c_str());
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* result;
  if (answer.text) {
    result = js::new_string(context, *answer.text);
  } else {
    result = jsc_value_new_null(context);
  }
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

}  // namespace

void install(WebKitUserContentManager* manager, WebKitWebView* view) {
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

}  // namespace pellory::bridge
