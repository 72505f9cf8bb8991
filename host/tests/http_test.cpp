// The pages' HTTP client against a SoupServer on 127.0.0.1 standing in for an outside service,
// and a second one standing in for an HTTP proxy. Client and server share the test's main loop,
// so every exchange also shows that a request never blocks it.
#include "http.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "app_info.h"

namespace pellory {
namespace {

using http::Response;

// A self-signed certificate for 127.0.0.1 with its key, valid until 2126, made for these tests.
constexpr const char* kSelfSigned = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUUqpOfVYrS0xGqNdx5O4/vCzoEW0wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTEyNDAxOFoYDzIxMjYxMTIx
MTI0MDE4WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAS1MkHzsXL+rNLcum8ld1TtxLuYb3XFixlYO8KWyoFDN1MvNTfvzzZb
DJ2v4oI+LvVTG4R3yuQnOBce0Ajh8b7Xo2QwYjAdBgNVHQ4EFgQUw4G3SB1C7zgj
bR5eNSvQo0vfTE8wHwYDVR0jBBgwFoAUw4G3SB1C7zgjbR5eNSvQo0vfTE8wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IFYvLgPhtTOo5KVo+nhHgwVxxtNj6/paaj/cS1lmea7gAiEAopkaAq1pQjN/ME/W
XaPXRGAnyB9CSCPx7fUo2F+AwLQ=
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgV4nRUL+XbSC9n0a+
YJMcVk5FRf1PHauIQV+34K6q6m2hRANCAAS1MkHzsXL+rNLcum8ld1TtxLuYb3XF
ixlYO8KWyoFDN1MvNTfvzzZbDJ2v4oI+LvVTG4R3yuQnOBce0Ajh8b7X
-----END PRIVATE KEY-----
)";

void run_until(const bool& flag) {
  while (!flag) g_main_context_iteration(nullptr, TRUE);
}

std::optional<std::string> header(const http::Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (g_ascii_strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
  return std::nullopt;
}

// A request in flight: `result` is set when `done` is called.
struct Pending {
  std::optional<Result<Response>> result;
  bool done = false;
};

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network::use({});
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &HttpTest::serve, this, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
        << (error ? error->message : "");
    GSList* uris = soup_server_get_uris(server_);
    base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  void TearDown() override {
    // Let the client's side of any cancelled exchange wind down before the server goes.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (held_) g_object_unref(held_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  void start(Pending& pending, http::Request request, std::optional<double> id = std::nullopt) {
    http::send(id ? *id : next_id_++, std::move(request), [&pending](Result<Response> result) {
      pending.result.emplace(std::move(result));
      pending.done = true;
    });
  }

  Result<Response> fetch(http::Request request) {
    Pending pending;
    start(pending, std::move(request));
    run_until(pending.done);
    return std::move(*pending.result);
  }

  Result<Response> get(const std::string& path, network::Limits limits = http::kDefaultLimits) {
    return fetch({"GET", base_ + path, {}, std::nullopt, true, limits});
  }

  // Runs the main loop for `ms` milliseconds.
  static void run_for(guint ms) {
    bool over = false;
    g_timeout_add(ms, [](gpointer data) { return *static_cast<bool*>(data) = true, G_SOURCE_REMOVE; }, &over);
    run_until(over);
  }

  // /hello, /echo, /status/N, /redirect, /loop (redirects to itself), /size/N, /chunked/N (N bytes
  // without a length ahead), /hang (never answers), /trickle (sends a first chunk of the body and
  // then nothing).
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<HttpTest*>(data);
    const std::string_view p = path;
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    if (p == "/hello") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "hello", 5);
    } else if (p == "/echo") {
      SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
      for (const char* name : {"X-Token", "User-Agent", "Content-Type"}) {
        const char* value = soup_message_headers_get_one(in, name);
        soup_message_headers_append(out, (std::string("Echo-") + name).c_str(), value ? value : "(none)");
      }
      soup_message_headers_append(out, "Echo-Method", soup_server_message_get_method(msg));
      soup_message_headers_append(out, "X-Twice", "one");
      soup_message_headers_append(out, "X-Twice", "two");
      SoupMessageBody* body = soup_server_message_get_request_body(msg);
      GBytes* bytes = soup_message_body_flatten(body);
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY,
                                       static_cast<const char*>(g_bytes_get_data(bytes, nullptr)),
                                       g_bytes_get_size(bytes));
      g_bytes_unref(bytes);
    } else if (p.starts_with("/status/")) {
      const int status = std::stoi(std::string(p.substr(8)));
      // libsoup has no phrase of its own for 429.
      soup_server_message_set_status(msg, status, status == 429 ? "Too Many Requests" : nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "nope", 4);
    } else if (p == "/redirect") {
      soup_server_message_set_redirect(msg, 302, "/hello");
    } else if (p == "/loop") {
      ++self->loops_;
      soup_server_message_set_redirect(msg, 302, "/loop");
    } else if (p.starts_with("/chunked/")) {
      const std::string bytes(std::stoull(std::string(p.substr(9))), 'x');
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
      soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, bytes.data(), bytes.size());
      soup_message_body_complete(soup_server_message_get_response_body(msg));
    } else if (p.starts_with("/size/")) {
      const std::size_t size = std::stoull(std::string(p.substr(6)));
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_TAKE,
                                       static_cast<char*>(g_malloc0(size)), size);
    } else if (p == "/hang" || p == "/trickle") {
      if (p == "/trickle") {
        soup_server_message_set_status(msg, 200, nullptr);
        soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
        soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC, "first", 5);
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                           static_cast<HttpTest*>(d)->chunk_written_ = true;
                         }), self);
      } else {
        soup_server_message_pause(msg);
      }
      self->watch_for_close(soup_server_message_get_socket(msg));
    } else {
      soup_server_message_set_status(msg, 500, nullptr);
    }
  }

  // Sets `connection_closed_` once the client has closed the connection `socket` serves.
  void watch_for_close(GSocket* socket) {
    request_arrived_ = true;
    if (held_) g_object_unref(held_);
    held_ = G_SOCKET(g_object_ref(socket));
    GSource* source = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(
        source, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition, gpointer data) -> gboolean {
          char byte;
          const auto n = ::recv(g_socket_get_fd(s), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return G_SOURCE_CONTINUE;
          static_cast<HttpTest*>(data)->connection_closed_ = true;
          return G_SOURCE_REMOVE;
        }),
        this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  SoupServer* server_ = nullptr;
  std::string base_;
  double next_id_ = 1;
  GSocket* held_ = nullptr;
  bool request_arrived_ = false;
  bool connection_closed_ = false;
  bool chunk_written_ = false;
  int loops_ = 0;
};

