// A PostgreSQL server of the distribution's packages, started for the tests in a temporary
// directory, listening only on a unix socket there, and stopped at the end. PostgreSQL refuses to
// run as root, so as root it runs as the `postgres` user.
#pragma once

#include <memory>
#include <string>

namespace pellory::bankd::testing {

class TempPostgres {
 public:
  // The one server of this test process, started on first use; null (with `why` set) when it
  // cannot be installed or started here.
  static TempPostgres* shared(std::string& why);
  ~TempPostgres();

  // A new, empty database, and its URL.
  std::string fresh_database(std::string& why);

 private:
  TempPostgres() = default;
  std::string dir_, bin_;
  bool as_postgres_ = false;
  int databases_ = 0;
};

}  // namespace pellory::bankd::testing
