// The REST subset, as pure functions: a request's table, query string,
// headers and body become a QueryPlan whose every identifier is a column the
// table really has, and a plan becomes one SQL statement whose every value
// is a bound parameter.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace tallyvane::backend::rest {

struct TableInfo {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::string> primary_key;
  // Column name to the database's name of its type ("date", "numeric", ...).
  std::map<std::string, std::string, std::less<>> types;
  bool has_column(std::string_view column) const;
  std::string_view type_of(std::string_view column) const;
};

// The exposed schema's tables by name, as read from the database at start.
using Catalog = std::map<std::string, TableInfo, std::less<>>;

inline constexpr std::string_view exposed_schema = "public";

// An error record as the REST service shapes it.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;
  nlohmann::json to_json() const;
};

enum class Verb { read, insert, update, remove };
enum class ReturnMode { minimal, representation };
enum class Resolution { none, merge_duplicates, ignore_duplicates };

struct Filter {
  std::string column;
  std::string value;  // compared with "=", as a bound parameter
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct RequestParts {
  std::string method;  // GET, HEAD, POST, PATCH or DELETE
  std::string table;
  std::string query;   // the raw query string, without "?"
  std::string prefer;  // every Prefer header, joined by ","
  std::string accept;
  std::string profile;  // Accept-Profile or Content-Profile; empty when absent
  std::string body;
};

struct QueryPlan {
  const TableInfo* table = nullptr;
  Verb verb = Verb::read;
  std::vector<std::string> select;  // empty: every column
  std::vector<Filter> filters;
  std::vector<OrderTerm> order;
  std::vector<std::string> write_columns;
  std::vector<std::string> conflict_columns;
  Resolution resolution = Resolution::none;
  ReturnMode return_mode = ReturnMode::minimal;
  bool count_exact = false;
  bool single_object = false;
  std::string body_json;  // insert: a JSON array of rows; update: one object
  bool nothing_to_write = false;
};

Result<QueryPlan, ApiError> plan_request(const Catalog& catalog, const RequestParts& request);

// Whether the Prefer headers (joined) ask a write to answer with its rows.
bool asks_for_rows(std::string_view prefer);

struct Statement {
  std::string sql;
  std::vector<std::string> params;
  // True, for a write: one row with the columns "body" (JSON array text)
  // and "row_count"; for a read: a row per row answered, its JSON text in
  // the column "row_json", to be fetched through read_cursor.
  // False: a plain command whose affected-row count is the answer.
  bool returns_rows = false;
};

Statement build_statement(const QueryPlan& plan);

// A write's statement (one that returns rows) whose answer stays in the
// database past `max_bytes`: its row then has a null "body".
Statement bounded_answer(Statement statement, std::size_t max_bytes);

// A read's rows are taken through a cursor a batch at a time, so that an
// answer past the bound stops being built as soon as it passes it.
struct ReadCursor {
  Statement declare;
  std::string fetch;  // the next batch of at most fetch_rows rows
  static constexpr int fetch_rows = 500;
};
ReadCursor read_cursor(Statement rows);

// Adds one row's JSON text to the array text `body` (empty at first),
// which then reads as json_agg writes it once closed by close_rows.
void append_row(std::string& body, std::string_view row);
void close_rows(std::string& body);

// The HTTP status for a database error, as the REST service maps it.
int status_for_sqlstate(std::string_view sqlstate, bool authenticated);

// Splits and percent-decodes a form-encoded query string ("+" is a blank).
std::vector<std::pair<std::string, std::string>> parse_query_string(std::string_view query);

std::string quote_identifier(std::string_view name);

}  // namespace tallyvane::backend::rest
