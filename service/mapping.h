// How the aggregator's transactions and accounts become the desktop's: one of the five group
// words and an icon key from the aggregator's personal finance category, amounts in US dollars
// and always positive (the group says which way money went: money in is "income"), the bank's
// own calendar date, and accounts with their balance and whether they are owed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rates.h"

namespace pellory::bankd {

using nlohmann::json;

struct Category {
  std::string_view group;  // "bitcoin", "necessary", "discretionary", "wasteful" or "income"
  std::string_view icon;
};

// The group and icon of a bank transaction: for money out, by its detailed category, else its
// primary one, else "discretionary" and "other"; a buy at a bitcoin exchange is "bitcoin". Money
// in is "income", its icon by what kind of income it is.
Category categorize(std::string_view primary, std::string_view detailed, bool money_in, std::string_view merchant);

using RateOf = std::function<Rates::Rate(const std::string& currency)>;

struct Mapped {
  enum class Kind {
    Ok,
    Skip,       // left out for good (a pending transaction, a currency without a rate)
    Malformed,  // the aggregator's entry is not what its documentation says
    NoRates,    // the rates cannot be had now: try the whole sync again later
  } kind = Kind::Ok;
  json value;
};

// A transaction of /transactions/sync as the desktop takes it.
Mapped map_transaction(const json& transaction, const RateOf& rate_of);
// An account of /accounts/get as the desktop takes it.
Mapped map_account(const json& account, const RateOf& rate_of);

bool is_calendar_date(const json& value);

}  // namespace pellory::bankd
