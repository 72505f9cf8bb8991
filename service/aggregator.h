// The client of the bank-data aggregator (Plaid's API): the calls the service makes, each under a
// timeout and the request's deadline, with answers read and checked into what the service
// uses. Every failure is sorted into what it means for the service. One Aggregator per worker
// thread (it holds that thread's HTTP session).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "config.h"

namespace pellory::bankd {

using nlohmann::json;

// When a whole request must be done by.
class Deadline {
 public:
  explicit Deadline(int seconds) : at_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  int seconds_left() const {
    const auto left = std::chrono::ceil<std::chrono::seconds>(at_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  std::chrono::steady_clock::time_point at_;
};

struct Failure {
  enum class Kind {
    LoginRequired,    // the bank needs the user to sign in again
    ItemGone,         // the item no longer exists at the aggregator
    RateLimited,      // the aggregator asks us to slow down
    Unavailable,      // the aggregator or the bank failed, or could not be reached
    Timeout,          // no answer in time
    Malformed,        // an answer we cannot read
    LinkExpired,      // the link page's token expired
    PublicTokenUsed,  // the finished link was already exchanged
    Mutation,         // transactions changed during pagination: start the pages again
    Rejected,         // the aggregator refused the request itself (our keys, our request)
  };
  Kind kind = Kind::Unavailable;
  std::string code;  // the aggregator's error_code, when it gave one
};

template <typename T>
struct Outcome {
  Outcome(T got) : value(std::move(got)) {}  // NOLINT: implicit on purpose
  Outcome(std::nullopt_t, Failure why) : failure(std::move(why)) {}
  static Outcome fail(Failure::Kind kind, std::string code = {}) { return {std::nullopt, {kind, std::move(code)}}; }

  std::optional<T> value;
  Failure failure;
  bool ok() const { return value.has_value(); }
};

struct LinkCreated {
  std::string link_token;
  std::string hosted_link_url;
  std::int64_t expires_at = 0;
};

struct LinkState {
  std::optional<std::string> public_token;  // set once the user finished the link page
  std::string institution;
  std::int64_t expires_at = 0;
};

struct Exchanged {
  std::string access_token;
  std::string item_id;
};

struct SyncPage {
  json added, modified, removed, accounts;
  std::string next_cursor;
  bool has_more = false;
};

class Aggregator {
 public:
  explicit Aggregator(const Config& config);
  ~Aggregator();
  Aggregator(const Aggregator&) = delete;
  Aggregator& operator=(const Aggregator&) = delete;

  Outcome<LinkCreated> create_link_token(const std::string& client_user_id, const Deadline& deadline);
  Outcome<LinkState> link_state(const std::string& link_token, const Deadline& deadline);
  Outcome<Exchanged> exchange(const std::string& public_token, const Deadline& deadline);
  Outcome<SyncPage> transactions_page(const std::string& access_token, const std::string& cursor, const Deadline& deadline);
  Outcome<json> accounts(const std::string& access_token, const Deadline& deadline);
  Outcome<bool> remove_item(const std::string& access_token, const Deadline& deadline);
  // A plain GET (the exchange-rate source), under the same limits.
  Outcome<std::string> fetch(const std::string& url, const Deadline& deadline);

 private:
  Outcome<json> post(const char* path, json body, const Deadline& deadline);
  Outcome<std::string> send(SoupMessage* message, const char* what, const Deadline& deadline, unsigned& status);

  const Config& config_;
  GMainContext* context_;
  SoupSession* session_;
};

// Seconds since 1970 of an ISO 8601 time, or nothing.
std::optional<std::int64_t> epoch_of(const std::string& iso);

}  // namespace pellory::bankd
