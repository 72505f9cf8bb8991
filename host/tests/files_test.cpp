// Whole-file reads: only regular files, never more than the limit, never blocking.
#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace pellory {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(FilesTest, ReadsRegularFilesUpToTheLimit) {
  TempDir dir;
  const std::string path = dir / "ten";
  write_file(path, std::string("01234\0" "6789", 10));
  EXPECT_EQ(files::read_all(path, 10).value(), std::string("01234\0" "6789", 10));
  EXPECT_EQ(files::read_all(path, 9).error(), files::kTooLarge);
  write_file(path, "");
  EXPECT_EQ(files::read_all(path, 0).value(), "");
  EXPECT_EQ(files::read_all(dir / "missing").error(), "No such file or directory");
}

TEST(FilesTest, RefusesWhatIsNoRegularFileWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir.path()}) {
    auto read = testing::within_seconds(5, [path] { return files::read_all(path); });
    ASSERT_TRUE(read.has_value()) << path << " blocked the reader";
    EXPECT_EQ(read->error(), files::kNotRegular) << path;
  }
}

TEST(FilesTest, SizeIsCheckedBeforeReadingAndAgainWhileReading) {
  TempDir dir;
  const std::string sparse = dir / "sparse";
  write_file(sparse, "");
  std::filesystem::resize_file(sparse, 8ull << 30);  // 8 GiB of nothing, refused at once
  EXPECT_EQ(files::read_all(sparse).error(), files::kTooLarge);
  // A file whose size says nothing (as under /proc) is read only up to the limit.
  EXPECT_EQ(files::read_all("/proc/self/maps", 8).error(), files::kTooLarge);
  EXPECT_TRUE(files::read_all("/proc/self/maps"));
}

}  // namespace
}  // namespace pellory
