/*
 * Builds GTK file choosers and message boxes and turns each response into a single call of the
 * caller's callback. The callback waits in a heap-allocated Pending that belongs to the dialog's
 * "response" connection. The response handler takes the callback out, releases the dialog and only
 * then calls it. When the connection goes away, its notifier deletes the Pending and, if the
 * callback was never taken, answers it as cancelled.
 */
#include "dialogs.h"

#include <string_view>
#include <utility>

namespace pellory::dialogs {
namespace {

// The callback's type selects the overload, which lets Pending::free be written once for paths,
// messages and questions.
void answer_cancelled(const PathDone& done) { done(std::nullopt); }
void answer_cancelled(const std::function<void()>& done) { done(); }
void answer_cancelled(const std::function<void(bool)>& done) { done(false); }

// A dialog's answer, not yet given. Freed with the dialog's response handler; if the dialog goes
// away without a response (its window destroyed, say), the answer is given as cancelled then.
template <typename Done>
struct Pending {
  // Empty once the answer has been taken; free relies on this to tell an answered dialog from an
  // abandoned one.
  Done done;

  static Done take(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    Done done = std::move(pending->done);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly.
    // Otherwise free might answer a second time.
    pending->done = nullptr;
    return done;
  }
  static void free(gpointer data, GClosure*) {
    auto* pending = static_cast<Pending*>(data);
    if (pending->done) answer_cancelled(pending->done);
    delete pending;
  }
};

using PendingPath = Pending<PathDone>;

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Taken before the dialog is released below, since that can free the Pending. From here on the
  // handler uses only its local variables.
  PathDone done = PendingPath::take(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null for a location with no local path, which the host could not write or read anyway.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);  // the reference the build function returned
  // Called last, when the dialog's reference is already given up, so the callback may itself open
  // another dialog.
  done(std::move(path));
}

GtkFileChooserNative* chooser(GtkWindow* parent, GtkFileChooserAction action, const char* default_title,
                              const char* accept_label, const FileOptions& options, PathDone done) {
  const std::string title = options.title.empty() ? default_title : options.title;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, accept_label, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  for (const Filter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (std::string_view extension : f.extensions) {
      // "csv", ".csv" and "*.csv" all end up as the pattern "*.csv", while "*" and "*.*" both
      // become "*", which matches every name.
      if (extension.starts_with("*.")) extension.remove_prefix(2);
      if (extension.starts_with(".")) extension.remove_prefix(1);
      gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : ("*." + std::string(extension)).c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native), filter);
  }
  // From the connection on, the Pending belongs to the signal handler, and PendingPath::free is
  // the only place that deletes it.
  auto* pending = new PendingPath{std::move(done)};
  g_signal_connect_data(native, "response", G_CALLBACK(on_chooser_response), pending, PendingPath::free,
                        GConnectFlags(0));
  return native;
}

GtkMessageType message_type(Kind kind) {
  switch (kind) {
    case Kind::Warning:
      return GTK_MESSAGE_WARNING;
    case Kind::Error:
      return GTK_MESSAGE_ERROR;
    case Kind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Button labels read underscores as mnemonics; a page's label is shown as written.
std::string literal_label(const std::string& label) {
  // Doubling an underscore makes GTK show it literally: "save_as" becomes "save__as" and appears
  // as "save_as". The default labels bypass this function because their underscore is meant as a
  // mnemonic.
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GtkWidget* box(GtkWindow* parent, const MessageOptions& options) {
  // The texts go through "%s" so that a percent sign in them is not read as a format. The box
  // starts without buttons, since the callers add their own. If the parent is destroyed the box
  // goes with it, and the callback is then answered by Pending::free.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  return dialog;
}

void add_ok_button(GtkWidget* dialog, const MessageOptions& options) {
  const std::string label = options.ok_label.empty() ? "_OK" : literal_label(options.ok_label);
  gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), GTK_RESPONSE_ACCEPT);
  // Makes Enter choose this button. The response must be one that was already added, so this
  // follows the call above.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

}  // namespace

GtkFileChooserNative* save_chooser(GtkWindow* parent, const FileOptions& options, PathDone done) {
  GtkFileChooserNative* native =
      chooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Save File", "_Save", options, std::move(done));
  // GTK itself asks before an existing file is chosen for saving, so an accepted path may name a
  // file that already exists.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(native), TRUE);
  if (!options.default_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), options.default_name.c_str());
  return native;
}

GtkFileChooserNative* open_chooser(GtkWindow* parent, const FileOptions& options, PathDone done) {
  GtkFileChooserNative* native =
      chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, "Open File", "_Open", options, std::move(done));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), FALSE);
  return native;
}

GtkWidget* message_box(GtkWindow* parent, const MessageOptions& options, std::function<void()> done) {
  using PendingClose = Pending<std::function<void()>>;
  GtkWidget* dialog = box(parent, options);
  add_ok_button(dialog, options);
  auto* pending = new PendingClose{std::move(done)};
  // The unary plus turns the lambda into the plain function pointer that the signal cast needs.
  // The callback is taken before the box is destroyed, because destroying it drops the handler
  // along with its Pending.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer data) {
                          std::function<void()> closed = PendingClose::take(data);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          closed();
                        }),
                        pending, PendingClose::free, GConnectFlags(0));
  return dialog;
}

GtkWidget* question_box(GtkWindow* parent, const MessageOptions& options, std::function<void(bool)> done) {
  using PendingAnswer = Pending<std::function<void(bool)>>;
  GtkWidget* dialog = box(parent, options);
  const std::string cancel = options.cancel_label.empty() ? "_Cancel" : literal_label(options.cancel_label);
  // Added before the OK button, which fixes the order of the two in the box.
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  add_ok_button(dialog, options);
  auto* pending = new PendingAnswer{std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                          std::function<void(bool)> answered = PendingAnswer::take(data);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          // Only the accept button counts as yes; Cancel, Escape and closing the
                          // window all arrive as other responses and give false.
                          answered(response == GTK_RESPONSE_ACCEPT);
                        }),
                        pending, PendingAnswer::free, GConnectFlags(0));
  return dialog;
}

void show(GtkFileChooserNative* chooser) { gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser)); }

void show(GtkWidget* box) { gtk_window_present(GTK_WINDOW(box)); }

}  // namespace pellory::dialogs
