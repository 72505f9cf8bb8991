/*
 * Exports documents to backup files and imports them again through real files in a temporary
 * folder, checking exact bytes, error texts and what is left on disk. Many tests take the bytes of
 * a good export, alter them in memory and import the result, so they rest on fixed offsets: costs
 * at 7, salt at 19, nonce at 35, ciphertext at 47, tag in the last 16 bytes. A change of layout
 * has to move these numbers together. Others change the umask or the file size limit of the whole
 * process around one export, or fork a child to receive a signal.
 */
#include "backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include "temp_dir.h"

namespace pellory {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kPass = "correct horse";
const std::string kDoc = R"({"format":"pellory-store","version":5,"data":{"settings":{"displayName":"Ada ₿"}}})";

// Stores v with its lowest byte first, as the header's cost fields are laid out: 32768 (0x8000)
// becomes 00 80 00 00. It overwrites in place, so the file must already hold at + 4 bytes.
void put_u32(std::string& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// gtest constructs a new fixture for each test, and dir_ with it. FailedExportKeepsTheOlderBackup
// counts the folder's entries and so needs it to start empty.
class BackupTest : public ::testing::Test {
 protected:
  // Returns the bytes of a new export; a second call replaces b.pellory. A failed export is
  // reported with EXPECT because ASSERT can only be used in functions that return void.
  std::string exported() {
    const std::string path = dir_ / "b.pellory";
    auto done = backup::backup_export(path, kPass, kDoc);
    EXPECT_TRUE(done) << done.error();
    return read_file(path);
  }
  Result<std::string> import(const std::string& content, const char* pass = kPass) {
    const std::string path = dir_ / "in.pellory";
    write_file(path, content);
    return backup::backup_import(path, pass);
  }
  TempDir dir_;
};

TEST_F(BackupTest, RoundTripWithExactHeader) {
  const std::string file = exported();
  // 47 is 6 bytes of magic, 1 of version, 12 of costs, 16 of salt and 12 of nonce. The ciphertext
  // is as long as the document in bytes, and the tag adds 16.
  ASSERT_EQ(file.size(), 47 + kDoc.size() + 16);
  EXPECT_EQ(file.substr(0, 6), "PLRYBK");
  EXPECT_EQ(file[6], 1);
  // Three little-endian numbers: 65536 KiB of memory, 3 passes, 1 lane. The length must be given,
  // since a string built from the literal alone would end at its first zero byte.
  EXPECT_EQ(file.substr(7, 12), std::string("\x00\x00\x01\x00\x03\x00\x00\x00\x01\x00\x00\x00", 12));
  auto back = import(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), kDoc);
}

// Files made once by an implementation of the layout written apart from the host (Argon2id
// from python3-argon2, AES-256-GCM from python3-cryptography; see backup_interop.py), one with
// the costs this version writes and one with others (16 MiB, 4 passes, 2 lanes).
TEST_F(BackupTest, OpensFilesMadeByAnIndependentImplementation) {
  // Has to equal, byte for byte, the text sealed in both fixture files; an edit here without new
  // fixtures fails the comparison.
  const std::string plaintext =
      R"({"format":"pellory-store","version":5,"exportedAt":"2026-03-01T09:30:00.000Z","data":{"settings":{"displayName":"Zoë ₿ “fixture”"},"transactions":[{"id":"019000000000700080000000000000a1","merchant":"Café ☕","amountUsd":4.85}]}})";
  for (const char* name : {"backup-v1-default-costs.pellory", "backup-v1-other-costs.pellory"}) {
    const std::string path = std::string(PELLORY_TEST_FIXTURES) + "/" + name;
    auto opened = backup::backup_import(path, "correct horse battery staple ₿");
    ASSERT_TRUE(opened) << name << ": " << opened.error();
    EXPECT_EQ(opened.value(), plaintext) << name;
    // Leaving out only the last space and sign must already fail, which shows that the non-ASCII
    // end of the passphrase takes part in the key.
    EXPECT_EQ(backup::backup_import(path, "correct horse battery staple").error(),
              "Wrong passphrase (or the file is corrupted).")
        << name;
  }
}

TEST_F(BackupTest, SaltAndNonceAreFreshPerFile) {
  const std::string a = exported();
  const std::string b = exported();
  // Passphrase and document are the same in both files, so magic, version and costs agree and a
  // difference further on can only come from new random values. AES-GCM loses its protection when
  // a nonce is used twice with one key.
  EXPECT_EQ(a.substr(0, 19), b.substr(0, 19));
  EXPECT_NE(a.substr(19, 16), b.substr(19, 16));
  EXPECT_NE(a.substr(35, 12), b.substr(35, 12));
}

TEST_F(BackupTest, PassphraseIsUsedExactlyAsTyped) {
  const std::string path = dir_ / "spaces.pellory";
  ASSERT_TRUE(backup::backup_export(path, " padded pass ", kDoc));
  // The trimmed passphrase is long enough to be accepted, so this fails for the missing spaces and
  // not for its length.
  EXPECT_EQ(backup::backup_import(path, "padded pass").error(), "Wrong passphrase (or the file is corrupted).");
  EXPECT_EQ(backup::backup_import(path, " padded pass ").value(), kDoc);
}

TEST_F(BackupTest, ShortPassphraseIsRefusedAndNothingWritten) {
  const std::string path = dir_ / "short.pellory";
  auto done = backup::backup_export(path, "1234567", kDoc);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Passphrase must be at least 8 characters.");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Eight bytes in fewer characters pass the host's check.
  EXPECT_TRUE(backup::backup_export(path, "₿₿₿", kDoc));
}

TEST_F(BackupTest, RefusalsOfHeaderAndContent) {
  const std::string good = exported();
  // Applies a change to a copy of the good file, so that each case differs from a valid backup
  // only in what its lambda touches.
  auto with = [&](auto change) {
    std::string f = good;
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // The expected errors fall into groups. Costs that Argon2 itself does not allow give its own
  // messages: it needs 8 KiB per lane, so 15 KiB for 2 lanes is one short. Costs it would allow
  // but that are out of proportion for a backup are refused as not being one. A cost that is
  // merely different derives another key, and decryption then fails like a wrong passphrase. The
  // 2^24 lanes case raises the memory too, or the memory check would answer first.
  const std::vector<Case> cases = {
      {"empty", "", "Not a Pellory backup file."},
      {"header only", good.substr(0, 47), "Not a Pellory backup file."},
      {"wrong magic", with([](std::string& f) { f[0] = 'X'; }), "Not a Pellory backup file."},
      {"version 2", with([](std::string& f) { f[6] = 2; }), "Backup written by a newer Pellory — update the app."},
      {"version 0", with([](std::string& f) { f[6] = 0; }), "Backup written by a newer Pellory — update the app."},
      {"memory 7", with([](std::string& f) { put_u32(f, 7, 7); }), "memory cost is too small"},
      {"memory below 8 per lane", with([](std::string& f) { put_u32(f, 7, 15), put_u32(f, 15, 2); }),
       "memory cost is too small"},
      {"time 0", with([](std::string& f) { put_u32(f, 11, 0); }), "time cost is too small"},
      {"lanes 0", with([](std::string& f) { put_u32(f, 15, 0); }), "not enough threads"},
      {"lanes 2^24", with([](std::string& f) { put_u32(f, 7, 0xffffffff), put_u32(f, 15, 1u << 24); }),
       "too many threads"},
      {"memory 4 GiB", with([](std::string& f) { put_u32(f, 7, 0xffffffff); }), "Not a Pellory backup file."},
      {"time 4 billion", with([](std::string& f) { put_u32(f, 11, 0xffffffff); }), "Not a Pellory backup file."},
      {"memory 512 MiB × 8 passes", with([](std::string& f) { put_u32(f, 7, 512 * 1024), put_u32(f, 11, 8); }),
       "Not a Pellory backup file."},
      {"64 lanes", with([](std::string& f) { put_u32(f, 15, 64); }), "Not a Pellory backup file."},
      {"other valid memory cost", with([](std::string& f) { put_u32(f, 7, 32768); }),
       "Wrong passphrase (or the file is corrupted)."},
      {"truncated tag", good.substr(0, good.size() - 1), "Wrong passphrase (or the file is corrupted)."},
  };
  for (const auto& c : cases) {
    auto result = import(c.file);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(import(good, "wrong passphrase").error(), "Wrong passphrase (or the file is corrupted).");
}

// A changed salt gives another key, while a changed nonce, ciphertext or tag fails the GCM check
// under the right key. All must end in the same message.
TEST_F(BackupTest, AnyFlippedBitAfterCostsIsDetected) {
  const std::string good = exported();
  // Index of the first tag byte, so tag - 1 is the last byte of ciphertext.
  const std::size_t tag = good.size() - 16;
  // The edges of each region: salt, nonce, ciphertext, tag (each import derives the key anew,
  // so every byte would take a minute).
  for (const std::size_t i : {19ul, 34ul, 35ul, 46ul, 47ul, 47 + kDoc.size() / 2, tag - 1, tag, good.size() - 1}) {
    std::string f = good;
    // Varies the flipped bit with the position: byte 19 gets bit 3 (0x08), byte 34 gets bit 2
    // (0x04).
    f[i] = static_cast<char>(f[i] ^ (1 << (i % 8)));
    auto result = import(f);
    ASSERT_FALSE(result) << "byte " << i;
    EXPECT_EQ(result.error(), "Wrong passphrase (or the file is corrupted).") << "byte " << i;
  }
}

// The system's own text for the error is passed on unchanged. The export does not create missing
// folders.
TEST_F(BackupTest, UnreadableOrMissingFileGivesSystemError) {
  EXPECT_EQ(backup::backup_import(dir_ / "missing.pellory", kPass).error(), "No such file or directory");
  EXPECT_EQ(backup::backup_export(dir_ / "no/such/dir/b.pellory", kPass, kDoc).error(), "No such file or directory");
}

// Nothing but a regular file of at most 256 MiB is read at all: a FIFO would block the reader
// until someone writes to it, a device would never end, and a huge file would be read whole
// before its first bytes were looked at.
TEST_F(BackupTest, WhatCannotBeABackupIsRefusedBeforeReading) {
  const std::string fifo = dir_ / "fifo.pellory";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse files with a backup's first bytes: 2 GiB, and one byte over the limit.
  const std::string huge = dir_ / "huge.pellory";
  const std::string just_over = dir_ / "just-over.pellory";
  for (const auto& [path, size] : {std::pair{huge, 2ull << 30}, std::pair{just_over, (256ull << 20) + 1}}) {
    write_file(path, "PLRYBK\x01");
    std::filesystem::resize_file(path, size);
  }

  for (const std::string& path : {dir_.path(), fifo, std::string("/dev/zero"), huge, just_over}) {
    // An empty outer optional means that the call did not return within five seconds; the Result
    // inside holds the import's own answer. path is captured by copy, so a call that is still
    // blocked refers to nothing in this loop.
    auto result = testing::within_seconds(5, [path] { return backup::backup_import(path, kPass); });
    ASSERT_TRUE(result.has_value()) << path << " blocked the reader";
    ASSERT_FALSE(*result) << path;
    EXPECT_EQ(result->error(), "Not a Pellory backup file.") << path;
  }
}

TEST_F(BackupTest, DocumentsTooLargeToReadBackAreNotWritten) {
  const std::string path = dir_ / "big.pellory";
  // One byte over the limit, the smallest size that must be refused. A larger file would be
  // written once and then turned away by the import's own size check.
  const std::string doc(backup::kMaxDocumentSize + 1, 'x');
  EXPECT_EQ(backup::backup_export(path, kPass, doc).error(), "The document is too large to back up (over 256 MiB).");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(BackupTest, FailedExportKeepsTheOlderBackup) {
  const std::string path = dir_ / "keep.pellory";
  ASSERT_TRUE(backup::backup_export(path, kPass, kDoc));
  const std::string before = read_file(path);

  // A write that cannot complete: the process may not grow files beyond a few bytes.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit tiny = old;
  // Only the soft limit is lowered, so the process can raise it again without privileges. The
  // export needs 47 + 4096 + 16 = 4159 bytes and fails at 64. SIGXFSZ has to be ignored for this,
  // since its default action ends the process before write can return an error.
  tiny.rlim_cur = 64;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  // The old limit is put back before the first assertion, because a failed ASSERT returns from the
  // test at once and would leave the limit on the tests that follow.
  auto done = backup::backup_export(path, kPass, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "File too large");
  EXPECT_EQ(read_file(path), before);
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(BackupTest, ExportOverwritesWithDefaultPermissions) {
  const std::string path = dir_ / "perm.pellory";
  write_file(path, "old contents");
  // A known mask makes the expected mode certain: 0666 without 022 is 0644. A file left at the
  // 0600 usual for temporary files would fail the check below.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(backup::backup_export(path, kPass, kDoc));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(backup::backup_import(path, kPass).value(), kDoc);
}

TEST_F(BackupTest, ExportRemovesWhatExportsCutShortLeftInTheFolder) {
  // Begins with the magic and version of a backup but is far too short to be one, like an export
  // that stopped midway.
  const std::string partial = std::string("PLRYBK\x01", 7) + "part of a backup";
  write_file(dir_ / "elsewhere.pellory", partial);
  // Name, content ("/": a directory; "->": a link to a partial backup), whether the export removes it.
  struct Entry {
    const char* name;
    std::string content;
    bool removed;
  };
  // To be removed, an entry must be a regular file named with a leading dot, a name, a dot, twelve
  // lowercase hex digits and .tmp, and be empty or begin like a backup. Each entry that stays
  // breaks one of these: upper-case digits, eleven digits, no leading dot, a hyphen for the second
  // dot, other content, a directory, a link. The name before the digits need not be that of the
  // file being exported.
  const std::vector<Entry> entries = {
      {".old.pellory.0123456789ab.tmp", partial, true},
      {".b.pellory.abcdef012345.tmp", "", true},
      {".notes.txt.0123456789ab.tmp", "my notes", false},  // our naming, not our content
      {".old.pellory.0123456789AB.tmp", partial, false},
      {".old.pellory.0123456789a.tmp", partial, false},
      {"old.pellory.0123456789ab.tmp", partial, false},
      {".old.pellory-0123456789ab.tmp", partial, false},
      {".dir.0123456789ab.tmp", "/", false},
      {".link.pellory.0123456789ab.tmp", "->", false},
  };
  for (const Entry& e : entries) {
    if (e.content == "/") ASSERT_EQ(::mkdir((dir_ / e.name).c_str(), 0700), 0);
    else if (e.content == "->") ASSERT_EQ(::symlink((dir_ / "elsewhere.pellory").c_str(), (dir_ / e.name).c_str()), 0);
    else write_file(dir_ / e.name, e.content);
  }
  ASSERT_TRUE(backup::backup_export(dir_ / "b.pellory", kPass, kDoc));
  // symlink_status looks at the link itself. Following it would report on elsewhere.pellory
  // instead.
  for (const Entry& e : entries)
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(dir_ / e.name)), e.removed) << e.name;
  EXPECT_EQ(read_file(dir_ / "elsewhere.pellory"), partial);
  EXPECT_EQ(backup::backup_import(dir_ / "b.pellory", kPass).value(), kDoc);
}

TEST_F(BackupTest, AnExportEndedBySignalRemovesItsTemporaryFile) {
  // Signal, whether something else handles it, whether an export is under way; then whether the
  // process ends and whether the file goes. Each in a process of its own.
  struct Case {
    int signal;
    bool handled_elsewhere;
    bool writing;
    bool ends;
    bool removed;
  };
  // In the fourth case the guard is already gone, so the signal ends the process and the file
  // stays. In the last one a handler installed earlier keeps the signal: the process lives on and
  // the file is not touched.
  const std::vector<Case> cases = {
      {SIGTERM, false, true, true, true},   {SIGINT, false, true, true, true},
      {SIGHUP, false, true, true, true},    {SIGTERM, false, false, true, false},
      {SIGTERM, true, true, false, false},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because some cases remove it and others leave it behind.
    const std::string path = dir_ / "b.pellory.0123456789ab.tmp";
    write_file(path, "partial");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through the signal or _exit and never returns into gtest, so it runs
    // neither the remaining cases nor the fixture's destructor on the folder it shares with the
    // parent.
    if (child == 0) {
      if (c.handled_elsewhere) ::signal(c.signal, [](int) {});
      // Built after the other handler is installed, since the guard has to find that handler in
      // place. The optional lets the guard end before the signal is raised.
      std::optional<backup::RemovedOnTermination> guard(std::in_place, path);
      if (!c.writing) guard.reset();  // the export is over
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent must see a death by this very signal; a process that cleaned up and then called
    // exit would not count as ended by it.
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == c.signal, c.ends) << c.signal;
    EXPECT_EQ(!std::filesystem::exists(path), c.removed) << c.signal;
  }
}

}  // namespace
}  // namespace pellory
