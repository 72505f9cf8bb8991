// The Store's operations written once, over the one thing the two databases do differently:
// running a statement with bound parameters. Values travel as text both ways ($1, $2, … in the
// statements, each first used in that order); NULL is an empty optional.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace pellory::bankd {

class SqlStore : public Store {
 public:
  using Value = std::optional<std::string>;
  using Row = std::vector<Value>;

  Status migrate() override;
  Status ping() override;
  Result<std::optional<std::string>> installation(const std::string& hash) override;
  Result<std::string> ensure_installation(const std::string& hash, const std::string& fresh_id, std::int64_t now) override;
  Status add_link_token(const LinkToken& token, std::int64_t now) override;
  Result<std::optional<LinkToken>> link_token(const std::string& installation, const std::string& token) override;
  Status add_link(const Link& link, const std::string& token, std::int64_t now) override;
  Status prune_link_tokens(std::int64_t before) override;
  Result<std::vector<Link>> links(const std::string& installation) override;
  Status save_sync(const std::string& installation, const std::vector<SyncMark>& marks, std::int64_t now) override;
  Status remove_link(const std::string& installation, const std::string& item_id) override;
  Result<std::vector<Link>> all_links() override;
  Status reseal(const std::string& item_id, const Sealed& access_token, const std::optional<Sealed>& accounts) override;

 protected:
  virtual Result<std::vector<Row>> run(const char* sql, const std::vector<Value>& params) = 0;
  // The statement that opens a transaction that will write.
  virtual const char* begin_write() const = 0;

 private:
  // Runs `work` inside a transaction: committed when it succeeds, rolled back when it fails.
  template <typename Work>
  Status in_transaction(Work work);
  Result<std::vector<Link>> select_links(const char* sql, const std::vector<Value>& params);
};

}  // namespace pellory::bankd
