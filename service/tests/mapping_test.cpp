// What the service makes of the aggregator's data, and of its own settings: the group and icon
// table, amounts, dates and currencies, accounts, the reference rates, the configuration and
// the per-installation rate.
#include <gtest/gtest.h>

#include <set>

#include "config.h"
#include "mapping.h"
#include "rate_limit.h"
#include "rates.h"

namespace pellory::bankd {
namespace {

// The desktop's icon catalogue: the spending icons and the income ones.
const std::set<std::string> kIcons = {
    "car", "bar", "bills", "bitcoin", "business", "cash", "charity", "childcare", "clothing", "coffee", "dining",
    "games", "fastfood", "fees", "fitness", "fuel", "gambling", "gift", "grocery", "health", "home",
    "home-improvement", "hotel", "insurance", "loan", "other", "parking", "personal-care", "pets", "pharmacy",
    "phone", "savings", "education", "shopping", "software", "media", "taxes", "tobacco", "transport", "travel",
    "salary", "freelance", "investment", "refund", "other-income"};

// A fixed table of dollars per unit, so expected amounts can be worked by hand: 10 EUR becomes
// 10.80. An unlisted currency is Unknown, which the mapper must tell apart from Unavailable, where
// no rates could be had at all.
const RateOf kDollars = [](const std::string& currency) {
  if (currency == "USD") return Rates::Rate{Rates::Rate::State::Known, 1.0};
  if (currency == "EUR") return Rates::Rate{Rates::Rate::State::Known, 1.08};
  return Rates::Rate{Rates::Rate::State::Unknown, 0};
};

// The rows pin the order in which the answer is found. A known detailed category decides; an
// unknown one falls back to its primary, so FOOD_AND_DRINK_SOMETHING_NEW is still dining; when
// both are unknown the result is discretionary and other. A bitcoin merchant overrides the
// category, but only on a whole name: "River" matches and "Riverside Plumbing" does not. Money in
// is settled before the merchant is looked at.
TEST(Mapping, CategoriesBecomeAGroupAndAnIconOfTheCatalogue) {
  struct Case {
    const char* primary;
    const char* detailed;
    bool money_in;
    const char* merchant;
    const char* group;
    const char* icon;
  };
  const Case cases[] = {
      {"FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES", false, "Corner Grocer", "necessary", "grocery"},
      {"FOOD_AND_DRINK", "FOOD_AND_DRINK_COFFEE", false, "Blue Bottle", "discretionary", "coffee"},
      {"FOOD_AND_DRINK", "FOOD_AND_DRINK_BEER_WINE_AND_LIQUOR", false, "Queens Bar", "wasteful", "bar"},
      {"FOOD_AND_DRINK", "FOOD_AND_DRINK_SOMETHING_NEW", false, "Diner", "discretionary", "dining"},
      {"ENTERTAINMENT", "ENTERTAINMENT_CASINOS_AND_GAMBLING", false, "Lucky Star", "wasteful", "gambling"},
      {"RENT_AND_UTILITIES", "RENT_AND_UTILITIES_RENT", false, "Oak Street Rent", "necessary", "home"},
      {"RENT_AND_UTILITIES", "RENT_AND_UTILITIES_WATER", false, "City Water", "necessary", "bills"},
      {"BANK_FEES", "BANK_FEES_OVERDRAFT_FEES", false, "Bank", "wasteful", "fees"},
      {"TRANSPORTATION", "TRANSPORTATION_GAS", false, "ExxonMobil", "necessary", "fuel"},
      {"TRANSFER_OUT", "TRANSFER_OUT_INVESTMENT_AND_RETIREMENT_FUNDS", false, "Coinbase", "bitcoin", "bitcoin"},
      {"GENERAL_MERCHANDISE", "GENERAL_MERCHANDISE_ONLINE_MARKETPLACES", false, "River", "bitcoin", "bitcoin"},
      {"GENERAL_SERVICES", "GENERAL_SERVICES_OTHER", false, "Riverside Plumbing", "necessary", "other"},
      {"", "", false, "", "discretionary", "other"},
      {"A_CATEGORY_OF_THE_FUTURE", "A_CATEGORY_OF_THE_FUTURE_TOO", false, "Shop", "discretionary", "other"},
      {"INCOME", "INCOME_WAGES", true, "Techcorp Payroll", "income", "salary"},
      {"INCOME", "INCOME_DIVIDENDS", true, "Broker", "income", "investment"},
      {"INCOME", "INCOME_SOMETHING_NEW", true, "Anyone", "income", "other-income"},
      {"TRANSFER_IN", "TRANSFER_IN_DEPOSIT", true, "Deposit", "income", "other-income"},
      // Money back from a shop is a refund, and never a bitcoin buy.
      {"GENERAL_MERCHANDISE", "GENERAL_MERCHANDISE_CLOTHING_AND_ACCESSORIES", true, "Coinbase", "income", "refund"},
  };
  for (const Case& c : cases) {
    const Category got = categorize(c.primary, c.detailed, c.money_in, c.merchant);
    EXPECT_EQ(got.group, c.group) << c.detailed << " " << c.merchant;
    EXPECT_EQ(got.icon, c.icon) << c.detailed << " " << c.merchant;
    // Checked apart from the expected icon, so that a name misspelt both in the mapping and in the
    // row above still fails. The set is keyed by std::string, hence the explicit conversion.
    EXPECT_TRUE(kIcons.contains(std::string(got.icon))) << got.icon;
  }
}

// Builds a posted dollar purchase that maps cleanly, then lays `extra` over it, so each case
// states only what differs.
json transaction(double amount, json extra = json::object()) {
  json t = {{"transaction_id", "tx-1"},
            {"account_id", "acc-1"},
            {"amount", amount},
            {"iso_currency_code", "USD"},
            {"unofficial_currency_code", nullptr},
            {"date", "2026-03-02"},
            {"authorized_date", "2026-02-28"},
            {"authorized_datetime", nullptr},
            {"datetime", "2026-03-02T09:15:00Z"},
            {"name", "SQ *BLUE BOTTLE 0042"},
            {"merchant_name", "Blue Bottle"},
            {"pending", false},
            {"personal_finance_category", {{"primary", "FOOD_AND_DRINK"}, {"detailed", "FOOD_AND_DRINK_COFFEE"}}}};
  // The update is shallow: a key in `extra` replaces the whole value, so a new
  // personal_finance_category must bring both primary and detailed. A null stays in the object as
  // a null and does not delete the key.
  t.update(extra);
  return t;
}

TEST(Mapping, ATransactionTakesTheDesktopsShape) {
  const Mapped spent = map_transaction(transaction(6.5), kDollars);
  ASSERT_EQ(spent.kind, Mapped::Kind::Ok);
  // Comparing the whole object makes a missing or surplus key fail too. The day and the time come
  // from different fields here: authorized_date gives `date`, while authorized_datetime is null
  // and so `at` falls back to datetime.
  EXPECT_EQ(spent.value, (json{{"plaidTransactionId", "tx-1"},
                               {"plaidAccountId", "acc-1"},
                               {"date", "2026-02-28"},  // the day it was made, not the day it posted
                               {"at", "2026-03-02T09:15:00Z"},
                               {"merchant", "Blue Bottle"},
                               {"amountUsd", 6.5},
                               {"category", "discretionary"},
                               {"icon", "coffee"}}));

  // Money in: a positive amount, and income.
  const Mapped paid = map_transaction(transaction(-3500.004, {{"personal_finance_category", {{"primary", "INCOME"}, {"detailed", "INCOME_WAGES"}}}}), kDollars);
  ASSERT_EQ(paid.kind, Mapped::Kind::Ok);
  // The aggregator reports money in as a negative amount. The sign is dropped and the rest rounded
  // to cents: -3500.004 becomes 3500.00.
  EXPECT_EQ(paid.value["amountUsd"], 3500.0);
  EXPECT_EQ(paid.value["category"], "income");
  EXPECT_EQ(paid.value["icon"], "salary");

  // Without a merchant name, the bank's description; without an authorized day, the posted one.
  const Mapped plain = map_transaction(transaction(12, {{"merchant_name", nullptr}, {"authorized_date", nullptr}, {"datetime", "not a time"}}), kDollars);
  ASSERT_EQ(plain.kind, Mapped::Kind::Ok);
  EXPECT_EQ(plain.value["merchant"], "SQ *BLUE BOTTLE 0042");
  EXPECT_EQ(plain.value["date"], "2026-03-02");
  // An unreadable time costs only the time: `at` becomes null and the transaction is still taken,
  // whereas a bad `date` makes it Malformed.
  EXPECT_TRUE(plain.value["at"].is_null());

  // Euros at the day's rate, to the cent.
  const Mapped euros = map_transaction(transaction(10, {{"iso_currency_code", "EUR"}}), kDollars);
  ASSERT_EQ(euros.kind, Mapped::Kind::Ok);
  // 10 EUR × 1.08 = 10.80, compared with a tolerance of a few units in the last place because 1.08
  // has no exact binary form.
  EXPECT_DOUBLE_EQ(euros.value["amountUsd"].get<double>(), 10.8);
}

// The kinds differ in what the data allows: Skip is a well-formed transaction that is left out,
// NoRates one that cannot be converted while rates are unavailable, and Malformed one whose fields
// break the expected shape.
TEST(Mapping, TransactionsThatCannotBeTakenAreToldApart) {
  // A rate source that is down: dollars need no conversion and stay Known, every other currency is
  // Unavailable.
  const RateOf no_source = [](const std::string& currency) {
    return currency == "USD" ? Rates::Rate{Rates::Rate::State::Known, 1.0} : Rates::Rate{Rates::Rate::State::Unavailable, 0};
  };
  struct Case {
    json transaction;
    // A pointer, so each row picks its rate source; both sources outlive the table.
    const RateOf* rates;
    Mapped::Kind kind;
  };
  // The EUR row gives NoRates only because of its source; with kDollars the same currency maps.
  // The 30th of February has the right pattern but is no day, and it is refused even though the
  // valid authorized_date would have been used. An amount in a string is not parsed as a number.
  const Case cases[] = {
      {transaction(5, {{"pending", true}}), &kDollars, Mapped::Kind::Skip},
      {transaction(5, {{"iso_currency_code", nullptr}, {"unofficial_currency_code", "BTC"}}), &kDollars, Mapped::Kind::Skip},
      {transaction(5, {{"iso_currency_code", "XYZ"}}), &kDollars, Mapped::Kind::Skip},
      {transaction(5, {{"iso_currency_code", "EUR"}}), &no_source, Mapped::Kind::NoRates},
      {transaction(5, {{"date", "2026-02-30"}}), &kDollars, Mapped::Kind::Malformed},
      {transaction(5, {{"amount", "5.00"}}), &kDollars, Mapped::Kind::Malformed},
      {transaction(5, {{"transaction_id", 7}}), &kDollars, Mapped::Kind::Malformed},
      {json::array(), &kDollars, Mapped::Kind::Malformed},
  };
  for (const Case& c : cases) EXPECT_EQ(map_transaction(c.transaction, *c.rates).kind, c.kind) << c.transaction.dump();
}

TEST(Mapping, AccountsCarryTheirBalanceInDollarsAndWhetherTheyAreOwed) {
  const json card = {{"account_id", "acc-card"},
                     {"name", "Rewards Card"},
                     {"type", "credit"},
                     {"balances", {{"current", 650.25}, {"available", 4349.75}, {"iso_currency_code", "USD"}}}};
  // The balance is `current`, what is owed, and not `available`, the credit left. It stays
  // positive; isLiability alone says that it counts against the user.
  EXPECT_EQ(map_account(card, kDollars).value, (json{{"plaidAccountId", "acc-card"},
                                                     {"name", "Rewards Card"},
                                                     {"type", "credit"},
                                                     {"balanceUsd", 650.25},
                                                     {"isLiability", true}}));
  // Both fallbacks in one account: an empty name gives way to official_name, and a null current
  // balance to the available one, 1000 EUR × 1.08 = 1080 dollars.
  const json savings = {{"account_id", "acc-eur"},
                        {"name", ""},
                        {"official_name", "Tagesgeld"},
                        {"type", "depository"},
                        {"balances", {{"current", nullptr}, {"available", 1000}, {"iso_currency_code", "EUR"}}}};
  const Mapped mapped = map_account(savings, kDollars);
  ASSERT_EQ(mapped.kind, Mapped::Kind::Ok);
  EXPECT_EQ(mapped.value["name"], "Tagesgeld");
  EXPECT_DOUBLE_EQ(mapped.value["balanceUsd"].get<double>(), 1080);
  EXPECT_EQ(mapped.value["isLiability"], false);
  // An id alone is not an account: without a type and balances it is refused, not filled with
  // defaults.
  EXPECT_EQ(map_account({{"account_id", "x"}}, kDollars).kind, Mapped::Kind::Malformed);
}

TEST(Rates, ReadsTheReferenceRatesAndConvertsThroughTheEuro) {
  const std::string xml =
      "<gesmes:Envelope><Cube><Cube time='2026-03-02'>"
      "<Cube currency='USD' rate='1.0800'/><Cube currency='GBP' rate='0.8400'/><Cube currency='JPY' rate='160.5'/>"
      "</Cube></Cube></gesmes:Envelope>";
  const auto read = read_reference_rates(xml);
  // Three listed currencies plus the euro, which the file leaves out because it is the base; the
  // outer Cube elements carry no currency and add nothing.
  EXPECT_EQ(read.size(), 4u);
  EXPECT_DOUBLE_EQ(read.at("EUR"), 1.0);

  Rates rates;
  int fetches = 0;
  // Counts its calls, so the test can tell a kept table from a fresh download.
  const Rates::Fetch fetch = [&]() -> std::optional<std::string> {
    ++fetches;
    return xml;
  };
  EXPECT_DOUBLE_EQ(rates.usd_per_unit("EUR", fetch).usd_per_unit, 1.08);
  // Both rates are per euro, so a pound is worth 1.08 / 0.84, about 1.2857 dollars.
  EXPECT_NEAR(rates.usd_per_unit("GBP", fetch).usd_per_unit, 1.08 / 0.84, 1e-12);
  // The table was loaded and lacks this currency, hence Unknown; the miss must not cause another
  // fetch, as the count below confirms.
  EXPECT_EQ(rates.usd_per_unit("XYZ", fetch).state, Rates::Rate::State::Unknown);
  EXPECT_EQ(rates.usd_per_unit("USD", fetch).usd_per_unit, 1.0);
  EXPECT_EQ(fetches, 1) << "kept, not fetched for every amount";

  // A new object, since the first one already holds rates and would not need to fetch. An empty
  // optional stands for a failed download.
  Rates down;
  EXPECT_EQ(down.usd_per_unit("EUR", [] { return std::optional<std::string>(); }).state, Rates::Rate::State::Unavailable);
}

TEST(Config, ReadsTheEnvironmentOverTheFileAndRefusesWhatIsMissingOrWrong) {
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // 32 bytes
  std::map<std::string, const char*> env = {{"PELLORY_BANKD_CLIENT_ID", "id"}, {"PELLORY_BANKD_SECRET", "secret"},
                                            {"PELLORY_BANKD_TOKEN_KEY", key.c_str()}, {"PELLORY_BANKD_LISTEN", "0.0.0.0:9090"}};
  // Captures `env` by reference, so the edits further down reach later load_config calls. An unset
  // name gives null, as getenv does.
  const Lookup lookup = [&](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second;
  };
  auto file = read_config_file("# the service\nPELLORY_BANKD_LISTEN = 127.0.0.1:1\nPELLORY_BANKD_DATABASE=postgresql:///bankd\n");
  ASSERT_TRUE(file) << file.error();
  auto config = load_config(lookup, file.value());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config.value().listen_host, "0.0.0.0");
  EXPECT_EQ(config.value().listen_port, 9090);
  EXPECT_TRUE(config.value().postgres());
  EXPECT_EQ(config.value().aggregator_url, "https://sandbox.plaid.com");
  EXPECT_EQ(config.value().return_url, "pellory://plaid");

