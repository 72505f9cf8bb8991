// The service as the desktop meets it, over HTTP, against the aggregator's loopback fake: a link
// from its page to its first sync (in pages), later syncs with changes, unlinking; installations
// that never see each other's links; the aggregator's failures; what is kept secret at rest and
// in the logs; the limits. Every test runs on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "aggregator_fake.h"
#include "bank.h"
#include "keys.h"
#include "log.h"
#include "postgres.h"
#include "service_harness.h"
#include "store.h"

namespace pellory::bankd {
namespace {

using testing::AggregatorFake;
using testing::Answer;
using testing::Client;
using testing::plaid_account;
using testing::plaid_transaction;
using testing::RunningService;
using testing::TempPostgres;

constexpr const char* kLinkToken = "/api/plaid/desktop/link-token";
constexpr const char* kExchange = "/api/plaid/desktop/exchange";
constexpr const char* kSync = "/api/plaid/desktop/sync";
constexpr const char* kUnlink = "/api/plaid/desktop/unlink";

// Two installations' credentials, as the desktop makes them (43 characters of Base64url).
const std::string kAlice = "aliceAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
// The underscore belongs to Base64url but not to plain Base64, so this credential also covers that
// part of the alphabet.
const std::string kBob = "bob_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

const json kToday = {{"localDate", "2026-03-02"}, {"tzOffset", 300}};

// Byte i is seed + i, so `key_of(1)` is 1, 2, 3 and so on, and `key_of(2)` starts at 2. The same
// seed gives the same key again, which lets a restarted service open what the last one sealed.
crypto::Key key_of(std::uint8_t seed) {
  crypto::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

// One account of each kind: the depository one must come back with `isLiability` false, the credit
// one with true. Tests compare the names, the order and the balances, so a change here has to be
// made in their expectations too.
json checking_and_card() {
  return json::array({plaid_account("acc-checking", "Everyday Checking", "depository", 4200),
                      plaid_account("acc-card", "Rewards Card", "credit", 650)});
}

// What the service logged, kept for the test to read.
class Logs {
 public:
  // The sink is called on the service's threads while the test reads on its own, hence the lock.
  Logs() {
    log::set_sink([this](const std::string& line) {
      std::lock_guard guard(lock_);
      lines_.push_back(line);
    });
  }
  // The sink holds `this`, and a test's Logs goes out of scope while the service is still running
  // (it stops in `TearDown`), so the sink has to be taken away before the members are destroyed.
  ~Logs() { log::set_sink({}); }
  // A copy made under the lock, so the caller can go through it while more lines arrive.
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Gives each test its own fake aggregator, empty database, running service and client; the
// parameter picks the database. A test sets up a state at `fake_`, posts as an installation, and
// compares the answer with what the fake was asked and what the store holds. To change the
// settings, it edits `config_` and calls `start()` again.
class BankService : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      std::string why;
      TempPostgres* server = TempPostgres::shared(why);
      // A skip here returns before the service exists. `TearDown` still runs, and finds no service
      // to stop and no directory to delete.
      if (!server) GTEST_SKIP() << "PostgreSQL could not be started here: " << why;
      config_.database = server->fresh_database(why);
      ASSERT_FALSE(config_.database.empty()) << why;
    } else {
      // `mkdtemp` replaces the six X's in place, so it needs a writable string and not a literal.
      std::string pattern = (std::filesystem::temp_directory_path() / "pellory-bankd.XXXXXX").string();
      dir_ = ::mkdtemp(pattern.data());
      config_.database = dir_ + "/bankd.db";
    }
    // Port 0 lets the system pick a free one; the client learns the real one from `url()`.
    config_.listen_port = 0;
    config_.aggregator_url = fake_.url();
    config_.rates_url = fake_.url() + "/rates.xml";
    config_.client_id = AggregatorFake::kClientId;
    config_.secret = AggregatorFake::kSecret;
    config_.token_key = key_of(1);
    config_.workers = 4;
    // The limits are nested: 2 s for the aggregator, 5 s for a whole request, and 30 s by default
    // in the client. When the aggregator hangs, the test therefore receives the service's own
    // error and not a timeout of its client.
    config_.aggregator_timeout_s = 2;
    config_.request_deadline_s = 5;
    start();
  }

