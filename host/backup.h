// Passphrase-protected backup files.
//
// Layout (integers little-endian): "PLRYBK", format version 1, memory cost (KiB), time cost,
// lanes, a 16-byte salt, a 12-byte nonce, then the AES-256-GCM ciphertext with its tag. The key
// is Argon2id (version 0x13) of the passphrase under the costs the header records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto.h"
#include "result.h"

namespace pellory::backup {

constexpr std::size_t kHeaderSize = 47;
constexpr std::size_t kSaltSize = 16;

struct Costs {
  std::uint32_t memory_kib;
  std::uint32_t time;
  std::uint32_t lanes;
};

// What this version writes: 64 MiB, 3 passes, 1 lane.
constexpr Costs kWriteCosts{65536, 3, 1};

// Argon2id v0x13 of the passphrase's UTF-8 bytes, 32 bytes out.
Result<crypto::Key> derive_key(std::string_view passphrase, std::span<const std::uint8_t, kSaltSize> salt,
                               const Costs& costs);

Status backup_export(const std::string& path, std::string_view passphrase, std::string_view json);
Result<std::string> backup_import(const std::string& path, std::string_view passphrase);

}  // namespace pellory::backup
