/*
 * Starts the service inside the calling process and sends it HTTP requests. The constructor
 * migrates the database, then hands the server to a new thread and blocks until that thread
 * reports how the start went, so `running()` and `url()` are settled once it returns. The
 * destructor ends that thread's loop before it frees what the loop uses. Client sends block their
 * caller, each with the client's own context as the thread default.
 */
#include "service_harness.h"

#include <future>

#include "store.h"

namespace pellory::bankd::testing {

RunningService::RunningService(const Config& config, std::string& error) {
  auto store = open_store(config.database);
  if (!store) {
    error = store.error();
    return;
  }
  if (auto migrated = store.value()->migrate(); !migrated) {
    error = migrated.error();
    return;
  }
  server_ = std::make_unique<Server>(config, [database = config.database] { return open_store(database); });
  std::promise<std::string> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(context_);
    auto begun = server_->start(context_);
    started.set_value(begun ? "" : begun.error());
    // A failed start skips the loop and goes straight to `stop()`; the port then stays 0.
    if (begun) g_main_loop_run(loop_);
    server_->stop();
    g_main_context_pop_thread_default(context_);
  });
  error = ready.get();
  if (error.empty()) port_ = server_->port();
}

RunningService::~RunningService() {
  if (thread_.joinable()) {
    // The quit is queued on the context, which the service's thread owns from its push on. Called
    // directly, it could come before `g_main_loop_run` and be lost, and the join would never end.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  server_.reset();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

Client::Client(std::string base, int timeout_seconds) : base_(std::move(base)) {
  g_main_context_push_thread_default(context_);
  session_ = soup_session_new_with_options("timeout", static_cast<guint>(timeout_seconds), nullptr);
  g_main_context_pop_thread_default(context_);
}

Client::~Client() {
  g_object_unref(session_);
  g_main_context_unref(context_);
}

Answer Client::post(const std::string& path, const json& body, const std::string& credential) {
  return send("POST", path, body.dump(), credential);
}

Answer Client::send(const std::string& method, const std::string& path, const std::string& raw, const std::string& credential,
                    const char* content_type) {
  g_main_context_push_thread_default(context_);
  SoupMessage* message = soup_message_new(method.c_str(), (base_ + path).c_str());
  if (!credential.empty())
    soup_message_headers_replace(soup_message_get_request_headers(message), "Authorization", ("Bearer " + credential).c_str());
  if (method != "GET") {
    GBytes* bytes = g_bytes_new(raw.data(), raw.size());
    soup_message_set_request_body_from_bytes(message, content_type, bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session_, message, nullptr, &error);
  Answer out;
  // An HTTP error such as 404 still brings bytes and a status; a failed exchange leaves `status`
  // at 0.
  if (answer) {
    out.status = soup_message_get_status(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    out.body = json::parse(data ? data : "", data ? data + size : nullptr, nullptr, false);
    if (const char* retry = soup_message_headers_get_one(soup_message_get_response_headers(message), "Retry-After")) out.retry_after = retry;
    g_bytes_unref(answer);
  }
  if (error) out.error = error->message;
  g_clear_error(&error);
  g_object_unref(message);
  g_main_context_pop_thread_default(context_);
  return out;
}

}  // namespace pellory::bankd::testing
