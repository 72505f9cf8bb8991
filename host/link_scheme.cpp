/*
 * Filters links opened from the desktop and passes those that remain to the page as one event.
 * accept keeps their order and duplicates, and logs a reason for what it drops without quoting the
 * link.
 */
#include "link_scheme.h"

#include <glib.h>

#include <cstdio>

#include "page_events.h"

namespace pellory::link_scheme {
namespace {

bool has_our_scheme(const std::string& link) {
  const char* scheme = g_uri_peek_scheme(link.c_str());  // lower case, or null when there is none
  return g_strcmp0(scheme, kScheme) == 0;
}

}  // namespace

void log_to_stderr(const std::string& line) { std::fprintf(stderr, "pellory: %s\n", line.c_str()); }

std::vector<std::string> accept(const std::vector<std::string>& links, const Log& log) {
  std::vector<std::string> accepted;
  std::size_t beyond = 0;
  for (const std::string& link : links) {
    // The order matters: the size test spares scanning a huge link, and the scheme test reads a C
    // string, so NULs must be ruled out before it.
    if (link.size() > kMaxLinkBytes) {
      log("ignored an opened link of " + std::to_string(link.size()) + " bytes (at most " +
          std::to_string(kMaxLinkBytes) + " are taken)");
    } else if (link.find('\0') != std::string::npos || !g_utf8_validate(link.data(), link.size(), nullptr)) {
      log("ignored an opened link that is not UTF-8 text");
    } else if (!has_our_scheme(link)) {
      log(std::string("ignored an opened link that is not a ") + kScheme + ": link");
    } else if (accepted.size() == kMaxLinks) {
      // Only links that passed the other tests count here; three too many give one log line, not
      // three.
      ++beyond;
    } else {
      accepted.push_back(link);
    }
  }
  if (beyond)
    log("ignored " + std::to_string(beyond) + " opened links beyond the " + std::to_string(kMaxLinks) +
        " taken at once");
  return accepted;
}

void deliver(WebKitWebView* view, const std::vector<std::string>& links) {
  const std::vector<std::string> accepted = accept(links);
  // With nothing accepted, the page gets no event.
  if (!accepted.empty()) page_events::dispatch(view, kEvent, accepted);
}

}  // namespace pellory::link_scheme