TEST_F(HttpTest, GetWithoutBody) {
  auto response = get("/hello");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200u);
  EXPECT_EQ(response->status_text, "OK");
  EXPECT_EQ(response->url, base_ + "/hello");
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(header(response->headers, "Content-Type"), "text/plain");
}

TEST_F(HttpTest, PostSendsBodyAndHeadersAndReturnsEveryResponseHeader) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  auto response = fetch({"POST", base_ + "/echo", {{"X-Token", "abc 123"}, {"Content-Type", "application/x-test"}}, bytes});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, bytes);
  EXPECT_EQ(header(response->headers, "Echo-Method"), "POST");
  EXPECT_EQ(header(response->headers, "Echo-X-Token"), "abc 123");
  EXPECT_EQ(header(response->headers, "Echo-Content-Type"), "application/x-test");
  EXPECT_EQ(header(response->headers, "Echo-User-Agent"), std::string("Pellory/") + app::kVersion);
  std::vector<std::string> twice;
  for (const auto& [name, value] : response->headers)
    if (name == "X-Twice") twice.push_back(value);
  EXPECT_EQ(twice, (std::vector<std::string>{"one", "two"}));

  // The page's own User-Agent wins; an empty body is sent as one.
  response = fetch({"PUT", base_ + "/echo", {{"user-agent", "Tester/1"}}, std::string()});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(header(response->headers, "Echo-User-Agent"), "Tester/1");
  EXPECT_EQ(header(response->headers, "Echo-Method"), "PUT");
  EXPECT_EQ(response->body, "");
}

TEST_F(HttpTest, ErrorStatusesAreResponses) {
  for (const auto& [status, text] : {std::pair{404u, "Not Found"}, {429u, "Too Many Requests"}, {500u, "Internal Server Error"}}) {
    auto response = get("/status/" + std::to_string(status));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->status_text, text);
    EXPECT_EQ(response->body, "nope");
  }
}

