// Where the service keeps installations, pending links and links: one interface, kept in SQLite
// (one file, WAL) or in PostgreSQL, so that several service processes can share one database.
// Every query binds its values as parameters. A Store is one connection: each worker thread
// opens its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keys.h"
#include "result.h"

namespace pellory::bankd {

// A link page handed out and not yet finished (or finished, with the item it made).
struct LinkToken {
  std::string token;
  std::string installation;  // credential hash
  std::int64_t expires_at = 0;  // seconds since 1970
  std::optional<std::string> item_id;
};

// A linked institution (the aggregator's item).
struct Link {
  std::string item_id;
  std::string installation;
  std::string institution;
  Sealed access_token;
  std::string cursor;  // where the next transactions sync starts; empty before the first
  // The accounts as last delivered (sealed JSON), for a sync in which the bank cannot be reached.
  std::optional<Sealed> accounts;
};

// What a delivered sync moves on for one link: from the cursor it started at to where it ended.
// Saved only while the link is still at `from`: answers delivered out of order never move a
// cursor back (what a later sync sends again, the desktop takes once).
struct SyncMark {
  std::string item_id;
  std::string cursor;
  Sealed accounts;
  std::string from;
};

class Store {
 public:
  virtual ~Store() = default;

  // Creates the tables when they are missing.
  virtual Status migrate() = 0;
  virtual Status ping() = 0;

  // The installation's public id (what the aggregator is told), or nothing when unknown.
  virtual Result<std::optional<std::string>> installation(const std::string& hash) = 0;
  // The same, adding the installation with `fresh_id` when it is new.
  virtual Result<std::string> ensure_installation(const std::string& hash, const std::string& fresh_id, std::int64_t now) = 0;

  virtual Status add_link_token(const LinkToken& token, std::int64_t now) = 0;
  virtual Result<std::optional<LinkToken>> link_token(const std::string& installation, const std::string& token) = 0;
  // Stores the link and marks the link token finished with it, together.
  virtual Status add_link(const Link& link, const std::string& token, std::int64_t now) = 0;
  // Forgets link tokens that expired before `before` and were never finished.
  virtual Status prune_link_tokens(std::int64_t before) = 0;

  virtual Result<std::vector<Link>> links(const std::string& installation) = 0;
  virtual Status save_sync(const std::string& installation, const std::vector<SyncMark>& marks, std::int64_t now) = 0;
  virtual Status remove_link(const std::string& installation, const std::string& item_id) = 0;

  // Every link, and replacing one's sealed access token (sealing again under a new key).
  virtual Result<std::vector<Link>> all_links() = 0;
  virtual Status reseal(const std::string& item_id, const Sealed& access_token, const std::optional<Sealed>& accounts) = 0;
};

// A connection to `database`: a postgresql:// URL, or else the path of a SQLite file.
Result<std::unique_ptr<Store>> open_store(const std::string& database);

Result<std::unique_ptr<Store>> open_sqlite(const std::string& path);
Result<std::unique_ptr<Store>> open_postgres(const std::string& url);

// Seals every link's access token and last accounts again under the current key (after the
// key was replaced); answers how many links it changed.
Result<int> reseal_all(const Keys& keys, Store& store);

// The tables, the same text for both databases.
extern const char* const kSchema[];

}  // namespace pellory::bankd
