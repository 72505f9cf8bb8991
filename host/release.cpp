/*
 * Reads a release description and decides whether its package may be installed over the running
 * version. parse turns the JSON into a Release but keeps the version as text, which is_newer
 * parses again and orders with compare. check_installable tests the version, then the address,
 * then the size, and reports the first failure. The signature is only carried along as text.
 */
#include "release.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace pellory::release {
namespace {

using nlohmann::json;

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  return true;
}

// A numeric identifier: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // A value beyond 64 bits gives an error here: 18446744073709551615 is accepted,
  // 18446744073709551616 is not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and empty text gives one empty part; the
// checks in parse_version then refuse them. The parts are views into the given text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Returns -1, 0 or 1. Two numeric identifiers go by length first, so 9 comes before 10. Others go
// by byte value, so "Beta" comes before "alpha" and "rc10" before "rc2".
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Equal-length digit strings without leading zeros compare as their numbers.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_number != b_number) return a_number ? -1 : 1;  // numeric identifiers come first
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::optional<std::string> text_field(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // The build part is cut off before the search for a hyphen because it may contain one: in
  // "1.2.3+a-b" the hyphen must not start a pre-release. It is checked and then dropped, so
  // versions that differ only there compare as equal.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first hyphen separates; later ones belong to the pre-release, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  Version version{*major, *minor, *patch, {}};
  if (dash != std::string_view::npos) {
    for (auto part : split(pre, '.')) {
      // Refuses "rc.01" for its leading zero, and digits that do not fit in 64 bits.
      // compare_identifiers relies on the absence of leading zeros when it compares lengths.
      if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release precedes the release itself.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  // The first identifier that differs decides: 1.0.0-beta.2 comes before 1.0.0-beta.11. When one
  // list is the beginning of the other, the shorter comes first, so 1.0.0-alpha precedes
  // 1.0.0-alpha.1.
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (int order = compare_identifiers(a.pre_release[i], b.pre_release[i])) return order;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

std::string platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-unknown";
#endif
}

// There are three outcomes: a release, an empty optional when the description has no package for
// this platform, and a failure when a field is missing or has the wrong type. Version, date and
// notes are checked before the package is looked up, so a mistake in them fails even on a platform
// without a package.
Result<std::optional<Release>> parse(std::string_view text, std::string_view platform) {
  using R = Result<std::optional<Release>>;
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return R::fail("The release description is not a JSON object");
  Release release;
  auto version = text_field(document, "version");
  if (!version || !parse_version(*version))
    return R::fail("The release description has no valid `version` (a semantic version such as 1.2.3)");
  release.version = std::move(*version);
  for (auto [name, out] : {std::pair{"date", &release.date}, std::pair{"notes", &release.notes}}) {
    const auto found = document.find(name);
    if (found == document.end() || found->is_null()) continue;
    if (!found->is_string()) return R::fail(std::string("The release description's `") + name + "` is not a text");
    *out = found->get<std::string>();
  }
  const auto packages = document.find("packages");
  if (packages == document.end() || !packages->is_object())
    return R::fail("The release description has no `packages` object");
  const auto package = packages->find(std::string(platform));
  if (package == packages->end()) return std::optional<Release>();
  if (!package->is_object()) return R::fail("The release's package for " + std::string(platform) + " is not an object");
  auto url = text_field(*package, "url");
  auto signature = text_field(*package, "signature");
  const auto size = package->find("size");
  if (!url) return R::fail("The release's package has no `url`");
  if (!signature) return R::fail("The release's package has no `signature`");
  // The parser stores -1 as signed and 10.0 as floating point, so both are refused. A size of 0
  // passes here and is stopped by check_installable.
  if (size == package->end() || !size->is_number_unsigned())
    return R::fail("The release's package has no `size` (a whole number of bytes)");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  release.size = size->get<std::uint64_t>();
  return std::optional<Release>(std::move(release));
}

// Version 1.2.3 for linux-x86_64 gives "pellory 1.2.3 linux-x86_64".
std::string signed_comment(std::string_view version, std::string_view platform) {
  return "pellory " + std::string(version) + " " + std::string(platform);
}

bool is_newer(const Release& release, std::string_view running) {
  const auto offered = parse_version(release.version);
  const auto current = parse_version(running);
  // If either version does not parse, the answer is false, so a running version that is not a
  // semantic version makes check_installable refuse every release.
  return offered && current && compare(*offered, *current) > 0;
}

bool may_fetch(const std::string& url, const Rules& rules) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const std::string scheme = uri ? g_uri_get_scheme(uri) : "";
  const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (uri) g_uri_unref(uri);
  const bool https = g_ascii_strcasecmp(scheme.c_str(), "https") == 0 && !host.empty();
  const bool loopback_http =
      rules.allow_loopback_http && g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && host == "127.0.0.1";
  return https || loopback_http;
}

Status check_installable(const Release& release, const Rules& rules) {
  if (!is_newer(release, rules.running_version))
    return Status::fail("Version " + release.version + " is not newer than the running version " +
                        rules.running_version);
  if (!may_fetch(release.url, rules))
    return Status::fail("The update package must be served over https: " + release.url);
  // The announced size is judged, and a package of exactly kMaxPackageSize still passes.
  if (release.size == 0) return Status::fail("The update package is announced as empty");
  if (release.size > kMaxPackageSize) return Status::fail("The update package is larger than 200 MiB");
  return ok_status();
}

}  // namespace pellory::release
