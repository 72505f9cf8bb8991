#include "links.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "app_info.h"

namespace pellory::links {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    std::fprintf(stderr, "pellory: could not open %s: %s\n", static_cast<char*>(data),
                 error ? error->message : "no handler");
    g_clear_error(&error);
  }
  g_free(data);
}

}  // namespace

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  const std::string origin = std::string(app::kPageOrigin) + "/";
  return std::string_view(uri).starts_with(origin);
}

bool may_open_outside(std::string_view uri) {
  return starts_with_ci(uri, "https://") || starts_with_ci(uri, "http://") || starts_with_ci(uri, "mailto:");
}

void open_outside(const char* uri) {
  if (!uri || !may_open_outside(uri)) return;
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_launched, g_strdup(uri));
}

}  // namespace pellory::links
