// The open-url service against the desktop's real handler lookup: a mail application that
// records the link it was given, found through XDG directories of the test's own. GLib reads
// those directories once per process, so this test has a process to itself and sets them up
// before anything asks.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "services.h"
#include "temp_dir.h"

namespace pellory {
namespace {

// Filled in by the callbacks of services::handle. An absent error together with done means the
// service answered null, which is its success.
struct Answer {
  bool done = false;
  std::optional<std::string> error;
};

// The folders, the mail application and the environment are made once for the whole suite, while
// each test gets its own script context.
class OpenUrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    const std::string root = dir_->path();
    std::filesystem::create_directories(root + "/data/applications");
    std::filesystem::create_directories(root + "/config");
    // This folder stays empty and becomes XDG_DATA_DIRS, so the applications installed on the
    // machine are not found and cannot open the web link of the second test.
    std::filesystem::create_directories(root + "/system");
    const std::string script = root + "/mail";
    // The script writes its first argument with no line break added, so the file can be compared
    // with the link byte for byte.
    testing::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + root + "/opened'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A mail application only: no handler for web links.
    testing::write_file(root + "/data/applications/pellory-test-mail.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + script +
                            " %u\nMimeType=x-scheme-handler/mailto;\n");
    // Names the test application as the default for mailto, so the lookup does not depend on which
    // candidate is listed first.
    testing::write_file(root + "/config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/mailto=pellory-test-mail.desktop\n");
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    // What is still pending in the main loop is run first, because a late callback could still use
    // the context.
    g_object_unref(context_);
  }

  // Sends one open-url request and turns its callbacks into a plain return value. The callbacks
  // hold a reference to the local answer, so the function must not return before one of them has
  // set done; the loop at its end sees to that by running the main context.
  Answer open(const std::string& url) {
    Answer answer;
    jsc_context_set_value(context_, "url", jsc_value_new_string(context_, url.c_str()));
    // The shorthand property takes the link from the global set just above, so it never has to be
    // quoted into script text.
    JSCValue* message = jsc_context_evaluate(context_, "({service: 'open-url', url})", -1);
    services::handle(message, nullptr,
                     {[&answer](JSCValue* result) {
                        answer.done = true;
                        if (!jsc_value_is_null(result)) answer.error = "answered with something other than null";
                      },
                      [&answer](const std::string& error) {
                        answer.error = error;
                        answer.done = true;
                      }});
    g_object_unref(message);
    while (!answer.done) g_main_context_iteration(nullptr, TRUE);
    return answer;
  }

  // The service can answer before the started script has written its file, so this looks again
  // every 50 ms, up to 100 times or about 5 seconds. If nothing is ever written, it returns the
  // empty text and the comparison fails.
  static std::string opened() {
    const std::string path = dir_->path() + "/opened";
    for (int i = 0; i < 100 && testing::read_file(path).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return testing::read_file(path);
  }

  static std::unique_ptr<testing::TempDir> dir_;
  JSCContext* context_ = nullptr;
};

std::unique_ptr<testing::TempDir> OpenUrlTest::dir_;

TEST_F(OpenUrlTest, AMailLinkReachesTheMailApplicationUnchanged) {
  // Escaped spaces, line breaks, an emoji and reserved characters would show any decoding or
  // re-encoding on the way, and the 20,000 extra bytes would show a cut.
  const std::string link =
      "mailto:support@example.invalid?subject=Hi%20%26%20bye&body=line%0D%0A%F0%9F%9A%80%20%25%3F%23" +
      std::string(20'000, 'x');
  const Answer answer = open(link);
  EXPECT_FALSE(answer.error) << *answer.error;
  EXPECT_EQ(opened(), link);
}

TEST_F(OpenUrlTest, ALinkNoApplicationOpensIsRefusedWithTheReason) {
  const Answer answer = open("https://example.invalid/help");
  ASSERT_TRUE(answer.error);
  // Only the fixed beginning is compared; the reason after it is left open.
  EXPECT_TRUE(answer.error->starts_with("No application could open the link: ")) << *answer.error;
}

}  // namespace
}  // namespace pellory
