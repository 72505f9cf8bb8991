// The store against a real gnome-keyring (run inside scripts/with-keyring).
#include "store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "crypto.h"
#include "temp_dir.h"

namespace pellory {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the store end to end: the tests save, load, wipe or set aside through its calls, then check
// the file on disk and the key in the keyring. Three pieces of state lie behind those calls: the
// data folder, the keyring entry and the key cached in the process. The folder is new for each
// test, but the other two outlive a test, so the fixture clears them before and after. A test that
// changes the keyring entry directly must also call clear_cached_key(), or the store may go on
// with the key it remembers.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
    // Removing an entry that is not there has to count as success, since that is the usual state
    // here.
    ASSERT_TRUE(store::keyring_entry().remove());
    store::clear_cached_key();
  }
  // The result is dropped because the next SetUp removes the entry again and insists that it
  // worked.
  void TearDown() override {
    (void)store::keyring_entry().remove();
    store::clear_cached_key();
  }

  std::string dir() const { return data_home_ / "app.pellorybtc.desktop"; }
  std::string file() const { return dir() + "/pellory-store.enc"; }
  // A missing key is an empty optional inside a successful read, not a failed one.
  std::optional<std::string> stored_secret() const { return store::keyring_entry().read().value(); }

  // Built before SetUp and destroyed after TearDown, so the folder exists as long as the store may
  // use it.
  TempDir data_home_;
};

TEST_F(StoreTest, FirstRunLoadsNothingAndTouchesNoKey) {
  auto loaded = store::store_load();
  ASSERT_TRUE(loaded) << loaded.error();
  // No file is a success that holds nothing, which differs from a saved empty text: that loads
  // back as an empty string.
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_FALSE(stored_secret().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

TEST_F(StoreTest, FirstSaveCreatesKeyAndFileThatLoadsBack) {
  const std::string doc = R"({"format":"pellory-store","version":5,"data":{"name":"Zoë ₿"}})";
  ASSERT_TRUE(store::store_save(doc));

  auto secret = stored_secret();
  ASSERT_TRUE(secret.has_value());
  // 32 bytes are ten groups of three and two bytes over, so eleven groups of four characters, the
  // last ending in a single '='.
  EXPECT_EQ(secret->size(), 44u);  // 32 bytes, padded Base64
  EXPECT_EQ(secret->back(), '=');

  // Layout: nonce, ciphertext, tag; decryptable with the key from the keyring alone.
  const std::string bytes = read_file(file());
  // The ciphertext is as long as the text in UTF-8 bytes, not characters: "ë" counts two and "₿"
  // three.
  ASSERT_EQ(bytes.size(), 12 + doc.size() + 16);
  auto key_bytes = crypto::base64_decode(*secret).value();
  crypto::Key key{};
  std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
  std::array<std::uint8_t, 12> nonce{};
  std::copy_n(bytes.begin(), 12, nonce.begin());
  EXPECT_EQ(crypto::open(key, nonce, std::string_view(bytes).substr(12)).value(), doc);

  // A new process (empty cache) reads the key from the keyring.
  store::clear_cached_key();
  auto loaded = store::store_load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value(), doc);
  EXPECT_FALSE(std::filesystem::exists(dir() + "/pellory-store.enc.tmp"));
}

TEST_F(StoreTest, EmptyTextGivesMinimalFileAndEachSaveHasFreshNonce) {
  ASSERT_TRUE(store::store_save(""));
  const std::string first = read_file(file());
  // 12 bytes of nonce, none of ciphertext and 16 of tag.
  EXPECT_EQ(first.size(), 28u);
  EXPECT_EQ(store::store_load().value(), std::string());

  ASSERT_TRUE(store::store_save(""));
  const std::string second = read_file(file());
  // Key and text are the same for both saves, so only a new nonce can make the files differ.
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_NE(first, second);
}

TEST_F(StoreTest, LaterSaveReplacesEarlierOne) {
  ASSERT_TRUE(store::store_save("first"));
  ASSERT_TRUE(store::store_save("second"));
  EXPECT_EQ(store::store_load().value(), "second");
}

TEST_F(StoreTest, DamagedFilesAreRefusedAndLeftAlone) {
  ASSERT_TRUE(store::store_save("hello"));
  const std::string good = read_file(file());
  struct Case {
    std::string name;
    std::string content;
    std::string error;
  };
  std::string flipped = good;
  // The file for "hello" has 12 + 5 + 16 = 33 bytes: the ciphertext is at 12 to 16 and the tag at
  // 17 to 32, so offset 20 damages the tag.
  flipped[20] = static_cast<char>(flipped[20] ^ 0x01);
  // Twelve bytes or fewer count as truncated. From 13 on the file goes to decryption, which fails
  // even where there is no room for a whole tag.
  const std::vector<Case> cases = {
      {"empty", "", "store file truncated"},
      {"nonce only", good.substr(0, 12), "store file truncated"},
      {"13 bytes", good.substr(0, 13), "could not decrypt store (wrong keychain key?)"},
      {"no tag", good.substr(0, good.size() - 16), "could not decrypt store (wrong keychain key?)"},
      {"one bit flipped", flipped, "could not decrypt store (wrong keychain key?)"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.content);
    auto loaded = store::store_load();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), c.error) << c.name;
    EXPECT_EQ(read_file(file()), c.content) << c.name;
  }
}

