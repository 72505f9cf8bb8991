// Exchange rates for amounts that are not in US dollars: the daily reference rates the
// configured source publishes (the European Central Bank's by default, one XML file of rates
// against the euro), fetched when first needed and kept for six hours, shared by all workers.
// A currency is converted at the latest published rate at the time of the sync.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pellory::bankd {

class Rates {
 public:
  // `fetch` gets the source's text, or nothing when it cannot.
  using Fetch = std::function<std::optional<std::string>()>;

  // US dollars per unit of `currency` (1 for "USD", without fetching); Unknown when the source
  // publishes no rate for it, Unavailable when the source cannot be read.
  struct Rate {
    enum class State { Known, Unknown, Unavailable } state;
    double usd_per_unit = 0;
  };
  Rate usd_per_unit(const std::string& currency, const Fetch& fetch);

 private:
  std::mutex lock_;
  std::map<std::string, double> per_euro_;
  std::chrono::steady_clock::time_point fetched_at_{};
  // A source that failed is not asked again for five minutes.
  std::optional<std::chrono::steady_clock::time_point> failed_at_;
};

// The rates of a reference-rates file: currency → units per euro (EUR itself is 1).
std::map<std::string, double> read_reference_rates(const std::string& xml);

}  // namespace pellory::bankd
