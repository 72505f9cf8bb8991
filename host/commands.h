// The five commands the pages may send over the bridge, independent of how they arrive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::commands {

// One named argument as the page sent it. `Malformed` is a string with an unpaired surrogate,
// which no UTF-8 text can hold.
struct Arg {
  enum class Kind { Missing, String, Malformed, Other };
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

// A command with its arguments read, ready to run on any thread.
using Job = std::function<Reply()>;

// Reads `command`'s arguments through `args` now, and gives the work that carries it out. An
// unknown command, or a missing or mistyped argument, gives a job that answers the refusal and
// touches nothing.
Job prepare(std::string_view command, const ArgReader& args);

// Runs `command` to completion here.
Reply run(std::string_view command, const ArgReader& args);

}  // namespace pellory::commands