TEST_F(StoreTest, NonUtf8PlaintextIsRefused) {
  // Saving takes any bytes; it is loading that checks the decrypted text. The byte 0xff never
  // occurs in UTF-8.
  ASSERT_TRUE(store::store_save("ok \xff\xfe"));
  auto loaded = store::store_load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("utf-8"), std::string::npos) << loaded.error();
}

TEST_F(StoreTest, EveryCharacterLoadsBackAsSaved) {
  // NUL, the ends of each UTF-8 length, the last code point, and the characters around the
  // surrogate range.
  const std::string doc = std::string("a\0b", 3) + "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf" +
                          "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf" + std::string(1, '\0');
  // The text was built with explicit lengths because a plain C string would end at the first NUL.
  ASSERT_TRUE(store::store_save(doc));
  EXPECT_EQ(store::store_load().value(), doc);
}

// What cannot be one of our store files is refused before it is read, and left where it is.
TEST_F(StoreTest, StoreThatIsNoRegularFileOrTooLargeIsRefused) {
  ASSERT_TRUE(store::store_save("x"));
  std::filesystem::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Opening a FIFO to read normally waits for a writer, and none comes here, so the load runs
  // under a time limit.
  auto fifo = testing::within_seconds(5, [] { return store::store_load(); });
  ASSERT_TRUE(fifo.has_value()) << "a FIFO blocked the store's reader";
  EXPECT_EQ(fifo->error(), "store file is not a regular file");

  std::filesystem::remove(file());
  write_file(file(), "");
  // Extends the empty file to 268,435,457 bytes, one past the limit, without writing them out.
  std::filesystem::resize_file(file(), (256ull << 20) + 1);
  EXPECT_EQ(store::store_load().error(), "store file is larger than 256 MiB");
  EXPECT_EQ(std::filesystem::file_size(file()), (256ull << 20) + 1);
}

TEST_F(StoreTest, DocumentTooLargeToLoadBackIsNotSaved) {
  ASSERT_TRUE(store::store_save("kept"));
  EXPECT_EQ(store::store_save(std::string(store::kMaxDocumentSize + 1, ' ')).error(),
            "The document is too large to save (over 256 MiB).");
  EXPECT_EQ(store::store_load().value(), "kept");
}

