#include "db.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sqlstate.h"
#include "text.h"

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

namespace {

using Clock = std::chrono::steady_clock;

const char* fate_name(Fate fate) {
  switch (fate) {
    case Fate::committed:
      return "committed";
    case Fate::aborted:
      return "aborted";
    case Fate::unknown:
      break;
  }
  return "of unknown fate";
}

// Between two looks at a commit's fate: a session still finishing, a
// database still coming back.
constexpr std::chrono::milliseconds fate_poll{25};

// Waits until `socket` is ready for `events`; 0 once `deadline` passes
// first (none: no bound), else the events that came (an error counts).
short wait_socket(int socket, short events, std::optional<Clock::time_point> deadline) {
  while (true) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return 0;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd fd{socket, events, 0};
    int ready = ::poll(&fd, 1, wait_ms);
    if (ready > 0) return fd.revents;
    if (ready < 0 && errno != EINTR) return POLLERR;
  }
}

// Drives a connection attempt begun by PQconnectStart or PQresetStart
// (`step` is the matching poll) until it is up; false when it fails or
// dial_grace (or `by`, when sooner) passes first.
bool finish_dial(PGconn* conn, PostgresPollingStatusType (*step)(PGconn*),
                 std::optional<Clock::time_point> by = std::nullopt) {
  if (!conn || PQstatus(conn) == CONNECTION_BAD) return false;
  const auto deadline = std::min(Clock::now() + dial_grace, by.value_or(Clock::time_point::max()));
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED || PQsocket(conn) < 0) return false;
    short wanted = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (wait_socket(PQsocket(conn), wanted, deadline) == 0) return false;
    state = step(conn);
  }
  return true;
}

