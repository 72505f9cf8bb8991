// The four things the desktop asks of the service, for one installation (known by the hash of
// its credential): a link page, the finished link, a sync of every link, and unlinking one.
// Each answers a status and a JSON body; a failure's body is {"error": text the desktop shows}.
// Nothing of one installation is ever read or changed for another.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "aggregator.h"
#include "config.h"
#include "keys.h"
#include "rates.h"
#include "store.h"

namespace pellory::bankd {

using nlohmann::json;

struct Reply {
  unsigned status = 200;
  json body = json::object();
  // Where each link's transactions stand once this answer has reached the desktop: saved only
  // after the answer was written out, so that an answer that never arrives is sent again.
  std::vector<SyncMark> marks;
};

Reply failure(unsigned status, const std::string& text);

class Bank {
 public:
  Bank(const Config& config, const Keys& keys, Rates& rates, Store& store, Aggregator& aggregator)
      : config_(config), keys_(keys), rates_(rates), store_(store), aggregator_(aggregator) {}

  Reply link_token(const std::string& installation);
  Reply exchange(const std::string& installation, const json& body);
  Reply sync(const std::string& installation, const json& body);
  Reply unlink(const std::string& installation, const json& body);

 private:
  struct Gathered;
  Gathered gather(const std::vector<Link>& links, const Deadline& deadline);
  Reply finished(const std::string& installation, const std::string& item_id, const std::string& institution, const Deadline& deadline);
  // An unknown installation is answered 401: the desktop then asks its user to link again.
  std::optional<Reply> known(const std::string& installation);

  const Config& config_;
  const Keys& keys_;
  Rates& rates_;
  Store& store_;
  Aggregator& aggregator_;
};

// The texts of the service's failures.
namespace text {
inline constexpr const char* kUnauthorized = "Unauthorized";
inline constexpr const char* kBusy = "The bank connection service is busy — try again in a few minutes.";
inline constexpr const char* kUnavailable = "The bank connection service is not answering — try again later.";
inline constexpr const char* kTimeout = "The bank took too long to answer — try again.";
inline constexpr const char* kMalformed = "The bank connection service sent an answer that could not be read — try again later.";
inline constexpr const char* kExpired = "This bank link expired — start again.";
inline constexpr const char* kUnknownLink = "This bank link is not known here — start again.";
inline constexpr const char* kNoRates = "Exchange rates are unavailable right now — try again later.";
inline constexpr const char* kInternal = "Something went wrong on our side — try again later.";
inline constexpr const char* kTooMany = "Too many requests — wait a minute and try again.";
inline constexpr const char* kTooLarge = "The request is too large.";
}  // namespace text

}  // namespace pellory::bankd
