// The Store in PostgreSQL (libpq), for several service processes sharing one database. Each
// worker has its own connection, made again when it breaks.
#include <libpq-fe.h>

#include "sql_store.h"

namespace pellory::bankd {
namespace {

// Only the primary message: the detail lines may quote the row's values.
std::string failure(PGresult* result, PGconn* connection) {
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = primary ? primary : PQerrorMessage(connection);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return "postgresql: " + text;
}

class PostgresStore final : public SqlStore {
 public:
  explicit PostgresStore(PGconn* connection) : connection_(connection) {}
  ~PostgresStore() override { PQfinish(connection_); }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

 protected:
  const char* begin_write() const override { return "BEGIN"; }

  Result<std::vector<Row>> run(const char* sql, const std::vector<Value>& params) override {
    using R = Result<std::vector<Row>>;
    // A connection that broke (the server restarted) is made again before the statement, never
    // in the middle of a transaction.
    if (PQstatus(connection_) == CONNECTION_BAD && PQtransactionStatus(connection_) != PQTRANS_INTRANS) PQreset(connection_);
    std::vector<const char*> values;
    for (const Value& value : params) values.push_back(value ? value->c_str() : nullptr);
    PGresult* result = PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string error = failure(result, connection_);
      PQclear(result);
      return R::fail(error);
    }
    std::vector<Row> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(result); ++c)
        row.push_back(PQgetisnull(result, r, c) ? Value() : Value(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c))));
      rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
  }

 private:
  PGconn* connection_;
};

}  // namespace

Result<std::unique_ptr<Store>> open_postgres(const std::string& url) {
  using R = Result<std::unique_ptr<Store>>;
  PGconn* connection = PQconnectdb(url.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    std::string error = failure(nullptr, connection);
    PQfinish(connection);
    return R::fail(error);
  }
  // Notices ("relation already exists, skipping") are not the log's business.
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<Store>(std::make_unique<PostgresStore>(connection));
}

}  // namespace pellory::bankd
