/*
 * Serves one REST request in four steps. identify turns the Authorization header into a Caller,
 * plan_request turns the request into a QueryPlan, run executes that plan in one transaction on a
 * pooled connection, and handle shapes the result into a Reply. Reads come back through a cursor a
 * batch at a time. Writes that return rows are bounded inside the database. Either way an answer
 * over max_answer_bytes fails with 54000 instead of being built. Each failure becomes an ApiError
 * that error_reply renders. load_catalog reads the schema that plan_request later checks names
 * against.
 */
#include "rest_api.h"

#include <algorithm>

#include "crypto.h"
#include "http_auth.h"
#include "jwt.h"
#include "text.h"

namespace tallyvane::backend::rest {
namespace {

// The role a transaction runs as, the claims text handed to the database with it, and whether the
// caller counts as authenticated, which status_for_sqlstate uses to pick 403 over 401 for 42501.
struct Caller {
  std::string role;
  std::string claims_json;
  bool authenticated = false;
};

// Every token failure is a 401; error_reply adds a WWW-Authenticate header for the two codes
// passed here.
Failure<ApiError> token_fail(std::string code, std::string message) {
  return fail(ApiError{401, std::move(code), std::move(message), std::nullopt, std::nullopt});
}

// No token, or the publishable key standing in for one, is the anonymous
// role. Anything else must be a token we signed that has not expired, and
// its role claim must be one of the two API roles.
Result<Caller, ApiError> identify(const App& app, const std::string& authorization) {
  // The same claims text serves both anonymous cases: no header at all and the publishable key.
  static const std::string anonymous_claims = R"({"role":"anon"})";
  if (authorization.empty()) return Caller{"anon", anonymous_claims, false};
  auto bearer = bearer_token(authorization);
  if (!bearer) return token_fail("PGRST301", "Authorization header is not a bearer token");
  std::string token(*bearer);
  // This check comes before verify_jwt, so the publishable key maps to anon without being read as
  // a token.
  if (constant_time_equal(token, app.config.publishable_key)) {
    return Caller{"anon", anonymous_claims, false};
  }
  auto verified = verify_jwt(token, app.config.jwt_secret, unix_now());
  if (!verified) {
    // Only an expired token gets its own code; each other fault shares PGRST301 and passes on
    // verify_jwt's message.
    if (verified.error().fault == JwtFault::expired) return token_fail("PGRST303", "JWT expired");
    return token_fail("PGRST301", verified.error().message);
  }
  // A token without a role claim is anon. Any role other than the two API roles is refused before
  // it could reach Transaction::begin.
  std::string role = verified->claims.value("role", "anon");
  if (role != "anon" && role != "authenticated") {
    return token_fail("PGRST301", "JWT role \"" + role + "\" is not allowed");
  }
  // claims_text is the payload as signed, so the database sees the claims exactly as the token
  // carried them.
  return Caller{role, verified->claims_text, role == "authenticated"};
}

// An empty sqlstate means the server sent no error code, which is read as a connection failure and
// answered 503. Other errors get their status from status_for_sqlstate and are logged only when it
// is 5xx. For example, 42501 for an anon caller is a 401 and is not logged.
ApiError database_error(const DbError& error, bool authenticated) {
  if (error.sqlstate.empty()) {
    log_line("rest: database connection error: " + log_escape(error.message));
    return ApiError{503, "PGRST000", "Database client error. Retrying the connection.",
                    std::nullopt, std::nullopt};
  }
  int status = status_for_sqlstate(error.sqlstate, authenticated);
  if (status >= 500) {
    log_line("rest: database error " + log_escape(error.sqlstate) + ": " +
             log_escape(error.message));
  }
  // An empty detail or hint becomes null in the error body, not an empty string.
  auto optional = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  return ApiError{status, error.sqlstate, error.message, optional(error.detail),
                  optional(error.hint)};
}

std::string content_range(long long rows, bool count_exact) {
  std::string total = count_exact ? std::to_string(rows) : "*";
  if (rows == 0) return "*/" + total;
  return "0-" + std::to_string(rows - 1) + "/" + total;
}

// For a minimal write, count is the number of affected rows; otherwise it is the number of rows in
// rows_json.
struct Written {
  std::string rows_json;  // empty for a minimal answer
  long long count = 0;
};

// status_for_sqlstate maps "54000" through its "54" prefix to 500, whether or not the caller is
// authenticated.
ApiError answer_too_large(const App& app, bool authenticated) {
  return ApiError{status_for_sqlstate("54000", authenticated), "54000",
                  "The answer is larger than this server sends (" +
                      std::to_string(app.config.max_answer_bytes / 1024) + " KiB)",
                  "The rows come to more than " + std::to_string(app.config.max_answer_bytes) +
                      " bytes",
                  "Select fewer columns, or filter the rows"};
}

// A read's rows, a batch at a time, until they are all in or pass the bound.
Result<Written, ApiError> read_rows(const App& app, const Caller& caller, Transaction& tx,
                                    const Statement& rows) {
  // The cursor lives inside the transaction. Each FETCH returns up to ReadCursor::fetch_rows rows,
  // and a short batch ends the loop, so a row count that is an exact multiple costs one more,
  // empty FETCH.
  const auto cursor = read_cursor(rows);
  std::vector<Param> params(cursor.declare.params.begin(), cursor.declare.params.end());
  auto declared = tx.exec(cursor.declare.sql, params);
  if (!declared) return fail(database_error(declared.error(), caller.authenticated));
  Written written;
  while (true) {
    auto batch = tx.exec(cursor.fetch);
    if (!batch) return fail(database_error(batch.error(), caller.authenticated));
    for (int row = 0; row < batch->rows(); ++row) {
      append_row(written.rows_json, batch->text(row, "row_json"));
      // With the closing bracket still to come.
      if (written.rows_json.size() + 1 > app.config.max_answer_bytes) {
        return fail(answer_too_large(app, caller.authenticated));
      }
    }
    written.count += batch->rows();
    if (batch->rows() < ReadCursor::fetch_rows) break;
  }
  close_rows(written.rows_json);
  return written;
}

// A write, with its rows when asked for. Rows past the bound never leave
// the database, and the write is rolled back with them.
Result<Written, ApiError> write_rows(const App& app, const Caller& caller, Transaction& tx,
                                     Statement statement) {
  if (statement.returns_rows) {
    // bounded_answer makes the database answer with a null body when the rows exceed the bound;
    // that null is tested below.
    statement = bounded_answer(std::move(statement), app.config.max_answer_bytes);
  }
  std::vector<Param> params(statement.params.begin(), statement.params.end());
  auto result = tx.exec(statement.sql, params);
  if (!result) return fail(database_error(result.error(), caller.authenticated));
  Written written;
  if (!statement.returns_rows) {
    // A minimal write has no answer rows to count, so the count is the affected rows.
    written.count = result->affected_rows();
    return written;
  }
  if (result->is_null(0, "body")) return fail(answer_too_large(app, caller.authenticated));
  written.rows_json = result->text(0, "body");
  // row_count comes from count(*) in the statement's _answer part and arrives as text.
  written.count = std::stoll(result->text(0, "row_count"));
  return written;
}

Result<Written, ApiError> run(App& app, const Caller& caller, const QueryPlan& plan) {
  // With nothing to write, no connection is taken. A representation answer is an empty array, and
  // a minimal one is an empty body, which handle sends without a content type.
  if (plan.nothing_to_write) {
    return Written{plan.return_mode == ReturnMode::representation ? "[]" : "", 0};
  }
  Statement statement = build_statement(plan);
  auto lease = app.pool.acquire(pool_wait);
  // A lease not granted within pool_wait is answered 503 rather than queued further.
  if (!lease) {
    return fail(ApiError{503, "PGRST003", "Timed out acquiring connection from connection pool.",
                         std::nullopt, std::nullopt});
  }
  auto tx = Transaction::begin(**lease, caller.role, caller.claims_json, plan.verb == Verb::read);
  if (!tx) return fail(database_error(tx.error(), caller.authenticated));

  // An answer past the bound is refused as soon as it passes it: held
  // whole here, it would be held again in the socket's queue.
  auto written = plan.verb == Verb::read ? read_rows(app, caller, *tx, statement)
                                         : write_rows(app, caller, *tx, std::move(statement));
  // Returning here skips the commit, so a failed or oversized answer also undoes a write.
  if (!written) return written;
  // A single-object request that matched another number of rows changes
  // nothing: the transaction is rolled back when `tx` goes out of scope.
  if (plan.single_object && written->count != 1) {
    return fail(ApiError{406, "PGRST116", "Cannot coerce the result to a single JSON object",
                         "The result contains " + std::to_string(written->count) + " rows",
                         std::nullopt});
  }
  // The commit comes only after the single-object check; a failing commit is mapped like any other
  // database error.
  auto committed = tx->commit();
  if (!committed) return fail(database_error(committed.error(), caller.authenticated));
  return written;
}

}  // namespace

// Double quotes in the description become single quotes so that it cannot end the quoted header
// value early. For example, JWT role "x" is not allowed becomes JWT role 'x' is not allowed.
Reply error_reply(const ApiError& error) {
  Reply reply;
  reply.status = error.status;
  reply.body = error.to_json().dump();
  if (error.code == "PGRST301" || error.code == "PGRST303") {
    std::string description = error.message;
    std::replace(description.begin(), description.end(), '"', '\'');
    reply.headers.emplace_back(
        "WWW-Authenticate",
        "Bearer error=\"invalid_token\", error_description=\"" + description + "\"");
  }
  return reply;
}

// The order of steps is identify, then plan, then run. A bad token is therefore refused before the
// request is parsed, and a bad request before any connection is taken.
Reply handle(App& app, const RestRequest& request) {
  auto caller = identify(app, request.authorization);
  if (!caller) return error_reply(caller.error());
  auto plan = plan_request(app.catalog, request.parts);
  if (!plan) return error_reply(plan.error());
  auto written = run(app, *caller, *plan);
  if (!written) return error_reply(written.error());

  Reply reply;
  // An insert is 201 even with an empty body. An update or delete is 204 with no rows to send and
  // 200 when it returns rows.
  switch (plan->verb) {
    case Verb::read:
      reply.status = 200;
      reply.headers.emplace_back("Content-Range", content_range(written->count, plan->count_exact));
      break;
    case Verb::insert:
      reply.status = 201;
      break;
    case Verb::update:
    case Verb::remove:
      reply.status = written->rows_json.empty() ? 204 : 200;
      break;
  }
  if (plan->verb != Verb::read) {
    reply.headers.emplace_back("Content-Range",
                               "*/" + (plan->count_exact ? std::to_string(written->count) : "*"));
  }
  // An empty rows_json is a minimal answer: no body and no content type.
  if (written->rows_json.empty()) {
    reply.content_type.clear();
    return reply;
  }
  // run has already ensured exactly one row. For a read, the text is append_row's "[" plus the row
  // plus close_rows's "]", so the same slice applies to both.
  if (plan->single_object) {
    // json_agg wrote "[<row>]": the row is everything between the brackets.
    reply.body = written->rows_json.substr(1, written->rows_json.size() - 2);
    reply.content_type = "application/vnd.pgrst.object+json; charset=utf-8";
  } else {
    reply.body = std::move(written->rows_json);
  }
  return reply;
}

// One result row per live column of each table, partitioned table or view in the exposed schema,
// ordered by table then column number. Each table's columns therefore keep their declared order. A
// view has no primary index, so its primary_key stays empty, which blocks upserts without
// on_conflict.
Result<Catalog, DbError> load_catalog(Connection& conn) {
  auto rows = conn.exec(
      "SELECT c.relname AS table_name, a.attname AS column_name, "
      "format_type(a.atttypid, NULL) AS column_type, "
      "coalesce(a.attnum = ANY (i.indkey), false) AS in_primary_key "
      "FROM pg_class c "
      "JOIN pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
      "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
      "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v') "
      "ORDER BY c.relname, a.attnum",
      {std::string(exposed_schema)});
  if (!rows) return fail(rows.error());
  Catalog catalog;
  for (int row = 0; row < rows->rows(); ++row) {
    std::string name = rows->text(row, "table_name");
    // The first column of a table creates its entry; later columns of the same table add to it.
    TableInfo& table = catalog[name];
    table.name = name;
    std::string column = rows->text(row, "column_name");
    if (rows->boolean(row, "in_primary_key")) table.primary_key.push_back(column);
    table.types[column] = rows->text(row, "column_type");
    table.columns.push_back(std::move(column));
  }
  return catalog;
}

}  // namespace tallyvane::backend::rest
