#include "commands.h"

#include <array>

#include "backup.h"
#include "bank_credential.h"
#include "store.h"

namespace pellory::commands {
namespace {

// Reads the string arguments `names` in order; the first one missing or not a string ends the
// command with an error.
template <std::size_t N>
std::optional<Reply> read_strings(std::string_view command, const ArgReader& args, const char* const (&names)[N],
                                  std::array<std::string, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    Arg arg = args(names[i]);
    const std::string where = std::string(command) + ": argument `" + names[i] + "`";
    if (arg.kind == Arg::Kind::Missing)
      return Reply::fail(std::string(command) + ": missing argument `" + names[i] + "`");
    if (arg.kind == Arg::Kind::Malformed)
      return Reply::fail(where + " holds an unpaired surrogate, which no text file can hold; nothing was written");
    if (arg.kind != Arg::Kind::String) return Reply::fail(where + " must be a string");
    out[i] = std::move(arg.text);
  }
  return std::nullopt;
}

Reply from(const Status& status) { return status ? Reply::null() : Reply::fail(status.error()); }

Job refusal(Reply reply) {
  return [reply = std::move(reply)] { return reply; };
}

}  // namespace

Job prepare(std::string_view command, const ArgReader& args) {
  if (command == "store_load") {
    return [] {
      auto loaded = store::store_load();
      if (!loaded) return Reply::fail(loaded.error());
      return loaded.value() ? Reply::of(std::move(*loaded.value())) : Reply::null();
    };
  }
  if (command == "store_save") {
    static constexpr const char* kNames[] = {"json"};
    std::array<std::string, 1> a;
    if (auto refused = read_strings(command, args, kNames, a)) return refusal(std::move(*refused));
    return [json = std::move(a[0])] { return from(store::store_save(json)); };
  }
  // Erasing everything takes the bank-link credential too: a fresh start is a new installation
  // to the bank-link service. Like the store key's, a secret store that cannot be reached is
  // no reason to fail.
  if (command == "store_wipe")
    return [] {
      auto wiped = store::store_wipe();
      if (wiped) (void)bank_credential::forget();
      return from(wiped);
    };
  if (command == "backup_export") {
    static constexpr const char* kNames[] = {"path", "passphrase", "json"};
    std::array<std::string, 3> a;
    if (auto refused = read_strings(command, args, kNames, a)) return refusal(std::move(*refused));
    return [a = std::move(a)] { return from(backup::backup_export(a[0], a[1], a[2])); };
  }
  if (command == "backup_import") {
    static constexpr const char* kNames[] = {"path", "passphrase"};
    std::array<std::string, 2> a;
    if (auto refused = read_strings(command, args, kNames, a)) return refusal(std::move(*refused));
    return [a = std::move(a)] {
      auto text = backup::backup_import(a[0], a[1]);
      return text ? Reply::of(std::move(text.value())) : Reply::fail(text.error());
    };
  }
  return refusal(Reply::fail("unknown command `" + std::string(command) + "`"));
}

Reply run(std::string_view command, const ArgReader& args) { return prepare(command, args)(); }

}  // namespace pellory::commands
