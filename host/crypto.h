// The host's cryptographic primitives, all from OpenSSL: secure random bytes, AES-256-GCM
// with a 12-byte nonce and a 16-byte tag and no associated data, and strict Base64.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

struct evp_cipher_ctx_st;

namespace pellory::crypto {

using Key = std::array<std::uint8_t, 32>;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Fills `out` from OpenSSL's per-thread generator, which reseeds from the operating system.
Status random_bytes(std::span<std::uint8_t> out);

// Receives sealed output piece by piece.
using Sink = std::function<Status(std::string_view)>;

// Encrypts `plaintext` and hands the ciphertext, then the tag, to `sink` in slices of at most
// 1 MiB, so that large texts are never copied whole.
Status seal_to(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string_view plaintext,
               const Sink& sink);
// The same for a text given as consecutive pieces (sealed as their concatenation).
Status seal_to(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce,
               std::span<const std::string_view> pieces, const Sink& sink);

using CipherContext = std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)>;

// Seals a text given piece by piece: the ciphertext goes to the sink in slices of at most
// 1 MiB however the pieces are cut, then the tag.
class Sealer {
 public:
  static Result<Sealer> start(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, Sink sink);
  Status add(std::string_view piece);
  Status finish();

 private:
  Sealer(CipherContext context, Sink sink);
  CipherContext context_;
  Sink sink_;
  std::string slice_;
  std::size_t used_ = 0;
};

// Opens a sealed text slice by slice, in order, each in place. Nothing it gives is to be trusted
// before `finish` has checked the tag.
class Opener {
 public:
  static Result<Opener> start(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce);
  Status update(std::span<std::uint8_t> slice);
  Status finish(std::span<const std::uint8_t, kTagSize> tag);

 private:
  explicit Opener(CipherContext context);
  CipherContext context_;
};
// Appends the ciphertext of `plaintext` followed by its tag to `out`.
Status seal(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string_view plaintext,
            std::string& out);

// Opens ciphertext-with-tag; fails (with no detail worth showing) on a wrong key, an altered
// text or an input shorter than the tag.
Result<std::string> open(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce,
                         std::string_view sealed);
// The same, decrypting in place: `buffer` holds `offset` bytes to drop, then ciphertext and tag;
// on success it holds just the plaintext. On failure its content is unspecified.
Status open_in_place(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string& buffer,
                     std::size_t offset);

// Standard alphabet with padding (RFC 4648 section 4).
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Accepts only canonical padded Base64: length a multiple of four, padding only at the end,
// unused trailing bits zero.
Result<std::string> base64_decode(std::string_view text);

// Overwrites a buffer that held secret material.
void wipe(void* data, std::size_t size);

}  // namespace pellory::crypto
