// Passphrase-protected backup files.
//
// Layout (integers little-endian): "PLRYBK", format version 1, memory cost (KiB), time cost,
// lanes, a 16-byte salt, a 12-byte nonce, then the AES-256-GCM ciphertext with its tag. The key
// is Argon2id (version 0x13) of the passphrase under the costs the header records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto.h"
#include "files.h"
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

// What a backup file's header says, once checked.
struct Header {
  Costs costs;
  std::array<std::uint8_t, kSaltSize> salt;
  std::array<std::uint8_t, crypto::kNonceSize> nonce;
};

// The largest document a backup file can hold: the file is no larger than anything the host
// reads.
constexpr std::size_t kMaxDocumentSize = files::kMaxReadSize - kHeaderSize - crypto::kTagSize;

// The header of the backup file `file`, with the refusals that come before any key is derived:
// too short or wrong magic, another format version, costs the derivation refuses or that are
// beyond what this reader allows.
Result<Header> read_header(std::string_view file);
// The document in `file` (whose header is `header`) opened with `key`.
Result<std::string> open_body(std::string_view file, const Header& header, const crypto::Key& key);
// The document in the backup file `file`, opened with `passphrase`.
Result<std::string> open_file(std::string_view file, std::string_view passphrase);
// The bytes of a backup file of `json` under `passphrase`, with the given costs, salt and nonce.
Result<std::string> seal_file(std::string_view passphrase, std::string_view json, const Costs& costs,
                              std::span<const std::uint8_t, kSaltSize> salt,
                              std::span<const std::uint8_t, crypto::kNonceSize> nonce);

// Writes the backup through a hidden temporary file beside `path` (".<name>.<12 hex digits>.tmp")
// renamed over it when complete. An export cut short by SIGTERM, SIGINT or SIGHUP removes that
// file on its way out; one that could not (the process killed outright, a power cut) leaves it
// for the next export to the folder, which removes every leftover of that naming first.
Status backup_export(const std::string& path, std::string_view passphrase, std::string_view json);

// Removes from `dir` the temporary files that exports cut short left there: this user's regular
// files named as above, empty or beginning as a backup file does. Answers how many went.
int sweep_leftovers(const std::string& dir);

// While one lives, the process ending by SIGTERM, SIGINT or SIGHUP (where nothing else handles
// them) removes `path` first. One at a time.
class RemovedOnTermination {
 public:
  explicit RemovedOnTermination(const std::string& path);
  ~RemovedOnTermination();
  RemovedOnTermination(const RemovedOnTermination&) = delete;
  RemovedOnTermination& operator=(const RemovedOnTermination&) = delete;
};
// Refuses anything that is not a regular file of at most 256 MiB, before reading it.
Result<std::string> backup_import(const std::string& path, std::string_view passphrase);

}  // namespace pellory::backup