TEST_F(HttpTest, RedirectIsFollowedAndTheFinalUrlReported) {
  auto response = get("/redirect");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200u);
  EXPECT_EQ(response->url, base_ + "/hello");
  EXPECT_EQ(response->body, "hello");
}

TEST_F(HttpTest, RequestsThatMayNotBeSentAreRefused) {
  struct Case {
    http::Request request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"GET", "file:///etc/passwd", {}, {}}, "Only http and https URLs can be requested: file:///etc/passwd"},
      {{"GET", "ftp://127.0.0.1/x", {}, {}}, "Only http and https URLs can be requested: ftp://127.0.0.1/x"},
      {{"GET", "not a url", {}, {}}, "Not a valid URL: not a url"},
      {{"GET", "http:///path", {}, {}}, "The URL has no host: http:///path"},
      {{"GET\r\nX-Injected: 1", base_ + "/hello", {}, {}}, "Not a valid HTTP method: GET\r\nX-Injected: 1"},
      {{"GET", base_ + "/hello", {{"X-Ok", "a\r\nX-Injected: 1"}}, {}},
       "The value of the HTTP header X-Ok holds a line break"},
      {{"GET", base_ + "/hello", {{"Bad Name", "x"}}, {}}, "Not a valid HTTP header name: Bad Name"},
  };
  for (const auto& c : cases) {
    auto response = fetch(c.request);
    ASSERT_FALSE(response) << c.request.url;
    EXPECT_EQ(response.error(), c.error);
  }
  EXPECT_FALSE(request_arrived_);
}

