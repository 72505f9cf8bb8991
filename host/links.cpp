/*
 * Tells addresses apart by their prefix and gives web and mail links to the desktop through GIO. A
 * refused link is answered before open_outside() returns; a launched one is answered later by
 * on_launched(), which also frees the Launch record that carried the callback.
 */
#include "links.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <utility>

#include "app_info.h"

namespace pellory::links {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

struct Launch {
  std::string uri;
  std::function<void(Status)> done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  GError* error = nullptr;
  Status status = ok_status();
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    const std::string reason = error ? error->message : "no application handles it";
    g_clear_error(&error);
    if (launch->done)
      status = Status::fail("No application could open the link: " + reason);
    else
      std::fprintf(stderr, "pellory: could not open %s: %s\n", launch->uri.c_str(), reason.c_str());
  }
  if (launch->done) launch->done(std::move(status));
  delete launch;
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

void open_outside(const char* uri, std::function<void(Status)> done) {
  if (!uri || !may_open_outside(uri)) {
    if (done) done(Status::fail("Only web and mail links can be opened outside."));
    return;
  }
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_launched, new Launch{uri, std::move(done)});
}

}  // namespace pellory::links
