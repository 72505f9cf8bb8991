// minisign signatures, checked with OpenSSL. A public key is "Ed", an 8-byte key id and a
// 32-byte Ed25519 key, in Base64 on the second line of a public-key file. A signature file has
// four lines:
//
//   untrusted comment: <anything>
//   Base64 of "ED", the signer's key id and the Ed25519 signature of BLAKE2b-512(file)
//   trusted comment: <text>
//   Base64 of the Ed25519 signature of (the signature above || the trusted comment's text)
//
// Only the prehashed form ("ED") is accepted; the legacy form that signs the whole file ("Ed")
// is refused. Both signatures must verify, so the trusted comment cannot be altered either.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace pellory::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

using Prehash = std::array<std::uint8_t, 64>;

// The key line of a public-key file ("RWQ…", 56 Base64 characters).
Result<PublicKey> parse_public_key(std::string_view line);

// The whole public-key file (its comment line and key line) in Base64, as the host's update key
// is kept: 152 characters for a file written by minisign.
Result<PublicKey> parse_public_key_file_base64(std::string_view text);

// The text of a signature file.
Result<Signature> parse_signature(std::string_view text);

// The key id as minisign prints it (16 capital hexadecimal digits).
std::string key_id_text(const KeyId& id);

// BLAKE2b-512 of a file, fed in pieces.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void update(std::string_view bytes);
  Result<Prehash> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks that `signature` was made with `key` and that its trusted comment is the one signed
// with it; this needs no file, so what a signature vouches for can be read before a download.
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Checks the signature of the file whose BLAKE2b-512 is `prehash`, then the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, const Prehash& prehash);

// The same over a whole file in memory.
Status verify_file(const PublicKey& key, const Signature& signature, std::string_view file);

}  // namespace pellory::minisign
