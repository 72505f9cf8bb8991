// The service's settings, read from the environment; a file given with --config may set the same
// names (one NAME=value a line, # for comments), and the environment wins where both do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crypto.h"
#include "result.h"

namespace pellory::bankd {

struct Config {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  // A SQLite file path, or a postgresql:// URL.
  std::string database = "pellory-bankd.db";
  std::string aggregator_url = "https://sandbox.plaid.com";
  std::string client_id;
  std::string secret;
  // Encrypts access tokens at rest; older keys still open what they sealed.
  crypto::Key token_key{};
  std::vector<crypto::Key> old_token_keys;
  // Where the hosted link page sends the user when the link is done.
  std::string return_url = "pellory://plaid";
  // Daily reference rates (EUR based) for amounts in other currencies than the US dollar.
  std::string rates_url = "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml";
  std::vector<std::string> country_codes = {"US"};
  int workers = 16;
  // Requests one installation may make per minute (and in one burst).
  int rate_per_minute = 120;
  // The longest any one call to the aggregator may take, and a whole request.
  int aggregator_timeout_s = 15;
  int request_deadline_s = 25;
  // Request bodies larger than this are refused.
  std::size_t max_body = 16 * 1024;

  bool postgres() const;
};

using Lookup = std::function<const char*(const char*)>;

// Reads the lines of a --config file into a map of names to values.
Result<std::map<std::string, std::string>> read_config_file(const std::string& text);

// The settings from `env` over `file`. Fails with the first name that is missing or malformed.
Result<Config> load_config(const Lookup& env, const std::map<std::string, std::string>& file = {});

}  // namespace pellory::bankd
