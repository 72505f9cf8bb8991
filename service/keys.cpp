/*
 * Seals and opens the stored secrets and derives the ids that go with them. seal works under the
 * first key in the list and notes its id; open uses that id to pick the key, so a replaced key
 * must stay in the list for as long as something sealed under it is kept.
 */
#include "keys.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace pellory::bankd {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Hashes prefix and text as one run of bytes; the key's prefix keeps its id apart from a plain
// hash of the same bytes.
std::array<std::uint8_t, 32> sha256(std::string_view prefix, std::string_view text) {
  std::array<std::uint8_t, 32> digest{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, prefix.data(), prefix.size());
  EVP_DigestUpdate(context, text.data(), text.size());
  EVP_DigestFinal_ex(context, digest.data(), nullptr);
  EVP_MD_CTX_free(context);
  return digest;
}

}  // namespace

// Depends on the key alone, so a key keeps its id when it moves from current to older. Eight bytes
// make 16 characters.
std::string key_id(const crypto::Key& key) {
  const auto digest = sha256("pellory-bankd token key\n", std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  return hex(std::span(digest).first(8));
}

std::string credential_hash(std::string_view credential) { return hex(sha256("", credential)); }

Result<std::string> random_hex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (auto drawn = crypto::random_bytes(bytes); !drawn) return Result<std::string>::fail(drawn.error());
  return hex(bytes);
}

Keys::Keys(const crypto::Key& current, const std::vector<crypto::Key>& older) {
  keys_.push_back({key_id(current), current});
  for (const auto& key : older) keys_.push_back({key_id(key), key});
}

Result<Sealed> Keys::seal(std::string_view plaintext) const {
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  // Drawn anew for each sealing: a nonce used twice under one key breaks AES-GCM.
  if (auto drawn = crypto::random_bytes(nonce); !drawn) return Result<Sealed>::fail(drawn.error());
  // The nonce goes in front, where open reads it back.
  std::string out(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  if (auto sealed = crypto::seal(keys_.front().key, nonce, plaintext, out); !sealed) return Result<Sealed>::fail(sealed.error());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
  return Sealed{keys_.front().id, crypto::base64_encode(std::span(bytes, out.size()))};
}

Result<std::string> Keys::open(const Sealed& sealed) const {
  using R = Result<std::string>;
  const Entry* entry = nullptr;
  for (const auto& candidate : keys_)
    if (candidate.id == sealed.key_id) entry = &candidate;
  if (!entry) return R::fail("no token key with id " + sealed.key_id + " is configured");
  auto bytes = crypto::base64_decode(sealed.text);
  // Even an empty plaintext leaves a nonce and a tag; the test also keeps copy_n from reading past
  // the end.
  if (!bytes || bytes.value().size() < crypto::kNonceSize + crypto::kTagSize) return R::fail("a sealed token is damaged");
  const std::string& data = bytes.value();
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  std::copy_n(data.begin(), crypto::kNonceSize, nonce.begin());
  auto opened = crypto::open(entry->key, nonce, std::string_view(data).substr(crypto::kNonceSize));
  if (!opened) return R::fail("a sealed token does not open under key " + sealed.key_id);
  return opened;
}

}  // namespace pellory::bankd
