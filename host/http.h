// The host's HTTP client for the pages: one request in, its response or one error out, on the
// GLib main loop (libsoup 3, one session for the process), so a slow server never holds up the
// window. Requests carry the page's id so that the page can cancel them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace pellory::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // the bytes to send, or none
  // When false, a redirect is answered to the page as it came instead of being followed.
  bool follow_redirects = true;
};

struct Response {
  unsigned status = 0;
  std::string status_text;
  std::string url;  // after redirects
  Headers headers;
  std::string body;
};

// A response body is held whole in memory and handed to the page as Base64 (a third larger
// again), so it is bounded. 64 MiB is far beyond any price feed or exchange answer the pages
// ask for, and small enough that a runaway server cannot exhaust the machine's memory.
constexpr std::size_t kMaxBodySize = std::size_t{64} << 20;

// The error a cancelled request ends with.
constexpr const char* kCancelled = "Request cancelled";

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
