// Pellory's host process: one window with the pages, one instance per desktop session.
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_info.h"
#include "bank_credential.h"
#include "dialog_answers.h"
#include "instance.h"
#include "link_scheme.h"
#include "painting.h"
#include "shell.h"
#include "update.h"

namespace {

struct Instance {
  pellory::shell::Options options;
  WebKitWebView* view = nullptr;  // the main window's, once it is open
};

// Opens the window the first time, brings it to the front every other time.
void show(GtkApplication* application, Instance& instance) {
  if (!instance.view) {
    instance.view = pellory::shell::open_main_window(application, instance.options);
    return;
  }
  if (GtkWindow* window = gtk_application_get_active_window(application)) gtk_window_present(window);
}

// A launch without links, here or handed over by a second launch.
void on_activate(GtkApplication* application, gpointer data) { show(application, *static_cast<Instance*>(data)); }

// A launch with links (a pellory: link opened on the desktop, or arguments on the command line).
void on_open(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto& instance = *static_cast<Instance*>(data);
  std::vector<std::string> links;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri) links.emplace_back(uri);
    g_free(uri);
  }
  const bool running = instance.view != nullptr;
  show(GTK_APPLICATION(application), instance);
  // The links the application starts with are not acted on; only those opened while it runs.
  if (running) pellory::link_scheme::deliver(instance.view, links);
}

std::string own_executable() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // The document passes through here whole on every load and save (tens of megabytes with years
  // of data). Blocks of a megabyte or more are mapped on their own, so that they go back to the
  // system when freed instead of staying in the allocator's heap for the life of the process.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  Instance instance;
  // Our own options are taken out; what is left (links) goes to GApplication.
  std::vector<char*> arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      instance.options.automation = true;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", pellory::app::kName, pellory::app::kVersion);
      return 0;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);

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
  pellory::painting::choose();
  g_set_prgname(pellory::app::kIdentifier);
  g_set_application_name(pellory::app::kName);

  GtkApplication* application = gtk_application_new(pellory::app::kIdentifier, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &instance);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &instance);
  // Registering finds out whether Pellory already runs in this session. Without a session bus
  // the application stays on its own, and the folder lock below is what keeps it unique.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::fprintf(stderr, "Pellory could not start: %s\n", error->message);
    g_error_free(error);
    g_object_unref(application);
    return 1;
  }
  if (!g_application_get_is_remote(G_APPLICATION(application))) {
    if (auto locked = pellory::instance::lock_data_folder(); !locked) {
      if (locked.error() == pellory::instance::kAlreadyRunning)
        std::fprintf(stderr, "%s\n", locked.error().c_str());
      else
        std::fprintf(stderr, "Pellory could not lock its data folder: %s\n", locked.error().c_str());
      g_object_unref(application);
      return 1;
    }
    pellory::dialog_answers::enable(instance.options.automation);
    pellory::bank_credential::allow_loopback_http(instance.options.automation);
    const std::string executable = own_executable();
    pellory::update::configure({executable,
                                instance.options.automation ? std::vector<std::string>{"--automation"}
                                                            : std::vector<std::string>{},
                                instance.options.automation});
    // What a download cut short by a crash left beside the program.
    pellory::update::sweep_leftovers(executable);
  }
  // As the running instance this opens the window; as a second launch it hands the links (or
  // just the wish to be shown) to the running one and ends.
  const int status = g_application_run(G_APPLICATION(application), static_cast<int>(arguments.size()) - 1,
                                       arguments.data());
  g_object_unref(application);
  if (status != 0) std::fprintf(stderr, "Pellory stopped with an error (status %d).\n", status);
  return status;
}
