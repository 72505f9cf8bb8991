// One entry of the desktop secret store (the freedesktop Secret Service, through libsecret),
// named by a service and an account.
#pragma once

#include <optional>
#include <string>

#include "result.h"

namespace pellory {

class KeyringEntry {
 public:
  KeyringEntry(std::string service, std::string account);

  // The stored secret; nullopt when there is no such entry.
  Result<std::optional<std::string>> read() const;
  // Creates or replaces the entry in the default collection.
  Status write(const std::string& secret, const std::string& label) const;
  // Deletes the entry; succeeds when there was none.
  Status remove() const;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace pellory
