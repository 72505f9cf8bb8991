// Carries commands from the pages to the host. A page calls
//   window.webkit.messageHandlers.pellory.postMessage({command, args})
// and gets a promise that resolves with the command's value or rejects with its error text.
#pragma once

#include <webkit2/webkit2.h>

namespace pellory::bridge {

constexpr const char* kHandlerName = "pellory";

// Only messages from `view` while it shows the application's own pages are answered.
void install(WebKitUserContentManager* manager, WebKitWebView* view);

}  // namespace pellory::bridge
