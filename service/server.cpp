/*
 * Runs an HTTP service in which a GLib main context handles connections and a pool of worker
 * threads does the blocking work. A request passes the checks in handle(), is paused and queued by
 * dispatch(), runs on a worker with that worker's own store and aggregator, and returns through
 * respond(), which fills in the answer and resumes the message. Configuration, keys, exchange
 * rates and the job queue are shared in Core. Call start(), run the context, then call stop(),
 * which lets queued jobs finish before it releases the server.
 */
#include "server.h"

#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "aggregator.h"
#include "bank.h"
#include "keys.h"
#include "log.h"
#include "rate_limit.h"

namespace pellory::bankd {
namespace {

// The position in this list is the route number that handle() uses to index kOperations, so both
// must keep the same order and length.
const char* const kPaths[] = {
    "/api/plaid/desktop/link-token",
    "/api/plaid/desktop/exchange",
    "/api/plaid/desktop/sync",
    "/api/plaid/desktop/unlink",
};

// A credential as the desktop sends it (43 characters of Base64url), with room for others of
// the same kind.
bool credential_shape(std::string_view text) {
  if (text.size() < 32 || text.size() > 256) return false;
  for (const char c : text)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '.' && c != '~' && c != '+' && c != '/' && c != '=') return false;
  return true;
}

void set_json(SoupServerMessage* message, unsigned status, const json& body) {
  soup_server_message_set_status(message, status, nullptr);
  // Bytes that are not valid UTF-8 are replaced instead of making dump() throw. The text is a
  // local, so libsoup has to take a copy.
  const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// What one thread keeps between jobs. Each worker has its own, so neither object needs a lock
// here.
struct Worker {
  std::unique_ptr<Store> store;
  std::unique_ptr<Aggregator> aggregator;
};

}  // namespace

// The state behind Server, held by shared_ptr so that queued jobs and answers on their way back
// can keep it alive.
struct Server::Core : std::enable_shared_from_this<Server::Core> {
  // `config` is declared before `keys` and `limit`, so it is already filled when they read it; `c`
  // has been moved from by then.
  Core(Config c, OpenStore open)
      : config(std::move(c)), open_store(std::move(open)), keys(config.token_key, config.old_token_keys), limit(config.rate_per_minute) {}

  const Config config;
  const OpenStore open_store;
  const Keys keys;
  Rates rates;
  RateLimit limit;
  GMainContext* context = nullptr;
  SoupServer* server = nullptr;

  using Job = std::function<void(Worker&)>;
  // Guards `jobs` and `stopping`, which workers and the server's thread both touch.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
  std::vector<std::thread> threads;

