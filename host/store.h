// The encrypted store: one file holding the whole document, sealed with AES-256-GCM under a
// key that lives in the desktop secret store.
//
// File layout: a fresh 12-byte nonce, then the ciphertext of the document's UTF-8 bytes and its
// 16-byte tag. No header, no version, no associated data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto.h"
#include "keyring.h"
#include "result.h"

namespace pellory::store {

constexpr const char* kFileName = "pellory-store.enc";
constexpr const char* kTempFileName = "pellory-store.enc.tmp";
constexpr const char* kKeyAccount = "store-key";

// Full path of the store file, after making sure its directory exists.
Result<std::string> store_file();
KeyringEntry keyring_entry();
// The 32-byte key: from the cache, else from the secret store, else newly made and stored there.
Result<crypto::Key> get_or_create_key();
// Empties the in-memory key, as at the start of a new process.
void clear_cached_key();

// The decrypted document text, or nullopt when no store file exists.
Result<std::optional<std::string>> store_load();
Status store_save(std::string_view json);
Status store_wipe();

}  // namespace pellory::store
