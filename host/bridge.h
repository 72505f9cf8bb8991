// Carries commands from the pages to the host. A page calls
//   window.webkit.messageHandlers.pellory.postMessage({command, args})
// and gets a promise that resolves with the command's value or rejects with its error text.
// The commands run one at a time, in the order they arrive, off the main thread (see
// command_queue.h), and are answered in that order.
#pragma once

#include <webkit2/webkit2.h>

#include "commands.h"

namespace pellory::bridge {

constexpr const char* kHandlerName = "pellory";

// What the host makes of one message of a page (once out of its envelope, message_guard.h): the
// command with its arguments read, or a refusal of a message that is no command.
commands::Job read_command(JSCValue* message);

// Only messages from `view`'s top frame while it shows the application's own pages are answered.
// Also puts in the message guard, for this handler and the host services' one.
void install(WebKitUserContentManager* manager, WebKitWebView* view);

}  // namespace pellory::bridge
