/*
 * Turns one bank transaction or account at a time into the JSON the desktop takes, or into a
 * reason why there is none. Both mappers first check the fields they later index, then get a
 * dollar rate through the caller's RateOf, and only then build the value. For transactions,
 * categorize() picks group and icon from constant tables, using the sign of the amount and the
 * merchant name as well as the two category strings. Nothing is kept between calls, so any shared
 * state is in the RateOf that is passed in.
 */
#include "mapping.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace pellory::bankd {
namespace {

// The views point at string literals, so a Category copied out of a table stays valid for the
// whole run.
struct Rule {
  std::string_view category;  // a detailed or primary personal finance category
  Category to;
};

// Money out, by detailed category first. Categories are matched whole.
constexpr Rule kDetailed[] = {
    {"FOOD_AND_DRINK_GROCERIES", {"necessary", "grocery"}},
    {"FOOD_AND_DRINK_COFFEE", {"discretionary", "coffee"}},
    {"FOOD_AND_DRINK_FAST_FOOD", {"discretionary", "fastfood"}},
    {"FOOD_AND_DRINK_RESTAURANT", {"discretionary", "dining"}},
    {"FOOD_AND_DRINK_BEER_WINE_AND_LIQUOR", {"wasteful", "bar"}},
    {"ENTERTAINMENT_CASINOS_AND_GAMBLING", {"wasteful", "gambling"}},
    {"ENTERTAINMENT_TV_AND_MOVIES", {"discretionary", "media"}},
    {"ENTERTAINMENT_MUSIC_AND_AUDIO", {"discretionary", "media"}},
    {"GENERAL_MERCHANDISE_CLOTHING_AND_ACCESSORIES", {"discretionary", "clothing"}},
    {"GENERAL_MERCHANDISE_TOBACCO_AND_VAPE", {"wasteful", "tobacco"}},
    {"GENERAL_MERCHANDISE_PET_SUPPLIES", {"necessary", "pets"}},
    {"GENERAL_MERCHANDISE_GIFTS_AND_NOVELTIES", {"discretionary", "gift"}},
    {"GENERAL_MERCHANDISE_SOFTWARE", {"discretionary", "software"}},
    {"MEDICAL_PHARMACIES_AND_SUPPLEMENTS", {"necessary", "pharmacy"}},
    {"MEDICAL_VETERINARY_SERVICES", {"necessary", "pets"}},
    {"PERSONAL_CARE_GYMS_AND_FITNESS_CENTERS", {"discretionary", "fitness"}},
    {"GENERAL_SERVICES_CHILDCARE", {"necessary", "childcare"}},
    {"GENERAL_SERVICES_EDUCATION", {"necessary", "education"}},
    {"GENERAL_SERVICES_INSURANCE", {"necessary", "insurance"}},
    {"GENERAL_SERVICES_AUTOMOTIVE", {"necessary", "car"}},
    {"GENERAL_SERVICES_ACCOUNTING_AND_FINANCIAL_PLANNING", {"necessary", "business"}},
    {"GENERAL_SERVICES_CONSULTING_AND_LEGAL", {"necessary", "business"}},
    {"GOVERNMENT_AND_NON_PROFIT_DONATIONS", {"discretionary", "charity"}},
    {"TRANSPORTATION_GAS", {"necessary", "fuel"}},
    {"TRANSPORTATION_PARKING", {"necessary", "parking"}},
    {"TRANSPORTATION_TOLLS", {"necessary", "parking"}},
    {"TRANSPORTATION_TAXIS_AND_RIDE_SHARES", {"discretionary", "transport"}},
    {"TRAVEL_LODGING", {"discretionary", "hotel"}},
    {"RENT_AND_UTILITIES_RENT", {"necessary", "home"}},
    {"RENT_AND_UTILITIES_TELEPHONE", {"necessary", "phone"}},
    {"RENT_AND_UTILITIES_INTERNET_AND_CABLE", {"necessary", "phone"}},
    {"LOAN_PAYMENTS_MORTGAGE_PAYMENT", {"necessary", "home"}},
    {"LOAN_PAYMENTS_CAR_PAYMENT", {"necessary", "car"}},
    {"TRANSFER_OUT_SAVINGS", {"necessary", "savings"}},
    {"TRANSFER_OUT_INVESTMENT_AND_RETIREMENT_FUNDS", {"necessary", "savings"}},
    {"TRANSFER_OUT_WITHDRAWAL", {"discretionary", "cash"}},
};

// Money out, by primary category.
constexpr Rule kPrimary[] = {
    {"FOOD_AND_DRINK", {"discretionary", "dining"}},
    {"ENTERTAINMENT", {"discretionary", "games"}},
    {"GENERAL_MERCHANDISE", {"discretionary", "shopping"}},
    {"HOME_IMPROVEMENT", {"necessary", "home-improvement"}},
    {"MEDICAL", {"necessary", "health"}},
    {"PERSONAL_CARE", {"discretionary", "personal-care"}},
    {"GENERAL_SERVICES", {"necessary", "other"}},
    {"GOVERNMENT_AND_NON_PROFIT", {"necessary", "taxes"}},
    {"TRANSPORTATION", {"necessary", "transport"}},
    {"TRAVEL", {"discretionary", "travel"}},
    {"RENT_AND_UTILITIES", {"necessary", "bills"}},
    {"LOAN_PAYMENTS", {"necessary", "loan"}},
    {"BANK_FEES", {"wasteful", "fees"}},
    {"TRANSFER_OUT", {"necessary", "other"}},
};

// Money in, by detailed category, then primary; anything else that comes back (a refund of a
// purchase) is a refund.
constexpr Rule kIncome[] = {
    {"INCOME_WAGES", {"income", "salary"}},
    {"INCOME_DIVIDENDS", {"income", "investment"}},
    {"INCOME_INTEREST_EARNED", {"income", "investment"}},
    {"INCOME_RETIREMENT_PENSION", {"income", "investment"}},
    {"INCOME_TAX_REFUND", {"income", "refund"}},
    {"INCOME", {"income", "other-income"}},
    {"TRANSFER_IN", {"income", "other-income"}},
};

// Where a buy is a bitcoin buy: the merchant names of bitcoin exchanges and brokers, compared
// without regard to case.
constexpr std::string_view kBitcoinMerchants[] = {
    "bitcoin", "coinbase", "kraken", "gemini", "bitstamp", "river", "river financial", "swan bitcoin", "strike",
};

// Returns a pointer into the table, or null when no row matches. The comparison is on the whole
// string: "TRAVEL_LODGING" does not match a "TRAVEL" row, which is why callers look up detailed
// and primary separately.
const Category* find(std::span<const Rule> rules, std::string_view category) {
  if (category.empty()) return nullptr;
  const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& rule) { return rule.category == category; });
  return found == rules.end() ? nullptr : &found->to;
}

