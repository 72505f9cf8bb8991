/*
 * Carries bankd's requests to the aggregator over HTTP and turns the JSON answers into typed
 * results or a sorted Failure. The aggregator calls build a request object and hand it to post,
 * which adds the credentials, passes the message to send, and accepts only a JSON object that came
 * with status 200; the caller then checks the fields it needs. fetch goes to send directly and
 * returns plain text. The requests block the calling thread and share one session, whose timeout
 * send sets anew for each request from the configured limit and the caller's deadline. Failures
 * come back in the Outcome and are mostly logged where they are found.
 */
#include "aggregator.h"

#include <algorithm>
#include <ctime>

#include "log.h"

namespace pellory::bankd {
namespace {

// The longest answer read: a page of 500 transactions is well under a megabyte.
constexpr gsize kMaxAnswer = gsize{32} << 20;

using Kind = Failure::Kind;

// Used for fields an answer must have: a missing field, one of another type and an empty string
// all count as absent. text_of gives an empty string in those same cases, so it suits optional
// fields, or ones tested here first.
bool text_field(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() && !found->get<std::string>().empty();
}

std::string text_of(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What an error answer means, from its status and the aggregator's error object.
Failure sort_failure(unsigned status, const std::string& body) {
  // Parsing without exceptions yields a discarded value for text that is not JSON, and that is no
  // object either. So a 502 with an HTML page becomes Unavailable and a 404 with one becomes
  // Malformed, both with an empty code.
  const json error = json::parse(body, nullptr, false);
  if (!error.is_object()) return {status >= 500 ? Kind::Unavailable : Kind::Malformed, {}};
  const std::string type = text_of(error, "error_type");
  const std::string code = text_of(error, "error_code");
  // Exact codes come before the status and the broad types: an answer with status 500 and code
  // ITEM_NOT_FOUND is ItemGone, not Unavailable. What matches nothing ends as Rejected.
  if (code == "ITEM_LOGIN_REQUIRED") return {Kind::LoginRequired, code};
  if (code == "ITEM_NOT_FOUND" || code == "INVALID_ACCESS_TOKEN") return {Kind::ItemGone, code};
  if (code == "TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION") return {Kind::Mutation, code};
  if (code == "INVALID_LINK_TOKEN") return {Kind::LinkExpired, code};
  if (code == "INVALID_PUBLIC_TOKEN") return {Kind::PublicTokenUsed, code};
  if (status == 429 || type == "RATE_LIMIT_EXCEEDED") return {Kind::RateLimited, code};
  if (status >= 500 || type == "API_ERROR" || type == "INSTITUTION_ERROR") return {Kind::Unavailable, code};
  return {Kind::Rejected, code};
}

}  // namespace

// Without a default time zone, GLib refuses a text that names none, so such a time gives nothing
// instead of a guess. "1970-01-01T01:00:00+01:00" gives 0. An empty text gives nothing too, which
// lets callers pass text_of's result unchecked.
std::optional<std::int64_t> epoch_of(const std::string& iso) {
  GDateTime* time = g_date_time_new_from_iso8601(iso.c_str(), nullptr);
  if (!time) return std::nullopt;
  const std::int64_t seconds = g_date_time_to_unix(time);
  g_date_time_unref(time);
  return seconds;
}

Aggregator::Aggregator(const Config& config) : config_(config), context_(g_main_context_new()) {
  // The session belongs to this worker's own main context, so that its sync calls never touch
  // the server's.
  g_main_context_push_thread_default(context_);
  session_ = soup_session_new_with_options("user-agent", "pellory-bankd", "max-conns-per-host", 4, nullptr);
  g_main_context_pop_thread_default(context_);
}

// The session is released before the context it was created under.
Aggregator::~Aggregator() {
  g_object_unref(session_);
  g_main_context_unref(context_);
}

// Sends the message and reads the whole answer. Success here means only that an answer arrived,
// whatever its HTTP status: callers must judge `status`, which is written on success alone. The
// message stays the caller's to release.
Outcome<std::string> Aggregator::send(SoupMessage* message, const char* what, const Deadline& deadline, unsigned& status) {
  using O = Outcome<std::string>;
  // The tighter limit wins: with 30 seconds configured and 12 left, the timeout is 12. Once the
  // deadline has passed, nothing is sent. The check also keeps 0 from reaching the session, where
  // it would mean no timeout at all.
  const int seconds = std::min(config_.aggregator_timeout_s, deadline.seconds_left());
  if (seconds <= 0) return O::fail(Kind::Timeout);
  // Pushed again because the session was made under this context. The pop below must be reached on
  // the same thread, so nothing in between may return early.
  g_main_context_push_thread_default(context_);
  // Bounds the connection, each write and the wait for each read.
  g_object_set(session_, "timeout", static_cast<guint>(seconds), nullptr);
  GError* error = nullptr;
  GInputStream* stream = soup_session_send(session_, message, nullptr, &error);
  std::string body;
  if (stream) {
    // The limit is tested before each read, so an answer of exactly 32 MiB gets one more read,
    // finds the end and passes, while one byte more ends the loop and is refused below. At most
    // one chunk beyond the limit is held.
    while (body.size() <= kMaxAnswer) {
      char chunk[16384];
      const gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
      // Zero is the end of the answer and a negative count a failure, which also sets `error`; the
      // part already read is then dropped below.
      if (read <= 0) break;
      body.append(chunk, static_cast<std::size_t>(read));
    }
    // A failing close is ignored, since the body has been read by then and `error` must keep
    // telling only of the send or a read.
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  g_main_context_pop_thread_default(context_);
  if (error) {
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    // Logged before the error is freed, because the message text belongs to it.
    log::warn("aggregator_unreachable", {{"call", what}, {"reason", timed_out ? "timeout" : error->message}});
    g_error_free(error);
    return O::fail(timed_out ? Kind::Timeout : Kind::Unavailable);
  }
  if (body.size() > kMaxAnswer) {
    log::warn("aggregator_answer_too_large", {{"call", what}});
    return O::fail(Kind::Malformed);
  }
  status = soup_message_get_status(message);
  return body;
}

Outcome<json> Aggregator::post(const char* path, json body, const Deadline& deadline) {
  using O = Outcome<json>;
  const std::string url = config_.aggregator_url + path;
  SoupMessage* message = soup_message_new("POST", url.c_str());
  if (!message) return O::fail(Kind::Rejected);
  // Calls that only read may be sent again when a kept-alive connection turns out to have been
  // closed by the other side meanwhile.
  const std::string_view call = path;
  // The path must match exactly, so a new call that only reads has to be added here. Creating a
  // link, exchanging a token and removing an item stay out, as sending them twice could act twice.
  if (call == "/link/token/get" || call == "/transactions/sync" || call == "/accounts/get")
    soup_message_add_flags(message, SOUP_MESSAGE_IDEMPOTENT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  soup_message_headers_replace(headers, "PLAID-CLIENT-ID", config_.client_id.c_str());
  soup_message_headers_replace(headers, "PLAID-SECRET", config_.secret.c_str());
  soup_message_headers_replace(headers, "Plaid-Version", "2020-09-14");
  // dump throws on a string that is not valid UTF-8, so the tokens, ids and cursors put in a
  // request must be valid.
  const std::string text = body.dump();
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  // The message holds its own reference to the bytes, which are themselves a copy of `text`.
  g_bytes_unref(bytes);
  unsigned status = 0;
  auto answer = send(message, path, deadline, status);
  g_object_unref(message);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  if (status != 200) {
    Failure failure = sort_failure(status, *answer.value);
    // Parsed a second time for the request id, which the Failure does not carry.
    const json error = json::parse(*answer.value, nullptr, false);
    log::warn("aggregator_error", {{"call", path},
                                   {"status", status},
                                   {"code", failure.code},
                                   {"request_id", error.is_object() ? text_of(error, "request_id") : ""}});
    return {std::nullopt, failure};
  }
  json parsed = json::parse(*answer.value, nullptr, false);
  if (!parsed.is_object()) {
    log::warn("aggregator_malformed", {{"call", path}});
    return O::fail(Kind::Malformed);
  }
  return parsed;
}

Outcome<LinkCreated> Aggregator::create_link_token(const std::string& client_user_id, const Deadline& deadline) {
  // A braced list of pairs that start with a string becomes an object, any other list an array.
  // Hence the doubled braces around client_user_id, without which it would be an array of two
  // strings, while products becomes an array of one.
  json request = {
      {"client_name", "Pellory"},
      {"language", "en"},
      {"country_codes", config_.country_codes},
      {"user", {{"client_user_id", client_user_id}}},
      {"products", {"transactions"}},
      {"transactions", {{"days_requested", 730}}},
      {"hosted_link", {{"completion_redirect_uri", config_.return_url}}},
  };
  auto answer = post("/link/token/create", std::move(request), deadline);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  const json& body = *answer.value;
  const std::string url = text_of(body, "hosted_link_url");
  const auto expires = epoch_of(text_of(body, "expiration"));
  if (!text_field(body, "link_token") || !url.starts_with("https://") || !expires) {
    log::warn("aggregator_malformed", {{"call", "/link/token/create"}});
    return Outcome<LinkCreated>::fail(Kind::Malformed);
  }
  return LinkCreated{text_of(body, "link_token"), url, *expires};
}

// Tells whether the user has finished linking. A state without a public token is a success, not a
// failure: the link exists but has no result yet.
Outcome<LinkState> Aggregator::link_state(const std::string& link_token, const Deadline& deadline) {
  auto answer = post("/link/token/get", {{"link_token", link_token}}, deadline);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  const json& body = *answer.value;
  const auto expires = epoch_of(text_of(body, "expiration"));
  const auto sessions = body.find("link_sessions");
  // Missing or null sessions mean that none has begun; only another type is malformed.
  if (!expires || (sessions != body.end() && !sessions->is_array() && !sessions->is_null())) {
    log::warn("aggregator_malformed", {{"call", "/link/token/get"}});
    return Outcome<LinkState>::fail(Kind::Malformed);
  }
  LinkState state{std::nullopt, "", *expires};
  if (sessions == body.end() || !sessions->is_array()) return state;
  for (const json& session : *sessions) {
    if (!session.is_object()) continue;
    // The session's results; older sessions report the same as on_success.
    const auto results = session.find("results");
    if (results != session.end() && results->is_object()) {
      const auto added = results->find("item_add_results");
      if (added != results->end() && added->is_array()) {
        for (const json& item : *added) {
          // An entry without a usable token is passed over, and the first one with a token ends
          // the search, so further items are not reported. The institution's name is optional and
          // stays empty when absent.
          if (!item.is_object() || !text_field(item, "public_token")) continue;
          state.public_token = text_of(item, "public_token");
          if (const auto institution = item.find("institution"); institution != item.end() && institution->is_object())
            state.institution = text_of(*institution, "name");
          return state;
        }
      }
    }
    // Reached only when this session's results gave no token.
    const auto success = session.find("on_success");
    if (success != session.end() && success->is_object() && text_field(*success, "public_token")) {
      state.public_token = text_of(*success, "public_token");
      if (const auto metadata = success->find("metadata"); metadata != success->end() && metadata->is_object())
        if (const auto institution = metadata->find("institution"); institution != metadata->end() && institution->is_object())
          state.institution = text_of(*institution, "name");
      return state;
    }
  }
  return state;
}

Outcome<Exchanged> Aggregator::exchange(const std::string& public_token, const Deadline& deadline) {
  auto answer = post("/item/public_token/exchange", {{"public_token", public_token}}, deadline);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  if (!text_field(*answer.value, "access_token") || !text_field(*answer.value, "item_id")) {
    log::warn("aggregator_malformed", {{"call", "/item/public_token/exchange"}});
    return Outcome<Exchanged>::fail(Kind::Malformed);
  }
  return Exchanged{text_of(*answer.value, "access_token"), text_of(*answer.value, "item_id")};
}

Outcome<SyncPage> Aggregator::transactions_page(const std::string& access_token, const std::string& cursor, const Deadline& deadline) {
  json request = {{"access_token", access_token}, {"count", 500}};
  if (!cursor.empty()) request["cursor"] = cursor;
  auto answer = post("/transactions/sync", std::move(request), deadline);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  json& body = *answer.value;
  // Moves the named array out of the body to spare copying up to 500 transactions, so each name
  // can be taken only once. A missing or null list counts as empty; any other type gives nothing
  // and fails the page.
  const auto list = [&body](const char* name) -> std::optional<json> {
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) return json::array();
    if (!found->is_array()) return std::nullopt;
    return std::move(*found);
  };
  auto added = list("added"), modified = list("modified"), removed = list("removed"), accounts = list("accounts");
  const auto more = body.find("has_more");
  const auto next = body.find("next_cursor");
  // Unlike the lists, has_more and next_cursor must be present: without them the caller could not
  // tell whether to go on, or from where.
  if (!added || !modified || !removed || !accounts || more == body.end() || !more->is_boolean() || next == body.end() ||
      !next->is_string()) {
    log::warn("aggregator_malformed", {{"call", "/transactions/sync"}});
    return Outcome<SyncPage>::fail(Kind::Malformed);
  }
  return SyncPage{std::move(*added), std::move(*modified), std::move(*removed), std::move(*accounts), next->get<std::string>(),
                  more->get<bool>()};
}

Outcome<json> Aggregator::accounts(const std::string& access_token, const Deadline& deadline) {
  auto answer = post("/accounts/get", {{"access_token", access_token}}, deadline);
  if (!answer.ok()) return answer;
  const auto list = answer.value->find("accounts");
  // Stricter than transactions_page: here the list is the whole answer, so a missing one is
  // malformed, not empty.
  if (list == answer.value->end() || !list->is_array()) {
    log::warn("aggregator_malformed", {{"call", "/accounts/get"}});
    return Outcome<json>::fail(Kind::Malformed);
  }
  // Parentheses matter: braces could wrap the array in another array.
  return json(std::move(*list));
}

// The body of the answer is not looked at, since post has already required status 200. The value
// is true whenever there is one.
Outcome<bool> Aggregator::remove_item(const std::string& access_token, const Deadline& deadline) {
  auto answer = post("/item/remove", {{"access_token", access_token}}, deadline);
  if (!answer.ok()) return {std::nullopt, answer.failure};
  return true;
}

// Bypasses post, so the aggregator's credentials are not sent to this address and the answer need
// not be JSON.
Outcome<std::string> Aggregator::fetch(const std::string& url, const Deadline& deadline) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (!message) return Outcome<std::string>::fail(Kind::Rejected);
  unsigned status = 0;
  auto answer = send(message, "rates", deadline, status);
  g_object_unref(message);
  // Any status but 200 becomes Unavailable, a 404 included, because sort_failure understands only
  // the aggregator's error object.
  if (answer.ok() && status != 200) {
    log::warn("rates_error", {{"status", status}});
    return Outcome<std::string>::fail(Kind::Unavailable);
  }
  return answer;
}

}  // namespace pellory::bankd