TEST_F(StoreTest, RestoreSetsTheStoreAsideAndUndoPutsTheSameBytesBack) {
  const std::string aside = dir() + "/pellory-store.enc.before-restore";
  EXPECT_EQ(store::undo_restore().error(), "There is no restore to undo.");

  ASSERT_TRUE(store::store_save("before the restore"));
  const std::string before = read_file(file());
  // The value inside the result tells whether there was a store to keep; false is not an error.
  ASSERT_TRUE(store::set_aside().value());
  EXPECT_EQ(read_file(aside), before);
  ASSERT_TRUE(store::store_save("the restored document"));

  ASSERT_TRUE(store::undo_restore());
  // Equal bytes include the nonce, so undo puts the old file back rather than encrypting its text
  // again.
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(store::store_load().value(), "before the restore");
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_FALSE(std::filesystem::exists(dir() + "/pellory-store.enc.tmp"));
  // Undo uses up the copy, so it works once for each restore.
  EXPECT_EQ(store::undo_restore().error(), "There is no restore to undo.");

  // A later restore replaces the copy; one on a machine with no store keeps none.
  ASSERT_TRUE(store::set_aside().value());
  ASSERT_TRUE(store::store_save("second"));
  ASSERT_TRUE(store::set_aside().value());
  // The store is still in its place after set_aside(), so a restore that stops here has lost
  // nothing.
  EXPECT_EQ(read_file(aside), read_file(file()));
  std::filesystem::remove(file());
  // The older copy goes too; otherwise undo would bring back a store from before an earlier
  // restore.
  EXPECT_FALSE(store::set_aside().value());
  EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST_F(StoreTest, WipeAlsoErasesTheStoreSetAside) {
  ASSERT_TRUE(store::store_save("old"));
  ASSERT_TRUE(store::set_aside().value());
  ASSERT_TRUE(store::store_wipe());
  EXPECT_FALSE(std::filesystem::exists(dir() + "/pellory-store.enc.before-restore"));
  EXPECT_EQ(store::undo_restore().error(), "There is no restore to undo.");
}

TEST_F(StoreTest, FileFromAnotherMachineFailsToDecrypt) {
  ASSERT_TRUE(store::store_save("mine"));
  const std::string theirs = read_file(file());
  // Another machine: a different key in the keyring.
  ASSERT_TRUE(store::store_wipe());
  ASSERT_TRUE(store::store_save("other"));
  // An intact file under the wrong key gives the same error as a damaged one, so the message
  // cannot tell them apart.
  write_file(file(), theirs);
  auto loaded = store::store_load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "could not decrypt store (wrong keychain key?)");
}

TEST_F(StoreTest, MissingKeyWithFileIsNeverReplacedByANewOne) {
  ASSERT_TRUE(store::store_save("precious"));
  const std::string before = read_file(file());
  ASSERT_TRUE(store::keyring_entry().remove());
  // With the key still cached, the load below could succeed and the missing entry would go
  // unnoticed.
  store::clear_cached_key();

  // Loading and saving both refuse; no key is made, and the file stays as it was.
  auto loaded = store::store_load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), store::kKeyMissing);
  // Starts as another value, so KeyMissing below can only have been set by the save.
  store::Trouble trouble = store::Trouble::Other;
  const std::string_view doc = "would orphan the file";
  auto saved = store::store_save(std::span<const std::string_view>(&doc, 1), &trouble);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), store::kKeyMissing);
  EXPECT_EQ(trouble, store::Trouble::KeyMissing);
  // A new key could not open the existing file, and its presence would hide that the old one is
  // lost.
  EXPECT_FALSE(stored_secret().has_value());
  EXPECT_EQ(read_file(file()), before);

  // Erasing is the way to begin again: then a save makes a key.
  ASSERT_TRUE(store::store_wipe());
  ASSERT_TRUE(store::store_save("fresh start"));
  EXPECT_TRUE(stored_secret().has_value());
  EXPECT_EQ(store::store_load().value(), "fresh start");
}

