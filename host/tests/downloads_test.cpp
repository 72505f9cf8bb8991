#include "downloads.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pellory {
namespace {

TEST(Downloads, SafeNameKeepsAFileNameWithinTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"pellory_transactions_2026-03-04.csv", "pellory_transactions_2026-03-04.csv"},
      {"Zoë ₿ stack.png", "Zoë ₿ stack.png"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"dir\\name.csv", "dir_name.csv"},
      {".bashrc", "bashrc"},
      {" . hidden .csv  ", "hidden .csv"},
      {"line\nbreak\t.csv", "line_break_.csv"},
      {"", "download"},
      {"..", "download"},
      {" . ", "download"},
  };
  for (const auto& [suggested, safe] : cases) EXPECT_EQ(downloads::safe_name(suggested), safe) << suggested;
}

TEST(Downloads, ChoosesTheFirstFreeNumberedName) {
  std::set<std::string> files;
  auto taken = [&](const std::string& path) { return files.contains(path); };
  auto choose = [&](const char* suggested) {
    auto path = downloads::choose_path("/home/ada/Downloads", suggested, taken);
    EXPECT_TRUE(path) << path.error();
    return path ? path.value() : std::string();
  };

  EXPECT_EQ(choose("a.csv"), "/home/ada/Downloads/a.csv");
  files = {"/home/ada/Downloads/a.csv", "/home/ada/Downloads/a (1).csv", "/home/ada/Downloads/a (3).csv"};
  EXPECT_EQ(choose("a.csv"), "/home/ada/Downloads/a (2).csv");
  files = {"/home/ada/Downloads/my.stack.png", "/home/ada/Downloads/notes", "/home/ada/Downloads/download"};
  EXPECT_EQ(choose("my.stack.png"), "/home/ada/Downloads/my.stack (1).png");
  EXPECT_EQ(choose("notes"), "/home/ada/Downloads/notes (1)");
  // The name is made safe before it is numbered.
  EXPECT_EQ(choose(".."), "/home/ada/Downloads/download (1)");
  EXPECT_EQ(choose("../x.csv"), "/home/ada/Downloads/_x.csv");
}

TEST(Downloads, GivesUpWhenEveryNameIsTaken) {
  auto path = downloads::choose_path("/d", "a.csv", [](const std::string&) { return true; });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "no free name for a.csv in /d");
}

TEST(Downloads, OnlyThePagesOwnInMemoryFilesAreDownloads) {
  EXPECT_TRUE(downloads::is_page_file("blob:pellory-app://app/b5b3e660-d1e3-40f4-b4b6-2b2bda104997"));
  EXPECT_FALSE(downloads::is_page_file("blob:https://example.com/b5b3e660-d1e3-40f4-b4b6-2b2bda104997"));
  EXPECT_FALSE(downloads::is_page_file("blob:pellory-app://application/x"));
  EXPECT_FALSE(downloads::is_page_file("pellory-app://app/index.html"));
  EXPECT_FALSE(downloads::is_page_file(nullptr));
}

TEST(Downloads, ShowsTheHomeFolderAsTilde) {
  EXPECT_EQ(downloads::shown_path("/home/ada/Downloads/a.csv", "/home/ada"), "~/Downloads/a.csv");
  EXPECT_EQ(downloads::shown_path("/home/adam/a.csv", "/home/ada"), "/home/adam/a.csv");
  EXPECT_EQ(downloads::shown_path("/tmp/a.csv", "/home/ada"), "/tmp/a.csv");
  EXPECT_EQ(downloads::shown_path("/a.csv", "/"), "/a.csv");
}

}  // namespace
}  // namespace pellory
