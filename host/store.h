// The encrypted store: one file holding the whole document, sealed with AES-256-GCM under a
// key that lives in the desktop secret store.
//
// File layout: a fresh 12-byte nonce, then the ciphertext of the document's UTF-8 bytes and its
// 16-byte tag. No header, no version, no associated data.
#pragma once

#include <cstdint>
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
