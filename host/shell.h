// The one window: a GTK window holding the web view that shows the pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pellory::shell {

struct Options {
  // Lets WebKitWebDriver drive this window. Off unless asked for on the command line.
  bool automation = false;
};

// Builds the web context (persistent website data, the pages' scheme, the bridge), opens the
// main window and starts loading the first page. Returns the web view, owned by the window.
WebKitWebView* open_main_window(GtkApplication* app, const Options& options);

}  // namespace pellory::shell
