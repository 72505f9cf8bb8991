// The store file's reader: any bytes, read from a file as store_load reads them, then opened
// under the seed key. And, with the input as a document: what is sealed opens to the same text.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "files.h"
#include "fuzz_util.h"
#include "store.h"

using namespace pellory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crypto::Key key = fuzz::seed_key();
  static const std::string path = "/dev/shm/pellory-fuzz-store-" + std::to_string(::getpid());
  const std::string input(reinterpret_cast<const char*>(data), size);

  // As a store file on disk (with a small limit, so that the limit is crossed too).
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    auto bytes = files::read_all(path, 4096);
    if (bytes && bytes.value() != input) fuzz::broken("read_all gave other bytes than the file holds");
    if (!bytes && input.size() <= 4096) fuzz::broken("read_all refused a small regular file");
    if (bytes) {
      auto text = store::open_store_bytes(bytes.value(), key);
      if (text && !fuzz::is_utf8(text.value())) fuzz::broken("a store opened to text that is not UTF-8");
    }
  }

  // As a document: sealed the way store_save seals, it opens to the same text, or is refused
  // for not being UTF-8.
  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  std::string file(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  if (!crypto::seal(key, nonce, input, file)) fuzz::broken("sealing failed");
  auto opened = store::open_store_bytes(file, key);
  if (opened.ok() != fuzz::is_utf8(input)) fuzz::broken("a sealed document was refused, or a bad one accepted");
  if (opened && opened.value() != input) fuzz::broken("a sealed document opened to another text");
  return 0;
}