  void TearDown() override {
    // The service goes first because it has the database in this directory open. `dir_` is empty
    // on PostgreSQL, where there is nothing to delete.
    service_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Also used by tests to restart with a changed `config_` on the same database. The old service
  // is stopped before the new one opens the database, and the client is made anew because the port
  // may differ.
  void start() {
    service_.reset();
    std::string error;
    service_ = std::make_unique<RunningService>(config_, error);
    ASSERT_TRUE(service_->running()) << error;
    client_ = std::make_unique<Client>(service_->url());
  }

  Answer post(const char* path, const json& body, const std::string& credential) { return client_->post(path, body, credential); }

  // A link made as the desktop makes one: a link page, the user finishing it, the exchange.
  Answer link(const std::string& credential, const std::string& item_id, json accounts = checking_and_card()) {
    const Answer page = post(kLinkToken, json::object(), credential);
    // EXPECT and not ASSERT, since an ASSERT can only return from a void function. Should the page
    // fail, the token is empty and the exchange shows the failure as well.
    EXPECT_EQ(page.status, 200u) << page.body.dump();
    const std::string token = page.body.value("link_token", "");
    fake_.finish_link(token, item_id, "First Platypus Bank", std::move(accounts));
    return post(kExchange, {{"link_token", token}}, credential);
  }

  // Opens a connection of the test's own beside the service's, to read or write what is stored
  // without going through HTTP.
  std::unique_ptr<Store> store() {
    auto opened = open_store(config_.database);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(opened.value());
  }

  // Waits until the link's cursor, saved once an answer was delivered, is `cursor`.
  void wait_for_cursor(const std::string& credential, const std::string& item_id, const std::string& cursor) {
    auto db = store();
    std::string seen;
    // The client can have its answer before the cursor is saved, so a single read would be a race.
    // A link that is missing leaves `seen` empty, and the test fails after ten seconds with that
    // in the message.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;) {
      const auto links = db->links(credential_hash(credential));
      for (const Link& link : links.value())
        if (link.item_id == item_id) seen = link.cursor;
      if (seen == cursor) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the cursor of " << item_id << " is " << seen << ", not " << cursor;
  }

  // Entries that are plain strings are taken as they are, objects by `field`, with "" when the
  // field is missing. A null list, as from an error answer without that key, gives an empty
  // result, so the comparison fails instead of the loop.
  static std::vector<std::string> ids(const json& list, const char* field = "plaidTransactionId") {
    std::vector<std::string> out;
    for (const json& entry : list) out.push_back(entry.is_string() ? entry.get<std::string>() : entry.value(field, ""));
    return out;
  }

  // Declared first and so destroyed last: the service, which calls this fake by its URL, is gone
  // before it.
  AggregatorFake fake_;
  Config config_;
  std::string dir_;
  std::unique_ptr<RunningService> service_;
  std::unique_ptr<Client> client_;
};

TEST_P(BankService, LinksABankSyncsItsChangesAndUnlinksIt) {
  // Pages of two split the three transactions below into 2 + 1, which makes the first sync follow
  // a cursor from one page to the next.
  fake_.set_page_size(2);
  const Answer page = post(kLinkToken, json::object(), kAlice);
  ASSERT_EQ(page.status, 200u) << page.body.dump();
  const std::string token = page.body["link_token"];
  EXPECT_EQ(page.body["hosted_link_url"], "https://hosted.plaid.com/link/" + token);
  const json asked = fake_.calls_of("/link/token/create").at(0).body;
  EXPECT_EQ(asked["hosted_link"]["completion_redirect_uri"], "pellory://plaid");
  EXPECT_EQ(asked["products"], json::array({"transactions"}));

  // The user has not finished in the browser yet.
  EXPECT_EQ(post(kExchange, {{"link_token", token}}, kAlice).body, json::object());

  fake_.finish_link(token, "item-1", "First Platypus Bank", checking_and_card());
  fake_.add("item-1", json::array({
                          plaid_transaction("tx-coffee", "acc-checking", 6.5, "2026-02-27", "Blue Bottle", "FOOD_AND_DRINK", "FOOD_AND_DRINK_COFFEE"),
                          plaid_transaction("tx-rent", "acc-checking", 1800, "2026-02-01", "Oak Street Rent", "RENT_AND_UTILITIES", "RENT_AND_UTILITIES_RENT"),
                          plaid_transaction("tx-pay", "acc-checking", -3500, "2026-02-15", "Techcorp", "INCOME", "INCOME_WAGES"),
                      }));
  const Answer linked = post(kExchange, {{"link_token", token}}, kAlice);
  ASSERT_EQ(linked.status, 200u) << linked.body.dump();
  EXPECT_EQ(linked.body["item_id"], "item-1");
  EXPECT_EQ(linked.body["institution"], "First Platypus Bank");
  const json& first = linked.body["sync"];
  EXPECT_EQ(ids(first["added"]), (std::vector<std::string>{"tx-coffee", "tx-rent", "tx-pay"}));
  // The 12:00 UTC in `at` is derived, as the fake gives only a date. Comparing the whole object
  // also catches a field too many.
  EXPECT_EQ(first["added"][0], (json{{"plaidTransactionId", "tx-coffee"},
                                     {"plaidAccountId", "acc-checking"},
                                     {"date", "2026-02-27"},
                                     {"at", "2026-02-27T12:00:00Z"},
                                     {"merchant", "Blue Bottle"},
                                     {"amountUsd", 6.5},
                                     {"category", "discretionary"},
                                     {"icon", "coffee"}}));
  // The fake's amount is -3500 and the answer has 3500, while the coffee's 6.5 stays 6.5: the sign
  // is dropped, and the category tells that this is money coming in.
  EXPECT_EQ(first["added"][2]["category"], "income");
  EXPECT_EQ(first["added"][2]["amountUsd"], 3500.0);
  EXPECT_EQ(first["accounts"], (json::array({{{"plaidAccountId", "acc-checking"}, {"name", "Everyday Checking"}, {"type", "depository"}, {"balanceUsd", 4200.0}, {"isLiability", false}},
                                             {{"plaidAccountId", "acc-card"}, {"name", "Rewards Card"}, {"type", "credit"}, {"balanceUsd", 650.0}, {"isLiability", true}}})));
  EXPECT_EQ(first["items"], json::array({{{"itemId", "item-1"}, {"loginRequired", false}}}));
  // Two pages, each from where the last ended, with the access token the exchange gave.
  std::vector<std::string> cursors;
  for (const auto& call : fake_.calls_of("/transactions/sync")) {
    cursors.push_back(call.body.value("cursor", ""));
    EXPECT_EQ(call.body["access_token"], fake_.access_token("item-1"));
  }
  // The number in a cursor counts the item's changes passed so far: the first page starts from
  // nothing and ends at cur-2, the second holds the one transaction left and ends at cur-3.
  EXPECT_EQ(cursors, (std::vector<std::string>{"", "cur-2"}));
  // Without this wait the repeated exchange could still read the old cursor and deliver the three
  // transactions a second time.
  wait_for_cursor(kAlice, "item-1", "cur-3");

  // Asked again (its answer was lost, say): the same link, and nothing delivered twice.
  const Answer again = post(kExchange, {{"link_token", token}}, kAlice);
  EXPECT_EQ(again.body["item_id"], "item-1");
  EXPECT_EQ(again.body["sync"]["added"], json::array());
  EXPECT_EQ(again.body["sync"]["accounts"].size(), 2u);

  // The next day: a changed transaction, a removed one, a new one.
  fake_.modify("item-1", json::array({plaid_transaction("tx-coffee", "acc-checking", 7.25, "2026-02-27", "Blue Bottle Coffee", "FOOD_AND_DRINK",
                                                        "FOOD_AND_DRINK_COFFEE")}));
  fake_.remove("item-1", {"tx-rent"});
  fake_.add("item-1", json::array({plaid_transaction("tx-fuel", "acc-card", 48.1, "2026-03-01", "ExxonMobil", "TRANSPORTATION", "TRANSPORTATION_GAS")}));
  // Three changes since cur-3, again in pages of two, so this sync passes cur-5 and ends at cur-6.
  const Answer synced = post(kSync, kToday, kAlice);
  ASSERT_EQ(synced.status, 200u) << synced.body.dump();
  EXPECT_EQ(ids(synced.body["added"]), std::vector<std::string>{"tx-fuel"});
  EXPECT_EQ(synced.body["modified"].size(), 1u);
  EXPECT_EQ(synced.body["modified"][0]["merchant"], "Blue Bottle Coffee");
  EXPECT_EQ(synced.body["modified"][0]["amountUsd"], 7.25);
  EXPECT_EQ(synced.body["removed"], json::array({"tx-rent"}));
  EXPECT_EQ(synced.body["accounts"].size(), 2u);
  wait_for_cursor(kAlice, "item-1", "cur-6");

  EXPECT_EQ(post(kUnlink, {{"item_id", "item-1"}}, kAlice).status, 200u);
  EXPECT_FALSE(fake_.has_item("item-1")) << "the item is removed at the aggregator";
  const Answer after = post(kSync, kToday, kAlice);
  // With no link left the answer keeps its five lists, all empty, so the desktop need not treat a
  // missing key as a case of its own.
  EXPECT_EQ(after.body, (json{{"added", json::array()}, {"modified", json::array()}, {"removed", json::array()}, {"accounts", json::array()},
                              {"items", json::array()}}));
}

TEST_P(BankService, InstallationsNeverSeeOrChangeEachOthersLinks) {
  const Answer alice = link(kAlice, "item-alice");
  ASSERT_EQ(alice.status, 200u) << alice.body.dump();
  // Read before Bob asks for his page, while the newest token is still Alice's.
  const std::string alices_token = fake_.link_tokens().back();
  // Asking for a link page is what makes an installation known. Without it Bob would get the 401
  // of a stranger, and the checks below would say nothing about who owns a link.
  ASSERT_EQ(post(kLinkToken, json::object(), kBob).status, 200u);

  // The same 404 as for a token that was never made, so the answer does not tell Bob that the
  // token exists.
  EXPECT_EQ(post(kExchange, {{"link_token", alices_token}}, kBob).status, 404u);
  EXPECT_EQ(post(kUnlink, {{"item_id", "item-alice"}}, kBob).status, 200u) << "nothing of Bob's to unlink";
  EXPECT_TRUE(fake_.has_item("item-alice"));
  const Answer bobs = post(kSync, kToday, kBob);
  EXPECT_EQ(bobs.body["items"], json::array());
  EXPECT_EQ(bobs.body["accounts"], json::array());
  EXPECT_EQ(post(kSync, kToday, kAlice).body["items"], json::array({{{"itemId", "item-alice"}, {"loginRequired", false}}}));

  // A credential the service has never seen, none, or one of the wrong shape.
  const std::string stranger = "carolCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
  // The link-token path is left out because it accepts a credential not seen before: that is how
  // an installation begins.
  for (const char* path : {kExchange, kSync, kUnlink}) {
    // One body with the fields of all three requests, so that the credential is the only thing
    // left to refuse.
    const json body = {{"link_token", alices_token}, {"item_id", "item-alice"}, {"localDate", "2026-03-02"}, {"tzOffset", 0}};
    // In turn: well formed but unknown; empty, which sends no Authorization header; too short; and
    // the right length of 43 in characters that Base64url does not have.
    for (const std::string& credential : {stranger, std::string(), std::string("short"), std::string(43, ' ')}) {
      const Answer refused = post(path, body, credential);
      EXPECT_EQ(refused.status, 401u) << path << " with '" << credential << "'";
      EXPECT_EQ(refused.body, (json{{"error", "Unauthorized"}}));
    }
  }
  EXPECT_TRUE(fake_.has_item("item-alice"));
}

TEST_P(BankService, AggregatorFailuresBecomeClearErrorsAndChangeNothing) {
  struct Case {
    std::function<void(AggregatorFake&)> fail;
    unsigned status;
    const char* error;
  };
  // The aggregator's statuses are translated, not passed on: its 429 becomes 503, and its 400
  // about the service's own keys becomes 502, so the desktop does not take either for a mistake of
  // its own. A hang becomes 504 once the 2 s limit has passed.
  const Case cases[] = {
      {[](AggregatorFake& f) { f.fail_next("/link/token/create", 500, "API_ERROR", "INTERNAL_SERVER_ERROR"); }, 502, text::kUnavailable},
      {[](AggregatorFake& f) { f.fail_next("/link/token/create", 429, "RATE_LIMIT_EXCEEDED", "RATE_LIMIT"); }, 503, text::kBusy},
      {[](AggregatorFake& f) { f.fail_next("/link/token/create", 400, "INVALID_INPUT", "INVALID_API_KEYS"); }, 502, text::kUnavailable},
      {[](AggregatorFake& f) { f.malformed_next("/link/token/create"); }, 502, text::kMalformed},
      {[](AggregatorFake& f) { f.hang_next("/link/token/create"); }, 504, text::kTimeout},
  };
  for (const Case& c : cases) {
    c.fail(fake_);
    const Answer failed = post(kLinkToken, json::object(), kAlice);
    EXPECT_EQ(failed.status, c.status) << c.error;
    // The body is exactly the one error text, with none of the aggregator's error codes beside it.
    EXPECT_EQ(failed.body, (json{{"error", c.error}}));
  }

  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  // The item has no transactions yet, so its first sync ends at cur-0. Once that is saved, a
  // cursor that moves can only come from the syncs below.
  wait_for_cursor(kAlice, "item-1", "cur-0");
  fake_.add("item-1", json::array({plaid_transaction("tx-1", "acc-checking", 20, "2026-03-01", "Corner Grocer", "FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES")}));
  // The second failure spares the transaction pages and breaks the accounts. Pages that were
  // fetched must then be neither delivered nor counted as delivered, or tx-1 would be missing from
  // the last sync.
  const std::function<void()> failures[] = {
      [&] { fake_.fail_next("/transactions/sync", 500, "INSTITUTION_ERROR", "INSTITUTION_DOWN"); },
      [&] { fake_.malformed_next("/accounts/get"); },
      [&] { fake_.hang_next("/transactions/sync"); },
  };
  for (const auto& fail : failures) {
    fail();
    const Answer failed = post(kSync, kToday, kAlice);
    EXPECT_GE(failed.status, 502u);
    EXPECT_TRUE(failed.body.contains("error")) << failed.body.dump();
  }
  // Nothing moved on: the transaction is still to come.
  EXPECT_EQ(ids(post(kSync, kToday, kAlice).body["added"]), std::vector<std::string>{"tx-1"});

  // A link page that expired before the user finished it.
  const Answer page = post(kLinkToken, json::object(), kAlice);
  fake_.expire_link(page.body["link_token"]);
  const Answer expired = post(kExchange, {{"link_token", page.body["link_token"]}}, kAlice);
  EXPECT_EQ(expired.status, 410u);
  EXPECT_EQ(expired.body, (json{{"error", text::kExpired}}));
  // An expired token gets 410 and an unknown one 404, so the desktop can tell when a new link page
  // is the remedy.
  EXPECT_EQ(post(kExchange, {{"link_token", "link-never-made"}}, kAlice).status, 404u);
}

TEST_P(BankService, ABankThatNeedsASignInKeepsItsAccountsWhileTheOthersSync) {
  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  ASSERT_EQ(link(kAlice, "item-2", json::array({plaid_account("acc-savings", "Savings", "depository", 900)})).status, 200u);
  // The accounts are saved together with the cursor, so after this wait the savings account is
  // stored and can be shown while the bank refuses to answer.
  wait_for_cursor(kAlice, "item-2", "cur-0");
  fake_.set_login_required("item-2", true);
  fake_.add("item-1", json::array({plaid_transaction("tx-1", "acc-checking", 20, "2026-03-01", "Corner Grocer", "FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES")}));

  const Answer synced = post(kSync, kToday, kAlice);
  ASSERT_EQ(synced.status, 200u) << synced.body.dump();
  // One bank's sign-in does not fail the request: the status stays 200, and the flag is set on
  // that item alone.
  EXPECT_EQ(synced.body["items"], json::array({{{"itemId", "item-1"}, {"loginRequired", false}}, {{"itemId", "item-2"}, {"loginRequired", true}}}));
  // acc-savings can only come from the stored accounts here, and it keeps its place after those of
  // the first link.
  EXPECT_EQ(ids(synced.body["accounts"], "plaidAccountId"), (std::vector<std::string>{"acc-checking", "acc-card", "acc-savings"}));
  EXPECT_EQ(ids(synced.body["added"]), std::vector<std::string>{"tx-1"});

  fake_.set_login_required("item-2", false);
  EXPECT_EQ(post(kSync, kToday, kAlice).body["items"][1]["loginRequired"], false);
}

TEST_P(BankService, ChangesDuringPaginationStartThePagesAgain) {
  fake_.set_page_size(2);
  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  wait_for_cursor(kAlice, "item-1", "cur-0");
  json five = json::array();
  for (int i = 1; i <= 5; ++i)
    five.push_back(plaid_transaction("tx-" + std::to_string(i), "acc-checking", i, "2026-03-01", "Shop", "GENERAL_MERCHANDISE", ""));
  fake_.add("item-1", five);
  // The fake reports a change when the pages are asked for from cur-2, that is, after the first
  // page has already been handed over.
  fake_.mutate_at("cur-2");
  // Leaves the sync made while linking out of the cursors compared below.
  const std::size_t before = fake_.calls_of("/transactions/sync").size();

  const Answer synced = post(kSync, kToday, kAlice);
  ASSERT_EQ(synced.status, 200u) << synced.body.dump();
  // The first page was fetched twice, yet tx-1 and tx-2 appear once: what was gathered before the
  // restart is thrown away.
  EXPECT_EQ(ids(synced.body["added"]), (std::vector<std::string>{"tx-1", "tx-2", "tx-3", "tx-4", "tx-5"}));
  std::vector<std::string> cursors;
  const auto calls = fake_.calls_of("/transactions/sync");
  for (std::size_t i = before; i < calls.size(); ++i) cursors.push_back(calls[i].body.value("cursor", ""));
  // The first try reads from cur-0 and is refused at cur-2. The second goes back to cur-0, where
  // the sync began, and takes 2 + 2 + 1 transactions from cur-0, cur-2 and cur-4.
  EXPECT_EQ(cursors, (std::vector<std::string>{"cur-0", "cur-2", "cur-0", "cur-2", "cur-4"}));
}

TEST_P(BankService, AnAnswerThatNeverArrivedIsSentAgain) {
  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  wait_for_cursor(kAlice, "item-1", "cur-0");
  fake_.add("item-1", json::array({plaid_transaction("tx-1", "acc-checking", 20, "2026-03-01", "Corner Grocer", "FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES")}));

  // The desktop gives up before the answer comes (and closes the connection).
  Logs logs;
  // 1500 ms lies between the impatient client's 1 s and the 2 s the service allows the aggregator,
  // so the client leaves first while the service still gets its data.
  fake_.set_latency_ms(1500);
  Client impatient(service_->url(), 1);
  EXPECT_EQ(impatient.post(kSync, kToday, kAlice).status, 0u);
  // The service's answer found nobody to take it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;) {
    const auto lines = logs.lines();
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"path\":\"/api/plaid/desktop/sync\"") != std::string::npos; }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fake_.set_latency_ms(0);
  // tx-1 comes again because an answer nobody received leaves the cursor at cur-0; only this
  // delivered one moves it to cur-1.
  EXPECT_EQ(ids(post(kSync, kToday, kAlice).body["added"]), std::vector<std::string>{"tx-1"});
  wait_for_cursor(kAlice, "item-1", "cur-1");
}

