// The dialogs as the services build them, checked for what the user will see and answered the
// way GTK answers when the user clicks. Runs under xvfb-run.
#include "dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pellory {
namespace {

using dialogs::FileOptions;
using dialogs::MessageOptions;

// Each filter's name and patterns, as the chooser holds them.
std::vector<std::pair<std::string, std::vector<std::string>>> filters_of(GtkFileChooserNative* chooser) {
  // GTK 3 has no getter for a filter's patterns, so they are read from its serialized form: a name
  // and a list of pairs of rule kind and text.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  for (GSList* f = filters; f; f = f->next) {
    GVariant* description = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(f->data));
    const char* name = nullptr;
    GVariantIter* rules = nullptr;
    // &s lends pointers into the variant instead of copying, so name and patterns must be copied
    // into out before the variant is released below.
    g_variant_get(description, "(&sa(us))", &name, &rules);
    std::vector<std::string> patterns;
    guint32 kind;
    const char* pattern;
    while (g_variant_iter_loop(rules, "(u&s)", &kind, &pattern))
      if (kind == 0) patterns.emplace_back(pattern);  // 0: a glob pattern
    g_variant_iter_free(rules);
    out.emplace_back(name, std::move(patterns));
    g_variant_unref(description);
  }
  // Frees only the list; the filters still belong to the chooser.
  g_slist_free(filters);
  return out;
}

// The text for a missing button differs from any label used here, so a test can also assert that a
// button is absent.
std::string button_label(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "(no button)";
}

// g_object_get hands out a copy of the string, which has to be freed; null is returned as an empty
// string.
std::string string_property(gpointer object, const char* name) {
  char* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// Handles what is already waiting and returns without blocking, so that callbacks and destruction
// put off to the main loop have happened before a test checks them.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)); }
  // Draining after the destruction keeps this window's leftover events out of the next test.
  void TearDown() override {
    gtk_widget_destroy(GTK_WIDGET(parent_));
    drain();
  }
  GtkWindow* parent_ = nullptr;
  testing::TempDir dir_;
};

TEST_F(DialogsTest, SaveChooserIsSetUpAsAsked) {
  // The three patterns use the three accepted ways to write an extension: bare, with a dot and as
  // a glob. The chooser must hold all of them as globs, pellory as *.pellory, and leave a lone *
  // as it is.
  const FileOptions options{"Export backup", "pellory.backup",
                            {{"Pellory backups", {"pellory", ".bak", "*.old"}}, {"All files", {"*"}}}};
  GtkFileChooserNative* chooser = dialogs::save_chooser(parent_, options, [](auto) {});
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser)), "Export backup");
  EXPECT_TRUE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(chooser)));
  EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(chooser)), parent_);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
  EXPECT_STREQ(gtk_file_chooser_native_get_accept_label(chooser), "_Save");
  // This getter returns a new string, unlike the title and the label, which stay GTK's.
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "pellory.backup");
  g_free(name);
  const decltype(filters_of(chooser)) expected = {{"Pellory backups", {"*.pellory", "*.bak", "*.old"}},
                                                  {"All files", {"*"}}};
  EXPECT_EQ(filters_of(chooser), expected);
  // The chooser frees itself once it is answered, so the test ends it with a response instead of
  // an unref.
  g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
}

TEST_F(DialogsTest, OpenChooserHasDefaultsAndPicksOneFile) {
  GtkFileChooserNative* chooser = dialogs::open_chooser(parent_, FileOptions{}, [](auto) {});
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser)), "Open File");
  EXPECT_TRUE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(chooser)));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  EXPECT_STREQ(gtk_file_chooser_native_get_accept_label(chooser), "_Open");
  EXPECT_TRUE(filters_of(chooser).empty());
  g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
}

