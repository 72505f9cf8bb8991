/*
 * Runs a small HTTP server on its own thread that plays the aggregator, and a source of rates, for
 * tests. The constructor starts the thread and waits for its port; the libsoup handler then passes
 * each request to answer(), which replies from the links, items and queued answers the test set
 * up. The server thread and the test's threads share that state under lock_. A link is created,
 * finished by finish_link(), exchanged for an item, and then synced by cursor.
 */
#include "aggregator_fake.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <future>

#include "server.h"

namespace pellory::bankd::testing {

struct AggregatorFake::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  SoupServer* server = nullptr;
  std::thread thread;
  // Paused messages that get no answer before the destructor runs; used on the server thread
  // alone, so outside lock_.
  std::vector<SoupServerMessage*> hung;
};

namespace {

std::string iso_in(int seconds) {
  GDateTime* now = g_date_time_new_now_utc();
  GDateTime* then = g_date_time_add_seconds(now, seconds);
  gchar* text = g_date_time_format(then, "%Y-%m-%dT%H:%M:%SZ");
  std::string out = text;
  g_free(text);
  g_date_time_unref(then);
  g_date_time_unref(now);
  return out;
}

// Missing fields, values that are not strings and bodies that are not objects all give an empty
// string, so callers need not check first.
std::string text_of(const json& body, const char* name) {
  const auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

json plaid_transaction(const std::string& id, const std::string& account, double amount, const std::string& date,
                       const std::string& merchant, const std::string& primary, const std::string& detailed) {
  return {{"transaction_id", id},
          {"account_id", account},
          {"amount", amount},
          {"iso_currency_code", "USD"},
          {"unofficial_currency_code", nullptr},
          {"date", date},
          {"authorized_date", date},
          {"authorized_datetime", nullptr},
          {"datetime", date + "T12:00:00Z"},
          {"name", merchant + " #1234"},
          {"merchant_name", merchant},
          {"pending", false},
          {"pending_transaction_id", nullptr},
          {"payment_channel", "in store"},
          {"personal_finance_category", {{"primary", primary}, {"detailed", detailed}, {"confidence_level", "VERY_HIGH"}}}};
}

json plaid_account(const std::string& id, const std::string& name, const std::string& type, double current) {
  return {{"account_id", id},
          {"name", name},
          {"official_name", nullptr},
          {"mask", "0000"},
          {"type", type},
          {"subtype", type == "credit" ? "credit card" : "checking"},
          {"balances",
           {{"available", nullptr}, {"current", current}, {"limit", nullptr}, {"iso_currency_code", "USD"}, {"unofficial_currency_code", nullptr}}}};
}

AggregatorFake::AggregatorFake() : loop_(std::make_unique<Loop>()) {
  std::promise<int> port;
  auto ready = port.get_future();
  loop_->thread = std::thread([this, &port] {
    // Made the thread's default before the server is created, so that libsoup attaches its sources
    // to this context and not to the global one.
    g_main_context_push_thread_default(loop_->context);
    loop_->server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        loop_->server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
          auto* fake = static_cast<AggregatorFake*>(data);
          SoupMessageBody* request = soup_server_message_get_request_body(message);
          // With exceptions off, text that is not JSON becomes a discarded value, which answer()
          // can refuse as INVALID_BODY, rather than an exception thrown through libsoup's C code.
          const json body = json::parse(request->data ? request->data : "", request->data ? request->data + request->length : nullptr,
                                        nullptr, false);
          SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
          const char* id = soup_message_headers_get_one(headers, "PLAID-CLIENT-ID");
          const char* secret = soup_message_headers_get_one(headers, "PLAID-SECRET");
          Answer answer = fake->answer(soup_server_message_get_method(message), path, body, id ? id : text_of(body, "client_id"),
                                       secret ? secret : text_of(body, "secret"));
          if (answer.hang) {
            soup_server_message_pause(message);
            fake->loop_->hung.push_back(message);
            return;
          }
          soup_server_message_set_status(message, answer.status, nullptr);
          soup_server_message_set_response(message, answer.type.c_str(), SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
          int latency;
          {
            std::lock_guard guard(fake->lock_);
            latency = fake->latency_ms_;
          }
          // The answer is already set and only its sending is delayed. A timer and not a sleep, as
          // the one server thread must go on with other requests meanwhile. The extra reference
          // keeps the message alive until the timer has fired.
          if (latency > 0) {
            soup_server_message_pause(message);
            g_object_ref(message);
            GSource* wait = g_timeout_source_new(static_cast<guint>(latency));
            g_source_set_callback(
                wait,
                [](gpointer m) -> gboolean {
                  soup_server_message_unpause(static_cast<SoupServerMessage*>(m));
                  g_object_unref(m);
                  return G_SOURCE_REMOVE;
                },
                message, nullptr);
            g_source_attach(wait, fake->loop_->context);
            g_source_unref(wait);
          }
        },
        this, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    listen_deep(loop_->server, address, nullptr);
    g_object_unref(address);
    g_object_unref(loopback);
    // Port 0 let the system choose, so the real port is read back from the server, which is
    // listening before the constructor learns its URL.
    GSList* uris = soup_server_get_uris(loop_->server);
    port.set_value(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_main_loop_run(loop_->loop);
    // Reached once the destructor quits the loop; the server is taken down on the thread that ran
    // it, before its context is popped.
    soup_server_disconnect(loop_->server);
    g_object_unref(loop_->server);
    g_main_context_pop_thread_default(loop_->context);
  });
  url_ = "http://127.0.0.1:" + std::to_string(ready.get());
}

AggregatorFake::~AggregatorFake() {
  // Queued to the server thread, where the paused messages and the loop are handled. The join must
  // come before the unrefs, since that thread uses the context to its end.
  g_main_context_invoke(
      loop_->context,
      [](gpointer data) -> gboolean {
        auto* loop = static_cast<Loop*>(data);
        // Requests left waiting are answered now, so that nothing waits for them any more.
        for (SoupServerMessage* message : loop->hung) {
          soup_server_message_set_status(message, 503, nullptr);
          soup_server_message_unpause(message);
        }
        g_main_loop_quit(loop->loop);
        return G_SOURCE_REMOVE;
      },
      loop_.get());
  loop_->thread.join();
  g_main_loop_unref(loop_->loop);
  g_main_context_unref(loop_->context);
}

// Changes counter_ without taking lock_, so the caller must hold it, as answer() and fail_next()
// do.
AggregatorFake::Answer AggregatorFake::error(unsigned status, const std::string& type, const std::string& code) {
  return {status,
          json{{"error_type", type},
               {"error_code", code},
               {"error_message", "the fake says " + code},
               {"display_message", nullptr},
               {"request_id", "req-" + std::to_string(++counter_)}}
              .dump()};
}

// The pointer leads into items_ and holds good only while the caller keeps lock_ and the item is
// not erased. On null, refused holds the answer to send.
AggregatorFake::Item* AggregatorFake::item_by_token(const json& body, Answer& refused) {
  const std::string token = text_of(body, "access_token");
  for (auto& [id, item] : items_)
    if (item.access_token == token) return &item;
  refused = error(400, "INVALID_INPUT", "INVALID_ACCESS_TOKEN");
  return nullptr;
}

AggregatorFake::Answer AggregatorFake::answer(const std::string& method, const std::string& path, const json& body,
                                              const std::string& client_id, const std::string& secret) {
  std::lock_guard guard(lock_);
  // Recorded before any check, so that refused calls and those given a queued answer count too.
  if (keep_calls_) calls_.push_back({path, body});
  // Needs no credentials, and comes before the queue, so an answer queued for a GET of this path
  // is not used.
  if (path == "/rates.xml" && method == "GET") return {200, rates_, false, "application/xml"};
  // Queued answers go out once each in the order they were added, ahead of the method and
  // credential checks, and leave links and items unchanged.
  if (auto queued = next_.find(path); queued != next_.end() && !queued->second.empty()) {
    Answer next = queued->second.front();
    queued->second.erase(queued->second.begin());
    return next;
  }
  if (method != "POST") return {405, "{}"};
  if (client_id != kClientId || secret != kSecret) return error(400, "INVALID_INPUT", "INVALID_API_KEYS");
  if (!body.is_object()) return error(400, "INVALID_REQUEST", "INVALID_BODY");

  const std::string request_id = "req-" + std::to_string(++counter_);
  if (path == "/link/token/create") {
    if (!body.contains("hosted_link") || !body.contains("user") || text_of(body["user"], "client_user_id").empty())
      return error(400, "INVALID_REQUEST", "MISSING_FIELDS");
    // Uses the number just drawn for request_id, so tokens differ: when counter_ was 6, this call
    // gives req-7 and link-sandbox-7.
    const std::string token = "link-sandbox-" + std::to_string(counter_);
    links_[token] = Link{};
    link_order_.push_back(token);
    return {200, json{{"link_token", token},
                      {"expiration", iso_in(4 * 3600)},
                      {"hosted_link_url", "https://hosted.plaid.com/link/" + token},
                      {"request_id", request_id}}
                     .dump()};
  }
  if (path == "/link/token/get") {
    const auto link = links_.find(text_of(body, "link_token"));
    if (link == links_.end() || link->second.expired) return error(400, "INVALID_INPUT", "INVALID_LINK_TOKEN");
    json sessions = json::array();
    // Until finish_link() is called the list of sessions stays empty, which tells the caller that
    // the page is still open.
    if (link->second.finished) {
      sessions.push_back({{"link_session_id", "session-" + link->first},
                          {"started_at", iso_in(-120)},
                          {"finished_at", iso_in(-5)},
                          {"results",
                           {{"item_add_results",
                             {{{"public_token", link->second.public_token},
                               {"accounts", json::array()},
                               {"institution", {{"name", link->second.institution}, {"institution_id", "ins_109508"}}}}}}}}});
    }
    return {200, json{{"link_token", link->first}, {"expiration", iso_in(4 * 3600)}, {"link_sessions", sessions}, {"request_id", request_id}}
                     .dump()};
  }
  if (path == "/item/public_token/exchange") {
    const std::string public_token = text_of(body, "public_token");
    const auto link = public_tokens_.find(public_token);
    if (link == public_tokens_.end() || used_public_tokens_.contains(public_token))
      return error(400, "INVALID_INPUT", "INVALID_PUBLIC_TOKEN");
    used_public_tokens_.insert(public_token);
    const Link& made = links_[link->second];
    // An item already under this id keeps its updates, so a test may add transactions before the
    // exchange.
    Item& item = items_[made.item_id];
    item.access_token = "access-sandbox-" + made.item_id;
    item.institution = made.institution;
    item.accounts = made.accounts;
    return {200, json{{"access_token", item.access_token}, {"item_id", made.item_id}, {"request_id", request_id}}.dump()};
  }
  Answer refused;
  if (path == "/transactions/sync") {
    Item* item = item_by_token(body, refused);
    if (!item) return refused;
    if (item->login_required) return error(400, "ITEM_ERROR", "ITEM_LOGIN_REQUIRED");
    const std::string cursor = text_of(body, "cursor");
    // erase() answers 1 only the first time, so one sync from this cursor fails and the retry goes
    // through. A request without a cursor counts as the empty one.
    if (mutate_at_.erase(cursor)) return error(400, "TRANSACTIONS_ERROR", "TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION");
    // The number after the four characters of "cur-" counts the updates already sent. With five
    // updates and pages of 2, the syncs send indexes 0 to 1, 2 to 3 and 4, with next cursors
    // cur-2, cur-4 and cur-5, and has_more is false on the last. Asking again from cur-5 gives
    // empty lists until more is added.
    const std::size_t from = cursor.empty() ? 0 : std::stoul(cursor.substr(4));
    const std::size_t count = std::min<std::size_t>(body.value("count", 100), static_cast<std::size_t>(page_size_));
    const std::size_t to = std::min(item->updates.size(), from + count);
    json added = json::array(), modified = json::array(), removed = json::array();
    for (std::size_t i = from; i < to; ++i) {
      const auto& [kind, transaction] = item->updates[i];
      if (kind == "removed")
        removed.push_back({{"transaction_id", transaction["transaction_id"]}, {"account_id", transaction["account_id"]}});
      else
        (kind == "added" ? added : modified).push_back(transaction);
    }
    return {200, json{{"added", added},
                      {"modified", modified},
                      {"removed", removed},
                      {"accounts", item->accounts},
                      {"next_cursor", "cur-" + std::to_string(to)},
                      {"has_more", to < item->updates.size()},
                      {"transactions_update_status", "HISTORICAL_UPDATE_COMPLETE"},
                      {"request_id", request_id}}
                     .dump()};
  }
  if (path == "/accounts/get") {
    Item* item = item_by_token(body, refused);
    if (!item) return refused;
    if (item->login_required) return error(400, "ITEM_ERROR", "ITEM_LOGIN_REQUIRED");
    return {200, json{{"accounts", item->accounts}, {"item", {{"institution_id", "ins_109508"}}}, {"request_id", request_id}}.dump()};
  }
  if (path == "/item/remove") {
    Item* item = item_by_token(body, refused);
    if (!item) return refused;
    // The map is keyed by item id but only the pointer is at hand, so the entry is found by its
    // address. The pointer must not be used after this.
    std::erase_if(items_, [item](const auto& entry) { return &entry.second == item; });
    return {200, json{{"request_id", request_id}}.dump()};
  }
  return error(404, "INVALID_REQUEST", "UNKNOWN_FIELDS");
}

std::vector<std::string> AggregatorFake::link_tokens() {
  std::lock_guard guard(lock_);
  return link_order_;
}

// Stands in for the user completing the hosted page. The public token leads back through
// public_tokens_ to the link, where the exchange finds the item id, institution and accounts.
void AggregatorFake::finish_link(const std::string& link_token, const std::string& item_id, const std::string& institution, json accounts) {
  std::lock_guard guard(lock_);
  Link& link = links_[link_token];
  link.public_token = "public-sandbox-" + item_id;
  link.item_id = item_id;
  link.institution = institution;
  link.accounts = std::move(accounts);
  link.finished = true;
  public_tokens_[link.public_token] = link_token;
}

// Only /link/token/get looks at this; a public token already made can still be exchanged.
void AggregatorFake::expire_link(const std::string& link_token) {
  std::lock_guard guard(lock_);
  links_[link_token].expired = true;
}

void AggregatorFake::add_item(const std::string& item_id, const std::string& access_token, json accounts) {
  std::lock_guard guard(lock_);
  Item& item = items_[item_id];
  item.access_token = access_token;
  item.accounts = std::move(accounts);
}

// Also stops the recording, so later calls are not kept either.
void AggregatorFake::forget_calls() {
  std::lock_guard guard(lock_);
  keep_calls_ = false;
  calls_.clear();
}

void AggregatorFake::set_accounts(const std::string& item_id, json accounts) {
  std::lock_guard guard(lock_);
  items_[item_id].accounts = std::move(accounts);
}

// Appends to the item's log, whose positions are what cursors count, so entries must keep their
// places. A client at cur-2, the end until now, gets the new ones from index 2 on its next sync.
void AggregatorFake::add(const std::string& item_id, json transactions) {
  std::lock_guard guard(lock_);
  for (auto& transaction : transactions) items_[item_id].updates.emplace_back("added", std::move(transaction));
}

// The earlier added entry stays as it was; a sync from the start sends that one as added and this
// one as modified.
void AggregatorFake::modify(const std::string& item_id, json transactions) {
  std::lock_guard guard(lock_);
  for (auto& transaction : transactions) items_[item_id].updates.emplace_back("modified", std::move(transaction));
}

void AggregatorFake::remove(const std::string& item_id, const std::vector<std::string>& transaction_ids) {
  std::lock_guard guard(lock_);
  for (const auto& id : transaction_ids)
    items_[item_id].updates.emplace_back("removed", json{{"transaction_id", id}, {"account_id", "acc-any"}});
}

// While set, syncs and account requests are refused; /item/remove still works.
void AggregatorFake::set_login_required(const std::string& item_id, bool required) {
  std::lock_guard guard(lock_);
  items_[item_id].login_required = required;
}

bool AggregatorFake::has_item(const std::string& item_id) {
  std::lock_guard guard(lock_);
  return items_.contains(item_id);
}

std::string AggregatorFake::access_token(const std::string& item_id) {
  std::lock_guard guard(lock_);
  return items_[item_id].access_token;
}

void AggregatorFake::fail_next(const std::string& path, unsigned status, const std::string& type, const std::string& code) {
  std::lock_guard guard(lock_);
  next_[path].push_back(error(status, type, code));
}

// Status 200 with JSON cut off inside a string, so only the caller's parsing can notice the
// failure.
void AggregatorFake::malformed_next(const std::string& path) {
  std::lock_guard guard(lock_);
  next_[path].push_back({200, "{\"link_token\": \"link-sandbox-", false});
}

// The handler pauses before it would use this status and body; the caller waits until it gives up
// or the destructor answers 503.
void AggregatorFake::hang_next(const std::string& path) {
  std::lock_guard guard(lock_);
  next_[path].push_back({200, "", true});
}

void AggregatorFake::mutate_at(const std::string& cursor) {
  std::lock_guard guard(lock_);
  mutate_at_.insert(cursor);
}

// Applies to every answer that is not hung, errors and rates included; zero sends at once.
void AggregatorFake::set_latency_ms(int ms) {
  std::lock_guard guard(lock_);
  latency_ms_ = ms;
}

// An upper bound on the count a request asks for: with 2 here and 100 asked, at most two updates
// go out.
void AggregatorFake::set_page_size(int updates) {
  std::lock_guard guard(lock_);
  page_size_ = updates;
}

void AggregatorFake::set_rates(const std::string& xml) {
  std::lock_guard guard(lock_);
  rates_ = xml;
}

std::vector<AggregatorFake::Call> AggregatorFake::calls() {
  std::lock_guard guard(lock_);
  return calls_;
}

// Returns copies in the order received, so the result stays good while the server goes on
// recording.
std::vector<AggregatorFake::Call> AggregatorFake::calls_of(const std::string& path) {
  std::lock_guard guard(lock_);
  std::vector<Call> out;
  for (const Call& call : calls_)
    if (call.path == path) out.push_back(call);
  return out;
}

}  // namespace pellory::bankd::testing
