/*
 * Parses minisign keys and signature files into fixed-size arrays and checks them with OpenSSL.
 * The usual path is to parse the key and the signature, feed the file to a Hasher and give its
 * digest to verify(), which checks the file's signature and then the trusted comment. The parsers
 * settle the lengths, so the checking code reads the arrays without testing sizes again.
 */
#include "minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "crypto.h"

namespace pellory::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
// The space at the end belongs to the prefix. What follows it is the signed text, so cutting one
// byte more or less would make the global signature fail.
constexpr std::string_view kTrusted = "trusted comment: ";
// minisign's own limit on a comment.
constexpr std::size_t kMaxComment = 1024;

// The lines of `text`, split at "\n" with a trailing "\r" dropped; a final empty line (the file's
// last line break) is not counted.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into `text`, whose owner must outlive them. "a\r\n\nb\n" gives "a", "" and
  // "b": an empty line in the middle counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Insists on the exact decoded size, so that callers can copy fixed ranges out of the result.
// `what` names the part in the error.
Result<std::string> decode(std::string_view base64, std::size_t size, const char* what) {
  auto bytes = crypto::base64_decode(base64);
  if (!bytes || bytes.value().size() != size)
    return Result<std::string>::fail(std::string("signature: malformed ") + what);
  return bytes;
}

// Reads 64 bytes at `signature`. An empty failure text means that the check did not succeed, and
// the caller words it; only an unusable key brings a text of its own.
Status ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* signature,
                      std::string_view message) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (!key) return Status::fail("signature: the public key is not a valid Ed25519 key");
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the message goes in whole with one
  // call.
  const bool good = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return good ? ok_status() : Status::fail("");
}

}  // namespace

struct Hasher::State {
  EVP_MD_CTX* context = nullptr;
  // True while each step so far has worked. Once false, update() does nothing and finish() fails.
  bool good = false;
};

// A constructor cannot return a Result, so a failed allocation or a missing BLAKE2b-512 is noted
// in `good` and reported by finish().
Hasher::Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  state_->good = state_->context && md && EVP_DigestInit_ex(state_->context, md, nullptr) == 1;
  EVP_MD_free(md);
}

Hasher::~Hasher() { EVP_MD_CTX_free(state_->context); }

void Hasher::update(std::string_view bytes) {
  if (state_->good) state_->good = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

Result<Prehash> Hasher::finish() {
  Prehash digest{};
  unsigned int length = 0;
  if (!state_->good || EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
    return Result<Prehash>::fail("signature: BLAKE2b-512 is not available");
  // The final call has closed the context, so the hasher serves for one file: a later update() is
  // ignored and a second finish() fails.
  state_->good = false;
  return digest;
}

Result<PublicKey> parse_public_key(std::string_view line) {
  auto bytes = crypto::base64_decode(line);
  // The 42 bytes are 2 + 8 + 32: the id is copied from offset 2 and the key from offset 10.
  if (!bytes || bytes.value().size() != 42 || bytes.value().compare(0, 2, "Ed") != 0)
    return Result<PublicKey>::fail("not a minisign Ed25519 public key");
  PublicKey key;
  std::copy_n(bytes.value().begin() + 2, 8, key.id.begin());
  std::copy_n(bytes.value().begin() + 10, 32, key.key.begin());
  return key;
}

// Undoes two layers of Base64: the outer one gives the file's text, and the second line of that
// text is Base64 again. `lines` points into `file`, which therefore stays alive until the key is
// parsed.
Result<PublicKey> parse_public_key_file_base64(std::string_view text) {
  auto file = crypto::base64_decode(text);
  if (!file) return Result<PublicKey>::fail("not a minisign public-key file in Base64: " + file.error());
  const auto lines = lines_of(file.value());
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return Result<PublicKey>::fail("not a minisign public-key file (a comment line and a key line)");
  return parse_public_key(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  using R = Result<Signature>;
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return R::fail("signature: not a minisign signature file");
  Signature signature;
  // The 74 bytes are 2 of algorithm, 8 of key id (from offset 2) and 64 of signature (from offset
  // 10).
  auto head = decode(lines[1], 74, "signature line");
  if (!head) return R::fail(head.error());
  const std::string algorithm = head.value().substr(0, 2);
  if (algorithm == "Ed") return R::fail("signature: the legacy algorithm (not prehashed) is not accepted");
  if (algorithm != "ED") return R::fail("signature: unknown signature algorithm");
  std::copy_n(head.value().begin() + 2, 8, signature.key_id.begin());
  std::copy_n(head.value().begin() + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (signature.trusted_comment.size() > kMaxComment) return R::fail("signature: the trusted comment is too long");
  auto global = decode(lines[3], 64, "global signature");
  if (!global) return R::fail(global.error());
  std::copy_n(global.value().begin(), 64, signature.global_signature.begin());
  return signature;
}

std::string key_id_text(const KeyId& id) {
  // minisign keeps the id little-endian and prints it as a number.
  std::string text;
  // Goes from the last byte to the first: 01 02 03 04 05 06 07 08 becomes "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

Status verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  // The id is only a label, and the proof is the Ed25519 check below. Comparing it first gives an
  // error that names both keys instead of a bare mismatch.
  if (signature.key_id != key.id)
    return Status::fail("signature: made with another key (" + key_id_text(signature.key_id) + ", expected " +
                        key_id_text(key.id) + ")");
  // The signed bytes are the 64 of the file's signature with the comment directly behind them, so
  // a 10-byte comment makes 74. This ties the comment to that one signature.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (auto checked = ed25519_verify(key.key, signature.global_signature.data(), global); !checked)
    return Status::fail(checked.error().empty() ? "signature: the trusted comment does not match" : checked.error());
  return ok_status();
}

Status verify(const PublicKey& key, const Signature& signature, const Prehash& prehash) {
  // With another key this call fails at its id test and words the error; going on would blame the
  // file instead.
  if (signature.key_id != key.id) return verify_trusted_comment(key, signature);
  const std::string_view digest(reinterpret_cast<const char*>(prehash.data()), prehash.size());
  // The message that was signed is the 64-byte digest, not the file itself.
  if (auto checked = ed25519_verify(key.key, signature.signature.data(), digest); !checked)
    return Status::fail(checked.error().empty() ? "signature: does not match the file" : checked.error());
  return verify_trusted_comment(key, signature);
}

Status verify_file(const PublicKey& key, const Signature& signature, std::string_view file) {
  Hasher hasher;
  hasher.update(file);
  auto prehash = hasher.finish();
  if (!prehash) return Status::fail(prehash.error());
  return verify(key, signature, prehash.value());
}

}  // namespace pellory::minisign
