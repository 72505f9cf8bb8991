// The route and the bounds of every request the host sends out: the pages' requests (http.h) and
// the update service's (update.h). One libsoup session for the process, made here, and made
// anew whenever the route changes.
//
// The route is the user's connection setting: direct, the system's proxy settings, a SOCKS5
// proxy or an HTTP proxy. The pages give it at every page load and whenever it changes. Until
// they have, requests wait: nothing leaves by a route the user did not choose. With a proxy,
// nothing falls back to a direct connection: a proxy that cannot be reached fails the request
// with "Couldn't reach the proxy at HOST:PORT.". A SOCKS5 proxy is given host names as they are,
// to resolve itself; the local resolver never sees them.
//
// Every request is bounded: a connect timeout (the connection made, through the proxy and TLS,
// until the request is written), a total timeout from the moment it was asked for, a body limit
// (a body announced larger is refused before any of it is read) and at most kMaxRedirects
// redirects.
#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace pellory::network {

enum class Mode { Direct, System, Socks5, Http };

struct Connection {
  Mode mode = Mode::Direct;
  // Socks5 and Http: a host name, an IPv4 address or an IPv6 address (without brackets).
  std::string host;
  int port = 0;

  bool operator==(const Connection&) const = default;
};

// The connection the pages describe: `mode` "direct", "system", "socks5" or "http", and for the
// two proxies a host and a port (1 to 65535). Anything else is refused with why.
Result<Connection> connection_of(std::string_view mode, const std::optional<std::string>& host,
                                 std::optional<double> port);

// Whether `host` is a host name, an IPv4 address or an IPv6 address without brackets.
bool is_proxy_host(std::string_view host);

// "HOST:PORT" of a proxy, an IPv6 address in brackets.
std::string proxy_address(const Connection& connection);

// From now on requests go by `connection`; those that waited for a route go. Requests still in
// flight by another route are stopped.
void use(const Connection& connection);

// The pages gave a setting that cannot be used: requests fail with `reason` until they give
// one that can (nothing goes direct instead).
void refuse(const std::string& reason);

// A new page: requests wait until it gives the route again.
void forget();

constexpr unsigned kConnectSeconds = 15;

// What a request may take. Seconds and bytes; a zero max_body leaves the bound to the caller.
struct Limits {
  unsigned total_seconds = 60;
  std::size_t max_body = 0;
  unsigned connect_seconds = kConnectSeconds;
};

// A connection on which nothing moves for this long fails the request.
constexpr unsigned kIdleSeconds = 30;
constexpr unsigned kMaxRedirects = 5;

// "2 MiB", "64 KiB", "100 bytes".
std::string size_text(std::size_t bytes);

// One request and its bounds. Owned by whoever reads its answer; deleting it stops everything
// it still does without calling back.
class Exchange {
 public:
  using Sent = std::function<void(Result<GInputStream*>)>;

  // Takes its own reference to `message`.
  Exchange(SoupMessage* message, Limits limits);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Sends the message once the route is known. `sent` hears, once, the response's body stream
  // (whose reference it takes over) with the headers in the message, or why there is none.
  void start(Sent sent);

  // Ends the request; what is still waiting hears kCancelled.
  void cancel();

  // For reading the body: cancelled when the request is cancelled or runs out of time.
  GCancellable* cancellable() const { return cancellable_; }
  const Limits& limits() const { return limits_; }
  SoupMessage* message() const { return message_; }

  // What to report for `error`, which came from this request's sending or reading (taken over):
  // the timeout, the unreachable proxy or the cancellation that caused it, or its own text.
  std::string error_text(GError* error) const;

  // "The response is larger than 2 MiB".
  std::string too_large() const;

  enum class Stop { None, Cancelled, TimedOut, ConnectTimedOut, Redirects, RouteChanged };

 private:
  friend struct Route;
  friend void use(const Connection&);
  friend void refuse(const std::string&);
  void dispatch();
  void stop(Stop why);
  // Stops the exchange for `why` in `seconds`; the source's id, which `timer` will hold, is
  // cleared when it fires.
  guint stop_after(unsigned seconds, guint Exchange::*timer, Stop why);
  void arm_connect_timer();
  void stop_connect_timer();
  void on_sent(GInputStream* stream, GError* error);
  bool by_proxy() const;
  std::string host() const;
  std::string reason_text() const;

  SoupMessage* message_;
  Limits limits_;
  GCancellable* cancellable_;
  Sent sent_;
  Stop stopped_ = Stop::None;
  bool waiting_ = false;
  // Whether this hop reached where its connection goes (the proxy, with one).
  bool reached_ = false;
  unsigned redirects_ = 0;
  guint total_timer_ = 0;
  guint connect_timer_ = 0;
  std::optional<Connection> route_;  // the route it was sent by
  struct SendToken* token_ = nullptr;
};

// The error a cancelled request ends with.
constexpr const char* kCancelled = "Request cancelled";

}  // namespace pellory::network
