// The data-folder lock that keeps a second Pellory from writing the same store.
#include "instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace pellory {
namespace {

// Whether a separate process can take the lock on `dir` (its status: 0 taken, 1 refused).
int lock_in_child(const std::string& dir) {
  const pid_t child = ::fork();
  if (child == 0) {
    const Status locked = instance::lock_folder(dir);
    ::_exit(locked ? 0 : locked.error() == instance::kAlreadyRunning ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

TEST(Instance, OneProcessHoldsTheFolderLockUntilItEnds) {
  testing::TempDir temp;
  const std::string dir = temp / "data/app.pellorybtc.desktop";
  EXPECT_EQ(lock_in_child(dir), 0) << "free at first, and the folder is made";
  EXPECT_TRUE(std::filesystem::exists(dir + "/" + instance::kLockFileName));
  EXPECT_EQ(lock_in_child(dir), 0) << "let go when the holder ended";

  ASSERT_TRUE(instance::lock_folder(dir));
  EXPECT_EQ(lock_in_child(dir), 1);
  const Status again = instance::lock_folder(dir);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Pellory is already running.");
}

TEST(Instance, ReportsAFolderThatCannotBeMade) {
  testing::TempDir temp;
  testing::write_file(temp / "file", "");
  const Status locked = instance::lock_folder(temp / "file/sub");
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error(), instance::kAlreadyRunning);
}

}  // namespace
}  // namespace pellory