TEST_F(StoreTest, SaveSaysWhenTheDiskIsFull) {
  ASSERT_TRUE(store::store_save("small"));
  const std::string before = read_file(file());
  const std::uint64_t generation = store::generation();
  // A file size limit makes writes fail as a full disk does (and the file is left alone).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again. The small store takes 33
  // bytes and fits; the big one needs 5000 + 28.
  small.rlim_cur = 1000;
  // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error the store can report.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(5000, 'x');
  const std::string_view pieces[] = {std::string_view(big).substr(0, 100), std::string_view(big).substr(100)};
  store::Trouble trouble = store::Trouble::Other;
  auto saved = store::store_save(pieces, &trouble);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The old limit is back before any check can leave the test, because it holds for the whole
  // process, later tests included.
  ASSERT_FALSE(saved);
  EXPECT_EQ(trouble, store::Trouble::DiskFull) << saved.error();
  EXPECT_EQ(read_file(file()), before);
  EXPECT_FALSE(std::filesystem::exists(dir() + "/pellory-store.enc.tmp"));
  // The generation moves only with a save that succeeded, as the larger value at the end shows.
  EXPECT_EQ(store::generation(), generation);

  // Given as pieces, the text is stored whole.
  ASSERT_TRUE(store::store_save(pieces));
  EXPECT_EQ(store::store_load().value(), big);
  EXPECT_GT(store::generation(), generation);
}

TEST_F(StoreTest, CorruptStoredKeysAreRefusedAndNotReplaced) {
  ASSERT_TRUE(store::store_save("x"));
  const std::string good = *stored_secret();
  struct Case {
    std::string secret;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {good.substr(0, 43), "corrupt key in keychain: "},  // padding left off
      {"not base64 at all!!!", "corrupt key in keychain: "},
      {crypto::base64_encode(std::vector<std::uint8_t>(31, 7)), "corrupt key in keychain: wrong length"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store::keyring_entry().write(c.secret, "test"));
    store::clear_cached_key();
    auto loaded = store::store_load();
    ASSERT_FALSE(loaded) << c.secret;
    // Searching backwards from position 0 makes this a "starts with" test; the decoder's own words
    // may follow the prefix.
    EXPECT_EQ(loaded.error().rfind(c.error_prefix, 0), 0u) << loaded.error();
    EXPECT_EQ(stored_secret(), c.secret);
    EXPECT_FALSE(store::store_save("y")) << "a corrupt key must not be used or replaced";
  }
}

TEST_F(StoreTest, WipeRemovesFileAndKeyAndNextSaveMakesNewKey) {
  ASSERT_TRUE(store::store_save("data"));
  const auto old_secret = stored_secret();
  ASSERT_TRUE(store::store_wipe());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(stored_secret().has_value());
  // With the file gone as well, a missing key is a first run again and not kKeyMissing.
  EXPECT_FALSE(store::store_load().value().has_value());

  ASSERT_TRUE(store::store_save("again"));
  EXPECT_NE(stored_secret(), old_secret);
  EXPECT_EQ(store::store_load().value(), "again");
}

TEST_F(StoreTest, WipeOnEmptyMachineSucceeds) {
  EXPECT_TRUE(store::store_wipe());
  // The second wipe finds nothing left to remove and must still succeed.
  EXPECT_TRUE(store::store_wipe());
}

TEST_F(StoreTest, ConcurrentFirstUseCreatesOneKey) {
  std::vector<std::thread> threads;
  std::vector<crypto::Key> keys(4);
  // Each thread writes only its own element and the vector is not resized, so the test needs no
  // lock. Keyring and cache start empty, so the threads compete to make the key.
  for (std::size_t i = 0; i < keys.size(); ++i)
    threads.emplace_back([&keys, i] { keys[i] = store::get_or_create_key().value(); });
  for (auto& t : threads) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
}

TEST_F(StoreTest, UnwritableDirectoryGivesSystemError) {
  const std::string blocker = data_home_ / "blocked";
  // A regular file in the path stops the folder from being made even for root, whom permission
  // bits would not stop. SetUp points the variable elsewhere for the next test.
  write_file(blocker, "a file where the data directory should be");
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  auto saved = store::store_save("x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");
  // A data folder that cannot be reached is an error, not an empty store.
  EXPECT_FALSE(store::store_load());
}

}  // namespace
}  // namespace pellory
