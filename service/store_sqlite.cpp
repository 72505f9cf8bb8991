// The Store in one SQLite file, in WAL mode so that readers never wait for the writer. Each
// worker has its own connection; writers take turns (a busy connection waits up to 10 s).
#include <sqlite3.h>

#include "sql_store.h"

namespace pellory::bankd {
namespace {

class SqliteStore final : public SqlStore {
 public:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  ~SqliteStore() override { sqlite3_close_v2(db_); }
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

 protected:
  const char* begin_write() const override { return "BEGIN IMMEDIATE"; }

  Result<std::vector<Row>> run(const char* sql, const std::vector<Value>& params) override {
    using R = Result<std::vector<Row>>;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return R::fail(failure("prepare"));
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const int bound = params[i] ? sqlite3_bind_text(statement, index, params[i]->data(), static_cast<int>(params[i]->size()),
                                                      SQLITE_TRANSIENT)
                                  : sqlite3_bind_null(statement, index);
      if (bound != SQLITE_OK) {
        sqlite3_finalize(statement);
        return R::fail(failure("bind"));
      }
    }
    std::vector<Row> rows;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) return R::fail(failure("step"));
    return rows;
  }

 private:
  std::string failure(const char* what) const { return std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_); }

  sqlite3* db_;
};

}  // namespace

Result<std::unique_ptr<Store>> open_sqlite(const std::string& path) {
  using R = Result<std::unique_ptr<Store>>;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return R::fail("sqlite: cannot open " + path + ": " + error);
  }
  sqlite3_busy_timeout(db, 10'000);
  // WAL: one file (with its -wal and -shm companions) that readers and one writer share;
  // FULL: a finished link is on the disk before its answer goes out.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
    char* message = nullptr;
    if (sqlite3_exec(db, pragma, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string error = message ? message : "failed";
      sqlite3_free(message);
      sqlite3_close_v2(db);
      return R::fail(std::string("sqlite: ") + pragma + ": " + error);
    }
  }
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(db));
}

}  // namespace pellory::bankd
