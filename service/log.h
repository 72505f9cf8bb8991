// Structured logs: one JSON object a line on standard error, with the time, the level and the
// event. Callers pass only what is safe to keep: never a credential, an access token, a request
// or answer body, or anything about a person's accounts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellory::bankd::log {

void info(std::string_view event, nlohmann::json fields = nlohmann::json::object());
void warn(std::string_view event, nlohmann::json fields = nlohmann::json::object());
void error(std::string_view event, nlohmann::json fields = nlohmann::json::object());

// Lines go to `sink` instead of standard error (tests read what was logged); an empty function
// puts standard error back.
void set_sink(std::function<void(const std::string&)> sink);

}  // namespace pellory::bankd::log
