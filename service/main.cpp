// pellory-bankd: the bank-link service between Pellory on the desktop and the bank-data
// aggregator. Settings come from the environment (see the README); `--config FILE` reads the
// same names from a file first. `--reencrypt` seals every stored access token again under the
// current token key (after the key was replaced) and ends.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "files.h"
#include "log.h"
#include "server.h"
#include "store.h"

using namespace pellory;
using namespace pellory::bankd;

namespace {

int usage() {
  std::fprintf(stderr, "usage: pellory-bankd [--config FILE] [--reencrypt]\n");
  return 2;
}

int fail(const std::string& event, const std::string& error) {
  log::error(event, {{"error", error}});
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_file;
  bool reseal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) config_file = argv[++i];
    else if (std::strcmp(argv[i], "--reencrypt") == 0) reseal = true;
    else return usage();
  }
  std::map<std::string, std::string> file;
  if (!config_file.empty()) {
    auto text = files::read_all(config_file);
    if (!text) return fail("config_unreadable", text.error());
    auto read = read_config_file(text.value());
    if (!read) return fail("config_invalid", read.error());
    file = std::move(read.value());
  }
  auto loaded = load_config([](const char* name) { return std::getenv(name); }, file);
  if (!loaded) return fail("config_invalid", loaded.error());
  const Config config = std::move(loaded.value());

  auto store = open_store(config.database);
  if (!store) return fail("storage_unavailable", store.error());
  if (auto migrated = store.value()->migrate(); !migrated) return fail("storage_failed", migrated.error());
  if (reseal) {
    auto resealed = reseal_all(Keys(config.token_key, config.old_token_keys), *store.value());
    if (!resealed) return fail("reencrypt_failed", resealed.error());
    log::info("reencrypted", {{"links", resealed.value()}, {"key", key_id(config.token_key)}});
    return 0;
  }

  Server server(config, [database = config.database] { return open_store(database); });
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (auto started = server.start(g_main_context_default()); !started) return fail("start_failed", started.error());
  for (const int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(signal, [](gpointer data) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(data));
      return G_SOURCE_CONTINUE;
    }, loop);
  g_main_loop_run(loop);
  log::info("stopping", {});
  server.stop();
  g_main_loop_unref(loop);
  return 0;
}
