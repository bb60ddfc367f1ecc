/*
 * Turns a REST request's method, table, query string, headers and body into a QueryPlan, and the
 * plan into parameterized SQL. plan_request checks encoding, table, schema header, method, Accept
 * and Prefer. It then reads each query parameter as select, order, columns, on_conflict or an eq
 * filter, and for inserts and updates parses and checks the JSON body. Column names are checked
 * against the table's TableInfo and quoted with quote_identifier before they enter SQL. Filter
 * values and the body travel only as bound parameters. build_statement writes the SQL, and
 * read_cursor and bounded_answer adapt it for batched reads and size-bounded writes.
 */
#include "rest_query.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "body_json.h"
#include "json_depth.h"
#include "text.h"

namespace tallyvane::backend::rest {
namespace {

using ordered_json = nlohmann::ordered_json;

// Builds the Failure that each check in this file returns; details and hint default to null in the
// error body.
Failure<ApiError> api_fail(int status, std::string code, std::string message,
                           std::optional<std::string> details = std::nullopt,
                           std::optional<std::string> hint = std::nullopt) {
  return fail(
      ApiError{status, std::move(code), std::move(message), std::move(details), std::move(hint)});
}

// Every syntax error in the query string is a 400 PGRST100, naming what failed in the message and
// the offending piece in details.
Failure<ApiError> parse_fail(std::string what, std::string details) {
  return api_fail(400, "PGRST100", "failed to parse " + what, std::move(details));
}

// Used where a column is read (select, order, filters, on_conflict); write columns get
// missing_write_column instead.
Failure<ApiError> unknown_column(const TableInfo& table, std::string_view column) {
  return api_fail(400, "42703",
                  "column " + table.name + "." + std::string(column) + " does not exist");
}

Failure<ApiError> missing_write_column(const TableInfo& table, std::string_view column) {
  return api_fail(400, "PGRST204",
                  "Could not find the '" + std::string(column) + "' column of '" + table.name +
                      "' in the schema cache");
}

Failure<ApiError> invalid_body(std::string message) {
  return api_fail(400, "PGRST102", std::move(message));
}

// Always returns at least one part, with empty parts kept: "" gives one empty part, and "a,,b"
// gives "a", "", "b". An empty item then fails as a name wherever it is read.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A name of 1 to 63 characters that starts with a letter or underscore and has only letters,
// digits and underscores after that.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  auto first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u == '_';
  });
}

// A column name as written in select, order, columns or on_conflict: a plain
// name, or one in double quotes. Anything else is refused before it can get
// near SQL; a name that parses must still be one of the table's columns.
std::optional<std::string> read_name(std::string_view raw) {
  // Quotes are stripped, but the inner text must still be a plain name, so "a b" or "a""b" is
  // refused just as it would be unquoted.
  std::string text = trim(raw);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
    if (text.find('"') != std::string::npos) return std::nullopt;
    return is_plain_name(text) ? std::optional(text) : std::nullopt;
  }
  return is_plain_name(text) ? std::optional(text) : std::nullopt;
}

// Stops at the first bad item. write_columns chooses the error code for a name that parses but is
// not a column.
Result<std::vector<std::string>, ApiError> read_column_list(const TableInfo& table,
                                                            std::string_view list,
                                                            std::string_view param,
                                                            bool write_columns) {
  std::vector<std::string> columns;
  for (const auto& item : split(list, ',')) {
    auto name = read_name(item);
    if (!name) {
      return parse_fail(std::string(param) + " parameter (" + std::string(list) + ")",
                        "\"" + trim(item) + "\" is not a column name");
    }
    if (!table.has_column(*name)) {
      return write_columns ? missing_write_column(table, *name) : unknown_column(table, *name);
    }
    columns.push_back(*name);
  }
  return columns;
}

