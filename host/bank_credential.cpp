/*
 * Holds one random secret for this installation and puts it, or a value derived from it, on
 * requests to one service. authorize() filters by is_under(), then asks credential_for(), which
 * gets the secret through get_or_create() and, for a non-default address, hashes that address
 * under it. The cached secret, the chosen address and the loopback switch share one slot behind a
 * mutex that is not recursive, so code holding it must not call another function here that locks.
 * allow_loopback_http() has to come before the choose() that relies on it.
 */
#include "bank_credential.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "app_info.h"
#include "crypto.h"
#include "keyring.h"
#include "overrides.h"

namespace pellory::bank_credential {
namespace {

constexpr std::size_t kBytes = 32;
constexpr std::size_t kTextLength = 43;  // 32 bytes in unpadded Base64url

// 32 bytes encode to 44 characters ending in one "=", so dropping the padding leaves the 43 that
// is_credential() expects.
std::string base64url(std::span<const std::uint8_t> bytes) {
  std::string text = crypto::base64_encode(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  while (text.ends_with('=')) text.pop_back();
  return text;
}

// The length test comes first, so back() never meets empty text. The first 42 characters carry 252
// of the 256 bits and the last one the other 4, which leaves 16 possible endings.
bool is_credential(std::string_view text) {
  if (text.size() != kTextLength) return false;
  // The last character carries 2 bits of the 32nd byte and 4 unused bits, which must be zero.
  constexpr std::string_view kLast = "AEIMQUYcgkosw048";
  return std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; }) &&
         kLast.find(text.back()) != std::string_view::npos;
}

struct Cache {
  std::mutex lock;
  std::optional<std::string> credential;
  std::optional<std::string> chosen;  // the user's service, when not the default
  bool loopback_http = false;
};

Cache& cache() {
  static Cache slot;
  return slot;
}

struct Parts {
  std::string scheme, host, path;
  int port = -1;
  // Only choose() refuses these; is_under() ignores them, so a request with a query still matches
  // its service.
  bool extras = false;  // a user, a query or a fragment
};

std::optional<Parts> parts_of(std::string_view url) {
  const std::string text(url);
  // c_str() would end at the NUL, and the address checked would be shorter than the one given.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  // Read as the HTTP service reads the addresses it requests.
  GUri* uri = g_uri_parse(text.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return std::nullopt;
  Parts parts;
  parts.extras = g_uri_get_userinfo(uri) || g_uri_get_query(uri) || g_uri_get_fragment(uri);
  parts.scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  gchar* lower = host ? g_ascii_strdown(host, -1) : nullptr;
  parts.host = lower ? lower : "";
  g_free(lower);
  parts.port = g_uri_get_port(uri);
  parts.path = g_uri_get_path(uri);
  g_uri_unref(uri);
  // With https, an address without a port and one with ":443" both come out as 443; a scheme other
  // than http or https needs an explicit port or is rejected below.
  if (parts.port == -1) parts.port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : -1;
  if (parts.host.empty() || parts.port == -1) return std::nullopt;
  return parts;
}

// One text per service: the scheme, host and port in full, and the path without trailing
// slashes.
std::optional<std::string> canonical(std::string_view base) {
  auto parts = parts_of(base);
  if (!parts) return std::nullopt;
  while (parts->path.ends_with('/')) parts->path.pop_back();
  return parts->scheme + "://" + parts->host + ":" + std::to_string(parts->port) + parts->path;
}

std::string default_base() { return overrides::service_base("bankLink", overrides::kBankLinkDefault); }

}  // namespace

Result<std::string> get_or_create() {
  using R = Result<std::string>;
  auto& slot = cache();
  // Held across the keyring calls too, so two first callers cannot each make and store a
  // credential.
  std::lock_guard guard(slot.lock);
  if (slot.credential) return *slot.credential;

  const KeyringEntry entry(app::kIdentifier, kAccount);
  auto stored = entry.read();
  // A failed read is not an absent entry: going on would overwrite a credential that may still
  // exist.
  if (!stored) return R::fail("bank-link credential: " + stored.error());
  std::string credential;
  if (stored.value()) {
    credential = std::move(*stored.value());
    // A damaged entry is not replaced: the service knows this installation by it.
    if (!is_credential(credential)) return R::fail("bank-link credential: corrupt entry in the keychain");
  } else {
    std::array<std::uint8_t, kBytes> bytes{};
    if (auto drawn = crypto::random_bytes(bytes); !drawn) return R::fail(drawn.error());
    credential = base64url(bytes);
    crypto::wipe(bytes.data(), bytes.size());
    // Stored before it is cached or returned, so a failed write never hands out a credential the
    // next run could not find.
    if (auto written = entry.write(credential, "Pellory bank-link credential"); !written)
      return R::fail("bank-link credential: " + written.error());
  }
  slot.credential = credential;
  return credential;
}

Status forget() {
  auto& slot = cache();
  std::lock_guard guard(slot.lock);
  // reset() frees the text without clearing it, so it is overwritten first. If the removal below
  // fails, the next get_or_create() reads the entry from the keyring again.
  if (slot.credential) crypto::wipe(slot.credential->data(), slot.credential->size());
  slot.credential.reset();
  if (auto removed = KeyringEntry(app::kIdentifier, kAccount).remove(); !removed)
    return Status::fail("bank-link credential: " + removed.error());
  return ok_status();
}

bool is_under(std::string_view url, std::string_view base) {
  const auto target = parts_of(url);
  const auto service = parts_of(base);
  if (!target || !service) return false;
  if (target->scheme != service->scheme || target->host != service->host || target->port != service->port) return false;
  std::string prefix = service->path;
  while (prefix.ends_with('/')) prefix.pop_back();
  if (prefix.empty()) return true;
  return target->path == prefix || target->path.starts_with(prefix + "/");
}

Result<std::string> credential_for(std::string_view base) {
  using R = Result<std::string>;
  auto stored = get_or_create();
  if (!stored) return stored;
  const auto service = canonical(base);
  if (!service) return R::fail("bank-link credential: not a service address");
  // Compared in canonical form, so another spelling of the default address still gets the stored
  // credential.
  if (service == canonical(default_base())) return stored;
  // 43 characters of Base64url: the stored credential's 32 bytes, read back.
  std::string standard = stored.value();
  std::replace(standard.begin(), standard.end(), '-', '+');
  std::replace(standard.begin(), standard.end(), '_', '/');
  auto key = crypto::base64_decode(standard + "=");
  if (!key) return R::fail("bank-link credential: corrupt entry in the keychain");
  // Changing this text, or what canonical() produces, changes the credential of every non-default
  // service.
  const std::string message = "pellory bank-link credential\n" + *service;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  const bool made = HMAC(EVP_sha256(), key.value().data(), static_cast<int>(key.value().size()),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
  // Wiped before the result is checked, so the failure return cannot skip it.
  crypto::wipe(key.value().data(), key.value().size());
  if (!made || length != kBytes) return R::fail("bank-link credential: HMAC failed");
  std::string credential = base64url(std::span(mac.data(), length));
  crypto::wipe(mac.data(), mac.size());
  return credential;
}

void allow_loopback_http(bool allow) {
  auto& slot = cache();
  std::lock_guard guard(slot.lock);
  slot.loopback_http = allow;
}

Status choose(const std::optional<std::string>& address) {
  auto& slot = cache();
  std::lock_guard guard(slot.lock);
  if (!address || address->empty()) {
    slot.chosen.reset();
    return ok_status();
  }
  const auto parts = parts_of(*address);
  const bool https = parts && parts->scheme == "https";
  const bool loopback = parts && slot.loopback_http && parts->scheme == "http" && parts->host == "127.0.0.1";
  // When parsing failed both flags are false, so parts is not dereferenced here.
  if (!(https || loopback) || parts->extras)
    return Status::fail("The bank-link service must be an https:// address without a user name, query or fragment.");
  std::string base = *address;
  while (base.ends_with('/')) base.pop_back();
  slot.chosen = base;
  return ok_status();
}

std::string base() {
  {
    auto& slot = cache();
    std::lock_guard guard(slot.lock);
    if (slot.chosen) return *slot.chosen;
  }
  return default_base();
}

Status authorize(http::Request& request, std::string_view base) {
  if (!is_under(request.url, base)) return ok_status();
  auto credential = credential_for(base);
  if (!credential) return Status::fail(credential.error());
  // Header names ignore case, so every spelling goes. This must precede the append, or it would
  // remove the new header as well.
  std::erase_if(request.headers,
                [](const auto& header) { return g_ascii_strcasecmp(header.first.c_str(), "Authorization") == 0; });
  request.headers.emplace_back("Authorization", "Bearer " + credential.value());
  request.follow_redirects = false;
  return ok_status();
}

}  // namespace pellory::bank_credential
