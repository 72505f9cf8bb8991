#include "shell.h"

#include <cstdio>
#include <string>

#include "app_info.h"
#include "bridge.h"
#include "downloads.h"
#include "http.h"
#include "links.h"
#include "network.h"
#include "overrides.h"
#include "pages.h"
#include "paths.h"
#include "services.h"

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

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* automation = new Automation{view};
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), automation,
                          [](gpointer d, GClosure*) { delete static_cast<Automation*>(d); }, GConnectFlags(0));
  }
  g_object_unref(context);  // the view keeps it

  gtk_window_set_title(GTK_WINDOW(window), app::kName);
  gtk_window_set_default_size(GTK_WINDOW(window), app::kInitialWidth, app::kInitialHeight);
  // The web view's own minimum keeps the inner size at or above 900 × 640.
  gtk_widget_set_size_request(GTK_WIDGET(view), app::kMinWidth, app::kMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  webkit_web_view_load_uri(view, app::kFirstPage);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return view;
}

}  // namespace pellory::shell
