/*
 * Reads euro-based rates out of XML text and answers dollar rates from a cached table, refetching
 * when it is stale.
 */
#include "rates.h"

#include <regex>

namespace pellory::bankd {

std::map<std::string, double> read_reference_rates(const std::string& xml) {
  std::map<std::string, double> rates{{"EUR", 1.0}};
  static const std::regex kCube(R"re(<Cube\s+currency\s*=\s*['"]([A-Z]{3})['"]\s+rate\s*=\s*['"]([0-9]+(?:\.[0-9]+)?)['"])re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), kCube), end; it != end; ++it) {
    const double rate = std::stod((*it)[2].str());
    if (rate > 0) rates[(*it)[1].str()] = rate;
  }
  return rates;
}

Rates::Rate Rates::usd_per_unit(const std::string& currency, const Fetch& fetch) {
  using State = Rate::State;
  if (currency == "USD") return {State::Known, 1.0};
  // Held during the fetch as well, so threads that need rates at the same moment wait for one
  // download instead of each starting their own.
  std::lock_guard guard(lock_);
  const auto now = std::chrono::steady_clock::now();
  const bool stale = per_euro_.empty() || now - fetched_at_ > std::chrono::hours(6);
  const bool resting = failed_at_ && now - *failed_at_ < std::chrono::minutes(5);
  if (stale && !resting) {
    auto text = fetch();
    auto rates = text ? read_reference_rates(*text) : std::map<std::string, double>();
    // The parsed table always holds EUR, so it is the dollar rate that shows the text was usable;
    // the division below also depends on it.
    if (rates.contains("USD")) {
      per_euro_ = std::move(rates);
      fetched_at_ = now;
      failed_at_.reset();
    } else {
      failed_at_ = now;  // (older rates, when there are any, stay in use meanwhile)
    }
  }
  if (per_euro_.empty()) return {State::Unavailable, 0};
  const auto unit = per_euro_.find(currency);
  if (unit == per_euro_.end()) return {State::Unknown, 0};
  // With 1.10 dollars and 0.88 pounds to the euro, a pound is 1.10 / 0.88 = 1.25 dollars.
  return {State::Known, per_euro_.at("USD") / unit->second};
}

}  // namespace pellory::bankd
