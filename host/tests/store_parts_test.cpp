// Saves in parts, as the store endpoint carries them out, against the real store file and a real
// gnome-keyring (run inside scripts/with-keyring).
#include "store_parts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store.h"
#include "temp_dir.h"


namespace pellory {
namespace {

using store_parts::Refusal;
using testing::read_file;

// A request body: the header of `parts` (as the page writes it), then `bytes`.
std::string body(const std::string& parts, const std::string& bytes = "") {
  return R"({"parts":)" + parts + "}\n" + bytes;
}

class StorePartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    (void)store::store_wipe();
  }
  void TearDown() override { (void)store::store_wipe(); }

  std::string file() const { return home_ / "app.pellorybtc.desktop/pellory-store.enc"; }
  std::optional<Refusal> save(const std::string& text, const std::string& session = "page-1") {
    auto request = store_parts::parse(text);
    if (!request) return Refusal{Refusal::Kind::Malformed, request.error(), store::Trouble::Other};
    return table_.save(session, std::move(request.value()));
  }
  std::string stored() { return store::store_load().value().value_or("(none)"); }

  testing::TempDir home_;
  store_parts::Table table_;
};

TEST_F(StorePartsTest, PutsTheDocumentTogetherFromNewPartsHeldPartsAndTheTextAsLoaded) {
  ASSERT_TRUE(store::store_save("[\"alpha\",\"bétà\",\"gamma\"]"));
  ASSERT_EQ(table_.load("page-1").value(), "[\"alpha\",\"bétà\",\"gamma\"]");

  // The first save takes two runs from the text as loaded (by UTF-8 offsets) and writes one out.
  EXPECT_FALSE(save(body("[[1,0,9],[2,9,8],[3,7]]", R"(,"new"])")));
  EXPECT_EQ(stored(), R"(["alpha","bétà","new"])");

  // Later saves name what they hold; the parts now come from the file just written.
  EXPECT_FALSE(save(body("[[4,11],[2],[3]]", R"(["changed",)")));
  EXPECT_EQ(stored(), R"(["changed","bétà","new"])");
  EXPECT_FALSE(save(body("[[4],[2],[5,1]]", "]")));
  EXPECT_EQ(stored(), R"(["changed","bétà"])");
}

TEST_F(StorePartsTest, ALoadTakesTheTextReadAheadOnlyWhileTheFileIsUnchanged) {
  ASSERT_TRUE(store::store_save("first"));
  table_.prefetch();
  EXPECT_EQ(table_.load("page-1").value(), "first");
  // The loaded text's runs may be named, read ahead or not.
  EXPECT_FALSE(save(body("[[1,0,5],[2,1]]", "!")));
  EXPECT_EQ(stored(), "first!");

  table_.prefetch();
  ASSERT_TRUE(store::store_save("changed since"));
  EXPECT_EQ(table_.load("page-2").value(), "changed since");
}