  // Once `stopping` is set a new job is dropped, while jobs already queued still run.
  void enqueue(Job job) {
    {
      std::lock_guard guard(lock);
      if (stopping) return;
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  void work() {
    Worker worker;
    worker.aggregator = std::make_unique<Aggregator>(config);
    for (;;) {
      Job job;
      {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stopping || !jobs.empty(); });
        // The wait ends with an empty queue only when stopping, so a worker leaves after the queue
        // is drained, not as soon as stop() is called.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // Run outside the lock, so a slow job does not hold up the other workers or new requests.
      job(worker);
    }
  }

  // The worker's connection, opened on first use and again after it could not be.
  Store* store_of(Worker& worker) {
    if (!worker.store) {
      auto opened = open_store();
      if (!opened) {
        log::error("storage_unavailable", {{"error", opened.error()}});
        // The job still runs with a null store, so each one has to handle that; the next job tries
        // to open the connection again.
        return nullptr;
      }
      worker.store = std::move(opened.value());
    }
    return worker.store.get();
  }

  // Hands `reply` to the paused `message` on the server's thread. Once the answer is written
  // out, what it moved on is saved.
  void respond(SoupServerMessage* message, Reply reply, std::string installation) {
    struct Answer {
      std::shared_ptr<Core> core;
      SoupServerMessage* message;
      Reply reply;
      std::string installation;
    };
    // Freed by the destroy callback at the end of this call, after the reply has been handed over.
    auto* answer = new Answer{shared_from_this(), message, std::move(reply), std::move(installation)};
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* a = static_cast<Answer*>(data);
          set_json(a->message, a->reply.status, a->reply.body);
          if (!a->reply.marks.empty()) {
            struct Marks {
              // A weak reference, so a message that outlives the server does not keep Core alive;
              // the marks are then dropped.
              std::weak_ptr<Core> core;
              std::string installation;
              std::vector<SyncMark> marks;
            };
            auto* marks = new Marks{a->core, a->installation, std::move(a->reply.marks)};
            // Connected before the message is resumed, so the signal cannot be missed. If the body
            // is never fully written, the marks are not saved.
            g_signal_connect_data(
                a->message, "wrote-body",
                G_CALLBACK(+[](SoupServerMessage*, gpointer held) {
                  auto* m = static_cast<Marks*>(held);
                  if (auto core = m->core.lock()) core->save(m->installation, std::move(m->marks));
                  // Leaves nothing to save should the signal come again; save() ignores an empty
                  // list.
                  m->marks.clear();
                }),
                marks, [](gpointer held, GClosure*) { delete static_cast<Marks*>(held); }, GConnectFlags(0));
          }
          // Must come after the status and body are set, since resuming lets libsoup write the
          // answer.
          soup_server_message_unpause(a->message);
          // Gives back the reference that dispatch() took.
          g_object_unref(a->message);
          return G_SOURCE_REMOVE;
        },
        answer, [](gpointer data) { delete static_cast<Answer*>(data); });
  }

  // Queues the write, so the database is not touched on the thread that writes answers. A failure
  // is only logged, as the answer has already gone out.
  void save(std::string installation, std::vector<SyncMark> marks) {
    if (marks.empty()) return;
    enqueue([this, installation = std::move(installation), marks = std::move(marks)](Worker& worker) {
      Store* store = store_of(worker);
      auto saved = store ? store->save_sync(installation, marks, static_cast<std::int64_t>(std::time(nullptr)))
                         : Status::fail("no database connection");
      if (!saved) log::error("sync_not_saved", {{"error", saved.error()}});
    });
  }

  // Refusals are answered at once without using a worker. They come in the order path, credential,
  // rate, method, content type, size, JSON; a request that passes them all is dispatched.
  void handle(SoupServerMessage* message, const char* path) {
    const std::string method = soup_server_message_get_method(message);
    if (std::string_view(path) == "/health") {
      if (method != "GET" && method != "HEAD") return set_json(message, 405, {{"error", "Method not allowed"}});
      // Goes through the queue like other work, so an "ok" shows that a worker is free to answer
      // and that the database responds.
      return dispatch(message, "", [](Worker&, Store* store, const json&, const std::string&) -> Reply {
        if (!store || !store->ping()) return {503, {{"status", "unavailable"}}, {}};
        return {200, {{"status", "ok"}}, {}};
      });
    }
    int route = -1;
    for (int i = 0; i < 4; ++i)
      if (std::string_view(path) == kPaths[i]) route = i;
    if (route < 0) return set_json(message, 404, {{"error", "Not found"}});

    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* authorization = soup_message_headers_get_one(headers, "Authorization");
    const std::string_view given = authorization ? authorization : "";
    // The scheme and its space are 7 characters, and the match is case-sensitive. A missing header
    // reads as empty and is refused here too.
    if (!given.starts_with("Bearer ") || !credential_shape(given.substr(7))) return set_json(message, 401, {{"error", text::kUnauthorized}});
    // From here on only this hash stands for the caller: it keys the rate limit, names the
    // installation to Bank and, cut to 12 characters, appears in the log.
    const std::string installation = credential_hash(given.substr(7));
    int retry_after = 0;
    // Counted before the checks below, so a request with a wrong method or a bad body also uses up
    // a token. Health checks and unknown paths do not.
    if (!limit.take(installation, retry_after)) {
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "Retry-After",
                                   std::to_string(retry_after).c_str());
      log::warn("rate_limited", {{"installation", installation.substr(0, 12)}});
      return set_json(message, 429, {{"error", text::kTooMany}});
    }
    if (method != "POST") return set_json(message, 405, {{"error", "Method not allowed"}});
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    // libsoup returns the type without its parameters, so "application/json; charset=utf-8" is
    // accepted.
    if (!type || std::string_view(type) != "application/json")
      return set_json(message, 415, {{"error", "Content-Type must be application/json"}});
    SoupMessageBody* request = soup_server_message_get_request_body(message);
    // The early handler judged the announced length; this looks at the bytes that arrived.
    if (static_cast<std::size_t>(request->length) > config.max_body) return set_json(message, 413, {{"error", text::kTooLarge}});
    json body = json::parse(request->data ? request->data : "", request->data ? request->data + request->length : nullptr, nullptr, false);
    // Text that does not parse yields a discarded value instead of an exception, and that is not
    // an object either.
    if (!body.is_object()) return set_json(message, 400, {{"error", "The body must be a JSON object"}});

