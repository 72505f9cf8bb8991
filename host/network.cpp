/*
 * Sends HTTP requests by one shared route and holds them back until that route is known.
 * Exchange::start() fails a request, queues it or dispatches it to libsoup, depending on the Route
 * that use(), refuse() and forget() change. The outcome reaches the caller through `sent_`, which
 * is moved out before it is called because the callback may delete the exchange. Timers,
 * cancelling and route changes all end a request through stop(). Nothing here takes a lock, so the
 * calls belong on the thread of the main loop.
 */
#include "network.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "app_info.h"

namespace pellory::network {

namespace {

constexpr int kMaxConnectionsPerHost = 6;

// The colon rules out IPv4 addresses, and the '%' test rules out zone suffixes as in fe80::1%eth0.
// The copy gives GLib the NUL-terminated text it needs.
bool is_ipv6(std::string_view host) {
  const std::string text(host);
  return host.find(':') != std::string_view::npos && host.find('%') == std::string_view::npos &&
         g_hostname_is_ip_address(text.c_str());
}

// Letters, digits and inner hyphens, 1 to 63 of them; at most 253 in all.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    // At the last label find() gives npos, which min() turns into the end of the text. "a.b" ends
    // its labels at 1 and 3 and passes; "a." leaves an empty label after the dot and fails.
    const std::size_t end = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!g_ascii_isalnum(c) && c != '-') return false;
    if (end == host.size()) return true;
    start = end + 1;
  }
}

std::string proxy_uri(const Connection& connection) {
  return std::string(connection.mode == Mode::Socks5 ? "socks5://" : "http://") + proxy_address(connection);
}

SoupSession* make_session(const Connection& connection) {
  SoupSession* session = soup_session_new_with_options(
      // The pages may well have a few requests to one service open at once, as a browser would.
      "max-conns-per-host", kMaxConnectionsPerHost, "timeout", kIdleSeconds, nullptr);
  GProxyResolver* resolver = nullptr;
  switch (connection.mode) {
    case Mode::Direct:
      break;  // none at all: libsoup would otherwise use the system's settings
    case Mode::System:
      // The default resolver belongs to GLib, so a reference is taken to match the unref below,
      // which the simple resolver needs as well.
      resolver = G_PROXY_RESOLVER(g_object_ref(g_proxy_resolver_get_default()));
      break;
    case Mode::Socks5:
    case Mode::Http:
      // Every host by this one proxy, loopback names and addresses included: no exceptions.
      resolver = g_simple_proxy_resolver_new(proxy_uri(connection).c_str(), nullptr);
      break;
  }
  // Called with null for Direct too, since leaving the property unset would keep libsoup's
  // default. The session takes its own reference.
  soup_session_set_proxy_resolver(session, resolver);
  if (resolver) g_object_unref(resolver);
  return session;
}

}  // namespace

// Where requests go now, and the requests that wait for it.
struct Route {
  std::optional<Connection> current;     // known for this page
  std::optional<std::string> refused;    // the pages' setting could not be used
  SoupSession* session = nullptr;        // made for `session_for`
  // Outlives forget(), so that a use() with the same setting goes on with the same session.
  Connection session_for;
  // Neither this list nor in_flight owns its exchanges; each takes itself out in its destructor.
  std::vector<Exchange*> waiting;
  // An exchange stays here from dispatch() until it is deleted, even after its caller has been
  // given the stream.
  std::set<Exchange*> in_flight;

  static Route& get() {
    static Route route;
    return route;
  }

  // The waiting requests, taken out of the queue (each may end, and be deleted, as it goes).
  std::vector<Exchange*> take_waiting() {
    std::vector<Exchange*> out;
    out.swap(waiting);
    // The flag has to follow the queue: stop() and the destructor rely on it to know whether the
    // exchange is listed.
    for (Exchange* exchange : out) exchange->waiting_ = false;
    return out;
  }
};

