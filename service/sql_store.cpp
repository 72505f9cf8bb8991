/*
 * Turns each store operation into SQL and bound text values, hands them to run(), and builds links
 * and tokens from the rows that come back. Changes that must stand or fall together go through
 * in_transaction(). Work done for one installation matches on its hash as well as on the item or
 * token, so that it misses another installation's rows.
 */
#include "sql_store.h"

namespace pellory::bankd {
namespace {

// link_of() reads these by position, so the order here and the indexes there change together.
// Callers append their clause after the closing space.
constexpr const char* kLinkColumns =
    "SELECT item_id, installation, institution, token_key, access_token, sync_cursor, accounts_key, accounts FROM links ";

std::string text(const SqlStore::Value& value) { return value.value_or(""); }

Link link_of(const SqlStore::Row& row) {
  Link link{text(row[0]), text(row[1]), text(row[2]), {text(row[3]), text(row[4])}, text(row[5]), std::nullopt};
  // Sealed accounts need both key and text; while either column is NULL, as after add_link(), the
  // link has none.
  if (row[6] && row[7]) link.accounts = Sealed{*row[6], *row[7]};
  return link;
}

}  // namespace

// A failed COMMIT puts its error in place of the good result and goes on to ROLLBACK, so that no
// open transaction is carried into the next operation. The ROLLBACK's own result is dropped, as
// the first error is the one to report.
template <typename Work>
Status SqlStore::in_transaction(Work work) {
  if (auto begun = run(begin_write(), {}); !begun) return Status::fail(begun.error());
  Status done = work();
  if (done) {
    if (auto committed = run("COMMIT", {}); !committed) done = Status::fail(committed.error());
    else return done;
  }
  (void)run("ROLLBACK", {});
  return done;
}

Status SqlStore::migrate() {
  return in_transaction([&]() -> Status {
    // The null pointer that ends kSchema stops the loop; a failed statement undoes those before
    // it.
    for (const char* const* statement = kSchema; *statement; ++statement)
      if (auto made = run(*statement, {}); !made) return Status::fail(made.error());
    return ok_status();
  });
}

Status SqlStore::ping() {
  auto rows = run("SELECT 1", {});
  return rows ? ok_status() : Status::fail(rows.error());
}

Result<std::optional<std::string>> SqlStore::installation(const std::string& hash) {
  auto rows = run("SELECT public_id FROM installations WHERE credential_hash = $1", {hash});
  if (!rows) return Result<std::optional<std::string>>::fail(rows.error());
  if (rows.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(text(rows.value()[0][0]));
}

// The insert does nothing when the hash is already there, so the id is read back and not assumed
// to be fresh_id. If two workers bring ids A and B for one hash and A is stored first, both answer
// A.
Result<std::string> SqlStore::ensure_installation(const std::string& hash, const std::string& fresh_id, std::int64_t now) {
  using R = Result<std::string>;
  auto added = run(
      "INSERT INTO installations (credential_hash, public_id, created_at) VALUES ($1, $2, $3) "
      "ON CONFLICT (credential_hash) DO NOTHING",
      {hash, fresh_id, std::to_string(now)});
  if (!added) return R::fail(added.error());
  auto id = installation(hash);
  if (!id) return R::fail(id.error());
  if (!id.value()) return R::fail("an installation was not stored");
  return *id.value();
}

Status SqlStore::add_link_token(const LinkToken& token, std::int64_t now) {
  auto added = run("INSERT INTO link_tokens (link_token, installation, expires_at, created_at) VALUES ($1, $2, $3, $4)",
                   {token.token, token.installation, std::to_string(token.expires_at), std::to_string(now)});
  return added ? ok_status() : Status::fail(added.error());
}

Result<std::optional<LinkToken>> SqlStore::link_token(const std::string& installation, const std::string& token) {
  using R = Result<std::optional<LinkToken>>;
  auto rows = run("SELECT link_token, installation, expires_at, item_id FROM link_tokens WHERE link_token = $1 AND installation = $2",
                  {token, installation});
  if (!rows) return R::fail(rows.error());
  if (rows.value().empty()) return std::optional<LinkToken>();
  const Row& row = rows.value()[0];
  // item_id does not go through text(), so that NULL still means an unfinished link page.
  return std::optional<LinkToken>(LinkToken{text(row[0]), text(row[1]), std::stoll(text(row[2])), row[3]});
}

Status SqlStore::add_link(const Link& link, const std::string& token, std::int64_t now) {
  return in_transaction([&]() -> Status {
    const std::string stamp = std::to_string(now);
    // $7 fills both created_at and updated_at. An item_id already stored breaks the primary key,
    // and the transaction fails with the token left unfinished.
    auto added = run(
        "INSERT INTO links (item_id, installation, institution, token_key, access_token, sync_cursor, created_at, updated_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
        {link.item_id, link.installation, link.institution, link.access_token.key_id, link.access_token.text, link.cursor, stamp});
    if (!added) return Status::fail(added.error());
    auto finished = run("UPDATE link_tokens SET item_id = $1 WHERE link_token = $2 AND installation = $3",
                        {link.item_id, token, link.installation});
    return finished ? ok_status() : Status::fail(finished.error());
  });
}

Status SqlStore::prune_link_tokens(std::int64_t before) {
  auto pruned = run("DELETE FROM link_tokens WHERE expires_at < $1", {std::to_string(before)});
  return pruned ? ok_status() : Status::fail(pruned.error());
}

Result<std::vector<Link>> SqlStore::select_links(const char* sql, const std::vector<Value>& params) {
  auto rows = run(sql, params);
  if (!rows) return Result<std::vector<Link>>::fail(rows.error());
  std::vector<Link> links;
  for (const Row& row : rows.value()) links.push_back(link_of(row));
  return links;
}

Result<std::vector<Link>> SqlStore::links(const std::string& installation) {
  // The temporary string lives until select_links() has returned, so its c_str() stays valid.
  // item_id settles the order of links with equal created_at.
  return select_links((std::string(kLinkColumns) + "WHERE installation = $1 ORDER BY created_at, item_id").c_str(), {installation});
}

Status SqlStore::save_sync(const std::string& installation, const std::vector<SyncMark>& marks, std::int64_t now) {
  if (marks.empty()) return ok_status();
  return in_transaction([&]() -> Status {
    for (const SyncMark& mark : marks) {
      // A link that has moved on or was removed matches no row; that still counts as success, and
      // the other marks are saved. With the link at c2, a late mark from c1 changes nothing.
      auto saved = run(
          "UPDATE links SET sync_cursor = $1, accounts_key = $2, accounts = $3, updated_at = $4 "
          "WHERE item_id = $5 AND installation = $6 AND sync_cursor = $7",
          {mark.cursor, mark.accounts.key_id, mark.accounts.text, std::to_string(now), mark.item_id, installation, mark.from});
      if (!saved) return Status::fail(saved.error());
    }
    return ok_status();
  });
}

Status SqlStore::remove_link(const std::string& installation, const std::string& item_id) {
  return in_transaction([&]() -> Status {
    auto removed = run("DELETE FROM links WHERE item_id = $1 AND installation = $2", {item_id, installation});
    if (!removed) return Status::fail(removed.error());
    auto forgotten = run("DELETE FROM link_tokens WHERE item_id = $1 AND installation = $2", {item_id, installation});
    return forgotten ? ok_status() : Status::fail(forgotten.error());
  });
}

Result<std::vector<Link>> SqlStore::all_links() { return select_links((std::string(kLinkColumns) + "ORDER BY item_id").c_str(), {}); }

// Without accounts both columns become NULL together, which link_of() reads as none. The cursor
// and updated_at are left alone, since only the sealing changes.
Status SqlStore::reseal(const std::string& item_id, const Sealed& access_token, const std::optional<Sealed>& accounts) {
  auto saved = run("UPDATE links SET token_key = $1, access_token = $2, accounts_key = $3, accounts = $4 WHERE item_id = $5",
                   {access_token.key_id, access_token.text, accounts ? Value(accounts->key_id) : Value(),
                    accounts ? Value(accounts->text) : Value(), item_id});
  return saved ? ok_status() : Status::fail(saved.error());
}

}  // namespace pellory::bankd
