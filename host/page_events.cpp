#include "page_events.h"

#include "links.h"
#include "overrides.h"

namespace pellory::page_events {

std::string script(std::string_view name, const nlohmann::json& detail) {
  // JSON is a JavaScript expression; the replacement keeps malformed UTF-8 out of the script.
  const std::string value = detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent(" + overrides::js_string_literal(name) + ", {detail: " + value + "}));";
}

void dispatch(WebKitWebView* view, std::string_view name, const nlohmann::json& detail) {
  if (!view || !links::is_page_uri(webkit_web_view_get_uri(view))) return;
  const std::string text = script(name, detail);
  webkit_web_view_evaluate_javascript(view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pellory::page_events