Result<Connection> connection_of(std::string_view mode, const std::optional<std::string>& host,
                                 std::optional<double> port) {
  using R = Result<Connection>;
  Connection connection;
  if (mode == "direct") return connection;
  if (mode == "system") {
    connection.mode = Mode::System;
    return connection;
  }
  if (mode != "socks5" && mode != "http") return R::fail("Not a connection mode: " + std::string(mode));
  connection.mode = mode == "socks5" ? Mode::Socks5 : Mode::Http;
  if (!host || !is_proxy_host(*host)) return R::fail("Not a proxy host: " + host.value_or(""));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused.
  // 1080.5 is in range but fails the floor test. Both tests come before the cast, which is
  // undefined for a double that does not fit an int.
  if (!port || !(*port >= 1 && *port <= 65535) || std::floor(*port) != *port)
    return R::fail("Not a proxy port: " + (port ? std::to_string(*port) : std::string("none")));
  connection.host = *host;
  connection.port = static_cast<int>(*port);
  return connection;
}

bool is_proxy_host(std::string_view host) {
  // GLib reads the text as a C string and would judge only what stands before a NUL, so "::1"
  // followed by a NUL and more would pass as an address.
  if (host.find('\0') != std::string_view::npos) return false;
  return is_ipv6(host) || is_host_name(host);  // an IPv4 address is a host name as far as its characters go
}

std::string proxy_address(const Connection& connection) {
  // Without brackets the port would look like one more group of an IPv6 address.
  const std::string host = is_ipv6(connection.host) ? "[" + connection.host + "]" : connection.host;
  return host + ":" + std::to_string(connection.port);
}

// Takes the largest unit that divides evenly, so nothing is rounded: 2097152 gives "2 MiB", 1536
// gives "1536 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

void use(const Connection& connection) {
  Route& route = Route::get();
  route.refused.reset();
  // An unchanged setting keeps the session, and the requests in flight go on undisturbed.
  if (!route.session || route.session_for != connection) {
    // Nothing more goes by the old route, nor by a connection it left open.
    for (Exchange* exchange : std::vector<Exchange*>(route.in_flight.begin(), route.in_flight.end()))
      exchange->stop(Exchange::Stop::RouteChanged);
    if (route.session) {
      // The exchanges were stopped first, so a send that this abort ends already has RouteChanged
      // as its reason and reports that instead of libsoup's error.
      soup_session_abort(route.session);
      g_object_unref(route.session);
    }
    route.session = make_session(connection);
    route.session_for = connection;
  }
  // Set before the queue is released, because dispatch() copies it and sends by the session made
  // above.
  route.current = connection;
  for (Exchange* exchange : route.take_waiting()) exchange->dispatch();
}

// Fails the waiting requests now and later ones in start(), until use() or forget() clears the
// reason. Requests already in flight are left to finish.
void refuse(const std::string& reason) {
  Route& route = Route::get();
  route.current.reset();
  route.refused = reason;
  for (Exchange* exchange : route.take_waiting()) {
    auto sent = std::move(exchange->sent_);
    sent(Result<GInputStream*>::fail(reason));
  }
}

// Leaves the route neither known nor refused, so new requests wait for the next use() or refuse().
// The session and the requests in flight are not touched.
void forget() {
  Route& route = Route::get();
  route.current.reset();
  route.refused.reset();
}

// ---- one request

// The pending send of an exchange, which may be deleted before libsoup answers.
struct SendToken {
  // Null once the exchange is deleted; the send's callback then releases the result and tells
  // nobody.
  Exchange* owner;
};

Exchange::Exchange(SoupMessage* message, Limits limits)
    : message_(SOUP_MESSAGE(g_object_ref(message))), limits_(limits), cancellable_(g_cancellable_new()) {}

Exchange::~Exchange() {
  Route& route = Route::get();
  if (waiting_) std::erase(route.waiting, this);
  route.in_flight.erase(this);
  if (total_timer_) g_source_remove(total_timer_);
  stop_connect_timer();
  // libsoup may hold the message longer than this object lives, and the handlers carry a bare
  // pointer to it.
  g_signal_handlers_disconnect_by_data(message_, this);
  // A token here means that libsoup has not answered yet. Its owner is cleared before the cancel,
  // so the callback cannot reach the deleted exchange; the token itself is left for the callback
  // to delete.
  if (token_) {
    token_->owner = nullptr;
    g_cancellable_cancel(cancellable_);
  }
  g_object_unref(message_);
  g_object_unref(cancellable_);
}