// Listed names must match in full, because some are ordinary words: "River" matches, "River Cafe"
// does not. The word "bitcoin" counts anywhere in the name, so "My Bitcoin Shop" matches too.
bool is_bitcoin_merchant(std::string_view merchant) {
  gchar* lower = g_utf8_strdown(merchant.data(), static_cast<gssize>(merchant.size()));
  const std::string name = lower;
  g_free(lower);
  return std::any_of(std::begin(kBitcoinMerchants), std::end(kBitcoinMerchants),
                     [&](std::string_view known) { return name == known; }) ||
         name.find("bitcoin") != std::string::npos;
}

// A field that is missing, null or not a string reads as empty, so callers need just one test for
// "not given".
std::string text_of(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Text of nothing but white space becomes empty, which lets callers fall back to another field.
// For " Cafe \n" the first kept index is 1 and the last is 4, so 4 characters are taken.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// With no default time zone given, GLib accepts only text that carries its own:
// "2024-03-05T10:00:00Z" passes, the same without the "Z" does not.
bool is_time(const std::string& text) {
  GDateTime* time = g_date_time_new_from_iso8601(text.c_str(), nullptr);
  if (time) g_date_time_unref(time);
  return time != nullptr;
}

// Rounds to whole cents, halves away from zero. Adding 0.0 turns a negative zero into plain zero:
// -0.004 gives -0.4, rounds to -0.0, and would otherwise be written as "-0.0".
double cents(double value) { return std::round(value * 100.0) / 100.0 + 0.0; }

// The entry's currency as a rate, or the reason it has none.
std::optional<Mapped::Kind> rate_for(const json& holder, const RateOf& rate_of, double& usd_per_unit) {
  // An unofficial code settles it before any rate is asked for, even if an official code is
  // present. `usd_per_unit` is written only on success, when the result is empty.
  if (!text_of(holder, "unofficial_currency_code").empty()) return Mapped::Kind::Skip;
  std::string currency = text_of(holder, "iso_currency_code");
  // An entry that names no currency at all is taken to be in dollars.
  if (currency.empty()) currency = "USD";
  const Rates::Rate rate = rate_of(currency);
  // The two failures must stay apart: no rates at all is a passing state that calls for a retry,
  // while a currency the source does not list leaves the entry out.
  if (rate.state == Rates::Rate::State::Unavailable) return Mapped::Kind::NoRates;
  if (rate.state == Rates::Rate::State::Unknown) return Mapped::Kind::Skip;
  usd_per_unit = rate.usd_per_unit;
  return std::nullopt;
}

// Numbers in quotes do not count. The value must be finite because it is multiplied and written
// out as JSON, which has no infinity or NaN.
bool is_number(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_number() && std::isfinite(found->get<double>());
}

}  // namespace

// Accepts exactly YYYY-MM-DD for a day that exists: "2024-02-29" passes, "2023-02-29" and
// "2024-2-9" do not.
bool is_calendar_date(const json& value) {
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!g_ascii_isdigit(text[i])) return false;
  // The digit check above guarantees that these conversions cannot throw.
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  return g_date_valid_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month), static_cast<GDateYear>(year));
}

