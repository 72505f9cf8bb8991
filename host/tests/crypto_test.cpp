/*
 * Checks Base64 in both directions against known pairs, and that authenticated encryption opens
 * only with the exact key and nonce that sealed the text.
 */
#include "crypto.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellory {
namespace {

TEST(Base64, EncodesStandardPaddedAndDecodesOnlyCanonicalText) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
  for (const auto& [plain, encoded] : pairs) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(crypto::base64_encode(bytes), encoded);
    auto decoded = crypto::base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), plain);
  }
  // Zh== and Zm9= have the right length but set bits that belong to no byte: h is 33, whose low
  // four bits must be zero, as they are in g (32).
  for (const char* bad : {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm-v", "Zm_v", "Zm9v\n", "=Zm9"}) {
    EXPECT_FALSE(crypto::base64_decode(bad)) << bad;
  }
}

TEST(Aead, OpensOnlyWithTheSameKeyAndNonce) {
  crypto::Key key{};
  key[0] = 1;
  std::array<std::uint8_t, 12> nonce{};
  std::string sealed;
  ASSERT_TRUE(crypto::seal(key, nonce, "secret text", sealed));
  EXPECT_EQ(sealed.size(), 11u + 16u);
  EXPECT_EQ(crypto::open(key, nonce, sealed).value(), "secret text");

  crypto::Key other = key;
  other[31] = 9;
  EXPECT_FALSE(crypto::open(other, nonce, sealed));
  auto nonce2 = nonce;
  nonce2[11] = 1;
  EXPECT_FALSE(crypto::open(key, nonce2, sealed));
  // Shorter than the 16-byte tag, so there is no ciphertext length to compute.
  EXPECT_FALSE(crypto::open(key, nonce, sealed.substr(0, 15)));
}

}  // namespace
}  // namespace pellory
