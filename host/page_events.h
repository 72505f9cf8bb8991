// Telling the pages of something that happened in the host: an event on the page's window,
//   window.dispatchEvent(new CustomEvent(name, {detail}))
// with `detail` given as JSON. Only a view that shows the application's own pages is told.
#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pellory::page_events {

// The script that dispatches the event (text that is not UTF-8 is replaced, never passed on).
std::string script(std::string_view name, const nlohmann::json& detail);

void dispatch(WebKitWebView* view, std::string_view name, const nlohmann::json& detail);

}  // namespace pellory::page_events