// Each column at most once: a repeated "*" or name would multiply the
// answer's size (and the database's work) without showing anything new.
Result<std::vector<std::string>, ApiError> read_select(const TableInfo& table,
                                                       std::string_view list) {
  // "*" expands to every table column in catalog order. Since a column may appear only once,
  // "*,id" fails on id. The seen set spans the whole list, not each item.
  std::vector<std::string> columns;
  std::set<std::string, std::less<>> seen;
  for (const auto& item : split(list, ',')) {
    std::vector<std::string> named;
    if (trim(item) == "*") {
      named = table.columns;
    } else {
      auto one = read_column_list(table, item, "select", false);
      if (!one) return fail(one.error());
      named = std::move(*one);
    }
    for (auto& column : named) {
      if (!seen.insert(column).second) {
        return parse_fail("select parameter (" + std::string(list) + ")",
                          "\"" + column + "\" is selected more than once");
      }
      columns.push_back(std::move(column));
    }
  }
  return columns;
}

// Each item is column, then optional parts split on dots. For example, "name.desc.nullslast" sorts
// descending with nulls last.
Result<std::vector<OrderTerm>, ApiError> read_order(const TableInfo& table, std::string_view list) {
  std::vector<OrderTerm> terms;
  for (const auto& item : split(list, ',')) {
    auto parts = split(item, '.');
    auto name = read_name(parts[0]);
    // More than three parts cannot be column, direction and nulls, so they are refused with the
    // same message as a bad name.
    if (!name || parts.size() > 3) {
      return parse_fail("order (" + std::string(list) + ")",
                        "\"" + item + "\" is not column[.asc|.desc][.nullsfirst|.nullslast]");
    }
    if (!table.has_column(*name)) return unknown_column(table, *name);
    OrderTerm term;
    term.column = *name;
    // asc or desc is accepted only as the second part. "name.nullsfirst" is valid, but
    // "name.nullsfirst.desc" fails on desc, and so does "name.asc.asc".
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const auto& word = parts[i];
      if (i == 1 && (word == "asc" || word == "desc")) {
        term.descending = word == "desc";
      } else if (word == "nullsfirst" || word == "nullslast") {
        // A second nulls word in the same term is refused.
        if (term.nulls_first) return parse_fail("order (" + std::string(list) + ")", item);
        term.nulls_first = word == "nullsfirst";
      } else {
        return parse_fail("order (" + std::string(list) + ")",
                          "unknown direction \"" + word + "\"");
      }
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

// Unlike select or order, a filter's key must be unquoted, since it is the query parameter's own
// name.
Result<Filter, ApiError> read_filter(const TableInfo& table, const std::string& key,
                                     const std::string& value) {
  if (!is_plain_name(key)) {
    return parse_fail("filter (" + key + "=" + value + ")", "\"" + key + "\" is not a column name");
  }
  if (!table.has_column(key)) return unknown_column(table, key);
  // Everything after the first dot is the value, taken as written. "eq.5" compares with "5",
  // "eq.a.b" with "a.b", and "gt.5" or a bare "eq" is refused.
  auto dot = value.find('.');
  std::string op = value.substr(0, dot);
  if (dot == std::string::npos || op != "eq") {
    return parse_fail("filter (" + value + ")",
                      "unknown operator \"" + op + "\"; this server supports eq");
  }
  return Filter{key, value.substr(dot + 1)};
}

// Defaults when the Prefer header says nothing: no rows returned, no conflict handling, no exact
// count.
struct Preferences {
  ReturnMode return_mode = ReturnMode::minimal;
  Resolution resolution = Resolution::none;
  bool count_exact = false;
};

// Unknown preferences are ignored, as the REST service does by default.
Preferences read_prefer(std::string_view header) {
  // Tokens are read in order, so a later return or resolution token overrides an earlier one. Any
  // count= value, whatever follows it, turns on the exact count.
  Preferences prefs;
  for (const auto& raw : split(header, ',')) {
    std::string token = trim(raw);
    if (token == "return=representation") prefs.return_mode = ReturnMode::representation;
    if (token == "return=minimal" || token == "return=headers-only")
      prefs.return_mode = ReturnMode::minimal;
    if (token == "resolution=merge-duplicates") prefs.resolution = Resolution::merge_duplicates;
    if (token == "resolution=ignore-duplicates") prefs.resolution = Resolution::ignore_duplicates;
    if (token.rfind("count=", 0) == 0) prefs.count_exact = true;
  }
  return prefs;
}

// True for a single-object answer, false for an array; an error when the
// caller accepts neither.
Result<bool, ApiError> read_accept(std::string_view header) {
  // No Accept header means an array. Otherwise the first recognized type in header order decides,
  // ignoring parameters and q values. For example, "application/json,
  // application/vnd.pgrst.object+json" gives an array.
  if (trim(header).empty()) return false;
  for (const auto& raw : split(header, ',')) {
    std::string type = trim(raw.substr(0, raw.find(';')));
    if (type == "application/vnd.pgrst.object+json") return true;
    if (type == "application/json" || type == "application/vnd.pgrst.array+json" || type == "*/*" ||
        type == "application/*") {
      return false;
    }
  }
  return api_fail(406, "PGRST107",
                  "None of these media types are available: " + std::string(header));
}

// ordered_json keeps the body's key order, so the write columns follow the order the caller wrote
// them in.
std::vector<std::string> key_order(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Which columns a write sets: the "columns" parameter when given (extra keys
// in the body are then ignored), else the body's keys, which must be the
// same in every row.
Result<std::vector<std::string>, ApiError> read_write_columns(const TableInfo& table,
                                                              const ordered_json& rows,
                                                              const std::string* columns_param) {
  // With a columns parameter, the rows' keys are not compared at all. Keys not named there are
  // ignored, and named keys a row lacks are left for the database to fill.
  if (columns_param) return read_column_list(table, *columns_param, "columns", true);
  // An empty array sets no columns; plan_request then marks the insert as nothing to write.
  if (rows.empty()) return std::vector<std::string>{};
  auto keys = key_order(rows.front());
  std::set<std::string> first(keys.begin(), keys.end());
  for (const auto& row : rows) {
    auto row_keys = key_order(row);
    // Only the set of keys must match, not their order; the column order is taken from the first
    // row.
    if (std::set<std::string>(row_keys.begin(), row_keys.end()) != first) {
      return invalid_body("All object keys must match");
    }
  }
  for (const auto& key : keys) {
    if (!table.has_column(key)) return missing_write_column(table, key);
  }
  return keys;
}

// Maps each BodyFault to the error a client sees; a malformed body and an empty one share one
// message.
Result<ordered_json, ApiError> parse_body(const std::string& body) {
  auto parsed = parse_json_body<ordered_json>(body);
  if (parsed) return std::move(*parsed);
  switch (parsed.error()) {
    case BodyFault::too_deep:
      return invalid_body("JSON nests deeper than " + std::to_string(max_json_depth) + " levels");
    case BodyFault::nul_character:
      // The database's own answer for a NUL bound for a text column.
      return api_fail(400, "22P05", "unsupported Unicode escape sequence",
                      "\\u0000 cannot be converted to text.");
    case BodyFault::malformed:
      break;
  }
  return invalid_body("Empty or invalid json");
}

// Checks shape only, four digits, dash, two, dash, two, so "2024-13-45" passes here and is not
// checked as a date in this file.
bool is_calendar_date(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The database reads a date from many spellings ("today", "epoch", "J2451545",
// "May 2 2024", a bare number); a body gives it as YYYY-MM-DD or not at all,
// so that what is stored is what was sent.
Result<Done, ApiError> check_dates(const TableInfo& table, const ordered_json& rows,
                                   const std::vector<std::string>& columns) {
  // Only written columns whose catalog type is exactly "date" are checked. A missing key or a null
  // passes. A number such as 20240502 is refused and shown as written in the body.
  for (const auto& column : columns) {
    if (table.type_of(column) != "date") continue;
    for (const auto& row : rows) {
      auto value = row.find(column);
      if (value == row.end() || value->is_null()) continue;
      if (value->is_string() && is_calendar_date(value->get<std::string>())) continue;
      std::string shown = value->is_string() ? value->get<std::string>() : value->dump();
      return api_fail(400, "22007", "invalid input syntax for type date: \"" + shown + "\"",
                      std::nullopt, "Write dates as YYYY-MM-DD");
    }
  }
  return Done{};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The prefix goes before the quoted name. For example, "_source." and id give _source."id".
std::vector<std::string> quoted(const std::vector<std::string>& names, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& name : names) out.push_back(std::string(prefix) + quote_identifier(name));
  return out;
}

}  // namespace

// A linear search over the columns in catalog order.
bool TableInfo::has_column(std::string_view column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// An unknown column gives an empty view, which matches no type check such as check_dates' "date".
std::string_view TableInfo::type_of(std::string_view column) const {
  auto found = types.find(column);
  return found == types.end() ? std::string_view() : std::string_view(found->second);
}

// Absent details and hint are written as null, so each error body has all four keys.
nlohmann::json ApiError::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  out["code"] = code;
  out["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
  out["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
  out["message"] = message;
  return out;
}

// An embedded double quote is doubled, so a"b becomes "a""b" and cannot close the identifier
// early.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Empty pieces such as those from "a&&b=1" are skipped. A piece without '=' gets an empty value,
// so "a" alone later fails as a filter with an unknown operator.
std::vector<std::pair<std::string, std::string>> parse_query_string(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& part : split(query, '&')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string_view view(part);
    params.emplace_back(percent_decode(view.substr(0, eq), true),
                        eq == std::string::npos ? "" : percent_decode(view.substr(eq + 1), true));
  }
  return params;
}

namespace {

// Every error record echoes parts of the request, and the database reads
// only UTF-8: a request with other bytes is refused before either sees it.
Result<Done, ApiError> check_utf8(const RequestParts& request,
                                  const std::vector<std::pair<std::string, std::string>>& params) {
  // Each piece of text is paired with the words that name it in the error, so the error says where
  // the bad byte was.
  std::vector<std::pair<std::string_view, std::string>> parts = {
      {request.method, "method"},
      {request.table, "path"},
      {request.accept, "Accept header"},
      {request.profile, "profile header"},
      {request.prefer, "Prefer header"},
  };
  for (const auto& [key, value] : params) {
    parts.emplace_back(key, "name of a query parameter");
    parts.emplace_back(value, "\"" + key + "\" parameter");
  }
  for (const auto& [text, where] : parts) {
    auto at = invalid_utf8_at(text);
    if (at == std::string_view::npos) continue;
    static constexpr char digits[] = "0123456789abcdef";
    auto byte = static_cast<unsigned char>(text[at]);
    // The offending byte in two lowercase hex digits, high nibble first. For example, 0xff gives
    // digits[15] twice, "0xff".
    std::string shown = {'0', 'x', digits[byte >> 4], digits[byte & 0xF]};
    // A parameter's name is checked before its value names it here.
    return api_fail(400, "22021", "invalid byte sequence for encoding \"UTF8\": " + shown,
                    "The request's " + where + " is not UTF-8");
  }
  return Done{};
}

}  // namespace

// Used where only the Prefer header's return mode matters.
bool asks_for_rows(std::string_view prefer) {
  return read_prefer(prefer).return_mode == ReturnMode::representation;
}

Result<QueryPlan, ApiError> plan_request(const Catalog& catalog, const RequestParts& request) {
  // The UTF-8 check comes before the table lookup and every other check, so that the error
  // messages below, which echo request text, carry only UTF-8.
  const auto params = parse_query_string(request.query);
  if (auto utf8 = check_utf8(request, params); !utf8) return fail(utf8.error());
  auto found = catalog.find(request.table);
  if (found == catalog.end()) {
    return api_fail(404, "PGRST205",
                    "Could not find the table '" + std::string(exposed_schema) + "." +
                        request.table + "' in the schema cache");
  }
  // An empty profile header means the exposed schema; any other value is refused.
  if (!request.profile.empty() && request.profile != exposed_schema) {
    return api_fail(406, "PGRST106", "Invalid schema: " + request.profile, std::nullopt,
                    "Only the following schemas are exposed: public");
  }

  QueryPlan plan;
  plan.table = &found->second;
  const TableInfo& table = found->second;
  const std::string& method = request.method;
  // HEAD is planned as a read, exactly as GET.
  if (method == "GET" || method == "HEAD") {
    plan.verb = Verb::read;
  } else if (method == "POST") {
    plan.verb = Verb::insert;
  } else if (method == "PATCH") {
    plan.verb = Verb::update;
  } else if (method == "DELETE") {
    plan.verb = Verb::remove;
  } else {
    return api_fail(405, "PGRST117", "Unsupported HTTP method: " + method);
  }

  auto accept = read_accept(request.accept);
  if (!accept) return fail(accept.error());
  plan.single_object = *accept;
  auto prefs = read_prefer(request.prefer);
  // A read always answers with rows, whatever Prefer says; only writes honour return=minimal.
  plan.return_mode = plan.verb == Verb::read ? ReturnMode::representation : prefs.return_mode;
  plan.count_exact = prefs.count_exact;

  for (const auto& [key, value] : params) {
    // A NUL would cut the value short on its way to the database, so that a
    // filter matched (and a delete removed) rows it does not name.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return api_fail(400, "22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
    }
  }
  // The pointers stay valid because params is const and outlives every use in this function.
  const std::string* columns_param = nullptr;  // point into params
  const std::string* conflict_param = nullptr;
  // Parameters are read in query order, and the first failure ends the request. A repeated select
  // or order replaces the earlier one, while filters accumulate and are joined with AND.
  for (const auto& [key, value] : params) {
    if (key == "select") {
      auto select = read_select(table, value);
      if (!select) return fail(select.error());
      plan.select = std::move(*select);
    } else if (key == "order") {
      if (plan.verb != Verb::read) {
        return api_fail(400, "PGRST100", "order is only supported when reading");
      }
      auto order = read_order(table, value);
      if (!order) return fail(order.error());
      plan.order = std::move(*order);
    } else if (key == "columns") {
      columns_param = &value;
    } else if (key == "on_conflict") {
      conflict_param = &value;
    } else if (key == "limit" || key == "offset" || key == "and" || key == "or" || key == "not") {
      return api_fail(400, "PGRST100", "\"" + key + "\" is not supported by this server");
    } else {
      auto filter = read_filter(table, key, value);
      if (!filter) return fail(filter.error());
      plan.filters.push_back(std::move(*filter));
    }
  }

  if (plan.verb == Verb::insert) {
    if (!plan.filters.empty()) {
      return api_fail(400, "PGRST100", "filters are not allowed when inserting");
    }
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    // A single object is wrapped in an array so that both body shapes are checked as a list of
    // rows.
    ordered_json rows = body->is_object() ? ordered_json::array({*body}) : *body;
    if (!rows.is_array() ||
        !std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.is_object(); })) {
      return invalid_body("Expected a JSON object or an array of objects");
    }
    auto columns = read_write_columns(table, rows, columns_param);
    if (!columns) return fail(columns.error());
    if (auto dates = check_dates(table, rows, *columns); !dates) return fail(dates.error());
    plan.write_columns = std::move(*columns);
    // The statement binds the body as sent rather than re-serialized. A single object is wrapped
    // in brackets because the insert reads a record set.
    plan.body_json = body->is_object() ? "[" + request.body + "]" : request.body;
    // An empty array leaves nothing to insert, and run answers without touching the database.
    plan.nothing_to_write = rows.empty();

    plan.resolution = prefs.resolution;
    // on_conflict sets the conflict columns even without a resolution preference, but
    // conflict_clause then adds nothing, so the parameter has no effect.
    if (conflict_param) {
      auto conflict = read_column_list(table, *conflict_param, "on_conflict", false);
      if (!conflict) return fail(conflict.error());
      plan.conflict_columns = std::move(*conflict);
    } else if (plan.resolution != Resolution::none) {
      if (table.primary_key.empty()) {
        return api_fail(400, "PGRST100", "table " + table.name + " has no primary key to upsert on",
                        std::nullopt, "Name the conflict columns with on_conflict");
      }
      plan.conflict_columns = table.primary_key;
    }
    // Merging would need at least one column to update, so an upsert with none is refused here.
    if (plan.resolution == Resolution::merge_duplicates && plan.write_columns.empty()) {
      return invalid_body("An upsert needs at least one column");
    }
  } else if (conflict_param || prefs.resolution != Resolution::none) {
    return api_fail(400, "PGRST100", "on_conflict and resolution are only for inserts");
  }

  if (plan.verb == Verb::update) {
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    if (!body->is_object()) return invalid_body("Expected a JSON object");
    // The update body is checked as a one-row list with the same column and date rules as an
    // insert.
    const auto rows = ordered_json::array({*body});
    auto columns = read_write_columns(table, rows, columns_param);
    if (!columns) return fail(columns.error());
    if (auto dates = check_dates(table, rows, *columns); !dates) return fail(dates.error());
    plan.write_columns = std::move(*columns);
    plan.body_json = request.body;
    // An empty object sets nothing, so no UPDATE is run.
    plan.nothing_to_write = plan.write_columns.empty();
  } else if (plan.verb != Verb::insert && columns_param) {
    return api_fail(400, "PGRST100", "columns is only for inserts and updates");
  }
  return plan;
}

namespace {

// Filters compare a column of `alias` with parameters from $first on.
std::string where_clause(const std::vector<Filter>& filters, std::string_view alias,
                         std::size_t first) {
  // For example, filters on a and b with alias _target and first 2 give " WHERE _target."a" = $2
  // AND _target."b" = $3".
  std::string where;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    where += i == 0 ? " WHERE " : " AND ";
    where += std::string(alias) + "." + quote_identifier(filters[i].column) + " = $" +
             std::to_string(first + i);
  }
  return where;
}

// The last part of a write's statement that answers with its rows.
constexpr std::string_view answer_select = " SELECT body, row_count FROM _answer";

// columns arrive already quoted. Merging sets each written column from EXCLUDED, the row that was
// refused, while ignoring skips conflicting rows.
std::string conflict_clause(const QueryPlan& plan, const std::vector<std::string>& columns) {
  if (plan.resolution == Resolution::none) return "";
  std::string clause = " ON CONFLICT (" + join(quoted(plan.conflict_columns, ""), ", ") + ")";
  if (plan.resolution == Resolution::ignore_duplicates) return clause + " DO NOTHING";
  std::vector<std::string> sets;
  for (const auto& column : columns) sets.push_back(column + " = EXCLUDED." + column);
  return clause + " DO UPDATE SET " + join(sets, ", ");
}

}  // namespace

// Parameter order matches the placeholders. An insert or update binds the body as $1 and its
// filters from $2, while a read or delete has no body and numbers its filters from $1.
Statement build_statement(const QueryPlan& plan) {
  const TableInfo& table = *plan.table;
  const std::string target = quote_identifier(exposed_schema) + "." + quote_identifier(table.name);
  const auto columns = quoted(plan.write_columns, "");
  // Without a select parameter, every table column is shown, in catalog order.
  const auto& shown = plan.select.empty() ? table.columns : plan.select;
  const std::string output = join(quoted(shown, "_source."), ", ");
  Statement statement;

  std::string command;  // the write, when there is one
  std::string source;   // the rows to answer with
  switch (plan.verb) {
    case Verb::read: {
      source = "SELECT " + output + " FROM " + target + " AS _source" +
               where_clause(plan.filters, "_source", 1);
      std::vector<std::string> order;
      for (const auto& term : plan.order) {
        std::string text =
            "_source." + quote_identifier(term.column) + (term.descending ? " DESC" : " ASC");
        if (term.nulls_first) text += *term.nulls_first ? " NULLS FIRST" : " NULLS LAST";
        order.push_back(std::move(text));
      }
      if (!order.empty()) source += " ORDER BY " + join(order, ", ");
      break;
    }
    case Verb::insert:
      statement.params.push_back(plan.body_json);
      command = "INSERT INTO " + target + " AS _target";
      if (!columns.empty()) command += " (" + join(columns, ", ") + ")";
      // json_populate_recordset reads each object as a row of the target table's type, so only the
      // listed columns are taken and body keys outside them are dropped.
      command += " SELECT " + join(columns, ", ") +
                 " FROM json_populate_recordset(NULL::" + target + ", $1::json) _row" +
                 conflict_clause(plan, columns);
      break;
    case Verb::update: {
      statement.params.push_back(plan.body_json);
      std::vector<std::string> sets;
      for (const auto& column : columns) sets.push_back(column + " = _body." + column);
      command = "UPDATE " + target + " AS _target SET " + join(sets, ", ") +
                " FROM json_populate_record(NULL::" + target + ", $1::json) _body" +
                where_clause(plan.filters, "_target", 2);
      break;
    }
    case Verb::remove:
      command = "DELETE FROM " + target + " AS _target" + where_clause(plan.filters, "_target", 1);
      break;
  }
  // Filter values are appended after the body, matching the numbering that where_clause was given
  // above.
  for (const auto& filter : plan.filters) statement.params.push_back(filter.value);

  if (plan.verb == Verb::read) {
    statement.returns_rows = true;
    // Each result row is one JSON text named after the shown columns, which read_rows joins into
    // the array.
    statement.sql = "SELECT row_to_json(_out)::text AS row_json FROM (" + source + ") _out";
    return statement;
  }
  // Without RETURNING, so that an insert-only table needs no read rights.
  if (plan.return_mode == ReturnMode::minimal) {
    statement.sql = command;
    return statement;
  }
  // The write runs in _written. _answer aggregates the returned rows into one JSON array, an empty
  // array when no row was written, and counts them. The statement ends with answer_select so that
  // bounded_answer can find it.
  statement.returns_rows = true;
  statement.sql = "WITH _written AS (" + command +
                  " RETURNING _target.*), _answer AS (SELECT coalesce(json_agg(_out), '[]')::text "
                  "AS body, count(*) AS row_count FROM (SELECT " +
                  output + " FROM _written AS _source) _out)" + std::string(answer_select);
  return statement;
}

ReadCursor read_cursor(Statement rows) {
  // A cursor declared this way exists only inside the open transaction, which is why run declares
  // and fetches it through the same Transaction.
  rows.sql = "DECLARE _answer NO SCROLL CURSOR FOR " + rows.sql;
  return {std::move(rows), "FETCH " + std::to_string(ReadCursor::fetch_rows) + " FROM _answer"};
}

// For example, rows a and b give "[a, \n b", and close_rows turns that into "[a, \n b]"; with no
// rows, close_rows gives "[]".
void append_row(std::string& body, std::string_view row) {
  body += body.empty() ? "[" : ", \n ";
  body += row;
}

void close_rows(std::string& body) { body += body.empty() ? "[]" : "]"; }

Statement bounded_answer(Statement statement, std::size_t max_bytes) {
  // A data-modifying WITH must stay at the top, so the bound replaces the
  // final SELECT rather than wrap the statement.
  statement.params.push_back(std::to_string(max_bytes));
  // This cut assumes the SQL ends with answer_select, which holds only for the row-returning
  // writes that build_statement makes.
  statement.sql.resize(statement.sql.size() - answer_select.size());
  // The bound takes the next free placeholder; for an insert without filters, that is $2. A CASE
  // with no ELSE gives a null body when the bound is passed.
  statement.sql += " SELECT CASE WHEN octet_length(body) <= $" +
                   std::to_string(statement.params.size()) +
                   " THEN body END AS body, row_count FROM _answer";
  return statement;
}

// Exact codes are tested before the prefix that would also match them, so the order of tests
// matters. For example, 53400 is 500 before 53 gives 503, and 42501 is 401 for an anonymous caller
// or 403 otherwise. Any code not matched is a 400.
int status_for_sqlstate(std::string_view code, bool authenticated) {
  auto starts = [&](std::string_view prefix) { return code.substr(0, prefix.size()) == prefix; };
  // As the REST service answers: only a lost connection and a shortage of
  // resources are 503 (the client retries those); a statement timeout, a
  // deadlock or a serialization failure is that request's own 500.
  if (starts("08")) return 503;
  if (starts("09")) return 500;
  if (starts("0L") || starts("0P")) return 403;
  if (code == "23503" || code == "23505") return 409;
  if (code == "25006") return 405;
  if (starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") ||
      starts("40")) {
    return 500;
  }
  if (starts("28")) return 403;
  if (code == "53400") return 500;
  if (starts("53")) return 503;
  if (starts("54") || starts("55") || starts("57") || starts("58") || starts("F0") ||
      starts("HV") || starts("XX")) {
    return 500;
  }
  if (code == "P0001") return 400;
  if (starts("P0")) return 500;
  if (code == "42883" || code == "42P01") return 404;
  if (code == "42P17") return 500;
  if (code == "42501") return authenticated ? 403 : 401;
  return 400;
}

}  // namespace tallyvane::backend::rest
