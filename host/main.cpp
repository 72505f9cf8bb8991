// Pellory's host process: one window with the pages, the bridge's five commands, nothing else.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "app_info.h"
#include "shell.h"

namespace {

void on_activate(GtkApplication* application, gpointer data) {
  const auto* options = static_cast<const pellory::shell::Options*>(data);
  // A second activation (none is expected with a non-unique application) shows the window again.
  if (GtkWindow* existing = gtk_application_get_active_window(application)) {
    gtk_window_present(existing);
    return;
  }
  pellory::shell::open_main_window(application, *options);
}

}  // namespace

int main(int argc, char** argv) {
  pellory::shell::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", pellory::app::kName, pellory::app::kVersion);
      return 0;
    }
  }

  const char* display = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "Pellory needs a graphical desktop: start it from a desktop session (or under xvfb-run).\n");
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Pellory could not open the display: start it from a desktop session (or under xvfb-run).\n");
    return 1;
  }
  g_set_prgname(pellory::app::kIdentifier);
  g_set_application_name(pellory::app::kName);

  GtkApplication* application = gtk_application_new(pellory::app::kIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &options);
  // The command line is ours (see above); GApplication is not shown it.
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  if (status != 0) std::fprintf(stderr, "Pellory stopped with an error (status %d).\n", status);
  return status;
}
