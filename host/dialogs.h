// The desktop dialogs the pages ask for: choosing a file to save or to open, a message, and a
// yes-or-no question. Each is modal to the main window and answers its callback exactly once:
// with the user's choice, or as cancelled when it goes away unanswered.
//
// The build functions return the dialog configured but not shown, so that it can be inspected;
// `show` puts it on screen. A dialog frees itself once answered.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellory::dialogs {

// A named group of file name extensions ("csv", or ".csv"), shown as a file type choice.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileOptions {
  std::string title;         // empty for the default title
  std::string default_name;  // the name proposed when saving
  std::vector<Filter> filters;
};

enum class Kind { Info, Warning, Error };

struct MessageOptions {
  std::string title;
  std::string message;
  Kind kind = Kind::Info;
  std::string ok_label;      // empty for "OK"
  std::string cancel_label;  // questions only; empty for "Cancel"
};

// The chosen file's path, or nothing when the user cancelled.
using PathDone = std::function<void(std::optional<std::string>)>;

GtkFileChooserNative* save_chooser(GtkWindow* parent, const FileOptions& options, PathDone done);
GtkFileChooserNative* open_chooser(GtkWindow* parent, const FileOptions& options, PathDone done);

// `done` is called when the message is closed.
GtkWidget* message_box(GtkWindow* parent, const MessageOptions& options, std::function<void()> done);
// `done` receives true when the user accepted, false otherwise.
GtkWidget* question_box(GtkWindow* parent, const MessageOptions& options, std::function<void(bool)> done);

void show(GtkFileChooserNative* chooser);
void show(GtkWidget* box);

}  // namespace pellory::dialogs