  const struct {
    const char* name;
    const char* value;
    const char* error;
  } wrong[] = {
      {"PELLORY_BANKD_TOKEN_KEY", "c2hvcnQ=", "PELLORY_BANKD_TOKEN_KEY must be"},
      {"PELLORY_BANKD_LISTEN", "nowhere", "PELLORY_BANKD_LISTEN must be"},
      {"PELLORY_BANKD_AGGREGATOR_URL", "ftp://x", "PELLORY_BANKD_AGGREGATOR_URL must be"},
      {"PELLORY_BANKD_WORKERS", "0", "PELLORY_BANKD_WORKERS must be"},
  };
  for (const auto& w : wrong) {
    // Restored after each round so that one setting is wrong at a time; the error's prefix then
    // proves that this setting was the one refused.
    auto saved = env;
    env[w.name] = w.value;
    auto refused = load_config(lookup);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(w.error)) << refused.error();
    env = saved;
  }
  // Comes last because nothing puts the secret back.
  env.erase("PELLORY_BANKD_SECRET");
  EXPECT_FALSE(load_config(lookup));
  EXPECT_FALSE(read_config_file("NOT A SETTING\n"));
}

TEST(RateLimit, AllowsABurstThenRefillsOverTheMinute) {
  // 60 s / 6 = 10 s for each new permit. Time is passed in as an argument, so the test never
  // sleeps.
  RateLimit limit(6);  // one every 10 s
  const auto start = RateLimit::Clock::now();
  int retry = 0;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limit.take("a", retry, start));
  EXPECT_FALSE(limit.take("a", retry, start));
  // On refusal `retry` holds the seconds until the next permit.
  EXPECT_EQ(retry, 10);
  EXPECT_TRUE(limit.take("b", retry, start)) << "each installation has its own";
  // Ten seconds restore exactly one permit, so the second call at that moment fails. The refused
  // call above must not have been charged, or this one would fail as well.
  EXPECT_TRUE(limit.take("a", retry, start + std::chrono::seconds(10)));
  EXPECT_FALSE(limit.take("a", retry, start + std::chrono::seconds(10)));
}

}  // namespace
}  // namespace pellory::bankd