// What the callback gets when the user accepts (with a file chosen) or backs out.
TEST_F(DialogsTest, ChoosersAnswerThePathOrNothing) {
  const std::string chosen = dir_ / "mine.backup";
  // The open chooser can only select a file that exists.
  testing::write_file(chosen, "x");
  struct Case {
    bool save;
    int response;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {true, GTK_RESPONSE_ACCEPT, chosen},        {true, GTK_RESPONSE_CANCEL, std::nullopt},
      {true, GTK_RESPONSE_DELETE_EVENT, std::nullopt}, {false, GTK_RESPONSE_ACCEPT, chosen},
      {false, GTK_RESPONSE_CANCEL, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.save ? "save " : "open ") + std::to_string(c.response));
    int calls = 0;
    // A starting value that is neither a path nor nullopt, so a callback that never ran cannot
    // pass for a cancelled dialog.
    std::optional<std::string> got = "(not called)";
    const auto done = [&](std::optional<std::string> path) {
      ++calls;
      got = std::move(path);
    };
    GtkFileChooserNative* chooser = c.save ? dialogs::save_chooser(parent_, {"", "proposed.backup", {}}, done)
                                           : dialogs::open_chooser(parent_, {}, done);
    // GObject sets this pointer to null when the chooser goes away, which is how the test sees it
    // freed without touching it afterwards.
    GObject* watched = G_OBJECT(chooser);
    g_object_add_weak_pointer(watched, reinterpret_cast<gpointer*>(&watched));
    if (c.save) {
      // As the user would: go to the folder and type a name.
      ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.path().c_str()));
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "mine.backup");
    } else {
      ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str()));
    }
    // The chooser's folder loads in the background; the choice holds once it has.
    char* selected = nullptr;
    // Each turn waits for an event and asks again. Answering before the folder has loaded would
    // give the callback no file.
    while (!(selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))))
      g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(selected, chosen);
    g_free(selected);
    // Sends the signal GTK would send, without showing the dialog. A file is selected in the
    // cancelled cases too, so nullopt there comes from the response and not from an empty choice.
    g_signal_emit_by_name(chooser, "response", c.response);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.path);
    EXPECT_EQ(watched, nullptr);  // the chooser freed itself
    // If the chooser is still alive, GObject holds the address of this local variable and would
    // write to it after the loop turn has ended.
    if (watched) g_object_remove_weak_pointer(watched, reinterpret_cast<gpointer*>(&watched));
  }
}

TEST_F(DialogsTest, MessageBoxShowsTheMessageAndAnswersWhenClosed) {
  // Both labels are empty: the accept button then gets the default _OK, and a message box has no
  // cancel button at all.
  GtkWidget* box = dialogs::message_box(parent_, {"Backup saved", "It is in your Documents folder.", dialogs::Kind::Warning, "", ""}, [] {});
  EXPECT_EQ(string_property(box, "text"), "Backup saved");
  EXPECT_EQ(string_property(box, "secondary-text"), "It is in your Documents folder.");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Backup saved");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), parent_);
  GtkMessageType type;
  g_object_get(box, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(button_label(box, GTK_RESPONSE_ACCEPT), "_OK");
  EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), "(no button)");
  gtk_widget_destroy(box);

  // Closing the window must report back just like clicking the button, and exactly once.
  for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_DELETE_EVENT}) {
    int closed = 0;
    box = dialogs::message_box(parent_, {"T", "M", dialogs::Kind::Error, "Got it", ""}, [&] { ++closed; });
    EXPECT_EQ(button_label(box, GTK_RESPONSE_ACCEPT), "Got it");
    dialogs::show(box);
    gtk_dialog_response(GTK_DIALOG(box), response);
    drain();
    EXPECT_EQ(closed, 1) << response;
  }
}

TEST_F(DialogsTest, QuestionBoxMapsAcceptToTrueAndEverythingElseToFalse) {
  // GTK reads an underscore in a label as the mark of a shortcut key, so the box has to double the
  // one in Keep_it for it to be displayed.
  const MessageOptions options{"Delete this goal?", "It cannot be undone.", dialogs::Kind::Error, "Delete", "Keep_it"};
  struct Case {
    int response;  // 0: the box is destroyed without an answer (its window closed)
    bool answer;
  };
  for (const auto& c : {Case{GTK_RESPONSE_ACCEPT, true}, Case{GTK_RESPONSE_CANCEL, false},
                        Case{GTK_RESPONSE_DELETE_EVENT, false}, Case{0, false}}) {
    SCOPED_TRACE(c.response);
    // Collects every answer, so the comparison below catches a box that answers twice as well as
    // one that never answers.
    std::vector<bool> answers;
    GtkWidget* box = dialogs::question_box(parent_, options, [&](bool yes) { answers.push_back(yes); });
    EXPECT_EQ(button_label(box, GTK_RESPONSE_ACCEPT), "Delete");
    EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), "Keep__it");  // shown as written, not as a mnemonic
    GtkMessageType type;
    g_object_get(box, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    dialogs::show(box);
    // GTK's predefined responses are negative numbers, which leaves 0 free to mark the case
    // without a response.
    if (c.response)
      gtk_dialog_response(GTK_DIALOG(box), c.response);
    else
      gtk_widget_destroy(box);
    drain();
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
  }

  // Default labels.
  GtkWidget* box = dialogs::question_box(parent_, {"T", "M", dialogs::Kind::Info, "", ""}, [](bool) {});
  // The default labels keep their single underscore and so have shortcut keys, unlike labels given
  // by the caller.
  EXPECT_EQ(button_label(box, GTK_RESPONSE_ACCEPT), "_OK");
  EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), "_Cancel");
  gtk_widget_destroy(box);
}

}  // namespace
}  // namespace pellory

// GTK must be initialized before the first widget is made, so the tests bring their own main. GTK
// goes first and takes its own options out of argv before gtest reads the rest.
int main(int argc, char** argv) {
  // gtk_init_check returns false where gtk_init would end the process, which leaves room for a
  // helpful message. The exit code of 1 makes a missing display count as a failure and not as a
  // run without tests.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "dialogs tests: no display (run them under xvfb-run)\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
