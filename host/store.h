// The encrypted store: one file holding the whole document, sealed with AES-256-GCM under a
// key that lives in the desktop secret store.
//
// File layout: a fresh 12-byte nonce, then the ciphertext of the document's UTF-8 bytes and its
// 16-byte tag. No header, no version, no associated data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto.h"
#include "files.h"
#include "keyring.h"
#include "result.h"

namespace pellory::store {

constexpr const char* kFileName = "pellory-store.enc";
constexpr const char* kTempFileName = "pellory-store.enc.tmp";
constexpr const char* kKeyAccount = "store-key";
// The store file as it was before the last restore (see `set_aside`).
constexpr const char* kBeforeRestoreFileName = "pellory-store.enc.before-restore";

// The largest document a store file can hold: the file, nonce and tag included, is no larger
// than anything the host reads.
constexpr std::size_t kMaxDocumentSize = files::kMaxReadSize - crypto::kNonceSize - crypto::kTagSize;

// With a store file and no key, loading and saving refuse: a new key would orphan the file.
constexpr const char* kKeyMissing =
    "The key for your data is missing from the keyring: restore it, or restore a backup";

// Full path of the store file, after making sure its directory exists.
Result<std::string> store_file();
KeyringEntry keyring_entry();
// The 32-byte key: from the cache, else from the secret store, else newly made and stored there.
Result<crypto::Key> get_or_create_key();
// The same, but fails with kKeyMissing instead of making a key.
Result<crypto::Key> get_existing_key();
// Empties the in-memory key, as at the start of a new process.
void clear_cached_key();

// Why a save failed, as the pages put it to the user.
enum class Trouble { Other, DiskFull, NoAccess, Keyring, KeyMissing };
const char* trouble_name(Trouble trouble);
// The trouble an error text of the store names, as far as the text tells.
Trouble trouble_of(const std::string& error);

// The decrypted document text, or nullopt when no store file exists.
Result<std::optional<std::string>> store_load();
Status store_save(std::string_view json);
// Saves the concatenation of `pieces` as the document. `trouble`, when given, says what kind of
// failure it was.
Status store_save(std::span<const std::string_view> pieces, Trouble* trouble = nullptr);

// Hands the document's text on piece by piece.
using Add = std::function<Status(std::string_view)>;
// Saves the text that `write` hands to its `add`, in order, `size` bytes in all. A failure of
// `write` leaves the store file as it was (and is the save's failure).
Status store_save(std::size_t size, const std::function<Status(const Add&)>& write, Trouble* trouble = nullptr);

// The stored document text, read and opened slice by slice, in order, without holding it whole.
// Its tag is checked only by `finish`: a save that keeps parts of it calls `finish` before it
// keeps anything.
class StoredText {
 public:
  // Fails as store_load does (and when there is no store file).
  static Result<StoredText> open();
  StoredText(StoredText&& other) noexcept;
  StoredText& operator=(StoredText&&) = delete;
  ~StoredText();

  std::size_t size() const { return size_; }
  // Hands the text from where it stands up to `end` to `take`, slice by slice (skips it when
  // `take` is empty).
  Status read_to(std::size_t end, const Add& take);
  // The byte where it stands, without moving on; nothing at the end.
  Result<std::optional<std::uint8_t>> peek();
  // Reads the rest and checks the tag.
  Status finish();

 private:
  StoredText(int fd, std::size_t size, crypto::Opener opener);
  Status fill();
  int fd_;
  std::size_t size_;  // of the text
  crypto::Opener opener_;
  std::string slice_;
  std::size_t slice_start_ = 0;  // the text's offset of slice_[0]
  std::size_t slice_used_ = 0;   // bytes of slice_ holding text
  std::size_t at_ = 0;           // where it stands
};
// Also deletes the store set aside before a restore.
Status store_wipe();

// Counts the changes of the store file made by this process (saves, wipes, restores undone):
// what was read at one count is what the file holds while the count stays the same.
std::uint64_t generation();

// The document text in a store file's bytes, opened with `key`; the checks of `store_load`.
Result<std::string> open_store_bytes(std::string bytes, const crypto::Key& key);

// Before a restore replaces the store: copies the store file, byte for byte, to
// kBeforeRestoreFileName beside it, replacing one set aside earlier. False when there is no
// store file (and then no older copy is kept either).
Result<bool> set_aside();
// Whether a copy made by `set_aside` is there to put back.
Result<bool> has_set_aside();
// Puts the copy made by `set_aside` back as the store file (through a temporary file and a
// rename) and removes the copy. Fails with "There is no restore to undo." when there is none.
Status undo_restore();

}  // namespace pellory::store