    using Operation = Reply (Bank::*)(const std::string&, const json&);
    // The first slot is null because link_token() takes no body and is called by name for route 0.
    static const Operation kOperations[] = {nullptr, &Bank::exchange, &Bank::sync, &Bank::unlink};
    dispatch(message, installation, [this, route](Worker& worker, Store* store, const json& b, const std::string& who) -> Reply {
      if (!store) return failure(503, text::kInternal);
      // Built anew for each request, from the shared parts and this worker's own store and
      // aggregator.
      Bank bank(config, keys, rates, *store, *worker.aggregator);
      return route == 0 ? bank.link_token(who) : (bank.*kOperations[route])(who, b);
    }, std::move(body));
  }

  template <typename Run>
  void dispatch(SoupServerMessage* message, std::string installation, Run run, json body = json::object()) {
    // Without the pause libsoup would send the answer as soon as the handler returned, before a
    // worker had produced one.
    soup_server_message_pause(message);
    // Keeps the message valid while the job is queued and running, even if the client disconnects.
    g_object_ref(message);
    enqueue([self = shared_from_this(), message, installation = std::move(installation), run = std::move(run),
             body = std::move(body)](Worker& worker) mutable {
      Store* store = self->store_of(worker);
      Reply reply = run(worker, store, body, installation);
      self->respond(message, std::move(reply), std::move(installation));
    });
  }
};

