#include "store.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <mutex>

#include "app_info.h"
#include "files.h"
#include "paths.h"
#include "utf8.h"

namespace pellory::store {
namespace {

struct KeyCache {
  std::mutex lock;
  std::optional<crypto::Key> key;
};

// CACHED_KEY: one slot for the process, guarded by its lock.
KeyCache& cached_key() {
  static KeyCache cache;
  return cache;
}

std::string temp_file_for(const std::string& path) { return files::dirname(path) + "/" + kTempFileName; }

}  // namespace

Result<std::string> store_file() {
  auto dir = paths::app_data_dir();
  if (!dir) return dir;
  return dir.value() + "/" + kFileName;
}

KeyringEntry keyring_entry() { return KeyringEntry(app::kIdentifier, kKeyAccount); }

Result<crypto::Key> get_or_create_key() {
  using R = Result<crypto::Key>;
  auto& cache = cached_key();
  std::lock_guard guard(cache.lock);
  if (cache.key) return *cache.key;

  const KeyringEntry entry = keyring_entry();
  auto stored = entry.read();
  if (!stored) return R::fail(stored.error());

  crypto::Key key{};
  if (stored.value()) {
    auto decoded = crypto::base64_decode(*stored.value());
    crypto::wipe(stored.value()->data(), stored.value()->size());
    if (!decoded) return R::fail("corrupt key in keychain: " + decoded.error());
    if (decoded.value().size() != key.size()) return R::fail("corrupt key in keychain: wrong length");
    std::copy(decoded.value().begin(), decoded.value().end(), key.begin());
    crypto::wipe(decoded.value().data(), decoded.value().size());
  } else {
    if (auto drawn = crypto::random_bytes(key); !drawn) return R::fail(drawn.error());
    std::string encoded = crypto::base64_encode(key);
    auto written = entry.write(encoded, "Pellory store key");
    crypto::wipe(encoded.data(), encoded.size());
    if (!written) return R::fail(written.error());
  }
  cache.key = key;
  return key;
}

void clear_cached_key() {
  auto& cache = cached_key();
  std::lock_guard guard(cache.lock);
  if (cache.key) crypto::wipe(cache.key->data(), cache.key->size());
  cache.key.reset();
}

Result<std::optional<std::string>> store_load() {
  using R = Result<std::optional<std::string>>;
  auto path = store_file();
  if (!path) return R::fail(path.error());
  if (!files::exists(path.value())) return std::optional<std::string>();  // first run

  auto content = files::read_all(path.value());
  if (!content) return R::fail(content.error());
  std::string& bytes = content.value();
  if (bytes.size() <= crypto::kNonceSize) return R::fail("store file truncated");

  auto key = get_or_create_key();
  if (!key) return R::fail(key.error());

  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  std::copy_n(bytes.begin(), nonce.size(), nonce.begin());
  if (!crypto::open_in_place(key.value(), nonce, bytes, crypto::kNonceSize))
    return R::fail("could not decrypt store (wrong keychain key?)");
  if (auto valid = utf8::check(bytes); !valid) return R::fail(valid.error());
  return std::optional<std::string>(std::move(bytes));
}

Status store_save(std::string_view json) {
  auto path = store_file();
  if (!path) return Status::fail(path.error());
  auto key = get_or_create_key();
  if (!key) return Status::fail(key.error());

  std::array<std::uint8_t, crypto::kNonceSize> nonce{};
  if (auto drawn = crypto::random_bytes(nonce); !drawn) return drawn;

  // Nonce, then the sealed text slice by slice: a large document is never copied whole.
  auto file = files::DurableFile::create(path.value(), temp_file_for(path.value()));
  if (!file) return Status::fail(file.error());
  if (auto written = file->write(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
      !written)
    return written;
  auto sealed = crypto::seal_to(key.value(), nonce, json, [&file](std::string_view piece) { return file->write(piece); });
  if (!sealed) return sealed;
  return file->commit();
}

Status store_wipe() {
  auto path = store_file();
  if (!path) return Status::fail(path.error());
  if (files::exists(path.value()) && ::unlink(path.value().c_str()) != 0)
    return Status::fail(files::system_error(errno));
  (void)keyring_entry().remove();  // no entry, or no secret service: nothing to delete
  clear_cached_key();
  return ok_status();
}

}  // namespace pellory::store
