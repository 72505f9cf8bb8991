// What the service keeps secret: access tokens are sealed with AES-256-GCM under the current
// token key, each with the id of the key that sealed it, so that the key can be replaced and
// older tokens still opened (and sealed again under the new key). Installations are known by a
// SHA-256 hash of their credential, never the credential itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto.h"
#include "result.h"

namespace pellory::bankd {

struct Sealed {
  std::string key_id;
  std::string text;  // Base64 of nonce, ciphertext and tag
};

class Keys {
 public:
  Keys(const crypto::Key& current, const std::vector<crypto::Key>& older);

  Result<Sealed> seal(std::string_view plaintext) const;
  // Fails when no key has that id, or the text does not open under it.
  Result<std::string> open(const Sealed& sealed) const;
  const std::string& current_id() const { return keys_.front().id; }

 private:
  struct Entry {
    std::string id;
    crypto::Key key;
  };
  std::vector<Entry> keys_;  // the current key first
};

// The key's id: the first 8 bytes of a SHA-256 of it, in hex.
std::string key_id(const crypto::Key& key);

// The hash by which an installation is stored: SHA-256 of its credential, in hex.
std::string credential_hash(std::string_view credential);

// `bytes` random bytes in hex.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace pellory::bankd