TEST_F(StorePartsTest, TakesPartsOfTheStoredTextInAnyOrderAndOnlyFromAnAuthenticFile) {
  ASSERT_TRUE(table_.load("page-1"));
  const std::string big(3 << 20, 'b');  // more than one slice of the stored text
  ASSERT_FALSE(save(body("[[1,1],[2," + std::to_string(big.size()) + "],[3,1]]", "a" + big + "c")));
  // Moved about: the stored text is read whole first.
  EXPECT_FALSE(save(body("[[3],[2],[1]]")));
  EXPECT_EQ(stored(), "c" + big + "a");

  // A stored file changed behind the host's back fails its check: nothing is written, and the
  // page is told to send everything.
  std::string bytes = read_file(file());
  bytes[bytes.size() / 2] ^= 1;
  testing::write_file(file(), bytes);
  const auto refused = save(body("[[1],[3],[4,1]]", "!"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, Refusal::Kind::OutOfDate);
  EXPECT_EQ(read_file(file()), bytes);
  EXPECT_FALSE(std::filesystem::exists(home_ / "app.pellorybtc.desktop/pellory-store.enc.tmp"));
}

TEST_F(StorePartsTest, RefusesAsOutOfDateWhatItCannotPutTogetherAndWritesNothing) {
  ASSERT_TRUE(store::store_save("loaded text"));
  ASSERT_TRUE(table_.load("page-1"));
  ASSERT_FALSE(save(body("[[1,0,6],[2,6]]", " saved")));

  struct Case {
    const char* what;
    std::string request;
    std::string session;
  };
  const std::vector<Case> cases = {
      {"a part it was never given", body("[[9]]"), "page-1"},
      {"another page load", body("[[1]]"), "page-2"},
      {"the text as loaded, once the file has changed", body("[[3,0,6]]"), "page-1"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(save(body("[[1],[2]]")));  // held again after the refusal before
    const auto refused = save(c.request, c.session);
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->kind, Refusal::Kind::OutOfDate) << c.what;
    // A refusal forgets every part: the page sends them all again.
    EXPECT_EQ(save(body("[[1]]"))->kind, Refusal::Kind::OutOfDate) << c.what;
    ASSERT_FALSE(save(body("[[1,6],[2,6]]", "loaded saved"))) << c.what;
  }
  EXPECT_EQ(stored(), "loaded saved");

  // A file replaced by another command (a bridge save, an undone restore) is no ground for the
  // parts either; a request that brings every part is.
  ASSERT_TRUE(store::store_save("from the bridge"));
  EXPECT_EQ(save(body("[[1],[2]]"))->kind, Refusal::Kind::OutOfDate);
  EXPECT_FALSE(save(body("[[1,5]]", "whole")));
  EXPECT_EQ(stored(), "whole");
}

TEST_F(StorePartsTest, RefusesBodiesThatAreNoRequestBeforeWritingAnything) {
  ASSERT_TRUE(store::store_save("kept"));
  ASSERT_TRUE(table_.load("page-1"));
  const std::string before = read_file(file());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no header line", R"({"parts":[[1,4]]})"},
      {"a header that is no JSON", "{parts\nkept"},
      {"no list of parts", "{\"part\":[]}\n"},
      {"a part of four numbers", body("[[1,2,3,4]]")},
      {"a negative number", body("[[-1,0]]")},
      {"a number given twice", body("[[1,1],[1,1]]", "ab")},
      {"parts longer than the bytes", body("[[1,10]]", "short")},
      {"bytes no part names", body("[[1,2]]", "ab and more")},
      {"text that is not UTF-8", body("[[1,3]]", "a\xff" "b")},
      {"a UTF-8 character cut in two", body("[[1,1],[2,1]]", "\xc3\xa9")},
  };
  for (const auto& [what, request] : cases) {
    const auto refused = save(request);
    ASSERT_TRUE(refused) << what;
    EXPECT_EQ(refused->kind, Refusal::Kind::Malformed) << what;
  }
  EXPECT_EQ(read_file(file()), before);
  // A range of the loaded text that cuts a character, or lies beyond it.
  ASSERT_TRUE(store::store_save("é"));
  for (const char* range : {"[[1,0,1]]", "[[1,1,5]]"}) {
    ASSERT_TRUE(table_.load("page-1"));
    const auto refused = save(body(range));
    ASSERT_TRUE(refused) << range;
    EXPECT_EQ(refused->kind, Refusal::Kind::Malformed) << range;
  }
  EXPECT_EQ(stored(), "é");
}

TEST_F(StorePartsTest, ARefusedWriteKeepsThePartsForTheNextTry) {
  ASSERT_TRUE(table_.load("page-1"));
  ASSERT_FALSE(save(body("[[1,5]]", "first")));

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(500, 'b');
  const auto refused = save(body("[[1],[2," + std::to_string(big.size()) + "]]", big));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, Refusal::Kind::Failed);
  EXPECT_EQ(refused->trouble, store::Trouble::DiskFull) << refused->error;
  EXPECT_EQ(stored(), "first");

  // Space again: the next save names both parts, and the host still has them.
  EXPECT_FALSE(save(body("[[1],[2],[3,1]]", "!")));
  EXPECT_EQ(stored(), "first" + big + "!");
}

}  // namespace
}  // namespace pellory
