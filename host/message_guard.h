// Who may send the host a message, and what a message may hold.
//
// WebKitGTK tells the host nothing about the frame a script message came from: every frame of
// the view, a sandboxed one included, sees the same `window.webkit.messageHandlers`. So the host
// puts a script into the window's top frame only, before any page script runs, that replaces
// the handlers' postMessage there. The replacement
//   - copies the message into plain data (text, numbers, booleans, null, arrays and plain
//     objects, each property read once), and rejects the call at once, with an error, when the
//     message holds anything else (a function, a symbol, a getter that throws, a cycle), which
//     WebKit would otherwise drop without ever settling the page's promise;
//   - sends the copy in an envelope, [token, message], where the token is a random text made
//     for this process and known only to that script.
// A message without the token came from some other frame, and is refused. The same script
// gives that frame `window.pelloryStore(method, session, body)`, a fetch of the store endpoint
// that carries the token as its seal (store_endpoint.h).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace pellory::message_guard {

// The token of this process (32 hexadecimal digits).
const std::string& token();

// The top-frame script that wraps postMessage, for `token`.
std::string page_script(const std::string& token);

// Puts the script into `manager`'s top frames, to run before anything else.
void install(WebKitUserContentManager* manager);

// The message inside `envelope` (a new reference), or nullptr when `envelope` does not carry
// `token`.
JSCValue* open(JSCValue* envelope, const std::string& token = message_guard::token());

}  // namespace pellory::message_guard
