/*
 * Holds the table definitions both databases share, the resealing of stored secrets under the
 * current key, and the choice of database. reseal_all() works through the Store interface and
 * opens and seals with Keys, so it runs the same on either database.
 */
#include "store.h"

namespace pellory::bankd {

// Run in this order, as the later tables refer to installations; the null pointer at the end stops
// the loop that runs them.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS installations ("
    " credential_hash TEXT PRIMARY KEY,"
    " public_id TEXT NOT NULL UNIQUE,"
    " created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS link_tokens ("
    " link_token TEXT PRIMARY KEY,"
    " installation TEXT NOT NULL REFERENCES installations (credential_hash),"
    " expires_at BIGINT NOT NULL,"
    " item_id TEXT,"
    " created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS links ("
    " item_id TEXT PRIMARY KEY,"
    " installation TEXT NOT NULL REFERENCES installations (credential_hash),"
    " institution TEXT NOT NULL,"
    " token_key TEXT NOT NULL,"
    " access_token TEXT NOT NULL,"
    " sync_cursor TEXT NOT NULL,"
    " accounts_key TEXT,"
    " accounts TEXT,"
    " created_at BIGINT NOT NULL,"
    " updated_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS links_by_installation ON links (installation)",
    "CREATE INDEX IF NOT EXISTS link_tokens_by_expiry ON link_tokens (expires_at)",
    nullptr,
};

Result<int> reseal_all(const Keys& keys, Store& store) {
  using R = Result<int>;
  auto links = store.all_links();
  if (!links) return R::fail(links.error());
  int changed = 0;
  for (const Link& link : links.value()) {
    // Skipping links already under the current key lets a run that stopped on an error be started
    // again: those saved before it are passed over. If either the token or the accounts has an old
    // key, both are resealed.
    const bool current = link.access_token.key_id == keys.current_id() && (!link.accounts || link.accounts->key_id == keys.current_id());
    if (current) continue;
    auto token = keys.open(link.access_token);
    if (!token) return R::fail(token.error());
    auto sealed = keys.seal(token.value());
    if (!sealed) return R::fail(sealed.error());
    std::optional<Sealed> accounts;
    if (link.accounts) {
      auto opened = keys.open(*link.accounts);
      if (!opened) return R::fail(opened.error());
      auto again = keys.seal(opened.value());
      if (!again) return R::fail(again.error());
      accounts = again.value();
    }
    if (auto saved = store.reseal(link.item_id, sealed.value(), accounts); !saved) return R::fail(saved.error());
    ++changed;
  }
  return changed;
}

Result<std::unique_ptr<Store>> open_store(const std::string& database) {
  // Both URL spellings that libpq accepts are taken; anything else is a file path.
  if (database.starts_with("postgresql://") || database.starts_with("postgres://")) return open_postgres(database);
  return open_sqlite(database);
}

}  // namespace pellory::bankd
