#include "db.h"

#include <stdexcept>

#include "sqlstate.h"

namespace tallyvane::backend {

bool database_unavailable(const DbError& error) {
  // No error record: the connection broke or never came up.
  return error.sqlstate.empty() || transient_sqlstate(error.sqlstate);
}

int PgResult::column_index(const char* column) const {
  int index = PQfnumber(result_.get(), column);
  if (index < 0) throw std::logic_error(std::string("result has no column ") + column);
  return index;
}

bool PgResult::is_null(int row, const char* column) const {
  return PQgetisnull(result_.get(), row, column_index(column)) == 1;
}

std::string PgResult::text(int row, const char* column) const {
  return PQgetvalue(result_.get(), row, column_index(column));
}

std::optional<std::string> PgResult::optional_text(int row, const char* column) const {
  if (is_null(row, column)) return std::nullopt;
  return text(row, column);
}

long long PgResult::affected_rows() const {
  const char* count = PQcmdTuples(result_.get());
  return (count && *count) ? std::stoll(count) : 0;
}

std::string PgResult::error_field(int field) const {
  const char* value = PQresultErrorField(result_.get(), field);
  return value ? value : "";
}

Connection::Connection(const std::string& conninfo)
    : conn_(PQconnectdb(conninfo.c_str()), &PQfinish) {
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string reason = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
    throw std::runtime_error("cannot connect to the database: " + reason);
  }
}

bool Connection::usable() const { return PQstatus(conn_.get()) == CONNECTION_OK; }

bool Connection::ensure_usable() { return usable() || redial(); }

bool Connection::redial() {
  PQreset(conn_.get());
  return usable();
}

Result<PgResult, DbError> Connection::exec(const std::string& sql,
                                           const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);

  PGresult* raw = PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
  if (!raw) {
    return fail(DbError{"", PQerrorMessage(conn_.get()), "", ""});
  }
  PgResult result(raw);
  auto status = result.status();
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;

  DbError error;
  error.sqlstate = result.error_field(PG_DIAG_SQLSTATE);
  error.message = result.error_field(PG_DIAG_MESSAGE_PRIMARY);
  error.detail = result.error_field(PG_DIAG_MESSAGE_DETAIL);
  error.hint = result.error_field(PG_DIAG_MESSAGE_HINT);
  if (error.message.empty()) error.message = PQerrorMessage(conn_.get());
  return fail(std::move(error));
}

Pool::Pool(const std::string& conninfo, int size, std::chrono::milliseconds statement_timeout) {
  for (int i = 0; i < size; ++i) {
    idle_.push_back(std::make_unique<Connection>(conninfo));
    idle_.back()->statement_timeout = statement_timeout;
  }
}

Pool::Lease::~Lease() {
  if (conn_) pool_->give_back(std::move(conn_));
}

std::optional<Pool::Lease> Pool::acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, wait, [this] { return !idle_.empty(); })) return std::nullopt;
  auto conn = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  // A connection dropped by a database restart is redialled before use.
  conn->ensure_usable();
  return Lease(*this, std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  freed_.notify_one();
}

Result<Transaction, DbError> Transaction::begin(Connection& conn, std::string_view role,
                                                const std::string& claims_json, bool read_only) {
  const char* begin_sql = read_only ? "BEGIN READ ONLY" : "BEGIN";
  auto started = conn.exec(begin_sql);
  // A pooled connection learns that the server restarted only when used;
  // nothing has run yet, so redialling and beginning again is safe. A
  // failure without the server's error record is such a loss, whatever
  // state libpq reports for the connection.
  if (!started && started.error().sqlstate.empty() && conn.redial()) {
    started = conn.exec(begin_sql);
  }
  if (!started) return fail(started.error());
  Transaction tx(conn);
  auto configured = tx.exec(
      "SELECT set_config('role', $1, true) AS role, "
      "set_config('request.jwt.claims', $2, true) AS claims, "
      "set_config('statement_timeout', $3, true) AS statement_timeout",
      {std::string(role), claims_json, std::to_string(conn.statement_timeout.count())});
  if (!configured) return fail(configured.error());
  return tx;
}

Transaction::~Transaction() {
  if (conn_ && conn_->usable()) conn_->exec("ROLLBACK");
}

Result<PgResult, DbError> Transaction::exec(const std::string& sql,
                                            const std::vector<Param>& params) {
  return conn_->exec(sql, params);
}

Result<Done, DbError> Transaction::commit() {
  auto committed = conn_->exec("COMMIT");
  conn_ = nullptr;
  if (!committed) return fail(committed.error());
  return Done{};
}

}  // namespace tallyvane::backend
