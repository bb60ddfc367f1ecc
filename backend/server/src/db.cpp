#include "db.h"

#include <poll.h>

#include <cerrno>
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

bool Connection::in_transaction() const {
  return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
}

// Sends what is queued and reads what arrives until a result can be taken
// without blocking; false once `deadline` passes first. A broken connection
// counts as ready: taking the result then reports it.
bool Connection::await_input(Deadline deadline) {
  PGconn* conn = conn_.get();
  while (true) {
    int unsent = PQflush(conn);
    if (unsent < 0 || (unsent == 0 && !PQisBusy(conn))) return true;
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd fd{PQsocket(conn), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
    int ready = ::poll(&fd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn)) {
      return true;
    }
  }
}

// Takes and drops the results of the statement in progress; false when
// they do not all come before `deadline`.
bool Connection::drain(Deadline deadline) {
  while (await_input(deadline)) {
    PGresult* result = PQgetResult(conn_.get());
    if (!result) return true;
    PQclear(result);
  }
  return false;
}

// A statement whose answer is overdue is cancelled; a connection that does
// not answer the cancel either (its server process stopped, say) is
// replaced, so that nothing waits on it again.
DbError Connection::stalled() {
  bool ended = false;
  std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel(PQgetCancel(conn_.get()), &PQfreeCancel);
  char reason[256];
  if (cancel && PQcancel(cancel.get(), reason, sizeof reason)) {
    ended = drain(std::chrono::steady_clock::now() + cancel_grace);
  }
  if (!ended) redial();
  DbError error{"", "The database did not answer in time", "", ""};
  error.stalled = true;
  return error;
}

Result<PgResult, DbError> Connection::exec(const std::string& sql,
                                           const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);

  PGconn* conn = conn_.get();
  // Non-blocking, so that a database that stops reading cannot hold the
  // sender past the deadline either.
  PQsetnonblocking(conn, 1);
  if (!PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0)) {
    return fail(DbError{"", PQerrorMessage(conn), "", ""});
  }
  Deadline deadline;
  if (statement_timeout.count() > 0) {
    deadline = std::chrono::steady_clock::now() + statement_timeout + answer_grace;
  }
  // One statement gives one result; should there be more, the first error
  // or else the last result stands, as PQexecParams has it.
  std::optional<PgResult> kept;
  while (true) {
    if (!await_input(deadline)) return fail(stalled());
    PGresult* raw = PQgetResult(conn);
    if (!raw) break;
    PgResult result(raw);
    if (!kept || kept->status() == PGRES_COMMAND_OK || kept->status() == PGRES_TUPLES_OK) {
      kept = std::move(result);
    }
  }
  if (!kept) return fail(DbError{"", PQerrorMessage(conn), "", ""});
  auto status = kept->status();
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::move(*kept);

  DbError error;
  error.sqlstate = kept->error_field(PG_DIAG_SQLSTATE);
  error.message = kept->error_field(PG_DIAG_MESSAGE_PRIMARY);
  error.detail = kept->error_field(PG_DIAG_MESSAGE_DETAIL);
  error.hint = kept->error_field(PG_DIAG_MESSAGE_HINT);
  if (error.message.empty()) error.message = PQerrorMessage(conn);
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
  // Held from the start: a BEGIN that stalled may still have begun before
  // its cancel landed, and that transaction must not go back to the pool.
  Transaction tx(conn);
  auto started = conn.exec(begin_sql);
  // A pooled connection learns that the server restarted only when used;
  // nothing has run yet, so redialling and beginning again is safe. A
  // failure without the server's error record is such a loss, whatever
  // state libpq reports for the connection.
  // A connection that stalled was replaced already, and the database is
  // not answering: the request is answered now rather than wait again.
  if (!started && started.error().sqlstate.empty() && !started.error().stalled && conn.redial()) {
    started = conn.exec(begin_sql);
  }
  if (!started) return fail(started.error());
  auto configured = tx.exec(
      "SELECT set_config('role', $1, true) AS role, "
      "set_config('request.jwt.claims', $2, true) AS claims, "
      "set_config('statement_timeout', $3, true) AS statement_timeout",
      {std::string(role), claims_json, std::to_string(conn.statement_timeout.count())});
  if (!configured) return fail(configured.error());
  return tx;
}

Transaction::~Transaction() {
  if (conn_ && conn_->usable() && conn_->in_transaction()) conn_->exec("ROLLBACK");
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
