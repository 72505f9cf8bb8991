// The release description the update service reads from the release service at
// /releases/latest.json, and the rules a release must meet before it is downloaded:
//
//   {
//     "version": "0.9.0",                       semantic version of the release
//     "date": "2026-03-02",                     optional, shown as it is
//     "notes": "What changed …",                optional release notes
//     "packages": {                             one package per platform (see `platform`)
//       "linux-x86_64": {
//         "url": "https://pellory.app/releases/0.9.0/pellory-linux-x86_64",
//         "size": 5146864,                      bytes of the package
//         "signature": "untrusted comment: …\nRUQ…\ntrusted comment: …\n…\n"
//       }
//     }
//   }
//
// A package is the executable itself (the pages are inside it); `signature` is the text of its
// minisign signature file, made with the publisher's key in the prehashed form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace pellory::release {

// MAJOR.MINOR.PATCH with an optional pre-release ("-rc.1") and build ("+abc", ignored in
// comparisons), as semver.org 2.0 defines them.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
};

std::optional<Version> parse_version(std::string_view text);

// Negative when `a` precedes `b`, zero when they are of equal precedence, positive otherwise.
int compare(const Version& a, const Version& b);

// The largest package the update service downloads.
constexpr std::uint64_t kMaxPackageSize = std::uint64_t{200} << 20;

struct Release {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;
  std::uint64_t size = 0;
  std::string signature;
};

// The name of the platform this program was built for, as the release names its packages:
// "linux-x86_64", "linux-aarch64" …
std::string platform();

// Reads a release description and picks the package for `platform`: nothing when the release
// has none for it (there is no update for this machine). Fields are checked for their types and
// presence; whether the release may be installed is `check_installable`'s.
Result<std::optional<Release>> parse(std::string_view json, std::string_view platform);

// The trusted comment the publisher signs each package with, "pellory 0.9.0 linux-x86_64": it ties
// the signature to one version and one platform, so that a package cannot be offered as another
// release (an older one as the newest) or for another machine.
std::string signed_comment(std::string_view version, std::string_view platform);

// Whether `release` is newer than `running` (a release that is not a semantic version never is).
bool is_newer(const Release& release, std::string_view running);

struct Rules {
  std::string running_version;
  // Test runs serve packages over plain http on loopback; only they may (see update.h).
  bool allow_loopback_http = false;
};

// Whether the update service may fetch from `url` (the package, or where a redirect leads):
// https only, and plain http from 127.0.0.1 where the rules allow it.
bool may_fetch(const std::string& url, const Rules& rules);

// Refuses a release that is not newer than the running version, a package not served over
// https, and a package that is empty or larger than kMaxPackageSize.
Status check_installable(const Release& release, const Rules& rules);

}  // namespace pellory::release
