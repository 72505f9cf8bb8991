/*
 * Answers the desktop's requests from the store, the keys, the rates and the aggregator. Each
 * request starts one deadline that all its outside calls share, and looks up the installation, or
 * creates it for a link page, before the aggregator is called. A sync and a finished link both go
 * through gather, which turns the links into one payload and a list of marks. No stored cursor
 * moves here: the marks travel in the reply for the caller to save.
 */
#include "bank.h"

#include <ctime>

#include "log.h"
#include "mapping.h"

namespace pellory::bankd {
namespace {

using Kind = Failure::Kind;

// Identifiers the desktop sends back are the aggregator's, which are short.
constexpr std::size_t kMaxId = 256;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Kinds without a case share the 502 of an unavailable service, among them Rejected, a Mutation
// that outlasted its restarts, and LoginRequired or ItemGone where the caller has not dealt with
// them first. The calls are qualified because the parameter hides the function of the same name.
Reply from(const Failure& failure) {
  switch (failure.kind) {
    case Kind::RateLimited: return bankd::failure(503, text::kBusy);
    case Kind::Timeout: return bankd::failure(504, text::kTimeout);
    case Kind::Malformed: return bankd::failure(502, text::kMalformed);
    case Kind::LinkExpired: return bankd::failure(410, text::kExpired);
    default: return bankd::failure(502, text::kUnavailable);
  }
}

// The error goes to the log alone; the desktop gets a fixed text, so storage and key details stay
// on the server.
Reply internal(const char* what, const std::string& error) {
  log::error(what, {{"error", error}});
  return failure(500, text::kInternal);
}

// Absent, non-string, empty and over-long values all give nullopt, as does a body that is not an
// object, so callers need one test. 256 bytes pass, 257 do not.
std::optional<std::string> id_field(const json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  std::string value = found->get<std::string>();
  if (value.empty() || value.size() > kMaxId) return std::nullopt;
  return value;
}

}  // namespace

Reply failure(unsigned status, const std::string& text) { return {status, {{"error", text}}, {}}; }

struct Bank::Gathered {
  json payload = {{"added", json::array()},
                  {"modified", json::array()},
                  {"removed", json::array()},
                  {"accounts", json::array()},
                  {"items", json::array()}};
  // One for each link that was read to the end. A link that needs a sign-in adds none, so its
  // cursor stays where it was.
  std::vector<SyncMark> marks;
  // When set, payload and marks may be half filled; callers must test this before using either.
  std::optional<Reply> failed;
};

// Nullopt lets the request go on. A storage error answers 500, not 401, so that a database fault
// does not send the user off to link again.
std::optional<Reply> Bank::known(const std::string& installation) {
  auto found = store_.installation(installation);
  if (!found) return internal("storage_failed", found.error());
  if (!found.value()) return failure(401, text::kUnauthorized);
  return std::nullopt;
}

// Every link's changes since its cursor, its accounts and its state, in one payload. A link whose
// bank needs the user to sign in again is reported so, with the accounts it had; any other
// failure fails the whole gathering, so that nothing is half delivered.
Bank::Gathered Bank::gather(const std::vector<Link>& links, const Deadline& deadline) {
  Gathered out;
  const RateOf rate_of = [&](const std::string& currency) {
    return rates_.usd_per_unit(currency, [&]() -> std::optional<std::string> {
      auto text = aggregator_.fetch(config_.rates_url, deadline);
      if (!text.ok()) return std::nullopt;
      return std::move(*text.value);
    });
  };
  const auto fail = [&out](Reply reply) {
    out.failed = std::move(reply);
    return std::move(out);
  };
  // Adds only entries that map as Ok. `into` may already hold some when a later entry fails, which
  // is why the callers abandon the whole gathering on a returned reply.
  const auto mapped_into = [&](const json& list, json& into, Mapped (*map)(const json&, const RateOf&)) -> std::optional<Reply> {
    for (const json& entry : list) {
      Mapped mapped = map(entry, rate_of);
      if (mapped.kind == Mapped::Kind::Malformed) {
        log::warn("aggregator_malformed", {{"call", "entry"}});
        return failure(502, text::kMalformed);
      }
      if (mapped.kind == Mapped::Kind::NoRates) return failure(503, text::kNoRates);
      if (mapped.kind == Mapped::Kind::Ok) into.push_back(std::move(mapped.value));
    }
    return std::nullopt;
  };

  for (const Link& link : links) {
    auto token = keys_.open(link.access_token);
    if (!token) return fail(internal("token_unreadable", token.error()));
    bool login_required = false;
    // A working copy: link.cursor must stay as it was, because a restart returns to it and the
    // mark records it beside the cursor reached.
    std::string cursor = link.cursor;
    json added = json::array(), modified = json::array(), removed = json::array();
    // The pages since the link's cursor; when the bank's data changes meanwhile, all of them
    // again from the first.
    for (int restarts = 0;;) {
      auto page = aggregator_.transactions_page(token.value(), cursor, deadline);
      if (!page.ok()) {
        // Counted for each link: restarts of 0, 1 and 2 pass the test, so the fourth Mutation
        // falls through and fails the gathering with 502.
        if (page.failure.kind == Kind::Mutation && restarts++ < 3) {
          cursor = link.cursor;
          // Emptied together with the cursor's return; otherwise the pages read before the change
          // would be delivered twice.
          added = json::array(), modified = json::array(), removed = json::array();
          continue;
        }
        // An item gone at the aggregator is reported like a needed sign-in. Changes already read
        // from earlier pages are dropped with no mark, so a later gathering starts from the same
        // cursor.
        if (page.failure.kind == Kind::LoginRequired || page.failure.kind == Kind::ItemGone) {
          login_required = true;
          break;
        }
        return fail(from(page.failure));
      }
      for (auto& entry : page.value->added) added.push_back(std::move(entry));
      for (auto& entry : page.value->modified) modified.push_back(std::move(entry));
      for (auto& entry : page.value->removed) removed.push_back(std::move(entry));
      cursor = page.value->next_cursor;
      if (!page.value->has_more) break;
    }
    json accounts = json::array();
    if (!login_required) {
      auto listed = aggregator_.accounts(token.value(), deadline);
      if (!listed.ok()) {
        if (listed.failure.kind != Kind::LoginRequired && listed.failure.kind != Kind::ItemGone) return fail(from(listed.failure));
        login_required = true;
      } else if (auto problem = mapped_into(*listed.value, accounts, map_account)) {
        return fail(std::move(*problem));
      }
    }
    out.payload["items"].push_back({{"itemId", link.item_id}, {"loginRequired", login_required}});
    if (login_required) {
      // The accounts as last delivered, so that the desktop keeps them meanwhile.
      if (link.accounts) {
        auto opened = keys_.open(*link.accounts);
        // Parsing is told not to throw: damaged text gives a discarded value, which is no array.
        // Accounts that cannot be opened or parsed are thus left out without failing the other
        // links.
        const json last = opened ? json::parse(opened.value(), nullptr, false) : json();
        for (const json& account : last.is_array() ? last : json::array()) out.payload["accounts"].push_back(account);
      }
      continue;
    }
    if (auto problem = mapped_into(added, out.payload["added"], map_transaction)) return fail(std::move(*problem));
    if (auto problem = mapped_into(modified, out.payload["modified"], map_transaction)) return fail(std::move(*problem));
    for (const json& entry : removed) {
      // Only the id is delivered. An entry without one fails the gathering, since skipping it
      // would move the cursor past a removal the desktop never heard of.
      const auto id = entry.is_object() ? entry.find("transaction_id") : entry.end();
      if (!entry.is_object() || id == entry.end() || !id->is_string()) return fail(failure(502, text::kMalformed));
      out.payload["removed"].push_back(*id);
    }
    // Sealed before the loop below moves the entries out of `accounts`; dumped after it, the copy
    // kept for a later sign-in problem would hold nulls.
    auto sealed = keys_.seal(accounts.dump());
    if (!sealed) return fail(internal("seal_failed", sealed.error()));
    for (json& account : accounts) out.payload["accounts"].push_back(std::move(account));
    out.marks.push_back({link.item_id, cursor, sealed.value(), link.cursor});
  }
  return out;
}

Reply Bank::link_token(const std::string& installation) {
  const Deadline deadline(config_.request_deadline_s);
  auto fresh = random_hex(16);
  if (!fresh) return internal("random_failed", fresh.error());
  auto public_id = store_.ensure_installation(installation, fresh.value(), now());
  if (!public_id) return internal("storage_failed", public_id.error());
  // The bound passed is one day back (86,400 seconds). A failure is only logged, because leftover
  // rows do not stop a new link.
  if (auto pruned = store_.prune_link_tokens(now() - 86'400); !pruned) log::warn("storage_failed", {{"error", pruned.error()}});
  auto created = aggregator_.create_link_token(public_id.value(), deadline);
  if (!created.ok()) return from(created.failure);
  // Stored before it is handed out: exchange looks the token up here and would answer 404 for one
  // without a row.
  if (auto stored = store_.add_link_token({created.value->link_token, installation, created.value->expires_at, std::nullopt}, now()); !stored)
    return internal("storage_failed", stored.error());
  return {200, {{"link_token", created.value->link_token}, {"hosted_link_url", created.value->hosted_link_url}}, {}};
}

Reply Bank::finished(const std::string& installation, const std::string& item_id, const std::string& institution,
                     const Deadline& deadline) {
  Reply reply{200, {{"item_id", item_id}}, {}};
  if (!institution.empty()) reply.body["institution"] = institution;
  // The first sync comes with the link, for every link of the installation (the desktop takes
  // the accounts list as complete). When it cannot be had, the link stands without it.
  auto links = store_.links(installation);
  if (!links) return internal("storage_failed", links.error());
  Gathered gathered = gather(links.value(), deadline);
  // Still a 200: without marks no cursor moves, so a later sync brings the same changes.
  if (gathered.failed) {
    log::warn("first_sync_failed", {{"status", gathered.failed->status}});
    return reply;
  }
  reply.body["sync"] = std::move(gathered.payload);
  reply.marks = std::move(gathered.marks);
  return reply;
}

Reply Bank::exchange(const std::string& installation, const json& body) {
  const Deadline deadline(config_.request_deadline_s);
  const auto token = id_field(body, "link_token");
  if (!token) return failure(400, "link_token is required");
  if (auto refused = known(installation)) return std::move(*refused);
  auto row = store_.link_token(installation, *token);
  if (!row) return internal("storage_failed", row.error());
  if (!row.value()) return failure(404, text::kUnknownLink);

  // Reads the row afresh, because another request may have set item_id since `row` was read.
  // Nullopt, also on a storage error, leaves the answer to the caller.
  const auto already = [&]() -> std::optional<Reply> {
    auto again = store_.link_token(installation, *token);
    if (!again || !again.value() || !again.value()->item_id) return std::nullopt;
    auto links = store_.links(installation);
    std::string institution;
    for (const Link& link : links ? links.value() : std::vector<Link>())
      if (link.item_id == *again.value()->item_id) institution = link.institution;
    return finished(installation, *again.value()->item_id, institution, deadline);
  };
  // Asked again after it was finished (its answer was lost, or a return link and the waiting
  // window both asked): the same link.
  if (row.value()->item_id) {
    if (auto done = already()) return std::move(*done);
    return failure(404, text::kUnknownLink);
  }
  // A token still counts in the very second of expires_at: with 1000 stored, 1000 passes and 1001
  // is refused without a call to the aggregator.
  if (now() > row.value()->expires_at) return failure(410, text::kExpired);

  auto state = aggregator_.link_state(*token, deadline);
  if (!state.ok()) return from(state.failure);
  if (!state.value->public_token) {
    if (now() > state.value->expires_at) return failure(410, text::kExpired);
    return {200, json::object(), {}};  // the user has not finished yet
  }
  auto exchanged = aggregator_.exchange(*state.value->public_token, deadline);
  if (!exchanged.ok()) {
    // Another request of this installation exchanged it a moment ago.
    if (exchanged.failure.kind == Kind::PublicTokenUsed)
      if (auto done = already()) return std::move(*done);
    return from(exchanged.failure);
  }
  auto sealed = keys_.seal(exchanged.value->access_token);
  if (!sealed) return internal("seal_failed", sealed.error());
  const Link link{exchanged.value->item_id, installation, state.value->institution, sealed.value(), "", std::nullopt};
  if (auto stored = store_.add_link(link, *token, now()); !stored) {
    // Not kept, so not left at the aggregator either.
    (void)aggregator_.remove_item(exchanged.value->access_token, deadline);
    return internal("storage_failed", stored.error());
  }
  log::info("linked", json::object());
  return finished(installation, link.item_id, link.institution, deadline);
}

Reply Bank::sync(const std::string& installation, const json& body) {
  const Deadline deadline(config_.request_deadline_s);
  const auto date = body.find("localDate");
  const auto offset = body.find("tzOffset");
  if (date == body.end() || !is_calendar_date(*date) || offset == body.end() || !offset->is_number())
    return failure(400, "localDate (YYYY-MM-DD) and tzOffset (minutes) are required");
  if (auto refused = known(installation)) return std::move(*refused);
  auto links = store_.links(installation);
  if (!links) return internal("storage_failed", links.error());
  Gathered gathered = gather(links.value(), deadline);
  if (gathered.failed) return std::move(*gathered.failed);
  return {200, std::move(gathered.payload), std::move(gathered.marks)};
}

Reply Bank::unlink(const std::string& installation, const json& body) {
  const Deadline deadline(config_.request_deadline_s);
  const auto item_id = id_field(body, "item_id");
  if (!item_id) return failure(400, "item_id is required");
  if (auto refused = known(installation)) return std::move(*refused);
  auto links = store_.links(installation);
  if (!links) return internal("storage_failed", links.error());
  const Link* link = nullptr;
  for (const Link& candidate : links.value())
    if (candidate.item_id == *item_id) link = &candidate;
  // Not (or no longer) a link of this installation: there is nothing to unlink.
  if (!link) return {200, json::object(), {}};
  auto token = keys_.open(link->access_token);
  if (!token) return internal("token_unreadable", token.error());
  // The aggregator comes first because the stored row holds the token this call needs: if it
  // fails, the link remains and unlinking can be tried again. An item already gone counts as
  // removed.
  auto removed = aggregator_.remove_item(token.value(), deadline);
  if (!removed.ok() && removed.failure.kind != Kind::ItemGone) return from(removed.failure);
  if (auto forgotten = store_.remove_link(installation, *item_id); !forgotten) return internal("storage_failed", forgotten.error());
  log::info("unlinked", json::object());
  return {200, json::object(), {}};
}

}  // namespace pellory::bankd
