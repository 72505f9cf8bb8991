/*
 * Turns text settings into one checked Config. read_config_file makes a map of names to values,
 * and load_config then asks for each name through one lookup, in which the environment comes
 * before that map. Settings left unset keep the defaults of Config, apart from the API keys and
 * the token key, which have none and are required. The first bad value ends the load with a
 * message, so no half-checked settings come back.
 */
#include "config.h"

#include <charconv>
#include <sstream>

namespace pellory::bankd {
namespace {

// The "\r" lets a file with CRLF line ends read the same as one without. Text of blanks alone
// becomes empty.
std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Stopping before the end is an error as well: "80" gives 80, while "80x", " 80", "+80" and an
// empty text give nullopt, as does a value outside low to high or too big for int.
std::optional<int> whole(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// The message names the setting and never its text, which is secret. The decoded copy is wiped
// once it is in the key.
Result<crypto::Key> key_from(const std::string& name, const std::string& text) {
  auto bytes = crypto::base64_decode(trim(text));
  if (!bytes || bytes.value().size() != 32) return Result<crypto::Key>::fail(name + " must be the Base64 text of 32 bytes");
  crypto::Key key{};
  std::copy(bytes.value().begin(), bytes.value().end(), key.begin());
  crypto::wipe(bytes.value().data(), bytes.value().size());
  return key;
}

// Empty parts are dropped, so "US,,CA," gives US and CA, and "," gives an empty list.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    part = trim(part);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool web_address(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

bool Config::postgres() const { return database.starts_with("postgresql://") || database.starts_with("postgres://"); }

Result<std::map<std::string, std::string>> read_config_file(const std::string& text) {
  std::map<std::string, std::string> values;
  std::stringstream stream(text);
  int number = 0;
  for (std::string line; std::getline(stream, line);) {
    ++number;
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The first '=' divides the line, so a Base64 value may itself end in '='.
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0)
      return Result<std::map<std::string, std::string>>::fail("config line " + std::to_string(number) + " is not NAME=value");
    // A name given twice keeps its later value.
    values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
  }
  return values;
}

Result<Config> load_config(const Lookup& env, const std::map<std::string, std::string>& file) {
  using R = Result<Config>;
  const auto get = [&](const char* name) -> std::optional<std::string> {
    // An empty variable counts as unset and lets the file's value through; an empty value in the
    // file leaves the default.
    if (const char* value = env(name); value && *value) return std::string(value);
    if (const auto found = file.find(name); found != file.end() && !found->second.empty()) return found->second;
    return std::nullopt;
  };
  Config config;

  if (auto listen = get("PELLORY_BANKD_LISTEN")) {
    // The last colon marks the port, so "[::1]:8080" gives the host ::1, its brackets taken off
    // below, and port 8080. Port 0 is accepted; ":8080", without a host, is not.
    const auto colon = listen->rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt : whole(listen->substr(colon + 1), 0, 65535);
    if (!port || colon == 0) return R::fail("PELLORY_BANKD_LISTEN must be host:port");
    config.listen_host = listen->substr(0, colon);
    if (config.listen_host.starts_with('[') && config.listen_host.ends_with(']'))
      config.listen_host = config.listen_host.substr(1, config.listen_host.size() - 2);
    config.listen_port = *port;
  }
  if (auto database = get("PELLORY_BANKD_DATABASE")) config.database = *database;
  if (auto url = get("PELLORY_BANKD_AGGREGATOR_URL")) {
    if (!web_address(*url)) return R::fail("PELLORY_BANKD_AGGREGATOR_URL must be an http or https address");
    config.aggregator_url = *url;
  }
  while (config.aggregator_url.ends_with('/')) config.aggregator_url.pop_back();
  auto client_id = get("PELLORY_BANKD_CLIENT_ID");
  auto secret = get("PELLORY_BANKD_SECRET");
  if (!client_id || !secret) return R::fail("PELLORY_BANKD_CLIENT_ID and PELLORY_BANKD_SECRET are required (the aggregator's API keys)");
  config.client_id = *client_id;
  config.secret = *secret;

  auto key = get("PELLORY_BANKD_TOKEN_KEY");
  if (!key) return R::fail("PELLORY_BANKD_TOKEN_KEY is required (Base64 of 32 random bytes: openssl rand -base64 32)");
  auto current = key_from("PELLORY_BANKD_TOKEN_KEY", *key);
  if (!current) return R::fail(current.error());
  config.token_key = current.value();
  if (auto old = get("PELLORY_BANKD_OLD_TOKEN_KEYS")) {
    for (const auto& text : split(*old, ',')) {
      auto older = key_from("PELLORY_BANKD_OLD_TOKEN_KEYS", text);
      if (!older) return R::fail(older.error());
      config.old_token_keys.push_back(older.value());
    }
  }

  if (auto url = get("PELLORY_BANKD_RETURN_URL")) config.return_url = *url;
  if (auto url = get("PELLORY_BANKD_RATES_URL")) {
    if (!web_address(*url)) return R::fail("PELLORY_BANKD_RATES_URL must be an http or https address");
    config.rates_url = *url;
  }
  if (auto codes = get("PELLORY_BANKD_COUNTRY_CODES")) config.country_codes = split(*codes, ',');
  // Reached by a setting such as ",", which replaces the default US with an empty list.
  if (config.country_codes.empty()) return R::fail("PELLORY_BANKD_COUNTRY_CODES must name at least one country");

  const struct {
    const char* name;
    // Points into `config`, so a checked number lands straight in its field and an unset one keeps
    // the default.
    int* target;
    int low, high;
  } numbers[] = {
      {"PELLORY_BANKD_WORKERS", &config.workers, 1, 512},
      {"PELLORY_BANKD_RATE_PER_MINUTE", &config.rate_per_minute, 1, 100000},
      {"PELLORY_BANKD_AGGREGATOR_TIMEOUT", &config.aggregator_timeout_s, 1, 300},
      {"PELLORY_BANKD_REQUEST_DEADLINE", &config.request_deadline_s, 1, 600},
  };
  for (const auto& number : numbers) {
    auto text = get(number.name);
    if (!text) continue;
    auto value = whole(*text, number.low, number.high);
    if (!value)
      return R::fail(std::string(number.name) + " must be a whole number from " + std::to_string(number.low) + " to " +
                     std::to_string(number.high));
    *number.target = *value;
  }
  return config;
}

}  // namespace pellory::bankd
