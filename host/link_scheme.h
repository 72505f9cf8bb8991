// Links of the application's scheme, pellory:, opened on the desktop while Pellory runs (the
// desktop entry registers the scheme; a second launch hands its links to the running
// instance). The pages are told of them as one list per opening:
//   window.dispatchEvent(new CustomEvent('pellory-open-links', {detail: ['pellory://plaid?…']}))
// A link is outside input: only the pellory scheme is passed on, at most 2 KiB per link and 16
// links per opening; the rest is dropped with a line on standard error that gives the reason
// but never the link (its query may carry tokens).
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pellory::link_scheme {

constexpr const char* kScheme = "pellory";
constexpr const char* kEvent = "pellory-open-links";
constexpr std::size_t kMaxLinkBytes = 2048;
constexpr std::size_t kMaxLinks = 16;

using Log = std::function<void(const std::string&)>;

// Writes `line` to standard error, prefixed with "pellory: ".
void log_to_stderr(const std::string& line);

// The links of one opening that may reach the pages, in their order.
std::vector<std::string> accept(const std::vector<std::string>& links, const Log& log = log_to_stderr);

// Tells the pages in `view` of the links `accept` lets through; nothing when none is left.
void deliver(WebKitWebView* view, const std::vector<std::string>& links);

}  // namespace pellory::link_scheme
