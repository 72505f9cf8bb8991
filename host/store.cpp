/*
 * Keeps one document encrypted in the application's data directory, with its key in the desktop's
 * keyring and a copy of that key cached for the process. A file is a nonce, the sealed text and a
 * closing tag. Saving seals the text piece by piece into a temporary file and commits it at the
 * end; loading opens it whole through store_load or forward in slices through StoredText, whose
 * text counts as genuine once finish() has succeeded. Saves, wipes and undone restores raise a
 * shared counter, so that readers can tell when what they hold may be out of date.
 */
#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "app_info.h"
#include "files.h"
#include "paths.h"
#include "utf8.h"

namespace pellory::store {
namespace {

// The lock covers the slot and also the keyring work that fills it, see read_key.
struct KeyCache {
  std::mutex lock;
  std::optional<crypto::Key> key;
};

// CACHED_KEY: one slot for the process, guarded by its lock.
KeyCache& cached_key() {
  static KeyCache cache;
  return cache;
}

// Atomic because it is raised and read without a lock.
std::atomic<std::uint64_t>& changes() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

// What a file operation's error text says about the trouble (the texts are the system's own,
// see files::system_error).
Trouble file_trouble(const std::string& error) {
  // The whole text is compared, so an error with anything added before or after the system's words
  // counts as Other.
  for (int code : {ENOSPC, EDQUOT, EFBIG})
    if (error == std::strerror(code)) return Trouble::DiskFull;
  for (int code : {EACCES, EPERM, EROFS})
    if (error == std::strerror(code)) return Trouble::NoAccess;
  return Trouble::Other;
}

// The temporary file lies beside its target, so both are on one file system and one can take the
// other's place.
std::string temp_file_for(const std::string& path) { return files::dirname(path) + "/" + kTempFileName; }
std::string before_restore_file_for(const std::string& path) {
  return files::dirname(path) + "/" + kBeforeRestoreFileName;
}

// A store file's bytes, refused before reading when it is no regular file or too large to be
// one of ours.
Result<std::string> read_store_bytes(const std::string& path) {
  // Two errors get words of their own; the rest pass unchanged, so that file_trouble can still
  // recognise the system's texts.
  auto content = files::read_all(path);
  if (content) return content;
  if (content.error() == files::kNotRegular) return Result<std::string>::fail("store file is not a regular file");
  if (content.error() == files::kTooLarge) return Result<std::string>::fail("store file is larger than 256 MiB");
  return content;
}

}  // namespace

Result<std::string> store_file() {
  auto dir = paths::app_data_dir();
  if (!dir) return dir;
  return dir.value() + "/" + kFileName;
}

KeyringEntry keyring_entry() { return KeyringEntry(app::kIdentifier, kKeyAccount); }

namespace {

// The key from the cache or the secret store; when there is none, a new one if `may_create`.
Result<crypto::Key> read_key(bool may_create) {
  using R = Result<crypto::Key>;
  // Held until the key is settled: two threads that both found the keyring empty would otherwise
  // each make a key, and the second would overwrite the one the first had already sealed with.
  auto& cache = cached_key();
  std::lock_guard guard(cache.lock);
  if (cache.key) return *cache.key;

  // A failed read and a missing entry are different answers. Only the missing entry may lead to a
  // new key; treating a failure the same way could replace the key of an existing store.
  const KeyringEntry entry = keyring_entry();
  auto stored = entry.read();
  if (!stored) return R::fail(stored.error());

  crypto::Key key{};
  if (stored.value()) {
    auto decoded = crypto::base64_decode(*stored.value());
    // The encoded key is erased before the result is looked at, so the error returns below leave
    // no copy of it here.
    crypto::wipe(stored.value()->data(), stored.value()->size());
    if (!decoded) return R::fail("corrupt key in keychain: " + decoded.error());
    // The copy below fills an array of fixed size, so a longer value would run past its end and a
    // shorter one would leave zeros in the key.
    if (decoded.value().size() != key.size()) return R::fail("corrupt key in keychain: wrong length");
    std::copy(decoded.value().begin(), decoded.value().end(), key.begin());
    crypto::wipe(decoded.value().data(), decoded.value().size());
  } else {
    if (!may_create) return R::fail(kKeyMissing);
    if (auto drawn = crypto::random_bytes(key); !drawn) return R::fail(drawn.error());
    std::string encoded = crypto::base64_encode(key);
    // The key goes to the keyring before it is cached or returned. If that fails the caller gets
    // no key, since a store sealed with it could not be opened after a restart.
    auto written = entry.write(encoded, "Pellory store key");
    crypto::wipe(encoded.data(), encoded.size());
    if (!written) return R::fail(written.error());
  }
  cache.key = key;
  return key;
}

}  // namespace

Result<crypto::Key> get_or_create_key() { return read_key(true); }
Result<crypto::Key> get_existing_key() { return read_key(false); }

void clear_cached_key() {
  auto& cache = cached_key();
  std::lock_guard guard(cache.lock);
  // Resetting the optional does not erase its bytes, so they are overwritten first.
  if (cache.key) crypto::wipe(cache.key->data(), cache.key->size());
  cache.key.reset();
}

Result<std::string> open_store_bytes(std::string bytes, const crypto::Key& key) {
  using R = Result<std::string>;
  // Checked before the copy, which would otherwise read past the end of a short file. A file of
  // exactly the nonce's length is refused too, as nothing sealed follows.
  if (bytes.size() <= crypto::kNonceSize) return R::fail("store file truncated");
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  std::copy_n(bytes.begin(), nonce.size(), nonce.begin());
  if (!crypto::open_in_place(key, nonce, bytes, crypto::kNonceSize))
    return R::fail("could not decrypt store (wrong keychain key?)");
  if (auto valid = utf8::check(bytes); !valid) return R::fail(valid.error());
  return bytes;
}

// Three outcomes: an error, an empty optional when there is no file yet, or the text. A caller
// must not take an error for a first run, or it would start over an existing document.
Result<std::optional<std::string>> store_load() {
  using R = Result<std::optional<std::string>>;
  auto path = store_file();
  if (!path) return R::fail(path.error());
  if (!files::exists(path.value())) return std::optional<std::string>();  // first run

  auto content = read_store_bytes(path.value());
  if (!content) return R::fail(content.error());
  // Repeats the check in open_store_bytes so that a truncated file is reported without asking the
  // keyring.
  if (content.value().size() <= crypto::kNonceSize) return R::fail("store file truncated");

  auto key = get_existing_key();
  if (!key) return R::fail(key.error());
  auto text = open_store_bytes(std::move(content.value()), key.value());
  if (!text) return R::fail(text.error());
  return std::optional<std::string>(std::move(text.value()));
}

const char* trouble_name(Trouble trouble) {
  switch (trouble) {
    case Trouble::DiskFull: return "disk-full";
    case Trouble::NoAccess: return "no-access";
    case Trouble::Keyring: return "keyring";
    case Trouble::KeyMissing: return "key-missing";
    case Trouble::Other: break;
  }
  return "other";
}

// Sorts by the text alone. The corrupt-key errors end in varying details, hence the comparison by
// prefix.
Trouble trouble_of(const std::string& error) {
  if (error == kKeyMissing) return Trouble::KeyMissing;
  if (error.starts_with("corrupt key in keychain")) return Trouble::Keyring;
  return file_trouble(error);
}

// The span points at this call's own parameter, which is enough because the save is finished
// before it returns.
Status store_save(std::string_view json) { return store_save(std::span<const std::string_view>(&json, 1)); }

Status store_save(std::span<const std::string_view> pieces, Trouble* trouble) {
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  return store_save(
      size,
      [pieces](const Add& add) {
        for (auto piece : pieces)
          if (auto added = add(piece); !added) return added;
        return ok_status();
      },
      trouble);
}

// `write` is called once and must hand exactly `size` bytes to the function it gets. Every return
// before the commit leaves the existing store file as it was.
Status store_save(std::size_t size, const std::function<Status(const Add&)>& write, Trouble* trouble) {
  Trouble ignored = Trouble::Other;
  Trouble& why = trouble ? *trouble : ignored;
  why = Trouble::Other;
  if (size > kMaxDocumentSize) return Status::fail("The document is too large to save (over 256 MiB).");
  auto path = store_file();
  if (!path) {
    why = file_trouble(path.error());
    return Status::fail(path.error());
  }
  // A key is made only for the first store file: one that exists was sealed with a key that
  // must not be replaced.
  auto key = files::exists(path.value()) ? get_existing_key() : get_or_create_key();
  if (!key) {
    why = key.error() == kKeyMissing ? Trouble::KeyMissing : Trouble::Keyring;
    return Status::fail(key.error());
  }

  // Each save draws a new nonce: using one twice with the same key would break the encryption.
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  if (auto drawn = crypto::random_bytes(nonce); !drawn) return drawn;

  // Whatever fails on the way to the file says what kind of trouble it is; a failure of
  // `write` itself is its own.
  bool writing = false;
  // Works by the flag's value at the time of the call, so it must be lowered again before the
  // failures after `write` are sorted.
  const auto failed = [&why, &writing](const Status& status) {
    if (!writing) why = file_trouble(status.error());
    return status;
  };
  // Nonce, then the sealed text slice by slice: a large document is never held whole.
  auto file = files::DurableFile::create(path.value(), temp_file_for(path.value()));
  if (!file) return failed(Status::fail(file.error()));
  if (auto written = file->write(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
      !written)
    return failed(written);
  // The sealer passes its output on through a reference to `file`, which is declared earlier and
  // so outlives it.
  auto sealer = crypto::Sealer::start(key.value(), nonce, [&file](std::string_view piece) { return file->write(piece); });
  if (!sealer) return Status::fail(sealer.error());
  std::size_t added = 0;
  // Remembered separately because `write` may swallow the error of a piece or return another in
  // its place.
  Status file_failure = ok_status();
  writing = true;
  auto wrote = write([&](std::string_view piece) {
    added += piece.size();
    auto sealed = sealer->add(piece);
    if (!sealed) file_failure = sealed;
    return sealed;
  });
  writing = false;
  if (!file_failure) return failed(file_failure);
  if (!wrote) return wrote;
  // Catches a `write` that reports success but stopped early or went on too long: with a size of
  // 10 and pieces of 4 and 5 bytes, 9 were added and nothing is committed.
  if (added != size) return Status::fail("the document was not handed on whole");
  // Completes the sealed text, so it must come before the commit; a file without its closing tag
  // could not be opened.
  if (auto finished = sealer->finish(); !finished) return failed(finished);
  auto committed = file->commit();
  // A failed commit may or may not have replaced the file; either way what was read before is
  // no longer known to be what it holds.
  ++changes();
  if (!committed) return failed(committed);
  return committed;
}

// Takes over the descriptor. The slice is 1 MiB, which bounds how much of the text is held at a
// time.
StoredText::StoredText(int fd, std::size_t size, crypto::Opener opener)
    : fd_(fd), size_(size), opener_(std::move(opener)), slice_(1 << 20, '\0') {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
StoredText::StoredText(StoredText&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      opener_(std::move(other.opener_)),
      slice_(std::move(other.slice_)),
      slice_start_(other.slice_start_),
      slice_used_(other.slice_used_),
      at_(other.at_) {}

// The slice holds readable text, so it is erased before its memory is released.
StoredText::~StoredText() {
  if (fd_ >= 0) ::close(fd_);
  crypto::wipe(slice_.data(), slice_.size());
}

// Checks the file through the open descriptor, so what is checked is what is read. O_NONBLOCK
// keeps the open from hanging on a pipe. The tag is not verified here but in finish().
Result<StoredText> StoredText::open() {
  using R = Result<StoredText>;
  auto path = store_file();
  if (!path) return R::fail(path.error());
  const int fd = ::open(path.value().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return R::fail(files::system_error(errno));
  // Closes the descriptor on each failure after the open, until StoredText takes it over in the
  // last line.
  const auto fail = [fd](std::string error) {
    ::close(fd);
    return R::fail(std::move(error));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(files::system_error(errno));
  if (!S_ISREG(st.st_mode)) return fail("store file is not a regular file");
  const auto bytes = static_cast<std::uint64_t>(st.st_size);
  if (bytes > files::kMaxReadSize) return fail("store file is larger than 256 MiB");
  if (bytes <= crypto::kNonceSize) return fail("store file truncated");
  // Also keeps the subtraction below from wrapping round; a file of just nonce and tag gives a
  // text of size 0.
  if (bytes < crypto::kNonceSize + crypto::kTagSize) return fail("could not decrypt store (wrong keychain key?)");
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  if (::pread(fd, nonce.data(), nonce.size(), 0) != static_cast<ssize_t>(nonce.size()))
    return fail("store file truncated");
  auto key = get_existing_key();
  if (!key) return fail(key.error());
  auto opener = crypto::Opener::start(key.value(), nonce);
  if (!opener) return fail("could not decrypt store (wrong keychain key?)");
  return StoredText(fd, static_cast<std::size_t>(bytes) - crypto::kNonceSize - crypto::kTagSize, std::move(opener.value()));
}

// The next slice of the text, read and opened, when the one held is used up.
Status StoredText::fill() {
  // Moves on by what the last slice held. A text of 2,500,000 bytes comes in slices of 1,048,576,
  // 1,048,576 and 402,848.
  slice_start_ += slice_used_;
  slice_used_ = 0;
  const std::size_t want = std::min(slice_.size(), size_ - slice_start_);
  // A read may return less than asked, so it goes on where the last one stopped.
  while (slice_used_ < want) {
    const ssize_t n = ::pread(fd_, slice_.data() + slice_used_, want - slice_used_,
                              static_cast<off_t>(crypto::kNonceSize + slice_start_ + slice_used_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::fail(files::system_error(errno));
    // The size was taken when the file was opened, so an early end means the file has become
    // shorter since.
    if (n == 0) return Status::fail("store file truncated");
    slice_used_ += static_cast<std::size_t>(n);
  }
  // Opens the slice where it lies. The opener must see the sealed bytes once each and in order,
  // which is why reading goes forward only.
  return opener_.update(std::span(reinterpret_cast<std::uint8_t*>(slice_.data()), slice_used_));
}

// Hands on the text from the current position up to `end`, in as many parts as slices are touched:
// from 0 to 1,500,000 that is 1,048,576 and then 451,424 bytes. With an empty `take` the text is
// skipped, yet still read and opened.
Status StoredText::read_to(std::size_t end, const Add& take) {
  if (end < at_ || end > size_) return Status::fail("a part lies outside the stored document");
  while (at_ < end) {
    if (at_ == slice_start_ + slice_used_)
      if (auto filled = fill(); !filled) return filled;
    const std::size_t n = std::min(end, slice_start_ + slice_used_) - at_;
    if (take) {
      // The view points into the slice, which the next fill overwrites, so `take` must copy what
      // it wants to keep. If it fails, the position stays before this part.
      if (auto taken = take(std::string_view(slice_.data() + (at_ - slice_start_), n)); !taken) return taken;
    }
    at_ += n;
  }
  return ok_status();
}

// Looks at the next byte without moving past it; empty at the end of the text. It may have to fill
// the slice, so it can fail like a read.
Result<std::optional<std::uint8_t>> StoredText::peek() {
  using R = Result<std::optional<std::uint8_t>>;
  if (at_ == size_) return std::optional<std::uint8_t>();
  if (at_ == slice_start_ + slice_used_)
    if (auto filled = fill(); !filled) return R::fail(filled.error());
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(slice_[at_ - slice_start_]));
}

// The tag covers the whole text, so whatever was not read yet goes through the opener first. Until
// this succeeds, nothing handed out earlier is known to be unaltered.
Status StoredText::finish() {
  if (auto rest = read_to(size_, {}); !rest) return rest;
  std::array<std::uint8_t, crypto::kTagSize> tag{};
  if (::pread(fd_, tag.data(), tag.size(), static_cast<off_t>(crypto::kNonceSize + size_)) != static_cast<ssize_t>(tag.size()))
    return Status::fail("store file truncated");
  if (!opener_.finish(tag)) return Status::fail("could not decrypt store (wrong keychain key?)");
  return ok_status();
}

// For comparing with a number taken earlier: a different one means the store may have changed in
// between. Changes made by other processes are not counted.
std::uint64_t generation() { return changes().load(); }

// The files go before the key: if one cannot be deleted, the return comes while the key is still
// there to open it.
Status store_wipe() {
  auto path = store_file();
  if (!path) return Status::fail(path.error());
  if (files::exists(path.value())) {
    ++changes();
    if (::unlink(path.value().c_str()) != 0) return Status::fail(files::system_error(errno));
  }
  // What a restore replaced is erased with the rest (its key is about to go anyway).
  if (::unlink(before_restore_file_for(path.value()).c_str()) != 0 && errno != ENOENT)
    return Status::fail(files::system_error(errno));
  (void)keyring_entry().remove();  // no entry, or no secret service: nothing to delete
  // Without this the next save would seal a new store with the cached key, which the keyring no
  // longer holds.
  clear_cached_key();
  return ok_status();
}

// Copies the store, still sealed and so without needing the key, and leaves the original in place.
// True means a copy was kept. With no store the answer is false, and an older copy is deleted so
// that an undo cannot bring back something unrelated.
Result<bool> set_aside() {
  using R = Result<bool>;
  auto path = store_file();
  if (!path) return R::fail(path.error());
  const std::string aside = before_restore_file_for(path.value());
  if (!files::exists(path.value())) {
    if (::unlink(aside.c_str()) != 0 && errno != ENOENT) return R::fail(files::system_error(errno));
    return false;
  }
  auto content = read_store_bytes(path.value());
  if (!content) return R::fail(content.error());
  if (auto kept = files::replace_durably(aside, aside + ".tmp", content.value()); !kept) return R::fail(kept.error());
  return true;
}

Result<bool> has_set_aside() {
  auto path = store_file();
  if (!path) return Result<bool>::fail(path.error());
  return files::exists(before_restore_file_for(path.value()));
}

// Puts the sealed bytes back as they are, so they open only with the key they were sealed with.
Status undo_restore() {
  auto path = store_file();
  if (!path) return Status::fail(path.error());
  const std::string aside = before_restore_file_for(path.value());
  if (!files::exists(aside)) return Status::fail("There is no restore to undo.");
  auto content = read_store_bytes(aside);
  if (!content) return Status::fail(content.error());
  // Raised before the replacement, so even one that fails midway makes earlier reads count as out
  // of date.
  ++changes();
  if (auto put = files::replace_durably(path.value(), temp_file_for(path.value()), content.value()); !put) return put;
  // The copy goes only after the store is back, so a failed replacement can be tried again. An
  // error from here means the store was put back but the copy remains.
  if (::unlink(aside.c_str()) != 0 && errno != ENOENT) return Status::fail(files::system_error(errno));
  return ok_status();
}

}  // namespace pellory::store
