/*
 * Turns the JSON file named by the environment variable into two things: a checked base address
 * for one service, and a script that hands the file's text to the pages. service_base parses the
 * file itself and answers each failure with the fallback. page_script passes the text on unparsed,
 * so a syntax error shows up only when the script runs in the page, where it is caught and logged.
 */
#include "overrides.h"

#include <cstdio>
#include <cstdlib>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "files.h"

namespace pellory::overrides {

std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;  // UTF-8 passes through; a script may hold any character in a string literal
    }
  }
  return out + "\"";
}

std::string service_base(std::string_view name, std::string_view fallback) {
  const char* path = std::getenv(kVariable);
  if (!path || !*path) return std::string(fallback);
  auto text = files::read_all(path);
  if (!text) return std::string(fallback);
  // With exceptions turned off, a syntax error gives a discarded value instead of a throw.
  const auto document = nlohmann::json::parse(text.value(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::string(fallback);
  const auto entry = document.find(std::string(name));
  if (entry == document.end() || !entry->is_string()) return std::string(fallback);
  std::string base = entry->get<std::string>();
  GUri* uri = g_uri_parse(base.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool web = uri && (g_strcmp0(g_uri_get_scheme(uri), "http") == 0 || g_strcmp0(g_uri_get_scheme(uri), "https") == 0) &&
                   g_uri_get_host(uri) && *g_uri_get_host(uri);
  if (uri) g_uri_unref(uri);
  if (!web) return std::string(fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::optional<std::string> page_script() {
  const char* path = std::getenv(kVariable);
  if (!path || !*path) return std::nullopt;
  auto text = files::read_all(path);
  if (!text) {
    std::fprintf(stderr, "pellory: %s=%s could not be read: %s\n", kVariable, path, text.error().c_str());
    return std::nullopt;
  }
  return "try { window.__pelloryServices = JSON.parse(" + js_string_literal(text.value()) +
         "); } catch (error) { console.error('[services] " + kVariable + " is not JSON:', error.message); }";
}

}  // namespace pellory::overrides
