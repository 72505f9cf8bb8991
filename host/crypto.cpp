/*
 * Seals and opens text with AES-256-GCM through OpenSSL's EVP interface, draws random bytes, and
 * converts to and from Base64 by hand. Sealing runs from seal through seal_to into a Sealer, which
 * collects ciphertext in one buffer and passes it to a sink, the tag last. Opening has two routes:
 * an Opener fed with slices in order, and open_in_place, which takes a whole buffer and also does
 * the work of open. A Sealer or Opener carries running cipher state, so it needs start, then the
 * data in order, then a single finish.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace pellory::crypto {
namespace {

// Reports the oldest queued error, then empties the thread's queue so that leftovers cannot turn
// up in the message of a later, unrelated failure. The fallback covers failures that queue
// nothing, such as a length refused before OpenSSL is called.
std::string openssl_error(const char* fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

CipherContext new_ctx() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// Texts are processed in slices: EVP takes int lengths, and the sealed output of a large
// document goes to its file piece by piece.
constexpr std::size_t kSlice = 1 << 20;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Status random_bytes(std::span<std::uint8_t> out) {
  // The size is tested first because RAND_bytes takes an int; the cast is reached only by lengths
  // that fit.
  if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
    return Status::fail(openssl_error("the random generator failed"));
  return ok_status();
}

Status seal_to(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string_view plaintext,
               const Sink& sink) {
  return seal_to(key, nonce, std::span<const std::string_view>(&plaintext, 1), sink);
}

Status seal_to(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce,
               std::span<const std::string_view> pieces, const Sink& sink) {
  auto sealer = Sealer::start(key, nonce, sink);
  if (!sealer) return Status::fail(sealer.error());
  // The first failure ends the work without a tag. The sink may already have received slices by
  // then, so its owner has to discard them.
  for (auto piece : pieces)
    if (auto added = sealer->add(piece); !added) return added;
  return sealer->finish();
}

// The slice gets its full size once and keeps it; used_ alone says how much of it holds ciphertext
// not yet passed on.
Sealer::Sealer(CipherContext context, Sink sink)
    : context_(std::move(context)), sink_(std::move(sink)), slice_(kSlice, '\0') {}

Result<Sealer> Sealer::start(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, Sink sink) {
  auto ctx = new_ctx();
  // No nonce length is set, because GCM's default of 12 bytes is kNonceSize. GCM needs a different
  // nonce for each text sealed under one key, and choosing it is left to the caller.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
    return Result<Sealer>::fail(openssl_error("could not start the cipher"));
  return Sealer(std::move(ctx), std::move(sink));
}

Status Sealer::add(std::string_view piece) {
  auto* dst = reinterpret_cast<unsigned char*>(slice_.data());
  for (std::size_t done = 0; done < piece.size();) {
    // A full slice is passed on only when more input arrives. A first piece of 1.5 MiB fills the
    // slice, sends 1 MiB to the sink and leaves 0.5 MiB waiting; a piece of exactly 1 MiB leaves a
    // full slice for finish.
    if (used_ == slice_.size()) {
      if (auto passed = sink_(std::string_view(slice_.data(), used_)); !passed) return passed;
      used_ = 0;
    }
    const std::size_t n = std::min(slice_.size() - used_, piece.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(context_.get(), dst + used_, &written, bytes(piece) + done, static_cast<int>(n)) != 1)
      return Status::fail(openssl_error("encryption failed"));
    // GCM works as a stream cipher, so each call writes as many bytes as it reads and cannot run
    // past the room computed in n.
    used_ += static_cast<std::size_t>(written);
    done += n;
  }
  return ok_status();
}

Status Sealer::finish() {
  // The remaining ciphertext must leave before the slice is overwritten with the tag. An empty
  // text skips this step and its sealed form is the 16-byte tag alone.
  if (used_ > 0) {
    if (auto passed = sink_(std::string_view(slice_.data(), used_)); !passed) return passed;
    used_ = 0;
  }
  auto* dst = reinterpret_cast<unsigned char*>(slice_.data());
  int tail = 0;
  // The final call writes no bytes in GCM, but it completes the tag, so it has to come before the
  // tag is fetched.
  if (EVP_EncryptFinal_ex(context_.get(), dst, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst) != 1)
    return Status::fail(openssl_error("encryption failed"));
  return sink_(std::string_view(slice_.data(), kTagSize));
}

Opener::Opener(CipherContext context) : context_(std::move(context)) {}

Result<Opener> Opener::start(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce) {
  auto ctx = new_ctx();
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    ERR_clear_error();
    return Result<Opener>::fail("authentication failed");
  }
  return Opener(std::move(ctx));
}

// The cipher's counter runs on between calls, so a text may be cut at any byte as long as the
// slices arrive in order. The inner loop keeps each length within an int.
Status Opener::update(std::span<std::uint8_t> slice) {
  for (std::size_t done = 0; done < slice.size();) {
    const std::size_t n = std::min(kSlice, slice.size() - done);
    int written = 0;
    if (EVP_DecryptUpdate(context_.get(), slice.data() + done, &written, slice.data() + done, static_cast<int>(n)) != 1) {
      ERR_clear_error();
      return Status::fail("authentication failed");
    }
    done += n;
  }
  return ok_status();
}

Status Opener::finish(std::span<const std::uint8_t, kTagSize> tag) {
  // OpenSSL's control call takes a non-const pointer, hence the copy. It then doubles as the
  // output argument of the final call, which in GCM only compares tags and writes nothing.
  std::array<std::uint8_t, kTagSize> copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  int tail = 0;
  if (EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, copy.data()) != 1 ||
      EVP_DecryptFinal_ex(context_.get(), copy.data(), &tail) != 1) {
    ERR_clear_error();
    return Status::fail("authentication failed");
  }
  return ok_status();
}

Status seal(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string_view plaintext,
            std::string& out) {
  // Remembers where the caller's own content ends, so that a failure part way can cut off the
  // ciphertext already appended.
  const std::size_t start = out.size();
  out.reserve(start + plaintext.size() + kTagSize);
  auto sealed = seal_to(key, nonce, plaintext, [&out](std::string_view piece) {
    out.append(piece);
    return ok_status();
  });
  if (!sealed) out.resize(start);
  return sealed;
}

Result<std::string> open(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce,
                         std::string_view sealed) {
  // Decryption overwrites its input, so it works on a copy; on success that same buffer, trimmed,
  // is the result.
  std::string buffer(sealed);
  if (auto opened = open_in_place(key, nonce, buffer, 0); !opened) return Result<std::string>::fail(opened.error());
  return buffer;
}

Status open_in_place(const Key& key, std::span<const std::uint8_t, kNonceSize> nonce, std::string& buffer,
                     std::size_t offset) {
  // Shared by all failures: part of the buffer may already be decrypted but unverified text, so
  // the whole of it is overwritten. Its size stays as it was.
  const auto fail = [&buffer] {
    ERR_clear_error();
    wipe(buffer.data(), buffer.size());
    return Status::fail("authentication failed");
  };
  // Without this test the subtraction below would wrap around. Exactly offset + 16 bytes is
  // accepted and gives an empty body.
  if (buffer.size() < offset + kTagSize) return fail();
  const std::size_t body = buffer.size() - offset - kTagSize;
  auto* data = reinterpret_cast<unsigned char*>(buffer.data() + offset);

  auto ctx = new_ctx();
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
    return fail();
  for (std::size_t done = 0; done < body;) {
    const std::size_t n = std::min(kSlice, body - done);
    int written = 0;
    // Same input and output pointer: the cipher supports exactly this overlap.
    if (EVP_DecryptUpdate(ctx.get(), data + done, &written, data + done, static_cast<int>(n)) != 1) return fail();
    done += n;
  }
  int tail = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, data + body) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), data + body, &tail) != 1)
    return fail();
  // The tag goes first, then the prefix. With an offset of 5 and 100 bytes of ciphertext, 121
  // bytes shrink to 105 and then to 100.
  buffer.resize(offset + body);
  buffer.erase(0, offset);
  return ok_status();
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet, '=' included, so the decoder has to deal with
// padding before calling this.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> in) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest > 0) {
    // One byte left over gives two symbols and "==", two give three symbols and "=". The single
    // byte 0x4D makes v 0x4D0000, whose top sextets are 19 and 16, hence "TQ==".
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  using R = Result<std::string>;
  if (text.size() % 4 != 0) return R::fail("invalid length " + std::to_string(text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the last group, in its fourth place, or in its third when the
      // fourth is padding too. Any other '=' falls through to sextet and is refused as an invalid
      // symbol.
      if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++pad;
        v <<= 6;
        continue;
      }
      const int s = sextet(c);
      if (s < 0 || pad > 0)
        return R::fail("invalid symbol '" + std::string(1, c) + "' at offset " + std::to_string(i + j));
      v = (v << 6) | static_cast<std::uint32_t>(s);
    }
    // Canonical form: the bits that padding leaves unused must be zero.
    if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0))
      return R::fail("non-canonical trailing bits at offset " + std::to_string(i + 3 - pad));
    // "TQ==" gives v = 0x4D0000 and so the one byte 0x4D, while "TR==" gives 0x4D1000 and has been
    // refused above for its nonzero low bits.
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

// Unlike a plain memset before a buffer is freed, this call is not optimised away.
void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace pellory::crypto
