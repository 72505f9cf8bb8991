// A loopback stand-in for the bank-data aggregator (Plaid's API) for the service's tests and
// benchmark: the documented paths and shapes — /link/token/create with a hosted link page,
// /link/token/get, /item/public_token/exchange, /transactions/sync with its cursor and pages,
// /accounts/get, /item/remove — and their documented failures, on a thread of its own. Each
// item keeps a log of transaction updates; a cursor is the number of updates already read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellory::bankd::testing {

using nlohmann::json;

class AggregatorFake {
 public:
  static constexpr const char* kClientId = "fake-client-id";
  static constexpr const char* kSecret = "fake-secret";

  AggregatorFake();
  ~AggregatorFake();
  AggregatorFake(const AggregatorFake&) = delete;
  AggregatorFake& operator=(const AggregatorFake&) = delete;

  std::string url() const { return url_; }

  // The link tokens handed out, oldest first.
  std::vector<std::string> link_tokens();
  // The user finishes the hosted link page of `link_token`: a new item at `institution`.
  void finish_link(const std::string& link_token, const std::string& item_id, const std::string& institution, json accounts);
  // The link token is past its expiration.
  void expire_link(const std::string& link_token);

  // An item made without the link flow (the benchmark's), with its access token.
  void add_item(const std::string& item_id, const std::string& access_token, json accounts);
  void set_accounts(const std::string& item_id, json accounts);
  // Updates that /transactions/sync reports after the current ones (Plaid's transaction objects).
  void add(const std::string& item_id, json transactions);
  void modify(const std::string& item_id, json transactions);
  void remove(const std::string& item_id, const std::vector<std::string>& transaction_ids);
  void set_login_required(const std::string& item_id, bool required);
  bool has_item(const std::string& item_id);
  std::string access_token(const std::string& item_id);

  // The next answer of `path`: an error object with a status; a body that is not JSON; or none.
  void fail_next(const std::string& path, unsigned status, const std::string& type, const std::string& code);
  void malformed_next(const std::string& path);
  void hang_next(const std::string& path);
  // The next /transactions/sync request with `cursor` answers that data changed during
  // pagination.
  void mutate_at(const std::string& cursor);
  // Every answer waits this long (the benchmark's fixed latency).
  void set_latency_ms(int ms);
  // /transactions/sync pages hold at most this many updates.
  void set_page_size(int updates);
  // The reference-rates file served at /rates.xml.
  void set_rates(const std::string& xml);
  // Stops keeping the log of calls (the benchmark makes a great many).
  void forget_calls();

  struct Call {
    std::string path;
    json body;
  };
  std::vector<Call> calls();
  std::vector<Call> calls_of(const std::string& path);

  // Answers a request (on the fake's thread).
  struct Answer {
    unsigned status = 200;
    std::string body;
    bool hang = false;
    std::string type = "application/json";
  };

 private:
  struct Item {
    std::string access_token;
    std::string institution;
    json accounts = json::array();
    std::vector<std::pair<std::string, json>> updates;  // "added" / "modified" / "removed"
    bool login_required = false;
  };
  struct Link {
    std::string public_token;
    std::string item_id, institution;
    json accounts;
    bool expired = false;
    bool finished = false;
  };

  Answer answer(const std::string& method, const std::string& path, const json& body, const std::string& client_id,
                const std::string& secret);
  Answer error(unsigned status, const std::string& type, const std::string& code);
  Item* item_by_token(const json& body, Answer& refused);

  std::mutex lock_;
  std::map<std::string, Item> items_;
  std::map<std::string, Link> links_;
  std::vector<std::string> link_order_;
  std::map<std::string, std::string> public_tokens_;  // public token → link token
  std::set<std::string> used_public_tokens_;
  std::map<std::string, std::vector<Answer>> next_;
  std::set<std::string> mutate_at_;
  std::vector<Call> calls_;
  bool keep_calls_ = true;
  std::string rates_;
  int latency_ms_ = 0;
  int page_size_ = 500;
  int counter_ = 0;

  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::string url_;
};

// A Plaid transaction object with the fields the service reads.
json plaid_transaction(const std::string& id, const std::string& account, double amount, const std::string& date,
                       const std::string& merchant, const std::string& primary, const std::string& detailed);
// A Plaid account object.
json plaid_account(const std::string& id, const std::string& name, const std::string& type, double current);

}  // namespace pellory::bankd::testing
