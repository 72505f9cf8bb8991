// The update service's own checks: whose executable may be replaced, which copies the system's
// package manager updates instead, and which key is trusted.
#include "update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "package_install.h"
#include "temp_dir.h"

namespace pellory {
namespace {

TEST(Update, ReplacesOnlyAnExecutableTheUserOwnsAndMayWrite) {
  testing::TempDir temp;
  const std::string program = temp / "pellory";
  testing::write_file(program, "program");
  EXPECT_TRUE(update::check_replaceable(program));

  const Status missing = update::check_replaceable(temp / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Pellory cannot find its own program file to update");
  EXPECT_FALSE(update::check_replaceable(temp.path()));
  EXPECT_FALSE(update::check_replaceable(""));

  // As a system package leaves it: another user's file (root may hand it over to test this).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
  const Status foreign = update::check_replaceable(program);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "This copy of Pellory (" + program +
                                 ") is not writable by you: update it with your system’s package manager.");
}

TEST(Update, SweepsWhatInterruptedDownloadsLeftAndNothingElse) {
  testing::TempDir temp;
  const std::string program = temp / "pellory";
  testing::write_file(program, "program");
  const auto age = [](const std::string& path, int seconds) {
    const timeval then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), then), 0) << path;
  };
  const int old = update::kLeftoverAgeSeconds + 60;
  // Name, age in seconds, whether the sweep removes it.
  const std::vector<std::tuple<std::string, int, bool>> files = {
      {".pellory.update-Ab12Cd", old, true},
      {".pellory.update-zz9999", old * 100, true},
      {".pellory.update-Xy34Zw", 60, false},  // a download under way, perhaps another instance's
      {".pellory.update-Ab12C", old, false},
      {".pellory.update-Ab12Cde", old, false},
      {".pellory.update-Ab-2Cd", old, false},
      {".other.update-Ab12Cd", old, false},
      {"pellory.update-Ab12Cd", old, false},
      {".pellory.backup-Ab12Cd", old, false},
  };
  for (const auto& [name, seconds, _] : files) {
    testing::write_file(temp / name, "partial package");
    age(temp / name, seconds);
  }
  ASSERT_EQ(::mkdir((temp / ".pellory.update-dir123").c_str(), 0700), 0);
  age(temp / ".pellory.update-dir123", old);

  EXPECT_EQ(update::sweep_leftovers(program), 2);
  for (const auto& [name, seconds, removed] : files)
    EXPECT_EQ(::access((temp / name).c_str(), F_OK) != 0, removed) << name;
  EXPECT_EQ(::access((temp / ".pellory.update-dir123").c_str(), F_OK), 0);
  EXPECT_EQ(::access(program.c_str(), F_OK), 0);
  EXPECT_EQ(update::sweep_leftovers(program), 0);
}

TEST(Update, TrustsATestKeyOnlyUnderAutomation) {
  // The key the minisign tool wrote for minisign_test.cpp.
  const char* test_key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQThBOUJEOUU1OTg0MEMwOApSV1FJRElSWm5yMnBxTXhIV0h2RFF2bGsy"
      "ZFowaG5RQU51WDdlNnE3RFZrdjU0bkhjdWo5cnZyMwo=";
  const auto built_in = minisign::parse_public_key_file_base64(update::kBuiltInKey).value();
  const auto test = minisign::parse_public_key_file_base64(test_key).value();
  ASSERT_NE(built_in.id, test.id);

  ::setenv(update::kTestKeyVariable, test_key, 1);
  update::configure({"/nowhere/pellory", {}, false});
  EXPECT_EQ(update::trusted_key().value().id, built_in.id);
  update::configure({"/nowhere/pellory", {"--automation"}, true});
  EXPECT_EQ(update::trusted_key().value().id, test.id);

  ::setenv(update::kTestKeyVariable, "not a key", 1);
  EXPECT_FALSE(update::trusted_key());
  ::unsetenv(update::kTestKeyVariable);
  EXPECT_EQ(update::trusted_key().value().id, built_in.id);
  update::configure({});
}

TEST(Update, LeavesACopyAPackageInstalledToThePackageManager) {
  testing::TempDir temp;
  const std::string program = temp / "usr/bin/pellory";
  std::filesystem::create_directories(temp / "usr/bin");
  testing::write_file(program, "program");
  update::configure({program, {}, false});
  EXPECT_FALSE(package_install::installed_by_package(program));
  EXPECT_FALSE(update::updates_with_system());

  // The marker must be a file: a folder of that name, or a relative program path, is no package.
  std::filesystem::create_directories(temp / "usr/share/pellory-desktop/package-type");
  EXPECT_FALSE(package_install::installed_by_package(program));
  std::filesystem::remove(temp / "usr/share/pellory-desktop/package-type");
  testing::write_file(temp / "usr/share/pellory-desktop/package-type", "deb\n");
  EXPECT_TRUE(package_install::installed_by_package(program));
  EXPECT_FALSE(package_install::installed_by_package("usr/bin/pellory"));
  EXPECT_TRUE(update::updates_with_system());

  // Even a copy the user could write is not replaced, and nothing is downloaded for it.
  std::optional<Status> installed;
  update::install("0.9.0", [](const update::Progress&) {}, [&](Status status) { installed = std::move(status); });
  ASSERT_TRUE(installed.has_value());
  ASSERT_FALSE(*installed);
  EXPECT_EQ(installed->error(),
            "This copy of Pellory was installed by a system package: update it with your system’s package manager.");
  update::configure({});
}

}  // namespace
}  // namespace pellory
