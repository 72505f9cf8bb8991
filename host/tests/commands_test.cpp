// The command dispatch as the bridge drives it: argument checks happen before anything is
// touched. Runs inside scripts/with-keyring (the store commands reach the keyring).
#include "commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app_info.h"
#include "bank_credential.h"
#include "keyring.h"
#include "store.h"
#include "temp_dir.h"

namespace pellory {
namespace {

using commands::Arg;

// Stands in for the bridge's argument reader. The map is moved into the returned function, which
// therefore stays valid after the caller's temporary is gone. A name that is not in the map gives
// a default Arg, which the dispatch reports as missing.
commands::ArgReader args(std::map<std::string, Arg> values) {
  return [values = std::move(values)](const char* name) {
    auto it = values.find(name);
    return it == values.end() ? Arg{} : it->second;
  };
}
Arg str(std::string s) { return {Arg::Kind::String, std::move(s)}; }
// An argument that was given but is not a string.
Arg other() { return {Arg::Kind::Other, {}}; }
// A string that cannot be turned into valid UTF-8 because it holds half of a surrogate pair.
Arg malformed() { return {Arg::Kind::Malformed, {}}; }

class CommandsTest : public ::testing::Test {
 protected:
  // The variable has to be set before the wipe, or the wipe would reach the data folder of whoever
  // runs the tests. It redirects files only: the keyring is shared by all tests, so each one
  // begins and ends with a wipe.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    (void)store::store_wipe();
  }
  void TearDown() override { (void)store::store_wipe(); }
  // Must name the very file the store writes. If the two drift apart, the checks that no file
  // exists pass without proving anything.
  std::string store_path() const { return home_ / "app.pellorybtc.desktop/pellory-store.enc"; }
  testing::TempDir home_;
};

TEST_F(CommandsTest, BadArgumentsAreRefusedAndWriteNothing) {
  const std::string backup = home_ / "b.pellory";
  struct Case {
    const char* command;
    std::map<std::string, Arg> given;
    std::string error;
  };
  // Besides the argument under test, the cases supply whatever else the command needs, so the
  // error can have only one cause. A missing argument, one of the wrong type and a malformed
  // string each get their own message, which names command and argument.
  const std::vector<Case> cases = {
      {"store_save", {}, "store_save: missing argument `json`"},
      {"store_save", {{"json", other()}}, "store_save: argument `json` must be a string"},
      {"backup_export", {{"path", str(backup)}, {"json", str("{}")}}, "backup_export: missing argument `passphrase`"},
      {"backup_export", {{"path", str(backup)}, {"passphrase", other()}, {"json", str("{}")}},
       "backup_export: argument `passphrase` must be a string"},
      {"backup_import", {{"path", str(backup)}}, "backup_import: missing argument `passphrase`"},
      {"store_save", {{"json", malformed()}},
       "store_save: argument `json` holds an unpaired surrogate, which no text file can hold; nothing was written"},
      {"backup_export", {{"path", str(backup)}, {"passphrase", str("passphrase")}, {"json", malformed()}},
       "backup_export: argument `json` holds an unpaired surrogate, which no text file can hold; nothing was written"},
      {"store_delete", {}, "unknown command `store_delete`"},
  };
  for (const auto& c : cases) {
    auto reply = commands::run(c.command, args(c.given));
    EXPECT_TRUE(reply.failed) << c.command;
    EXPECT_EQ(reply.error, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(store_path()));
  EXPECT_FALSE(std::filesystem::exists(backup));
  // Saving makes a key in the keyring, so its absence shows that the refusal came before that step
  // too.
  EXPECT_FALSE(store::keyring_entry().read().value().has_value());
}

// The bridge reads a command's arguments on the main thread and runs it later on another one.
TEST_F(CommandsTest, ArgumentsAreReadWhenPreparedAndNotAgain) {
  int reads = 0;
  // The reader counts its calls and captures by reference. store_save has one argument, so the
  // count must be 1 after prepare and stay there: by the time the job runs on its own thread, the
  // source of the arguments may be gone.
  commands::Job job = commands::prepare("store_save", [&reads](const char*) {
    ++reads;
    return str("{\"prepared\":true}");
  });
  EXPECT_EQ(reads, 1);
  // Preparing reads and checks but has no effect yet; the file appears only when the job is
  // called.
  EXPECT_FALSE(std::filesystem::exists(store_path()));
  auto saved = job();
  EXPECT_FALSE(saved.failed) << saved.error;
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(commands::run("store_load", args({})).text, "{\"prepared\":true}");
}

TEST_F(CommandsTest, StoreAndBackupCommandsAnswerTextOrNull) {
  // No store yet is not a failure: the reply has neither an error nor a text. After the wipe at
  // the end the same answer must come back.
  auto first = commands::run("store_load", args({}));
  EXPECT_FALSE(first.failed);
  EXPECT_FALSE(first.text.has_value());

  auto saved = commands::run("store_save", args({{"json", str("{\"a\":1}")}}));
  EXPECT_FALSE(saved.failed) << saved.error;
  EXPECT_FALSE(saved.text.has_value());
  EXPECT_EQ(commands::run("store_load", args({})).text, "{\"a\":1}");

  const std::string backup = home_ / "b.pellory";
  auto exported = commands::run(
      "backup_export", args({{"path", str(backup)}, {"passphrase", str("passphrase")}, {"json", str("{\"b\":2}")}}));
  EXPECT_FALSE(exported.failed) << exported.error;
  auto imported = commands::run("backup_import", args({{"path", str(backup)}, {"passphrase", str("passphrase")}}));
  EXPECT_EQ(imported.text, "{\"b\":2}");
  // Nine characters, so this passphrase is wrong but not too short.
  auto wrong = commands::run("backup_import", args({{"path", str(backup)}, {"passphrase", str("something")}}));
  EXPECT_EQ(wrong.error, "Wrong passphrase (or the file is corrupted).");

  EXPECT_FALSE(commands::run("store_wipe", args({})).failed);
  EXPECT_FALSE(commands::run("store_load", args({})).text.has_value());
}

TEST_F(CommandsTest, WipeTakesTheBankLinkCredentialWithTheStore) {
  const KeyringEntry credential_entry(app::kIdentifier, bank_credential::kAccount);
  const auto first = bank_credential::get_or_create();
  ASSERT_TRUE(first) << first.error();
  ASSERT_FALSE(commands::run("store_save", args({{"json", str("{}")}})).failed);
  // Makes sure that both secrets exist before the wipe; otherwise finding them gone afterwards
  // would mean nothing.
  ASSERT_TRUE(store::keyring_entry().read().value().has_value());

  EXPECT_FALSE(commands::run("store_wipe", args({})).failed);
  EXPECT_FALSE(std::filesystem::exists(store_path()));
  EXPECT_FALSE(store::keyring_entry().read().value().has_value());
  EXPECT_FALSE(credential_entry.read().value().has_value());
  // Not kept in memory either: the next request to the service makes a new one.
  const auto next = bank_credential::get_or_create();
  ASSERT_TRUE(next) << next.error();
  // A copy kept in memory would return the first value again, even though the keyring entry is
  // gone.
  EXPECT_NE(next.value(), first.value());
  // Removed by hand because TearDown calls store::store_wipe directly and not the command whose
  // wipe was tested above.
  ASSERT_TRUE(credential_entry.remove());
}

}  // namespace
}  // namespace pellory
