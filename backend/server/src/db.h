// libpq with RAII: every statement is sent with $n parameters and awaited
// within a deadline, every result is owned by a PgResult, columns are found by name.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tallyvane::backend {

struct DbError {
  std::string sqlstate;  // empty when the server gave no error record
  std::string message;
  std::string detail;
  std::string hint;
  // The database did not answer in time (see answer_grace): the statement
  // was cancelled, or its connection replaced.
  bool stalled = false;
};

// How long past the statement timeout a statement's answer is awaited: the
// database's own timeout (answered 57014) comes first, unless the database
// itself is stuck, when nothing inside it can keep time.
inline constexpr std::chrono::milliseconds answer_grace{2000};
// How long the cancel of an overdue statement, and the statement's end
// after it, may take before its connection is dropped and dialled again.
inline constexpr std::chrono::milliseconds cancel_grace{1000};
// How long a new connection may take to come up: a database host that
// stops answering must not hold the worker that dials it.
inline constexpr std::chrono::milliseconds dial_grace{2000};
// How long the fate of a commit whose answer was lost is sought: long
// enough for a fast restart to bring the database back, and for an ended
// session to finish its transaction.
inline constexpr std::chrono::milliseconds fate_grace{5000};

// The database could not be reached, or answered a condition that passes
// on its own (see transient_sqlstate): the request may be retried shortly.
bool database_unavailable(const DbError& error);

using Param = std::optional<std::string>;  // none is SQL NULL

// What the database says became of a transaction.
enum class Fate { committed, aborted, unknown };

// A transaction that may write, as the database knows it: its id
// (txid_current()) and when it began, in seconds since 1970 by the
// database's clock.
struct TransactionKey {
  std::string txid;
  std::string began_at;
};

class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}

  int rows() const { return PQntuples(result_.get()); }
  bool is_null(int row, const char* column) const;
  std::string text(int row, const char* column) const;
  std::optional<std::string> optional_text(int row, const char* column) const;
  bool boolean(int row, const char* column) const { return text(row, column) == "t"; }
  long long affected_rows() const;

  ExecStatusType status() const { return PQresultStatus(result_.get()); }
  std::string error_field(int field) const;

 private:
  int column_index(const char* column) const;
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

class Connection {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Throws when the database cannot be reached within dial_grace.
  explicit Connection(const std::string& conninfo);

  // Waits for the answer no longer than the statement timeout and
  // answer_grace (for ever when there is no timeout).
  Result<PgResult, DbError> exec(const std::string& sql, const std::vector<Param>& params = {});
  bool usable() const;
  bool in_transaction() const;
  // Reconnects, whatever the state, within dial_grace (and by `by`);
  // false when the server is unreachable or does not answer in time.
  bool redial(Deadline by = std::nullopt);
  // Why the connection is not usable.
  DbError failure() const;
  // Whether the transaction `key` committed, asked on this connection,
  // dialled again when its session has ended, until `deadline`. Meant for
  // a commit whose answer was lost: it may still be finishing in the
  // session that ran it.
  Fate fate_of(const TransactionKey& key, std::chrono::steady_clock::time_point deadline);

  // Every transaction begun on this connection cancels a statement that
  // runs longer (zero: no bound).
  std::chrono::milliseconds statement_timeout{0};

 private:
  Result<PgResult, DbError> exec_until(const std::string& sql, const std::vector<Param>& params,
                                       Deadline deadline);
  bool await_input(Deadline deadline);
  bool drain(Deadline deadline);
  DbError stalled();

  std::unique_ptr<PGconn, void (*)(PGconn*)> conn_;
};

class Pool {
 public:
  Pool(const std::string& conninfo, int size,
       std::chrono::milliseconds statement_timeout = std::chrono::milliseconds(0));

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // None when no connection came free within `wait`.
  std::optional<Lease> acquire(std::chrono::milliseconds wait);

 private:
  void give_back(std::unique_ptr<Connection> conn);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// One transaction running as `role` with the request's JWT claims set, so
// that row-level security sees the caller. Rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction, DbError> begin(Connection& conn, std::string_view role,
                                            const std::string& claims_json, bool read_only);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_), key_(std::move(other.key_)) {
    other.conn_ = nullptr;
  }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<PgResult, DbError> exec(const std::string& sql, const std::vector<Param>& params = {});
  // A commit whose answer is lost with its session, or overdue, is looked
  // up (see fate_of): one that landed is a success, whatever became of the
  // answer.
  Result<Done, DbError> commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
  std::optional<TransactionKey> key_;  // of a transaction that may write
};

}  // namespace tallyvane::backend