void Exchange::start(Sent sent) {
  sent_ = std::move(sent);
  // (A session's own User-Agent would replace the one a page gives.)
  SoupMessageHeaders* headers = soup_message_get_request_headers(message_);
  if (!soup_message_headers_get_one(headers, "User-Agent"))
    soup_message_headers_append(headers, "User-Agent", (std::string("Pellory/") + app::kVersion).c_str());
  Route& route = Route::get();
  // Here `sent` runs before start() returns, and no timer has been set yet.
  if (route.refused) {
    auto done = std::move(sent_);
    return done(Result<GInputStream*>::fail(*route.refused));
  }
  // Started before the request may be queued, so the time spent waiting for a setting counts
  // towards the total.
  total_timer_ = stop_after(limits_.total_seconds, &Exchange::total_timer_, Stop::TimedOut);
  if (route.current) return dispatch();
  waiting_ = true;
  route.waiting.push_back(this);
}

void Exchange::cancel() { stop(Stop::Cancelled); }

void Exchange::stop_connect_timer() {
  if (connect_timer_) g_source_remove(connect_timer_);
  connect_timer_ = 0;
}

void Exchange::stop(Stop why) {
  // The first reason stays: a cancel that follows a timeout still reports the timeout.
  if (stopped_ == Stop::None) stopped_ = why;
  stop_connect_timer();
  // A queued request has no send that could end, so it is answered here. A dispatched one is only
  // cancelled, and the answer comes through on_sent(); that way `sent_` is used once.
  if (waiting_) {
    std::erase(Route::get().waiting, this);
    waiting_ = false;
    auto sent = std::move(sent_);
    return sent(Result<GInputStream*>::fail(reason_text()));  // may delete this
  }
  g_cancellable_cancel(cancellable_);
}

// `timer` says which member holds the source's id, so that the callback can clear it before stop()
// or the destructor would remove a source that is already ending. GLib deletes the Due record
// along with the source, whether it fired or was removed.
guint Exchange::stop_after(unsigned seconds, guint Exchange::*timer, Stop why) {
  struct Due {
    Exchange* self;
    guint Exchange::*timer;
    Stop why;
  };
  return g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      [](gpointer data) {
        const auto* due = static_cast<Due*>(data);
        due->self->*due->timer = 0;  // ending now: not to be removed by the exchange
        due->self->stop(due->why);    // which may delete it
        return G_SOURCE_REMOVE;
      },
      new Due{this, timer, why}, [](gpointer data) { delete static_cast<Due*>(data); });
}

void Exchange::arm_connect_timer() {
  stop_connect_timer();
  connect_timer_ = stop_after(limits_.connect_seconds, &Exchange::connect_timer_, Stop::ConnectTimedOut);
}

