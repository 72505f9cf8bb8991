// The host's services for the pages: HTTP requests, file and message dialogs, opening links
// in the desktop's browser, the version, updating and restarting the application, and setting
// aside the store a restore replaces (and putting it back). A page calls
//   window.webkit.messageHandlers.pelloryHost.postMessage({service, ...fields})
// and gets a promise that resolves with the service's value or rejects with one error string.
// Unlike the bridge's commands these may take a while (a slow server, a dialog left open), so
// each message is answered when its service is done, and others are served meanwhile.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace pellory::services {

constexpr const char* kHandlerName = "pelloryHost";

// How one message is answered: exactly one of the two is called, once, possibly after `handle`
// has returned. `resolve` does not take over the value.
struct Reply {
  using Notify = std::function<void(const char* event, const nlohmann::json& detail)>;
  Reply(std::function<void(JSCValue*)> on_value, std::function<void(const std::string&)> on_error,
        Notify on_progress = nullptr)
      : resolve(std::move(on_value)), reject(std::move(on_error)), notify(std::move(on_progress)) {}

  std::function<void(JSCValue*)> resolve;
  std::function<void(const std::string&)> reject;
  // Tells the page of progress before the answer (an event on its window, see page_events.h);
  // may be empty, and then nobody is told.
  Notify notify;
};

// The event that carries an update's download progress:
//   {id: <the message's id>, event: 'Started' | 'Progress' | 'Finished', data: {contentLength} | {chunkLength} | {}}
constexpr const char* kUpdateProgressEvent = "pellory-update-progress";

// Carries out `message` and answers through `reply`, with values made in the message's
// context. Dialogs are modal to `parent`. A message with an unknown service or a missing or
// mistyped field is refused before anything is done.
void handle(JSCValue* message, GtkWindow* parent, Reply reply);

// Only messages from `view` while it shows the application's own pages are answered.
void install(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* parent);

}  // namespace pellory::services