TEST_F(HttpTest, NetworkFailuresReject) {
  // A port that was free a moment ago: nothing listens there.
  GSocketListener* listener = g_socket_listener_new();
  const guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  auto refused = fetch({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();

  // A server whose certificate nobody vouches for is not talked to.
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(kSelfSigned, -1, nullptr);
  ASSERT_NE(certificate, nullptr);
  SoupServer* tls_server = soup_server_new("tls-certificate", certificate, nullptr);
  g_object_unref(certificate);
  soup_server_add_handler(tls_server, nullptr, &HttpTest::serve, this, nullptr);
  ASSERT_TRUE(soup_server_listen_local(tls_server, 0,
                                       SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
                                       nullptr));
  GSList* uris = soup_server_get_uris(tls_server);
  const int tls_port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  auto untrusted = fetch({"GET", "https://127.0.0.1:" + std::to_string(tls_port) + "/hello", {}, {}});
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
  EXPECT_FALSE(request_arrived_);
  soup_server_disconnect(tls_server);
  g_object_unref(tls_server);
}

// A body over the request's limit is refused: at once when its length is announced (the server
// is left holding the rest), and as soon as it passes the limit when it is not.
TEST_F(HttpTest, BodiesAreBoundedByTheirKind) {
  const network::Limits kilobyte = {10, 1024};
  for (const char* kind : {"/size/", "/chunked/"}) {
    SCOPED_TRACE(kind);
    auto at_limit = get(kind + std::string("1024"), kilobyte);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->body.size(), 1024u);
    auto over = get(kind + std::string("1025"), kilobyte);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "The response is larger than 1 KiB");
  }
  // The default is the bank-link service's, far below the 64 MiB no page may exceed.
  EXPECT_EQ(http::kDefaultLimits.max_body, std::size_t{32} << 20);
  auto over = get("/size/" + std::to_string(http::kDefaultLimits.max_body + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "The response is larger than 32 MiB");
}

// A server that drips its answer, or never gives one, fails the request at the total timeout
// and loses the connection; a redirect loop is left after five redirects.
TEST_F(HttpTest, SlowServersAndRedirectLoopsAreCutShort) {
  for (const char* path : {"/hang", "/trickle"}) {
    SCOPED_TRACE(path);
    connection_closed_ = false;
    auto slow = get(path, {1, 1024});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "127.0.0.1 did not answer within 1 s");
    run_until(connection_closed_);
  }
  auto loop = get("/loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "Too many redirects (more than 5) from 127.0.0.1");
  EXPECT_EQ(loops_, 6);  // the request and five redirects
}

// A server that never answers leaves the main loop running (a timeout fires meanwhile), and
// cancelling ends the request with "Request cancelled" and closes its connection, whether the
// response had not begun or its body was half read.
TEST_F(HttpTest, CancellingAHungRequestRejectsItAndClosesTheConnection) {
  for (const char* path : {"/hang", "/trickle"}) {
    SCOPED_TRACE(path);
    request_arrived_ = connection_closed_ = chunk_written_ = false;
    bool ticked = false;
    g_timeout_add(
        20, [](gpointer data) { return *static_cast<bool*>(data) = true, G_SOURCE_REMOVE; }, &ticked);
    Pending pending;
    const double id = next_id_;
    start(pending, {"GET", base_ + path, {}, std::nullopt});
    run_until(request_arrived_);
    run_until(ticked);
    if (std::string_view(path) == "/trickle") {
      // Let the client take in the headers and the first chunk, so that it is reading the body.
      run_until(chunk_written_);
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_FALSE(pending.done);

    http::cancel(id + 1000);  // not a request: ignored
    EXPECT_FALSE(pending.done);
    http::cancel(id);
    run_until(pending.done);
    ASSERT_FALSE(*pending.result);
    EXPECT_EQ(pending.result->error(), "Request cancelled");
    run_until(connection_closed_);
    http::cancel(id);  // finished: ignored

    // The id is free again.
    Pending again;
    start(again, {"GET", base_ + "/hello", {}, std::nullopt}, id);
    run_until(again.done);
    EXPECT_TRUE(*again.result) << again.result->error();
  }
}

TEST_F(HttpTest, AnIdInFlightIsNotReused) {
  Pending first;
  const double id = next_id_;
  start(first, {"GET", base_ + "/hang", {}, std::nullopt});
  Pending second;
  http::send(id, {"GET", base_ + "/hello", {}, std::nullopt}, [&](Result<Response> result) {
    second.result.emplace(std::move(result));
    second.done = true;
  });
  ASSERT_TRUE(second.done);
  EXPECT_EQ(second.result->error(), "A request with id " + std::to_string(static_cast<int>(id)) + " is already in flight");
  http::cancel(id);
  run_until(first.done);
  EXPECT_EQ(first.result->error(), "Request cancelled");
}

// ---- The route: the user's connection setting.

// A port on 127.0.0.1 that was free a moment ago: nothing listens there.
int closed_port() {
  GSocketListener* listener = g_socket_listener_new();
  const guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  return port;
}

// A SoupServer on 127.0.0.1 as an HTTP proxy: it records what it is asked for (the host and
// port of the request line) and answers itself.
struct FakeHttpProxy {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  int port = 0;
  std::vector<std::string> asked;

  FakeHttpProxy() {
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
          GUri* uri = soup_server_message_get_uri(msg);
          static_cast<FakeHttpProxy*>(data)->asked.push_back(std::string(g_uri_get_host(uri)) + ":" +
                                                               std::to_string(g_uri_get_port(uri)));
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "via proxy", 9);
        },
        this, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~FakeHttpProxy() {
    soup_server_disconnect(server);
    g_object_unref(server);
  }
};

TEST_F(HttpTest, AnHttpProxyIsAskedForEveryRequestByHostName) {
  FakeHttpProxy proxy;
  network::use({network::Mode::Http, "127.0.0.1", proxy.port});
  const std::string port = base_.substr(base_.rfind(':') + 1);
  for (int i = 0; i < 2; ++i) {
    auto response = fetch({"GET", "http://service.localhost:" + port + "/hello", {}, std::nullopt});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "via proxy");
  }
  EXPECT_EQ(proxy.asked, (std::vector<std::string>{"service.localhost:" + port, "service.localhost:" + port}));
  EXPECT_FALSE(request_arrived_);
}

// With the proxy down, nothing goes direct: the request fails and the service sees nothing.
TEST_F(HttpTest, AProxyThatCannotBeReachedFailsTheRequest) {
  const int port = closed_port();
  for (const network::Mode mode : {network::Mode::Socks5, network::Mode::Http}) {
    for (const auto& [host, address] : {std::pair{"127.0.0.1", "127.0.0.1"}, std::pair{"::1", "[::1]"}}) {
      SCOPED_TRACE(address);
      network::use({mode, host, port});
      auto response = get("/hello");
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), "Couldn't reach the proxy at " + std::string(address) + ":" + std::to_string(port) + ".");
    }
  }
  EXPECT_FALSE(request_arrived_);
}