void Exchange::dispatch() {
  Route& route = Route::get();
  // A copy, so that error texts name the proxy this request went by even after the setting has
  // changed.
  route_ = route.current;
  route.in_flight.insert(this);
  arm_connect_timer();
  g_signal_connect(message_, "network-event",
                   G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
                     // With a proxy this event marks the connection to the proxy itself, which is
                     // how an unreachable proxy is told from a failure further on.
                     if (event == G_SOCKET_CLIENT_CONNECTED) static_cast<Exchange*>(data)->reached_ = true;
                   }),
                   this);
  // The request is written: connected, through the proxy and TLS.
  g_signal_connect(message_, "wrote-headers", G_CALLBACK(+[](SoupMessage*, gpointer data) {
                     auto* self = static_cast<Exchange*>(data);
                     self->reached_ = true;
                     self->stop_connect_timer();
                   }),
                   this);
  // Emitted before the message goes out again; after a redirect the status is still the 3xx.
  g_signal_connect(message_, "restarted", G_CALLBACK(+[](SoupMessage* message, gpointer data) {
                     auto* self = static_cast<Exchange*>(data);
                     // Restarts for other reasons, such as authentication, are not counted. The
                     // redirect numbered kMaxRedirects is still followed, and the one after it
                     // stops the request.
                     if (SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(message)) &&
                         ++self->redirects_ > kMaxRedirects)
                       return self->stop(Stop::Redirects);
                     // The next address may need a new connection, so it gets a full connect time
                     // of its own.
                     self->reached_ = false;
                     self->arm_connect_timer();
                   }),
                   this);
  token_ = new SendToken{this};
  soup_session_send_async(
      route.session, message_, G_PRIORITY_DEFAULT, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* token = static_cast<SendToken*>(data);
        GError* error = nullptr;
        // Finished even when the owner is gone, because the result may hold a stream or an error
        // that has to be released.
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        Exchange* owner = token->owner;
        delete token;
        if (!owner) {
          if (stream) g_object_unref(stream);
          if (error) g_error_free(error);
          return;
        }
        // The token is already deleted, and on_sent() may delete the owner, whose destructor must
        // not find it.
        owner->token_ = nullptr;
        owner->on_sent(stream, error);
      },
      token_);
}

// Takes over both arguments: error_text() frees the error, and the stream is closed here or passed
// on to the caller.
void Exchange::on_sent(GInputStream* stream, GError* error) {
  stop_connect_timer();
  if (!stream) {
    auto sent = std::move(sent_);
    return sent(Result<GInputStream*>::fail(error_text(error)));
  }
  SoupMessageHeaders* headers = soup_message_get_response_headers(message_);
  // A max_body of 0 sets no limit, and a length equal to the limit passes. Only a declared
  // Content-Length is judged here.
  if (limits_.max_body && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > limits_.max_body) {
    // Not read: closing the stream unread drops the connection instead.
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    auto sent = std::move(sent_);
    return sent(Result<GInputStream*>::fail(too_large()));
  }
  auto sent = std::move(sent_);
  sent(stream);
}

// System is left out: which proxy the desktop's settings choose is not known here, so no address
// could be named.
bool Exchange::by_proxy() const { return route_ && (route_->mode == Mode::Socks5 || route_->mode == Mode::Http); }

std::string Exchange::host() const {
  const char* host = g_uri_get_host(soup_message_get_uri(message_));
  return host ? host : "the server";
}

std::string Exchange::reason_text() const {
  const Route& route = Route::get();
  switch (stopped_) {
    case Stop::None:
    case Stop::Cancelled:
      return kCancelled;
    case Stop::TimedOut:
      // stop() clears waiting_ before it asks for the text, so a request that never left the queue
      // is recognised by its empty route_.
      if (waiting_ || !route_)
        return route.refused ? *route.refused : "No answer: Pellory’s connection setting had not been given";
      return host() + " did not answer within " + std::to_string(limits_.total_seconds) + " s";
    case Stop::ConnectTimedOut:
      // Once the proxy has been reached, the delay lies beyond it, and the text names the server
      // instead.
      if (by_proxy() && !reached_)
        return "Couldn't reach the proxy at " + proxy_address(*route_) + ".";
      return "Couldn't connect to " + host() + " within " + std::to_string(limits_.connect_seconds) + " s";
    case Stop::Redirects:
      return "Too many redirects (more than " + std::to_string(kMaxRedirects) + ") from " + host();
    case Stop::RouteChanged:
      return "Stopped: the connection setting changed";
  }
  return kCancelled;
}

std::string Exchange::error_text(GError* error) const {
  std::string text = error && error->message ? error->message : "unknown error";
  // Read, like the message above, before the error is freed.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  // A stopped send reports a mere cancellation, so the reason kept by stop() goes first; libsoup's
  // own text is used only when nothing here ended the request.
  if (stopped_ != Stop::None) return reason_text();
  if (by_proxy() && !reached_)
    return "Couldn't reach the proxy at " + proxy_address(*route_) + ".";
  return cancelled ? kCancelled : text;
}

std::string Exchange::too_large() const { return "The response is larger than " + size_text(limits_.max_body); }

}  // namespace pellory::network
