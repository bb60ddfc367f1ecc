// The REST request planner on arbitrary requests. Input: method, table,
// query, Prefer, Accept and profile on one line each, then the body.
// Every plan it accepts names only the table's own columns, and no value
// bound for the database carries a NUL; every refusal renders as the JSON
// error record the caller gets (rendering throws on bytes that are not
// UTF-8, so an echo of such bytes is a crash here).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rest_query.h"

using namespace tallyvane::backend::rest;

namespace {

const Catalog& catalog() {
  static const Catalog tables = {
      {"transactions",
       {"transactions",
        {"id", "user_id", "type", "amount", "category", "note", "date", "created_at"},
        {"id"},
        {{"id", "bigint"}, {"user_id", "uuid"}, {"amount", "numeric"}, {"date", "date"}}}},
      {"profiles", {"profiles", {"id", "business_name", "currency", "created_at"}, {"id"}, {}}},
      {"app_analytics_events", {"app_analytics_events", {"id", "user_id", "metadata"}, {}, {}}},
  };
  return tables;
}

std::string_view next_line(std::string_view& input) {
  auto end = input.find('\n');
  auto line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

void check_columns(const TableInfo& table, const std::vector<std::string>& columns) {
  for (const auto& column : columns) FUZZ_CHECK(table.has_column(column));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  RequestParts parts;
  parts.method = std::string(next_line(input));
  parts.table = std::string(next_line(input));
  parts.query = std::string(next_line(input));
  parts.prefer = std::string(next_line(input));
  parts.accept = std::string(next_line(input));
  parts.profile = std::string(next_line(input));
  parts.body = std::string(input);

  auto plan = plan_request(catalog(), parts);
  if (!plan) {
    FUZZ_CHECK(plan.error().status >= 400 && plan.error().status < 500);
    FUZZ_CHECK(!plan.error().to_json().dump().empty());
    return 0;
  }
  const TableInfo& table = *plan->table;
  FUZZ_CHECK(catalog().count(table.name) == 1);
  check_columns(table, plan->select);
  check_columns(table, plan->write_columns);
  check_columns(table, plan->conflict_columns);
  for (const auto& filter : plan->filters) FUZZ_CHECK(table.has_column(filter.column));
  for (const auto& term : plan->order) FUZZ_CHECK(table.has_column(term.column));

  Statement statement = build_statement(*plan);
  for (const auto& param : statement.params) FUZZ_CHECK(param.find('\0') == std::string::npos);
  FUZZ_CHECK(statement.sql.find('\0') == std::string::npos);
  // Identifiers are checked names, so no quote can end one early.
  FUZZ_CHECK(statement.sql.find("\"\"") == std::string::npos);
  return 0;
}