// A proxy that takes the connection and says nothing: the connect timeout ends the request.
TEST_F(HttpTest, AConnectionThatIsNeverMadeTimesOut) {
  GSocketService* silent = g_socket_service_new();
  const guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(silent), nullptr, nullptr);
  std::vector<GSocketConnection*> held;
  g_signal_connect(silent, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer data) {
                     static_cast<std::vector<GSocketConnection*>*>(data)->push_back(G_SOCKET_CONNECTION(g_object_ref(c)));
                     return TRUE;
                   }),
                   &held);
  network::use({network::Mode::Socks5, "127.0.0.1", port});
  auto response = fetch({"GET", "http://service.localhost:1/hello", {}, std::nullopt, true, {10, 1024, 1}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "Couldn't connect to service.localhost within 1 s");
  for (GSocketConnection* c : held) g_object_unref(c);
  g_socket_service_stop(silent);
  g_object_unref(silent);
}

// Until the pages give the route, requests wait; given, they go. One the pages gave that cannot
// be used fails them; changing the route stops what is in flight by the old one.
TEST_F(HttpTest, RequestsWaitForTheRouteAndFollowIt) {
  network::forget();
  Pending waiting;
  start(waiting, {"GET", base_ + "/hello", {}, std::nullopt});
  run_for(200);
  EXPECT_FALSE(waiting.done);
  EXPECT_FALSE(request_arrived_);
  network::use({});
  run_until(waiting.done);
  ASSERT_TRUE(*waiting.result) << waiting.result->error();

  network::forget();
  Pending refused;
  start(refused, {"GET", base_ + "/hello", {}, std::nullopt});
  network::refuse("the setting is broken");
  ASSERT_TRUE(refused.done);
  EXPECT_EQ(refused.result->error(), "the setting is broken");
  EXPECT_EQ(get("/hello").error(), "the setting is broken");

  network::use({});
  Pending hung;
  start(hung, {"GET", base_ + "/hang", {}, std::nullopt});
  run_until(request_arrived_);
  network::use({network::Mode::Http, "127.0.0.1", closed_port()});
  run_until(hung.done);
  EXPECT_EQ(hung.result->error(), "Stopped: the connection setting changed");
}

TEST(NetworkSetting, ModesHostsAndPortsAreChecked) {
  using network::Mode;
  struct Case {
    std::string mode;
    std::optional<std::string> host;
    std::optional<double> port;
    std::optional<network::Connection> expected;  // none: refused
  };
  const std::vector<Case> cases = {
      {"direct", std::nullopt, std::nullopt, network::Connection{}},
      {"system", "ignored", 1, network::Connection{Mode::System, "", 0}},
      {"socks5", "127.0.0.1", 9050, network::Connection{Mode::Socks5, "127.0.0.1", 9050}},
      {"http", "proxy.example-corp.lan", 3128, network::Connection{Mode::Http, "proxy.example-corp.lan", 3128}},
      {"socks5", "::1", 1, network::Connection{Mode::Socks5, "::1", 1}},
      {"socks5", "2001:db8::7", 65535, network::Connection{Mode::Socks5, "2001:db8::7", 65535}},
      {"socks5", "[::1]", 9050, std::nullopt},  // brackets are the address's writing, not its host
      {"socks5", "user:pw@127.0.0.1", 9050, std::nullopt},
      {"socks5", "tor/../x", 9050, std::nullopt},
      {"socks5", "-bad.example", 9050, std::nullopt},
      {"socks5", "a..b", 9050, std::nullopt},
      {"socks5", "fe80::1%eth0", 9050, std::nullopt},
      {"socks5", "", 9050, std::nullopt},
      {"socks5", std::nullopt, 9050, std::nullopt},
      {"http", "127.0.0.1", 0, std::nullopt},
      {"http", "127.0.0.1", 65536, std::nullopt},
      {"http", "127.0.0.1", 80.5, std::nullopt},
      {"http", "127.0.0.1", std::nullopt, std::nullopt},
      {"tor", "127.0.0.1", 9050, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.host.value_or("(none)"));
    auto connection = network::connection_of(c.mode, c.host, c.port);
    ASSERT_EQ(connection.ok(), c.expected.has_value()) << connection.error();
    if (c.expected) {
      EXPECT_TRUE(connection.value() == *c.expected);
    }
  }
  EXPECT_EQ(network::proxy_address({Mode::Socks5, "::1", 9050}), "[::1]:9050");
  EXPECT_EQ(network::proxy_address({Mode::Http, "tor.lan", 8118}), "tor.lan:8118");
}

}  // namespace
}  // namespace pellory
