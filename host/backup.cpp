#include "backup.h"

#include <argon2.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "files.h"
#include "utf8.h"

namespace pellory::backup {
namespace {

constexpr char kMagic[] = "PLRYBK";
constexpr std::size_t kMagicSize = 6;
constexpr std::uint8_t kFormatVersion = 1;

constexpr const char* kNotABackup = "Not a Pellory backup file.";

// Costs a header may ask for. Files of this version ask for 64 MiB × 3 passes; later versions
// may ask for more, but a crafted header must not make us allocate gigabytes or work for minutes.
constexpr std::uint32_t kMaxMemoryKib = 512 * 1024;        // 512 MiB
constexpr std::uint64_t kMaxMemoryPasses = 2048ull * 1024;  // e.g. 512 MiB × 4, or 64 MiB × 32
constexpr std::uint32_t kMaxLanes = 16;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in[at + static_cast<std::size_t>(i)]);
  return v;
}

// The refusals of the derivation itself, in its words; checked before anything is allocated.
Status check_costs(const Costs& c) {
  if (c.memory_kib < ARGON2_MIN_MEMORY || static_cast<std::uint64_t>(c.memory_kib) < 8ull * c.lanes)
    return Status::fail("memory cost is too small");
  if (c.time < ARGON2_MIN_TIME) return Status::fail("time cost is too small");
  if (c.lanes < ARGON2_MIN_LANES) return Status::fail("not enough threads");
  if (c.lanes > ARGON2_MAX_LANES) return Status::fail("too many threads");
  return ok_status();
}

bool within_bounds(const Costs& c) {
  return c.memory_kib <= kMaxMemoryKib && c.lanes <= kMaxLanes &&
         static_cast<std::uint64_t>(c.memory_kib) * c.time <= kMaxMemoryPasses;
}

// A name beside `path` that no one else uses, so that the chosen file is replaced only once
// the new backup is complete: ".<name>.<12 hex digits>.tmp".
constexpr std::size_t kTagDigits = 12;
constexpr std::string_view kTempSuffix = ".tmp";

Result<std::string> temp_path_beside(const std::string& path) {
  std::array<std::uint8_t, 6> tag{};
  if (auto drawn = crypto::random_bytes(tag); !drawn) return Result<std::string>::fail(drawn.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (auto b : tag) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + suffix + std::string(kTempSuffix);
}

bool is_temp_name(std::string_view name) {
  // At least "." + one character of the name + "." + the tag + ".tmp".
  if (name.size() < 3 + kTagDigits + kTempSuffix.size() || name[0] != '.' || !name.ends_with(kTempSuffix)) return false;
  const std::string_view tag = name.substr(name.size() - kTempSuffix.size() - kTagDigits, kTagDigits);
  if (name[name.size() - kTempSuffix.size() - kTagDigits - 1] != '.') return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the file at `path` is one of ours cut short: a regular file of this user, empty or
// beginning as a backup file does (a name alone could be another program's).
bool is_leftover(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if (info.st_size == 0) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char start[kMagicSize] = {};
  const ssize_t got = ::read(fd, start, sizeof start);
  ::close(fd);
  return got == static_cast<ssize_t>(kMagicSize) && std::memcmp(start, kMagic, kMagicSize) == 0;
}

// ---- removing the temporary file when the process is ended meanwhile

constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGINT, SIGHUP};
// What the signals did before; the path to remove. Read in the handler, so plain data.
std::array<struct sigaction, kEndingSignals.size()> g_before{};
char g_remove[PATH_MAX] = {};
std::atomic<bool> g_armed{false};

void on_ending_signal(int number, siginfo_t* info, void* context) {
  std::size_t i = 0;
  while (i < kEndingSignals.size() && kEndingSignals[i] != number) ++i;
  if (i == kEndingSignals.size()) return;
  const struct sigaction& before = g_before[i];
  // Someone else handles (or ignores) the signal: the process goes on, and so does the export.
  if (before.sa_flags & SA_SIGINFO) return before.sa_sigaction(number, info, context);
  if (before.sa_handler == SIG_IGN) return;
  if (before.sa_handler != SIG_DFL) return before.sa_handler(number);
  if (g_armed.load()) ::unlink(g_remove);
  // Then the end the signal means, once this handler returns.
  ::sigaction(number, &before, nullptr);
  ::raise(number);
}

}  // namespace

Result<crypto::Key> derive_key(std::string_view passphrase, std::span<const std::uint8_t, kSaltSize> salt,
                               const Costs& costs) {
  using R = Result<crypto::Key>;
  if (auto valid = check_costs(costs); !valid) return R::fail(valid.error());
  crypto::Key key{};
  // The reference library wants a non-null password pointer even for an empty password.
  static const char kEmpty[1] = {0};
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = key.size();
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.empty() ? kEmpty : passphrase.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = kSaltSize;
  ctx.t_cost = costs.time;
  ctx.m_cost = costs.memory_kib;
  ctx.lanes = costs.lanes;
  ctx.threads = costs.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (const int rc = argon2id_ctx(&ctx); rc != ARGON2_OK) return R::fail(argon2_error_message(rc));
  return key;
}

