// What the fuzz targets share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "crypto.h"

namespace pellory::fuzz {

// The key of the seed store files (bytes 0, 1, … 31), and the passphrase and costs of the seed
// backup files (8 KiB, 1 pass, 1 lane: cheap enough to derive on every run).
inline crypto::Key seed_key() {
  crypto::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}
constexpr std::string_view kPassphrase = "fuzz passphrase";

// Whether `text` is UTF-8 as RFC 3629 defines it (NUL included): written here from the RFC's
// table, to check the host's own validator against.
inline bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  while (p < end) {
    const unsigned char c = *p;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c <= 0x7F) n = 1;
    else if (in(c, 0xC2, 0xDF)) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (in(c, 0xF1, 0xF3)) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return false;
    if (static_cast<std::size_t>(end - p) < n) return false;
    if (n > 1 && !in(p[1], lo, hi)) return false;
    for (std::size_t i = 2; i < n; ++i)
      if (!in(p[i], 0x80, 0xBF)) return false;
    p += n;
  }
  return true;
}

// A property that failed: reported, then the run stops with a finding.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace pellory::fuzz
