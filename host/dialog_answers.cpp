/*
 * Answers a dialog from a JSON file and logs what was asked, or returns nothing when the switch is
 * off, the variable is unset or empty, or the kind is not listed.
 */
#include "dialog_answers.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "files.h"

namespace pellory::dialog_answers {
namespace {

bool& enabled() {
  static bool on = false;
  return on;
}

}  // namespace

void enable(bool automation) { enabled() = automation; }

std::optional<Result<nlohmann::json>> take(std::string_view kind, const nlohmann::json& asked) {
  using R = Result<nlohmann::json>;
  const char* path = std::getenv(kVariable);
  if (!enabled() || !path || !*path) return std::nullopt;
  auto text = files::read_all(path, 1 << 20);
  if (!text) return R::fail(std::string("test dialog answers: ") + text.error());
  // Parsing without exceptions yields a discarded value on bad syntax, which is not an object
  // either, so one check covers both.
  const nlohmann::json answers = nlohmann::json::parse(text.value(), nullptr, false);
  if (!answers.is_object()) return R::fail("test dialog answers: not a JSON object");
  const auto answer = answers.find(std::string(kind));
  if (answer == answers.end()) return std::nullopt;
  nlohmann::json record = asked;
  record["dialog"] = std::string(kind);
  std::ofstream(std::string(path) + ".asked", std::ios::app) << record.dump() << '\n';
  return R(*answer);
}

}  // namespace pellory::dialog_answers