// Two answers from the same cursor, saved in the other order than they were made (workers take
// the saves as they come): the later one, from a cursor the link has left, moves nothing back.
TEST_P(BankService, AnswersSavedOutOfOrderNeverMoveACursorBack) {
  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  wait_for_cursor(kAlice, "item-1", "cur-0");
  auto db = store();
  const Sealed accounts = Keys(config_.token_key, {}).seal("[]").value();
  // The last field of an update is the cursor its answer started from, and the save applies only
  // while the link is still there. The first moves cur-0 to cur-6; the second also expects cur-0,
  // finds cur-6 and changes nothing, which still counts as success.
  ASSERT_TRUE(db->save_sync(credential_hash(kAlice), {{"item-1", "cur-6", accounts, "cur-0"}}, 1));
  ASSERT_TRUE(db->save_sync(credential_hash(kAlice), {{"item-1", "cur-3", accounts, "cur-0"}}, 2));
  EXPECT_EQ(db->links(credential_hash(kAlice)).value().at(0).cursor, "cur-6");
}

TEST_P(BankService, KeepsNoCredentialOrAccessTokenInTheClearAndTheKeyCanBeReplaced) {
  Logs logs;
  ASSERT_EQ(link(kAlice, "item-1").status, 200u);
  wait_for_cursor(kAlice, "item-1", "cur-0");
  fake_.add("item-1", json::array({plaid_transaction("tx-1", "acc-checking", 20, "2026-03-01", "Corner Grocer", "FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES")}));
  ASSERT_EQ(post(kSync, kToday, kAlice).status, 200u);
  wait_for_cursor(kAlice, "item-1", "cur-1");
  const std::string access = fake_.access_token("item-1");

  auto db = store();
  // The installation is found under the hash of its credential and not under the credential
  // itself.
  EXPECT_TRUE(db->installation(credential_hash(kAlice)).value().has_value());
  EXPECT_FALSE(db->installation(kAlice).value().has_value());
  const Link stored = db->all_links().value().at(0);
  EXPECT_EQ(stored.access_token.key_id, key_id(key_of(1)));
  EXPECT_EQ(stored.access_token.text.find(access), std::string::npos);
  ASSERT_TRUE(stored.accounts);
  EXPECT_EQ(stored.accounts->text.find("Everyday Checking"), std::string::npos);
  if (GetParam() == "sqlite") {
    service_.reset();  // (its connections write the WAL back)
    std::string bytes;
    // `db` is still open, so recent writes may be in the WAL, and both files are searched. If
    // there is no `-wal` file, its stream is empty and adds nothing.
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream file(config_.database + suffix, std::ios::binary);
      bytes += std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Corner Grocer is the merchant of a transaction already delivered: transactions are passed
    // on, and not even their names may stay in the database.
    for (const std::string& secret : {kAlice, access, std::string("Everyday Checking"), std::string("Corner Grocer")})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  for (const std::string& line : logs.lines())
    for (const std::string& secret : {kAlice, access, std::string("Everyday Checking"), std::string("Corner Grocer"), std::string("4200")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;

  // A new key, with the old one still configured: everything opens; sealed again, the old key
  // can go.
  config_.token_key = key_of(2);
  config_.old_token_keys = {key_of(1)};
  start();
  EXPECT_EQ(post(kSync, kToday, kAlice).body["accounts"].size(), 2u);
  // Returns how many links it sealed again, here Alice's one. From then on the old key opens
  // nothing that is still needed, which the restart without it proves.
  auto resealed = reseal_all(Keys(config_.token_key, config_.old_token_keys), *store());
  ASSERT_TRUE(resealed) << resealed.error();
  EXPECT_EQ(resealed.value(), 1);
  config_.old_token_keys.clear();
  start();
  const Answer synced = post(kSync, kToday, kAlice);
  EXPECT_EQ(synced.status, 200u) << synced.body.dump();
  EXPECT_EQ(store()->all_links().value().at(0).access_token.key_id, key_id(key_of(2)));
}

TEST_P(BankService, RefusesOversizedBodiesTooManyRequestsAndAnswersItsHealth) {
  const Answer health = client_->send("GET", "/health", "", "");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, (json{{"status", "ok"}}));

  const std::string big = json{{"link_token", std::string(20'000, 'x')}}.dump();
  // Alice has asked for no link page in this new database, so a lookup of her installation would
  // end in 401. The 413, 400 and 415 here show that the size, the JSON, the content type and the
  // date are checked before it.
  EXPECT_EQ(client_->send("POST", kExchange, big, kAlice).status, 413u);
  EXPECT_EQ(client_->send("POST", kSync, "{\"localDate\":", kAlice).status, 400u);
  EXPECT_EQ(client_->send("POST", kSync, "{}", kAlice, "text/plain").status, 415u);
  // February 30 has the right form but is no day of the calendar, so the form alone is not enough.
  EXPECT_EQ(post(kSync, {{"localDate", "2026-02-30"}, {"tzOffset", 0}}, kAlice).status, 400u);
  // A known path with the wrong method gives 405; a path that does not exist gives 404.
  EXPECT_EQ(client_->send("GET", kSync, "", kAlice).status, 405u);
  EXPECT_EQ(client_->send("POST", "/api/other", "{}", kAlice).status, 404u);

  config_.rate_per_minute = 3;
  start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(kLinkToken, json::object(), kAlice).status, 200u);
  const Answer limited = post(kLinkToken, json::object(), kAlice);
  EXPECT_EQ(limited.status, 429u);
  // Three a minute means one more every 60 / 3 = 20 seconds, and that is the wait the client is
  // told, not the rest of the minute.
  EXPECT_EQ(limited.retry_after, "20");
  EXPECT_EQ(limited.body, (json{{"error", text::kTooMany}}));
  EXPECT_EQ(post(kLinkToken, json::object(), kBob).status, 200u) << "another installation is not held up";
}

// These strings are both the parameter that `SetUp` compares and the end of the test's name, so
// they must be unique and made of letters, digits or underscores. A value other than "postgres"
// would run on SQLite.
INSTANTIATE_TEST_SUITE_P(Databases, BankService, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace pellory::bankd
