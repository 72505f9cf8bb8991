// minisign signatures as the update service checks them: a file signed by the minisign tool
// itself, and signatures made here with a key pair drawn at run time, altered in every way that
// must be refused.
#include "minisign.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto.h"
#include "update.h"

namespace pellory {
namespace {

// Written by `minisign -G` and `minisign -S -t '…'` (minisign 0.11).
constexpr const char* kToolKeyFile =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQThBOUJEOUU1OTg0MEMwOApSV1FJRElSWm5yMnBxTXhIV0h2RFF2bGsy"
    "ZFowaG5RQU51WDdlNnE3RFZrdjU0bkhjdWo5cnZyMwo=";
constexpr const char* kToolFile = "Pellory update package test vector\n";
constexpr const char* kToolSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQIDIRZnr2pqDAQfy5TO/RraZ8GJEsqsIBur6qmASJ8RrcJPAqfTMBXjcZIFIquHfUCmvlQgp99txAQCuTpNF/vCBXYgIxeJw8=\n"
    "trusted comment: timestamp:1767225600\tfile:package\thashed\n"
    "6/pdi8ByhPitVlHRFtYRA6dxHdqfTz6GS1RWfWB/aGmo6Xkg9oLZHEcw3+ikULUfvelbTNusJ47NKqxBB5gvAg==\n";

std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string base64(std::string_view bytes) {
  return crypto::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A key pair of our own, signing in minisign's format.
class Signer {
 public:
  // The id has to be 8 bytes for the key and signature lines to have minisign's layout. keygen
  // allocates the key because key_ is still null when it is called.
  explicit Signer(std::string key_id) : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~Signer() { EVP_PKEY_free(key_); }
  // The object owns the EVP_PKEY and frees it, so a copy would free the same key twice.
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // The line is Base64 of 42 bytes: the tag "Ed", the 8-byte key id and the 32-byte Ed25519 key.
  // The tag stays "Ed" here even though the signatures are marked "ED" by default.
  std::string public_key_line() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return base64("Ed" + key_id_ + bytes_of(raw, size));
  }

  // Base64 is applied twice: once to the key inside its line, and once more to the whole two-line
  // file, the form in which parse_public_key_file_base64 takes it.
  std::string public_key_file_base64() const {
    return base64("untrusted comment: minisign public key test\n" + public_key_line() + "\n");
  }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // No digest is named because Ed25519 does its own hashing; OpenSSL accepts it only through the
    // one-shot EVP_DigestSign, with the whole message at once.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return bytes_of(signature, size);
  }

  // The signature file of `file` under `algorithm` ("ED" signs its BLAKE2b-512, "Ed" the file).
  std::string signature_file(std::string_view file, const std::string& comment, const std::string& algorithm = "ED",
                             const std::string* key_id = nullptr) const {
    // Any algorithm other than "ED" signs the file bytes directly. That lets a test write "EX" and
    // get a well-formed signature whose only oddity is its tag.
    std::string signed_bytes(file);
    if (algorithm == "ED") {
      minisign::Hasher hasher;
      hasher.update(file);
      const auto digest = hasher.finish().value();
      signed_bytes = bytes_of(digest.data(), digest.size());
    }
    const std::string signature = sign(signed_bytes);
    // The second signature covers the 64 raw bytes of the first followed by the trusted comment,
    // without the tag or key id. This ties the comment to one signature, so neither can be swapped
    // alone.
    const std::string global = sign(signature + comment);
    // The signature line holds 74 bytes: 2 of tag, 8 of key id and 64 of signature. A key_id
    // passed in replaces the signer's own, so a stranger can claim another key's id while still
    // signing with its own key.
    return "untrusted comment: signature from a test key\n" + base64(algorithm + (key_id ? *key_id : key_id_) + signature) +
           "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
  }

