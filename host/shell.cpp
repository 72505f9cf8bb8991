#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_info.h"
#include "bridge.h"
#include "dialog_answers.h"
#include "dialogs.h"
#include "js_values.h"
#include "downloads.h"
#include "http.h"
#include "links.h"
#include "network.h"
#include "overrides.h"
#include "pages.h"
#include "paths.h"
#include "services.h"
#include "store_endpoint.h"
#include "update.h"

namespace pellory::shell {
namespace {

WebKitWebsiteDataManager* website_data_manager() {
  // Local storage survives restarts only with a base directory; without one the manager is
  // ephemeral. A directory that cannot be made leaves WebKit to choose its defaults.
  auto data = paths::app_data_dir();
  auto cache = paths::app_cache_dir();
  if (!data || !cache) {
    std::fprintf(stderr, "pellory: %s\n", (!data ? data.error() : cache.error()).c_str());
    return webkit_website_data_manager_new(nullptr);
  }
  return webkit_website_data_manager_new("base-data-directory", (data.value() + "/webview").c_str(),
                                         "base-cache-directory", (cache.value() + "/webview").c_str(), nullptr);
}

// Our own pages load in the window, their in-memory files become downloads, and everything else
// goes to the desktop's default handler.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The store endpoint is for the pages' own requests; shown in a window or a frame it would be
  // nothing but an error.
  if (store_endpoint::is_store_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (links::is_page_uri(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // An in-memory file of the pages is only ever saved: shown in the window, a page could make
  // one that takes the application's place.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && downloads::is_page_file(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  links::open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A new page starts: requests the old one made are of no use to anyone (and their ids would
// clash with the new page's). Its requests wait until it gives the connection setting, which
// its document may have changed.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  http::cancel_all();
  network::forget();
}

// ---- Closing the window
//
// The pages are asked first: they send what waits to be saved and answer once it is stored
// (null), or with why it could not be (a text). Only then does the window close; the commands
// still queued run to their end before the process does (bridge.cpp). When the changes could
// not be saved, the user chooses between quitting anyway and keeping Pellory open.

// Set by the data layer of the pages (ui/data/store.ts).
constexpr const char* kClosingScript = "return window.pelloryClosing ? await window.pelloryClosing() : null;";
// A page that has not answered by then is taken to be stuck.
constexpr guint kClosingAnswerSeconds = 20;

struct Closing {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool asking = false;   // a close is under way
  bool allowed = false;  // the next close goes through
  guint timer = 0;
  GCancellable* cancellable = nullptr;
};

void close_now(Closing* closing) {
  closing->allowed = true;
  gtk_window_close(closing->window);
}

void finish_asking(Closing* closing) {
  if (closing->timer) g_source_remove(closing->timer);
  closing->timer = 0;
  g_clear_object(&closing->cancellable);
}

void ask_to_quit(Closing* closing, const std::string& reason) {
  dialogs::MessageOptions options;
  options.title = "Quit without your latest changes?";
  options.message = reason + "\n\nIf you quit now, the changes made since the last save are lost.";
  options.kind = dialogs::Kind::Warning;
  options.ok_label = "Quit anyway";
  options.cancel_label = "Keep Pellory open";
  const auto answered = [closing](bool quit) {
    closing->asking = false;
    if (quit) close_now(closing);
  };
  const nlohmann::json asked = {{"title", options.title},
                                {"message", options.message},
                                {"kind", "warning"},
                                {"okLabel", options.ok_label},
                                {"cancelLabel", options.cancel_label}};
  if (auto scripted = dialog_answers::take("confirm", asked)) {
    return answered(*scripted && scripted->value().is_boolean() && scripted->value().get<bool>());
  }
  dialogs::show(dialogs::question_box(closing->window, options, answered));
}

void on_pages_answered(GObject* view, GAsyncResult* result, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  if (cancelled) {
    if (value) g_object_unref(value);
    return;  // the timeout spoke first
  }
  finish_asking(closing);
  // No answer (no page, or one without the data layer) means nothing is waiting to be saved.
  std::optional<std::string> reason;
  if (value && jsc_value_is_string(value)) reason = js::take_string(value);
  if (value) g_object_unref(value);
  if (!reason) {
    closing->asking = false;
    return close_now(closing);
  }
  ask_to_quit(closing, *reason);
}

gboolean on_pages_silent(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  closing->timer = 0;
  g_cancellable_cancel(closing->cancellable);
  finish_asking(closing);
  ask_to_quit(closing, "Pellory did not finish saving your latest changes.");
  return G_SOURCE_REMOVE;
}

// The page (window.close()) or WebDriver asks to close the window: as the user would. A restart
// closes the page too, to execute the program again; should that fail, the window stays.
void on_view_close(WebKitWebView*, gpointer data) {
  if (update::restarting()) return;
  gtk_window_close(static_cast<Closing*>(data)->window);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  if (closing->allowed) return FALSE;
  if (!closing->asking) {
    closing->asking = true;
    closing->cancellable = g_cancellable_new();
    webkit_web_view_call_async_javascript_function(closing->view, kClosingScript, -1, nullptr, nullptr, nullptr,
                                                   closing->cancellable, on_pages_answered, closing);
    closing->timer = g_timeout_add_seconds(kClosingAnswerSeconds, on_pages_silent, closing);
  }
  return TRUE;
}

// The desktop's text size: GNOME's "large text" and the like scale GTK's text (the screen's font
// resolution, 96 dots per inch at 1×), and the pages' text follows by the same factor, now and
// whenever it changes. Only the text grows; the layout's other measures stay.
void on_resolution(GdkScreen* screen, GParamSpec*, gpointer view) {
  const double dpi = gdk_screen_get_resolution(screen);
  const double factor = dpi > 0 ? std::clamp(dpi / 96.0, 0.5, 3.0) : 1.0;
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), factor);
}

void follow_text_scaling(WebKitWebView* view) {
  webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view), TRUE);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(on_resolution), view, GConnectFlags(0));
  on_resolution(screen, nullptr, view);
}

struct Automation {
  WebKitWebView* view;
};

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Automation*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app::kName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

WebKitWebView* open_main_window(GtkApplication* application, const Options& options) {
  WebKitWebsiteDataManager* data_manager = website_data_manager();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  pages::register_scheme(context);
  downloads::install(context);

  GtkWidget* window = gtk_application_window_new(application);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (auto script = overrides::page_script()) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  bridge::install(content, view);
  services::install(content, view, GTK_WINDOW(window));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  follow_text_scaling(view);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* automation = new Automation{view};
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), automation,
                          [](gpointer d, GClosure*) { delete static_cast<Automation*>(d); }, GConnectFlags(0));
  }
  g_object_unref(context);  // the view keeps it

  auto* closing = new Closing{GTK_WINDOW(window), view};
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete), closing,
                        [](gpointer d, GClosure*) {
                          auto* c = static_cast<Closing*>(d);
                          if (c->cancellable) g_cancellable_cancel(c->cancellable);
                          finish_asking(c);
                          delete c;
                        },
                        GConnectFlags(0));
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), closing);

  gtk_window_set_title(GTK_WINDOW(window), app::kName);
  gtk_window_set_default_size(GTK_WINDOW(window), app::kInitialWidth, app::kInitialHeight);
  // The web view's own minimum keeps the inner size at or above 900 × 640.
  gtk_widget_set_size_request(GTK_WIDGET(view), app::kMinWidth, app::kMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  store_endpoint::prefetch();
  webkit_web_view_load_uri(view, app::kFirstPage);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return view;
}

}  // namespace pellory::shell
