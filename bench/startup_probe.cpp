// startup_probe app|bare [hold]
// Starts a window and prints the wall-clock time (ns since the epoch) at which its first page
// finished loading, then quits (with "hold", stays open until it is killed, for measuring its
// memory). "app" opens Pellory's own window (its context, scheme, pages
// and bridge, exactly as the application does); "bare" opens a plain WebKitGTK window on an
// empty page. scripts/run-benchmarks compares the two.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "shell.h"

namespace {

bool g_app = true;
bool g_hold = false;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer application) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  if (!g_hold) g_application_quit(G_APPLICATION(application));
}

void on_activate(GtkApplication* application, gpointer) {
  WebKitWebView* view;
  if (g_app) {
    view = pellory::shell::open_main_window(application, {});
  } else {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<!doctype html><title></title>", nullptr);
    gtk_widget_show_all(window);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), application);
}

}  // namespace

int main(int argc, char** argv) {
  g_app = !(argc > 1 && std::strcmp(argv[1], "bare") == 0);
  g_hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkApplication* application = gtk_application_new("app.pellorybtc.desktop.bench", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return status;
}
