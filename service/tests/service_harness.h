// The service for tests and the benchmark: a Server on a thread and main loop of its own, and
// a plain HTTP client that calls it as the desktop does.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <glib.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "config.h"
#include "server.h"

namespace pellory::bankd::testing {

using nlohmann::json;

class RunningService {
 public:
  // Starts the service with `config` (its database made ready first); `error` says why not.
  RunningService(const Config& config, std::string& error);
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  bool running() const { return port_ > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

struct Answer {
  unsigned status = 0;  // 0: no answer (the connection failed or timed out)
  json body;
  std::string retry_after;
  std::string error;  // why there was no answer
};

class Client {
 public:
  explicit Client(std::string base, int timeout_seconds = 30);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // POST `body` to `path` with the credential (none when empty), as the desktop sends it.
  Answer post(const std::string& path, const json& body, const std::string& credential);
  // The same with a body of `raw` bytes and extra headers.
  Answer send(const std::string& method, const std::string& path, const std::string& raw, const std::string& credential,
              const char* content_type = "application/json");

 private:
  std::string base_;
  GMainContext* context_ = g_main_context_new();
  SoupSession* session_;
};

}  // namespace pellory::bankd::testing
