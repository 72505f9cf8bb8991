// Backup files' reader: the header of any bytes, then the body, opened with the key the header's
// costs give when they are cheap (else the seed key). And, with the input as a document: a file
// sealed with cheap costs opens to the same text.
#include <cstdint>
#include <string>

#include "backup.h"
#include "fuzz_util.h"

using namespace pellory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (auto header = backup::read_header(input)) {
    const backup::Costs& c = header.value().costs;
    if (c.memory_kib > 512 * 1024 || c.lanes > 16) fuzz::broken("a header asked for costs beyond the bounds");
    crypto::Key key = fuzz::seed_key();
    if (c.memory_kib <= 64 && c.time <= 2 && c.lanes <= 2) {
      auto derived = backup::derive_key(fuzz::kPassphrase, header.value().salt, c);
      if (!derived) fuzz::broken("costs the header check accepted were refused by the derivation");
      key = derived.value();
    }
    auto text = backup::open_body(input, header.value(), key);
    if (text && !fuzz::is_utf8(text.value())) fuzz::broken("a backup opened to text that is not UTF-8");
  }

  const backup::Costs cheap{8, 1, 1};
  std::array<std::uint8_t, backup::kSaltSize> salt{};
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  for (std::size_t i = 0; i < size && i < salt.size(); ++i) salt[i] = data[i];
  auto file = backup::seal_file(fuzz::kPassphrase, input, cheap, salt, nonce);
  if (!file) fuzz::broken("sealing a backup failed");
  auto opened = backup::open_file(file.value(), fuzz::kPassphrase);
  if (opened.ok() != fuzz::is_utf8(input)) fuzz::broken("a sealed backup was refused, or a bad one accepted");
  if (opened && opened.value() != input) fuzz::broken("a sealed backup opened to another text");
  return 0;
}
