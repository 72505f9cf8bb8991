/*
 * Turns a page's message into a job for the command queue and its result into the page's reply.
 * on_message() admits a message only if the view shows an application page and the envelope opens;
 * read_command() then takes what it needs out of the JavaScript values while still on the main
 * thread. The job runs on the queue's thread, and its answer returns to the main thread, where the
 * reply kept alive since the message arrived is completed.
 */
#include "bridge.h"

#include <memory>
#include <string>

#include "command_queue.h"
#include "js_values.h"
#include "links.h"
#include "message_guard.h"

namespace pellory::bridge {
namespace {

commands::Arg read_arg(JSCValue* args, const char* name) {
  commands::Arg arg;
  if (!args || !jsc_value_is_object(args)) return arg;
  JSCValue* value = jsc_value_object_get_property(args, name);
  if (jsc_value_is_undefined(value)) {
    arg.kind = commands::Arg::Kind::Missing;
  } else if (auto text = js::exact_string(value)) {
    // A string that exact_string() will not give back is marked Malformed below, apart from values
    // of other types.
    arg.kind = commands::Arg::Kind::String;
    arg.text = std::move(*text);
  } else if (jsc_value_is_string(value)) {
    arg.kind = commands::Arg::Kind::Malformed;
  } else {
    arg.kind = commands::Arg::Kind::Other;
  }
  g_object_unref(value);
  return arg;
}

void refuse(WebKitScriptMessageReply* reply, const char* text) {
  webkit_script_message_reply_return_error_message(reply, text);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* envelope, WebKitScriptMessageReply* reply, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  constexpr const char* kNotOurs = "commands are only answered for the application's pages";
  // A message from a frame other than the top one has no envelope.
  JSCValue* message = links::is_page_uri(webkit_web_view_get_uri(view)) ? message_guard::open(envelope) : nullptr;
  if (!message) {
    refuse(reply, kNotOurs);
    return TRUE;
  }
  commands::Job job = read_command(message);
  g_object_unref(message);

  // The answer is made on the main thread, in the message's context, once the job has run.
  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(envelope))),
                                      [](JSCContext* c) { g_object_unref(c); });
  // The job outlasts this handler, so the callback holds its own reference to the reply; the last
  // copy of the callback releases it.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  command_queue().submit<commands::Reply>(std::move(job), [context, held](commands::Reply answer) {
    if (answer.failed) return refuse(held.get(), answer.error.c_str());
    JSCValue* result = answer.text ? js::new_string(context.get(), *answer.text) : jsc_value_new_null(context.get());
    webkit_script_message_reply_return_value(held.get(), result);
    g_object_unref(result);
  });
  return TRUE;
}

void on_view_destroyed(GtkWidget*, gpointer) {
  // A save that arrived before the window closed is finished before the process ends.
  command_queue().drain();
}

}  // namespace

commands::Job read_command(JSCValue* message) {
  // The refusal is a job too, so it is answered in turn with the other commands.
  if (!jsc_value_is_object(message))
    return [] { return commands::Reply::fail("a command must be an object"); };
  JSCValue* command = jsc_value_object_get_property(message, "command");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  const std::string name = js::exact_string(command).value_or("");
  g_object_unref(command);
  // The reader borrows args, released on the next line, so prepare() must read every argument
  // before it returns.
  commands::Job job = commands::prepare(name, [args](const char* arg_name) { return read_arg(args, arg_name); });
  g_object_unref(args);
  return job;
}

void install(WebKitUserContentManager* manager, WebKitWebView* view) {
  message_guard::install(manager);
  // Connected before the handler is registered, so no message can arrive without a listener. view
  // is passed as a bare pointer and must live as long as messages can arrive.
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
}

}  // namespace pellory::bridge
