/*
 * Builds one JSON line per event and hands it to the sink, or to standard error when no sink is
 * set. One mutex covers both the sink slot and the output, so lines from different threads do not
 * mix.
 */
#include "log.h"

#include <glib.h>

#include <cstdio>
#include <mutex>

namespace pellory::bankd::log {
namespace {

std::mutex& lock() {
  static std::mutex slot;
  return slot;
}

std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> slot;
  return slot;
}

void write(const char* level, std::string_view event, nlohmann::json fields) {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* time = g_date_time_format_iso8601(now);
  g_date_time_unref(now);
  nlohmann::json line = {{"time", time}, {"level", level}, {"event", event}};
  g_free(time);
  // Fields replace the three keys above when they share a name; a null value, as from `{}`, adds
  // nothing.
  if (fields.is_object()) line.update(fields);
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard guard(lock());
  // The sink runs with the lock held, so it must not log or call set_sink itself.
  if (sink()) return sink()(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

void info(std::string_view event, nlohmann::json fields) { write("info", event, std::move(fields)); }
void warn(std::string_view event, nlohmann::json fields) { write("warn", event, std::move(fields)); }
void error(std::string_view event, nlohmann::json fields) { write("error", event, std::move(fields)); }

void set_sink(std::function<void(const std::string&)> next) {
  std::lock_guard guard(lock());
  sink() = std::move(next);
}

}  // namespace pellory::bankd::log