// PQcancel waits for the postmaster without a deadline, so it runs on a
// thread of its own that owns the request; one that a stopped postmaster
// never answers is left to end whenever it does. True when the cancel was
// delivered before `deadline`.
bool cancel_by(PGconn* conn, Clock::time_point deadline) {
  struct Call {
    explicit Call(PGcancel* request) : cancel(request, &PQfreeCancel) {}
    std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool delivered = false;
  };
  auto call = std::make_shared<Call>(PQgetCancel(conn));
  if (!call->cancel) return false;
  try {
    std::thread([call] {
      char reason[256];
      bool delivered = PQcancel(call->cancel.get(), reason, sizeof reason) == 1;
      std::lock_guard lock(call->mutex);
      call->done = true;
      call->delivered = delivered;
      call->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock lock(call->mutex);
  return call->ended.wait_until(lock, deadline, [&] { return call->done; }) && call->delivered;
}

}  // namespace

Connection::Connection(const std::string& conninfo)
    : conn_(PQconnectStart(conninfo.c_str()), &PQfinish) {
  if (!finish_dial(conn_.get(), &PQconnectPoll)) {
    std::string reason = !conn_ ? "out of memory" : failure().message;
    throw std::runtime_error("cannot connect to the database: " + reason);
  }
}

bool Connection::usable() const { return PQstatus(conn_.get()) == CONNECTION_OK; }

bool Connection::redial(Deadline by) {
  return PQresetStart(conn_.get()) == 1 && finish_dial(conn_.get(), &PQresetPoll, by);
}

DbError Connection::failure() const {
  // A dial still under way when its time ran out is no failure to libpq.
  std::string reason = PQstatus(conn_.get()) == CONNECTION_BAD ? PQerrorMessage(conn_.get()) : "";
  if (reason.empty()) reason = "The database did not answer in time";
  return DbError{"", reason, "", ""};
}

bool Connection::in_transaction() const { return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE; }

// Sends what is queued and reads what arrives until a result can be taken
// without blocking; false once `deadline` passes first. A broken connection
// counts as ready: taking the result then reports it.
bool Connection::await_input(Deadline deadline) {
  PGconn* conn = conn_.get();
  while (true) {
    int unsent = PQflush(conn);
    if (unsent < 0 || (unsent == 0 && !PQisBusy(conn))) return true;
    short ready =
        wait_socket(PQsocket(conn), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), deadline);
    if (ready == 0) return false;
    if ((ready & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn)) return true;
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
// not answer the cancel either (its server process stopped, say), or whose
// cancel is not taken (the postmaster stopped), is replaced, so that
// nothing waits on it again.
DbError Connection::stalled() {
  const auto deadline = Clock::now() + cancel_grace;
  bool ended = cancel_by(conn_.get(), deadline) && drain(deadline);
  if (!ended) redial();
  DbError error{"", "The database did not answer in time", "", ""};
  error.stalled = true;
  return error;
}

Result<PgResult, DbError> Connection::exec(const std::string& sql,
                                           const std::vector<Param>& params) {
  Deadline deadline;
  if (statement_timeout.count() > 0) {
    deadline = Clock::now() + statement_timeout + answer_grace;
  }
  return exec_until(sql, params, deadline);
}

Result<PgResult, DbError> Connection::exec_until(const std::string& sql,
                                                 const std::vector<Param>& params,
                                                 Deadline deadline) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);

  PGconn* conn = conn_.get();
  // Non-blocking, so that a database that stops reading cannot hold the
  // sender past the deadline either.
  PQsetnonblocking(conn, 1);
  if (!PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0)) {
    return fail(DbError{"", PQerrorMessage(conn), "", ""});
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

Fate Connection::fate_of(const TransactionKey& key, Clock::time_point deadline) {
  // Recovery from a crash may hand an id that no surviving record holds to
  // another transaction, so a status is this one's only while no crash
  // came between. Crash recovery resets the statistics (and only it, or an
  // administrator, does).
  static const std::string lookup =
      "SELECT txid_status($1::bigint) AS status, "
      "coalesce(extract(epoch FROM pg_stat_get_bgwriter_stat_reset_time()) < $2::numeric, false) "
      "AS same_run";
  while (true) {
    if (usable() || redial(deadline)) {
      auto looked = exec_until(lookup, {key.txid, key.began_at}, deadline);
      if (looked) {
        if (!looked->boolean(0, "same_run")) return Fate::unknown;
        // None: too old to tell, which a commit just made is not.
        auto status = looked->optional_text(0, "status");
        if (status == "committed") return Fate::committed;
        if (status == "aborted") return Fate::aborted;
        if (status != "in progress") return Fate::unknown;
      } else if (!database_unavailable(looked.error())) {
        return Fate::unknown;  // a refusal that asking again will not change
      }
    }
    if (Clock::now() + fate_poll >= deadline) return Fate::unknown;
    std::this_thread::sleep_for(fate_poll);
  }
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
  // A pooled connection learns that the server ended its session (a
  // restart, a failover, an idle timeout) only when it is used, and then
  // with whatever record the server left: FATAL 57P01 and the like, or
  // none. Nothing has run on it, so dialling again and beginning again is
  // safe. A failure without the server's record is such a loss too,
  // whatever state libpq reports; so is one that a failed redial left
  // broken, whose BEGIN fails at once. One that stalled was replaced
  // already, and the database is not answering: the request is answered
  // now rather than wait again.
  if (!started && !started.error().stalled &&
      (!conn.usable() || started.error().sqlstate.empty())) {
    if (!conn.redial()) return fail(conn.failure());
    started = conn.exec(begin_sql);
  }
  if (!started) return fail(started.error());
  // A transaction that may write takes its id here, in a statement sent
  // anyway, so that a commit whose answer is lost can be looked up.
  auto configured = tx.exec(
      std::string("SELECT set_config('role', $1, true) AS role, "
                  "set_config('request.jwt.claims', $2, true) AS claims, "
                  "set_config('statement_timeout', $3, true) AS statement_timeout") +
          (read_only
               ? ""
               : ", txid_current()::text AS txid, extract(epoch FROM now())::text AS began_at"),
      {std::string(role), claims_json, std::to_string(conn.statement_timeout.count())});
  if (!configured) return fail(configured.error());
  if (!read_only) {
    tx.key_ = TransactionKey{configured->text(0, "txid"), configured->text(0, "began_at")};
  }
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
  Connection& conn = *conn_;
  const auto sent = Clock::now();
  auto committed = conn.exec("COMMIT");
  conn_ = nullptr;
  if (committed) return Done{};
  const DbError& error = committed.error();
  // The database's own refusal (a deferred constraint, a serialization
  // failure) is definite; a session lost or a commit overdue is not: it
  // may have landed before its answer was lost.
  bool may_have_landed =
      error.stalled || error.sqlstate.empty() || session_ended_sqlstate(error.sqlstate);
  if (!key_ || !may_have_landed) return fail(error);
  // The look-up fits in the time the commit itself was given, so a stopped
  // database is still answered within the statement timeout and its graces.
  auto deadline = Clock::now() + fate_grace;
  if (conn.statement_timeout.count() > 0) {
    deadline = std::min(deadline,
                        sent + conn.statement_timeout + answer_grace + cancel_grace + dial_grace);
  }
  Fate fate = conn.fate_of(*key_, deadline);
  log_line("database: the answer to a commit was lost (" + log_escape(error.message) +
           "); transaction " + key_->txid + " " + fate_name(fate));
  if (fate == Fate::committed) return Done{};
  return fail(error);
}

}  // namespace tallyvane::backend
