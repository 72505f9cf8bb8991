// The HTTP side: libsoup's server on the caller's main loop answers the four desktop paths and
// /health. Each request is checked there (its credential, its installation's rate, its size and
// JSON) and then worked on by a pool of worker threads, each with its own database connection
// and aggregator session, so that slow aggregator answers never hold up other requests.
#pragma once

#include <functional>
#include <memory>

#include <glib.h>
#include <libsoup/soup.h>

#include "config.h"
#include "result.h"
#include "store.h"

namespace pellory::bankd {

class Server {
 public:
  using OpenStore = std::function<Result<std::unique_ptr<Store>>()>;

  Server(Config config, OpenStore open_store);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the configured address (port 0 takes any free port), answering on `context`,
  // which the caller's thread iterates.
  Status start(GMainContext* context);
  int port() const;
  // Stops taking requests, finishes those in hand and ends the workers. Called on the thread
  // that iterates the context.
  void stop();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Has `server` listen at `address` with a deep queue of connections waiting to be taken: with
// GLib's default of 10, a burst of new connections has some of them reset.
bool listen_deep(SoupServer* server, GSocketAddress* address, GError** error);

}  // namespace pellory::bankd