 private:
  std::string key_id_;
  EVP_PKEY* key_ = nullptr;
};

// Runs the three stages in order, key, signature text, then file, and returns the error of the
// first that fails, so a case can tell by the message which refusal it met.
Status check(const std::string& key_file_base64, const std::string& signature_text, std::string_view file) {
  auto key = minisign::parse_public_key_file_base64(key_file_base64);
  if (!key) return Status::fail(key.error());
  auto signature = minisign::parse_signature(signature_text);
  if (!signature) return Status::fail(signature.error());
  return minisign::verify_file(key.value(), signature.value(), file);
}

TEST(Minisign, VerifiesWhatTheMinisignToolSigned) {
  // The constant is put together from two literals, so its length is checked first; a piece lost
  // in copying would otherwise look like a failure of the parser.
  EXPECT_EQ(std::string(kToolKeyFile).size(), 152u);
  const Status checked = check(kToolKeyFile, kToolSignature, kToolFile);
  EXPECT_TRUE(checked) << checked.error();
  auto key = minisign::parse_public_key_file_base64(kToolKeyFile);
  EXPECT_EQ(minisign::key_id_text(key.value().id), "A8A9BD9E59840C08");
  EXPECT_FALSE(check(kToolKeyFile, kToolSignature, "Pellory update package test vector!\n"));
}

TEST(Minisign, TheBuiltInUpdateKeyIsAPublicKeyFile) {
  // The same length as the tool's key file above. The test then only asks that the key parses,
  // since no signature made with it is at hand here.
  EXPECT_EQ(std::string(update::kBuiltInKey).size(), 152u);
  const auto key = minisign::parse_public_key_file_base64(update::kBuiltInKey);
  EXPECT_TRUE(key) << key.error();
}

TEST(Minisign, RefusesEveryAlteration) {
  const Signer signer("\x01\x02\x03\x04\x05\x06\x07\x08");
  const Signer stranger("\x11\x12\x13\x14\x15\x16\x17\x18");
  // The bytes equal the signer's id, for the case where the stranger's signature claims to be
  // ours.
  const std::string ours_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  const std::string file = std::string("\x7f" "ELF package bytes\0\xff", 22);
  const std::string comment = "timestamp:1767225600\tfile:pellory-linux-x86_64\thashed";
  const std::string good = signer.signature_file(file, comment);

  // Swaps one line, counted from 0, and ends every line with a line break again. The text must end
  // in a line break, or its last piece would be lost, and the index must be that of an existing
  // line.
  auto replace_line = [](const std::string& text, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    lines[index] = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  std::string tampered_file = file;
  // One flipped bit, with the length unchanged, is the smallest change the file signature has to
  // notice.
  tampered_file[5] ^= 0x01;

  struct Case {
    const char* name;
    std::string signature;
    std::string file;
    const char* error;  // nullptr: accepted
  };
  // Apart from the good ones, each case breaks one thing and names its own error. A stranger's
  // signature is stopped by its key id; with our id claimed it gets past that and fails on the
  // signature itself. The three-line case cuts after the line break that ends the trusted comment,
  // so only the global signature is gone.
  const std::vector<Case> cases = {
      {"good", good, file, nullptr},
      {"good, without the last line break", good.substr(0, good.size() - 1), file, nullptr},
      {"good, with CRLF line ends", replace_line(good, 0, "untrusted comment: x\r"), file, nullptr},
      {"tampered body", good, tampered_file, "does not match the file"},
      {"truncated body", good, file.substr(0, file.size() - 1), "does not match the file"},
      {"tampered trusted comment", replace_line(good, 2, "trusted comment: " + comment + " "), file,
       "trusted comment does not match"},
      {"trusted comment of another signature", replace_line(good, 2, "trusted comment: timestamp:1"), file,
       "trusted comment does not match"},
      {"another key", stranger.signature_file(file, comment), file, "made with another key"},
      {"another key claiming our key id", stranger.signature_file(file, comment, "ED", &ours_id), file,
       "does not match the file"},
      {"legacy algorithm", signer.signature_file(file, comment, "Ed"), file, "legacy algorithm"},
      {"unknown algorithm", signer.signature_file(file, comment, "EX"), file, "unknown signature algorithm"},
      {"empty", "", file, "not a minisign signature file"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), file, "not a minisign signature file"},
      {"no trusted comment prefix", replace_line(good, 2, comment), file, "not a minisign signature file"},
      {"signature line not Base64", replace_line(good, 1, "RUQ*not-base64*"), file, "malformed signature line"},
      {"signature line too short", replace_line(good, 1, base64("ED12345678")), file, "malformed signature line"},
      {"global signature too short", replace_line(good, 3, base64("short")), file, "malformed global signature"},
  };
  const std::string key = signer.public_key_file_base64();
  for (const Case& c : cases) {
    const Status checked = check(key, c.signature, c.file);
    if (!c.error) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    }
  }

  // The trusted comment alone, before the file is at hand: the update check reads it so.
  const auto public_key = minisign::parse_public_key_file_base64(key).value();
  const auto comment_check = [&](const std::string& text) {
    return minisign::verify_trusted_comment(public_key, minisign::parse_signature(text).value());
  };
  EXPECT_TRUE(comment_check(good));
  // This signature belongs to a different file and still passes, since the check covers the
  // signature and the comment only. Success here says nothing about any file, which verify_file
  // must still check.
  EXPECT_TRUE(comment_check(signer.signature_file(tampered_file, comment)));
  EXPECT_FALSE(comment_check(replace_line(good, 2, "trusted comment: " + comment + " ")));
  EXPECT_FALSE(comment_check(stranger.signature_file(file, comment)));
  EXPECT_FALSE(comment_check(stranger.signature_file(file, comment, "ED", &ours_id)));
}

TEST(Minisign, HashesAFileGivenInPieces) {
  const Signer signer("abcdefgh");
  const std::string file(300000, 'p');
  auto key = minisign::parse_public_key(signer.public_key_line());
  auto signature = minisign::parse_signature(signer.signature_file(file, "c"));
  minisign::Hasher hasher;
  // 300000 bytes make five pieces: four of 65536 and a last one of 37856, which substr cuts short
  // by itself. The signer hashed the file in one go, so the check passes only if the division into
  // pieces does not affect the digest.
  for (std::size_t at = 0; at < file.size(); at += 65536) hasher.update(std::string_view(file).substr(at, 65536));
  EXPECT_TRUE(minisign::verify(key.value(), signature.value(), hasher.finish().value()));
}

TEST(Minisign, RefusesWhatIsNotAPublicKey) {
  const Signer signer("abcdefgh");
  const std::string line = signer.public_key_line();
  // In order: nothing, a comment with no key line, a key of 10 bytes where 42 are needed, a valid
  // key line under a first line without the comment prefix, and text that is not Base64.
  for (const std::string& text : {std::string(""), base64("untrusted comment: x\n"),
                                  base64("untrusted comment: x\n" + base64("Ed12345678") + "\n"),
                                  base64("no comment\n" + line + "\n"), std::string("not base64 at all")}) {
    EXPECT_FALSE(minisign::parse_public_key_file_base64(text)) << text;
  }
  // A signature line is no key line.
  EXPECT_FALSE(minisign::parse_public_key(base64("ED" + std::string(40, 'k'))));
  // The good line still parses, so the refusals above are not due to the key line they were built
  // from.
  EXPECT_TRUE(minisign::parse_public_key(line));
}

}  // namespace
}  // namespace pellory
