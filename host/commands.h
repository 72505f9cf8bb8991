// The five commands the pages may send over the bridge, independent of how they arrive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::commands {

// One named argument as the page sent it.
struct Arg {
  enum class Kind { Missing, String, Other };
  Kind kind = Kind::Missing;
  std::string text;
};
using ArgReader = std::function<Arg(const char* name)>;

// A command's answer: an error string, or a value that is a text or null.
struct Reply {
  bool failed = false;
  std::string error;
  std::optional<std::string> text;

  static Reply fail(std::string e) { return {true, std::move(e), std::nullopt}; }
  static Reply null() { return {}; }
  static Reply of(std::string t) { return {false, {}, std::move(t)}; }
};

// Runs `command` to completion. Missing or mistyped arguments are refused before anything is
// touched.
Reply run(std::string_view command, const ArgReader& args);

}  // namespace pellory::commands