// Tries the most exact match first and falls back step by step. Money in looks only at the income
// table, so a returned purchase with primary "TRAVEL" finds no row and becomes a refund. Money out
// with an unlisted detailed category under "TRAVEL" ends at that primary's row, "discretionary"
// and "travel".
Category categorize(std::string_view primary, std::string_view detailed, bool money_in, std::string_view merchant) {
  if (money_in) {
    if (const Category* found = find(kIncome, detailed)) return *found;
    if (const Category* found = find(kIncome, primary)) return *found;
    return {"income", "refund"};
  }
  // Checked before the tables, so the merchant's name outweighs whatever category the bank-data
  // entry carries.
  if (is_bitcoin_merchant(merchant)) return {"bitcoin", "bitcoin"};
  if (const Category* found = find(kDetailed, detailed)) return *found;
  if (const Category* found = find(kPrimary, primary)) return *found;
  return {"discretionary", "other"};
}

// Checks run in a fixed order: shape, then pending, then currency. A pending entry is therefore
// skipped without asking for a rate, and everything below may index the checked fields directly.
Mapped map_transaction(const json& transaction, const RateOf& rate_of) {
  using Kind = Mapped::Kind;
  if (!transaction.is_object() || text_of(transaction, "transaction_id").empty() || text_of(transaction, "account_id").empty() ||
      !is_number(transaction, "amount") || !is_calendar_date(transaction.value("date", json())))
    return {Kind::Malformed, {}};
  // A pending transaction comes back under another id once it posts; only posted ones are sent,
  // so that the user's changes to a transaction are never lost to that swap.
  if (transaction.value("pending", false)) return {Kind::Skip, {}};
  double usd_per_unit = 1;
  if (auto why = rate_for(transaction, rate_of, usd_per_unit)) return {*why, {}};

  const double amount = transaction["amount"].get<double>();
  std::string merchant = trimmed(text_of(transaction, "merchant_name"));
  // The cleaned-up merchant name is preferred; the raw description serves when it is absent or
  // blank. Both may be empty, and the entry is still mapped.
  if (merchant.empty()) merchant = trimmed(text_of(transaction, "name"));
  std::string primary, detailed;
  if (const auto pfc = transaction.find("personal_finance_category"); pfc != transaction.end() && pfc->is_object()) {
    primary = text_of(*pfc, "primary");
    detailed = text_of(*pfc, "detailed");
  }
  // A negative amount is money in; zero counts as money out. The sign is used here and then
  // dropped from the value, so the group alone carries the direction.
  const Category category = categorize(primary, detailed, amount < 0, merchant);
  // The day the user made it, as the bank's calendar has it; else the day it posted.
  const json& authorized = transaction.value("authorized_date", json());
  const std::string date = is_calendar_date(authorized) ? authorized.get<std::string>() : transaction["date"].get<std::string>();
  // Stays null when neither field holds a time with a zone. An unusable first stamp does not stop
  // the second from being tried, and the accepted text is passed on unchanged.
  json at = nullptr;
  for (const char* name : {"authorized_datetime", "datetime"}) {
    const std::string stamp = text_of(transaction, name);
    if (!stamp.empty() && is_time(stamp)) {
      at = stamp;
      break;
    }
  }
  // For example, an amount of -12.50 in a currency worth 1.10 dollars becomes 13.75 with group
  // "income".
  return {Kind::Ok,
          {{"plaidTransactionId", transaction["transaction_id"]},
           {"plaidAccountId", transaction["account_id"]},
           {"date", date},
           {"at", at},
           {"merchant", merchant},
           {"amountUsd", cents(std::fabs(amount) * usd_per_unit)},
           {"category", category.group},
           {"icon", category.icon}}};
}

// The currency is read from the balances object, not from the account itself, so that object has
// to be present for the entry to be usable.
Mapped map_account(const json& account, const RateOf& rate_of) {
  using Kind = Mapped::Kind;
  if (!account.is_object() || text_of(account, "account_id").empty() || !account.contains("balances") ||
      !account["balances"].is_object())
    return {Kind::Malformed, {}};
  const json& balances = account["balances"];
  double usd_per_unit = 1;
  if (auto why = rate_for(balances, rate_of, usd_per_unit)) return {*why, {}};
  // The current balance wins over the available one, and an account with neither is still listed,
  // at zero. Unlike a transaction's amount, the sign is kept.
  const double balance = is_number(balances, "current") ? balances["current"].get<double>()
                         : is_number(balances, "available") ? balances["available"].get<double>()
                                                            : 0.0;
  std::string name = trimmed(text_of(account, "name"));
  if (name.empty()) name = trimmed(text_of(account, "official_name"));
  std::string type = text_of(account, "type");
  if (type.empty()) type = "other";
  // Whether the account is owed depends on its type alone, not on the sign of the balance.
  return {Kind::Ok,
          {{"plaidAccountId", account["account_id"]},
           {"name", name},
           {"type", type},
           {"balanceUsd", cents(balance * usd_per_unit)},
           {"isLiability", type == "credit" || type == "loan"}}};
}

}  // namespace pellory::bankd