// Opens the socket by hand to set its backlog, which has to be done before listening. On failure
// `error` holds the reason of the first step that failed.
bool listen_deep(SoupServer* server, GSocketAddress* address, GError** error) {
  GSocket* socket = g_socket_new(g_socket_address_get_family(address), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  if (!socket) return false;
  g_socket_set_listen_backlog(socket, 1024);
  // Allowing address reuse lets a restarted service bind while connections of the old one are
  // still closing.
  const bool listening = g_socket_bind(socket, address, TRUE, error) && g_socket_listen(socket, error) &&
                         soup_server_listen_socket(server, socket, SoupServerListenOptions(0), error);
  g_object_unref(socket);
  return listening;
}

Server::Server(Config config, OpenStore open_store) : core_(std::make_shared<Core>(std::move(config), std::move(open_store))) {}

Server::~Server() { stop(); }

// Sets up the handlers first, then the address, the socket and finally the workers. Handlers hold
// a plain pointer to Core, which is sound because stop() releases the server before Core goes.
Status Server::start(GMainContext* context) {
  Core& core = *core_;
  core.context = context;
  // The server's sources go to `context`.
  g_main_context_push_thread_default(context);
  struct Pop {
    GMainContext* context;
    ~Pop() { g_main_context_pop_thread_default(context); }
  } pop{context};
  core.server = soup_server_new("server-header", "pellory-bankd", nullptr);

  // Sizes are checked on the headers, before any body is read: a body must say its length.
  soup_server_add_early_handler(
      core.server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* c = static_cast<Core*>(data);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        const auto encoding = soup_message_headers_get_encoding(headers);
        if (encoding == SOUP_ENCODING_CHUNKED) return set_json(message, 411, {{"error", "A body must give its Content-Length"}});
        // A body of exactly `max_body` bytes is still allowed. Requests without a body match
        // neither test and go on.
        if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
            static_cast<std::size_t>(soup_message_headers_get_content_length(headers)) > c->config.max_body)
          set_json(message, 413, {{"error", text::kTooLarge}});
      },
      &core, nullptr);
  soup_server_add_handler(
      core.server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* c = static_cast<Core*>(data);
        // Each request is logged once it is done: what was asked, the status, how long it took.
        struct Asked {
          std::string method, path;
          std::chrono::steady_clock::time_point at;
        };
        // Owned by the signal connection, which frees it when the message drops the handler.
        auto* asked = new Asked{soup_server_message_get_method(message), path, std::chrono::steady_clock::now()};
        g_signal_connect_data(
            message, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer d) {
              auto* a = static_cast<Asked*>(d);
              const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a->at).count();
              log::info("request", {{"method", a->method}, {"path", a->path}, {"status", soup_server_message_get_status(m)}, {"ms", ms}});
            }),
            asked, [](gpointer d, GClosure*) { delete static_cast<Asked*>(d); }, GConnectFlags(0));
        c->handle(message, path);
      },
      &core, nullptr);

  GError* error = nullptr;
  GInetAddress* address = g_inet_address_new_from_string(core.config.listen_host.c_str());
  GSocketAddress* socket_address = nullptr;
  // A null address only means that the text is not a numeric IP address, so it is looked up as a
  // name next.
  if (address) {
    socket_address = g_inet_socket_address_new(address, static_cast<guint16>(core.config.listen_port));
    g_object_unref(address);
  } else {
    // A host name (localhost): its first address.
    GResolver* resolver = g_resolver_get_default();
    GList* found = g_resolver_lookup_by_name(resolver, core.config.listen_host.c_str(), nullptr, &error);
    g_object_unref(resolver);
    if (!found) {
      Status failed = Status::fail("cannot listen on " + core.config.listen_host + ": " + (error ? error->message : "unknown host"));
      g_clear_error(&error);
      return failed;
    }
    socket_address = g_inet_socket_address_new(G_INET_ADDRESS(found->data), static_cast<guint16>(core.config.listen_port));
    g_resolver_free_addresses(found);
  }
  const bool listening = listen_deep(core.server, socket_address, &error);
  g_object_unref(socket_address);
  if (!listening) {
    Status failed = Status::fail(std::string("cannot listen: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return failed;
  }
  // Started last, so a start that fails has no threads to join.
  for (int i = 0; i < core.config.workers; ++i) core.threads.emplace_back([&core] { core.work(); });
  // port() gives the port really bound, which matters when the configured one is 0 and the system
  // picks.
  log::info("listening", {{"host", core.config.listen_host}, {"port", port()}, {"database", core.config.postgres() ? "postgresql" : "sqlite"}});
  return ok_status();
}

// Returns 0 before start() and after stop(). The list and its URIs belong to the caller and are
// freed here.
int Server::port() const {
  if (!core_->server) return 0;
  GSList* uris = soup_server_get_uris(core_->server);
  const int found = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return found;
}

// The order matters: stop taking connections, let the workers drain the queue, join them, deliver
// their answers, then release the server. Must not run on a worker, which would wait for itself.
void Server::stop() {
  Core& core = *core_;
  // Makes a second call harmless, as when the destructor follows an explicit stop().
  if (!core.server) return;
  soup_server_disconnect(core.server);
  {
    std::lock_guard guard(core.lock);
    core.stopping = true;
  }
  core.wake.notify_all();
  for (auto& thread : core.threads) thread.join();
  core.threads.clear();
  // Answers the workers finished meanwhile are handed over (to closed connections).
  while (g_main_context_pending(core.context)) g_main_context_iteration(core.context, FALSE);
  g_object_unref(core.server);
  core.server = nullptr;
}

}  // namespace pellory::bankd