Result<std::string> seal_file(std::string_view passphrase, std::string_view json, const Costs& costs,
                              std::span<const std::uint8_t, kSaltSize> salt,
                              std::span<const std::uint8_t, crypto::kNonceSize> nonce) {
  using R = Result<std::string>;
  std::string file(kMagic, kMagicSize);
  file += static_cast<char>(kFormatVersion);
  put_u32(file, costs.memory_kib);
  put_u32(file, costs.time);
  put_u32(file, costs.lanes);
  file.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  file.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());

  auto key = derive_key(passphrase, salt, costs);
  if (!key) return R::fail(key.error());
  auto sealed = crypto::seal(key.value(), nonce, json, file);
  crypto::wipe(key.value().data(), key.value().size());
  if (!sealed) return R::fail(sealed.error());
  return file;
}

Result<Header> read_header(std::string_view file) {
  using R = Result<Header>;
  if (file.size() < kHeaderSize + 1 || file.compare(0, kMagicSize, kMagic) != 0) return R::fail(kNotABackup);
  if (static_cast<std::uint8_t>(file[kMagicSize]) != kFormatVersion)
    return R::fail("Backup written by a newer Pellory — update the app.");
  Header header{{get_u32(file, 7), get_u32(file, 11), get_u32(file, 15)}, {}, {}};
  if (auto valid = check_costs(header.costs); !valid) return R::fail(valid.error());
  if (!within_bounds(header.costs)) return R::fail(kNotABackup);
  std::copy_n(file.begin() + 19, kSaltSize, header.salt.begin());
  std::copy_n(file.begin() + 35, crypto::kNonceSize, header.nonce.begin());
  return header;
}

Result<std::string> open_body(std::string_view file, const Header& header, const crypto::Key& key) {
  using R = Result<std::string>;
  auto plain = crypto::open(key, header.nonce, file.substr(kHeaderSize));
  if (!plain) return R::fail("Wrong passphrase (or the file is corrupted).");
  if (auto valid = utf8::check(plain.value()); !valid) return R::fail(valid.error());
  return plain;
}

Result<std::string> open_file(std::string_view file, std::string_view passphrase) {
  using R = Result<std::string>;
  auto header = read_header(file);
  if (!header) return R::fail(header.error());
  auto key = derive_key(passphrase, header.value().salt, header.value().costs);
  if (!key) return R::fail(key.error());
  auto text = open_body(file, header.value(), key.value());
  crypto::wipe(key.value().data(), key.value().size());
  return text;
}

RemovedOnTermination::RemovedOnTermination(const std::string& path) {
  if (path.size() >= sizeof g_remove) return;
  std::memcpy(g_remove, path.c_str(), path.size() + 1);
  g_armed.store(true);
  struct sigaction ours {};
  ours.sa_sigaction = on_ending_signal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &ours, &g_before[i]);
}

RemovedOnTermination::~RemovedOnTermination() {
  if (!g_armed.exchange(false)) return;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
}

int sweep_leftovers(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temp_name(entry->d_name)) continue;
    const std::string path = dir + "/" + entry->d_name;
    if (is_leftover(path) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

Status backup_export(const std::string& path, std::string_view passphrase, std::string_view json) {
  if (passphrase.size() < 8) return Status::fail("Passphrase must be at least 8 characters.");
  if (json.size() > kMaxDocumentSize) return Status::fail("The document is too large to back up (over 256 MiB).");

  std::array<std::uint8_t, kSaltSize + crypto::kNonceSize> salt_nonce{};
  if (auto drawn = crypto::random_bytes(salt_nonce); !drawn) return drawn;
  auto file = seal_file(passphrase, json, kWriteCosts, std::span<const std::uint8_t, kSaltSize>(salt_nonce.data(), kSaltSize),
                        std::span<const std::uint8_t, crypto::kNonceSize>(salt_nonce.data() + kSaltSize, crypto::kNonceSize));
  if (!file) return Status::fail(file.error());

  sweep_leftovers(files::dirname(path));
  auto temp = temp_path_beside(path);
  if (!temp) return Status::fail(temp.error());
  RemovedOnTermination removed(temp.value());
  return files::replace_durably(path, temp.value(), file.value());
}

Result<std::string> backup_import(const std::string& path, std::string_view passphrase) {
  using R = Result<std::string>;
  auto content = files::read_all(path);
  if (!content) {
    // A FIFO, a device, a directory, or more than any backup holds.
    if (content.error() == files::kNotRegular || content.error() == files::kTooLarge) return R::fail(kNotABackup);
    return content;
  }
  return open_file(content.value(), passphrase);
}

}  // namespace pellory::backup
