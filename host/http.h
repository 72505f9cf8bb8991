// The host's HTTP client for the pages: one request in, its response or one error out, on the
// GLib main loop, so a slow server never holds up the window. Requests go by the user's
// connection setting and within their limits (network.h). Requests carry the page's id so that
// the page can cancel them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network.h"
#include "result.h"

namespace pellory::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A response body is held whole in memory and handed to the page as Base64 (a third larger
// again), so it is bounded: by what the page asks for its kind of answer, and never above 64 MiB,
// so that a runaway server cannot exhaust the machine's memory; likewise the time it may take.
constexpr std::size_t kMaxBodySize = std::size_t{64} << 20;
constexpr unsigned kMaxTotalSeconds = 120;
// For a page that names no limits (the bank-link service's client): a sync answer with years of
// a bank's transactions is a few MiB, and the service may wait a while on the bank-data
// aggregator behind it.
constexpr network::Limits kDefaultLimits = {60, std::size_t{32} << 20};

struct Request {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // the bytes to send, or none
  // When false, a redirect is answered to the page as it came instead of being followed.
  bool follow_redirects = true;
  network::Limits limits = kDefaultLimits;
};

struct Response {
  unsigned status = 0;
  std::string status_text;
  std::string url;  // after redirects
  Headers headers;
  std::string body;
};

// The error a cancelled request ends with.
constexpr const char* kCancelled = network::kCancelled;

using Done = std::function<void(Result<Response>)>;

// Starts `request` and calls `done` once, from the main loop, with the response or the error.
// HTTP error statuses are responses, not errors. A request refused before it starts (not http or
// https, a malformed method or header, an id already in flight) calls `done` before `send`
// returns. The id is the page's and is only used to find the request again in `cancel`.
void send(double id, Request request, Done done);

// Cancels the request with `id` if it is still in flight; its `done` then receives
// kCancelled. Unknown or finished ids are ignored.
void cancel(double id);

// Cancels every request in flight: the page that asked for them is gone.
void cancel_all();

}  // namespace pellory::http
