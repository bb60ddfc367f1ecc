/*
 * Tests the REST request planner against a two-table catalog. parse_query_string decodes the
 * query, and plan_request checks table, columns, operators, order, media type, profile and body.
 * It returns either a plan or an error record with a status and a code. build_statement turns a
 * plan into SQL text plus a separate parameter list. Further tests cover json_depth_at_most, which
 * counts nesting outside strings only, and status_for_sqlstate, which maps database codes to HTTP
 * statuses.
 */
#include "rest_query.h"

#include <gtest/gtest.h>

#include "json_depth.h"

namespace tallyvane::backend::rest {
namespace {

// Each table gives its name, its columns, the key used by the upsert test below, and types for
// some columns; a column not listed, such as password, is refused.
const Catalog test_catalog = {
    {"transactions",
     {"transactions",
      {"id", "user_id", "type", "amount", "category", "note", "date", "created_at"},
      {"id"},
      {{"id", "bigint"}, {"amount", "numeric"}, {"note", "text"}, {"date", "date"}}}},
    {"profiles", {"profiles", {"id", "business_name", "currency", "created_at"}, {"id"}, {}}},
};

// A request with a raw, still-encoded query; prefer, accept and profile keep their defaults unless
// a test sets them.
RequestParts request(std::string method, std::string query, std::string body = "",
                     std::string table = "transactions") {
  RequestParts parts;
  parts.method = std::move(method);
  parts.table = std::move(table);
  parts.query = std::move(query);
  parts.body = std::move(body);
  return parts;
}

TEST(QueryString, DecodesFormEncodingAndKeepsOrder) {
  // %2C decodes to a comma and + to a space, as in form encoding; the bad escape %zz is kept as
  // written, and flag without = gets an empty value. Pairs stay in query order.
  auto params =
      parse_query_string("select=id%2Cuser_id&note=eq.a+b%25&order=date.asc%2Cid.asc&bad=%zz&flag");
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"select", "id,user_id"}));
  EXPECT_EQ(params[1].second, "eq.a b%");
  EXPECT_EQ(params[2].second, "date.asc,id.asc");
  EXPECT_EQ(params[3].second, "%zz");
  EXPECT_EQ(params[4], (std::pair<std::string, std::string>{"flag", ""}));
}

TEST(Plan, TheLedgerReadBecomesOneParameterisedSelect) {
  // order takes column.direction with an optional nullsfirst, and commas between entries;
  // user_id=eq.abc is one equality filter.
  auto plan = plan_request(
      test_catalog,
      request("GET",
              "select=id%2Cuser_id%2Cdate&user_id=eq.abc&order=date.asc%2Cid.desc.nullsfirst"));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->select, (std::vector<std::string>{"id", "user_id", "date"}));
  ASSERT_EQ(plan->filters.size(), 1u);
  EXPECT_EQ(plan->filters[0].value, "abc");
  ASSERT_EQ(plan->order.size(), 2u);
  EXPECT_TRUE(plan->order[1].descending);
  EXPECT_EQ(plan->order[1].nulls_first, true);

  // The filter value becomes $1 in params and never enters the SQL text; names are quoted and
  // qualified with _source.
  auto statement = build_statement(*plan);
  EXPECT_EQ(statement.params, (std::vector<std::string>{"abc"}));
  EXPECT_NE(
      statement.sql.find(
          R"(WHERE _source."user_id" = $1 ORDER BY _source."date" ASC, _source."id" DESC NULLS FIRST)"),
      std::string::npos)
      << statement.sql;
}

TEST(Plan, HostileValuesOnlyEverTravelAsParameters) {
  // A value built to close a quoted literal and start its own statement; it must appear only as a
  // parameter.
  const std::string value = "x'); DROP TABLE transactions; --";
  auto plan = plan_request(test_catalog, request("DELETE", "note=eq." + value));
  ASSERT_TRUE(plan.ok());
  auto statement = build_statement(*plan);
  EXPECT_EQ(statement.sql.find("DROP"), std::string::npos) << statement.sql;
  EXPECT_EQ(statement.params, (std::vector<std::string>{value}));
}

TEST(Plan, InsertWithColumnsAndUpsertOnThePrimaryKey) {
  // The batch is accepted though the first row has a key outside the list and the second lacks
  // amount; write_columns follows the list.
  auto batch = plan_request(
      test_catalog, request("POST", "columns=%22type%22,%22amount%22",
                            R"([{"type":"income","amount":1,"ignored":2},{"type":"expense"}])"));
  ASSERT_TRUE(batch.ok()) << batch.error().message;
  EXPECT_EQ(batch->write_columns, (std::vector<std::string>{"type", "amount"}));

  auto one =
      request("POST", "", R"({"id":"u1","business_name":"Kiln","currency":"GBP"})", "profiles");
  // merge-duplicates turns the insert into an upsert on the key of profiles.
  one.prefer = "resolution=merge-duplicates";
  auto upsert = plan_request(test_catalog, one);
  ASSERT_TRUE(upsert.ok()) << upsert.error().message;
  auto statement = build_statement(*upsert);
  // A single object goes in as a one-element array in the first parameter, so one row and a batch
  // take the same path; this Prefer names no return option, and no rows come back.
  EXPECT_EQ(statement.params[0], "[" + one.body + "]");
  EXPECT_FALSE(statement.returns_rows);
  EXPECT_NE(
      statement.sql.find(
          R"(ON CONFLICT ("id") DO UPDATE SET "id" = EXCLUDED."id", "business_name" = EXCLUDED."business_name")"),
      std::string::npos)
      << statement.sql;
}

TEST(Plan, RefusesBadRequestsWithTheirRecord) {
  struct Case {
    const char* name;
    RequestParts parts;
    int status;
    const char* code;
  };
  // Each helper sets its field on a copy of the request.
  auto with_accept = [](RequestParts parts, std::string accept) {
    parts.accept = std::move(accept);
    return parts;
  };
  // The default auth profile is refused as another schema, with 406 PGRST106.
  auto with_profile = [](RequestParts parts, std::string profile = "auth") {
    parts.profile = std::move(profile);
    return parts;
  };
  // Each case gives the status and code of the record: PGRST codes for request faults, 42703 for
  // unknown columns, 22021 for NUL or bytes that are not UTF-8 in the query or headers, 22P05 for
  // a NUL in JSON text, and 22007 for a date that is not a plain year-month-day string.
  const Case cases[] = {
      {"unknown table", request("GET", "", "", "users"), 404, "PGRST205"},
      {"unknown select column", request("GET", "select=id,password"), 400, "42703"},
      {"SQL in select", request("GET", "select=id;drop table x"), 400, "PGRST100"},
      {"quote inside a quoted name", request("GET", "select=%22id%22%22x%22"), 400, "PGRST100"},
      {"unknown order column", request("GET", "order=secret.asc"), 400, "42703"},
      {"unknown order direction", request("GET", "order=date.up"), 400, "PGRST100"},
      {"SQL as filter key", request("GET", "id)%20or%20(1=eq.1"), 400, "PGRST100"},
      {"unknown operator", request("GET", "id=like.1"), 400, "PGRST100"},
      {"filter without operator", request("GET", "id=1"), 400, "PGRST100"},
      {"limit unsupported", request("GET", "limit=1"), 400, "PGRST100"},
      {"other schema", with_profile(request("GET", "")), 406, "PGRST106"},
      {"unavailable media type", with_accept(request("GET", ""), "text/csv"), 406, "PGRST107"},
      {"malformed body", request("POST", "", "{"), 400, "PGRST102"},
      {"scalar body", request("POST", "", "42"), 400, "PGRST102"},
      {"keys differ between rows", request("POST", "", R"([{"type":"a"},{"note":"b"}])"), 400,
       "PGRST102"},
      {"unknown body key", request("POST", "", R"({"secret":1})"), 400, "PGRST204"},
      {"unknown columns entry", request("POST", "columns=%22secret%22", "[]"), 400, "PGRST204"},
      {"filter on insert", request("POST", "id=eq.1", "{}"), 400, "PGRST100"},
      {"array for update", request("PATCH", "id=eq.1", "[]"), 400, "PGRST102"},
      {"nested too deep", request("POST", "", std::string(65, '[') + std::string(65, ']')), 400,
       "PGRST102"},
      {"unknown method", request("PUT", ""), 405, "PGRST117"},
      {"NUL in a filter value", request("DELETE", "note=eq.rent%00-march-only"), 400, "22021"},
      {"NUL in a filter name", request("GET", "no%00te=eq.x"), 400, "22021"},
      {"NUL in a select list", request("GET", "select=id%00"), 400, "22021"},
      {"NUL in an inserted value", request("POST", "", R"({"note":"a\u0000b"})"), 400, "22P05"},
      {"NUL in an inserted key", request("POST", "", R"({"no\u0000te":"a"})"), 400, "22P05"},
      {"NUL deep in a batch", request("POST", "", R"([{"note":"a"},{"note":["x\u0000"]}])"), 400,
       "22P05"},
      {"NUL in an update", request("PATCH", "id=eq.1", R"({"note":"\u0000"})"), 400, "22P05"},
      {"a date by name", request("POST", "", R"({"date":"today"})"), 400, "22007"},
      {"a date as a number", request("POST", "", R"({"date":20240502})"), 400, "22007"},
      {"a date with an era", request("POST", "", R"({"date":"4713-01-01 BC"})"), 400, "22007"},
      {"a date in words, in a batch",
       request("POST", "", R"([{"date":"2024-05-02"},{"date":"May 2 2024"}])"), 400, "22007"},
      {"a date by name in an update", request("PATCH", "id=eq.1", R"({"date":"infinity"})"), 400,
       "22007"},
      // Repeated entries once multiplied a 1,000-row answer into tens of MiB.
      {"every column twice", request("GET", "select=*,*"), 400, "PGRST100"},
      {"a column and every column", request("GET", "select=note,*"), 400, "PGRST100"},
      {"a column twice", request("GET", "select=id,note,id"), 400, "PGRST100"},
      {"a column quoted and plain", request("GET", "select=%22id%22,id"), 400, "PGRST100"},
      // Bytes that are not UTF-8 once broke the error record itself (500).
      {"not UTF-8 in the table",
       request("GET", "", "",
               "trans\xff"
               "actions"),
       400, "22021"},
      {"not UTF-8 in a filter value", request("GET", "note=eq.caf%E9"), 400, "22021"},
      {"not UTF-8 in a filter name", request("GET", "not%C3=eq.x"), 400, "22021"},
      {"not UTF-8 in select", request("GET", "select=id,%FF"), 400, "22021"},
      {"a surrogate in order", request("GET", "order=%ED%A0%80.asc"), 400, "22021"},
      {"an overlong form in a filter", request("GET", "note=eq.%C0%AF"), 400, "22021"},
      {"not UTF-8 in Accept", with_accept(request("GET", ""), "text/\xfe"), 400, "22021"},
      {"not UTF-8 in the profile", with_profile(request("GET", ""), "p\xc3("), 400, "22021"},
  };
  for (const auto& c : cases) {
    auto plan = plan_request(test_catalog, c.parts);
    ASSERT_FALSE(plan.ok()) << c.name;
    EXPECT_EQ(plan.error().status, c.status) << c.name;
    EXPECT_EQ(plan.error().code, c.code) << c.name << ": " << plan.error().message;
    // The record must serialise even when it quotes bytes that are not UTF-8, because nlohmann's
    // dump() throws on invalid UTF-8 by default.
    EXPECT_NO_THROW((void)plan.error().to_json().dump()) << c.name;
  }
}

TEST(Plan, TakesTextInAnyScript) {
  // Valid UTF-8 of two, four and three bytes must pass the checks that refuse the malformed
  // sequences above.
  for (const char* query :
       {"note=eq.caf%C3%A9", "note=eq.%F0%9F%A7%BE+receipt", "select=id,note&note=eq.%E2%82%AC"}) {
    auto plan = plan_request(test_catalog, request("GET", query));
    EXPECT_TRUE(plan.ok()) << query << ": " << plan.error().message;
  }
}

TEST(Plan, TakesPlainDatesAndLeavesTheirCheckToTheDatabase) {
  // Only a date's form is checked: 2024-02-30 has the right shape and passes though no such day
  // exists, null passes, and today passes in note, which is not a date column.
  for (const char* body : {R"({"date":"2024-05-02"})", R"({"date":null})",
                           R"({"date":"2024-02-30"})", R"({"note":"today"})"}) {
    auto plan = plan_request(test_catalog, request("POST", "", body));
    EXPECT_TRUE(plan.ok()) << body << ": " << plan.error().message;
  }
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  // limit is the deepest nesting allowed: [[]] has depth 2, the object-array-object text depth 3,
  // and brackets inside strings, after an escaped quote too, are not counted. A run of 100000
  // unclosed brackets must come back false.
  const Case cases[] = {
      {"[]", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[{"b":1}]})", 3, true},
      {R"({"a":[{"b":1}]})", 2, false},
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[["])", 1, true},
      {std::string(100000, '['), 64, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_depth_at_most(c.text, c.limit), c.within)
        << c.text.substr(0, 40) << " limit " << c.limit;
  }
}

TEST(SqlState, MapsToTheStatusesTheRestServiceUses) {
  struct Case {
    const char* code;
    bool authenticated;
    int status;
  };
  // 42501 gives 401 to an anonymous caller and 403 to a signed-in one; the rest are checked signed
  // in only. Too many connections, a dropped connection and a full disk give 503, while timeouts,
  // deadlocks, serialization failures, a configuration limit and a shutdown give 500.
  const Case cases[] = {
      {"42501", false, 401}, {"42501", true, 403}, {"23505", true, 409}, {"23503", true, 409},
      {"23514", true, 400},  {"23502", true, 400}, {"22P02", true, 400}, {"42P01", true, 404},
      {"25006", true, 405},  {"08006", true, 503}, {"53300", true, 503}, {"XX000", true, 500},
      {"P0001", true, 400},  {"57014", true, 500}, {"40P01", true, 500}, {"40001", true, 500},
      {"53400", true, 500},  {"53100", true, 503}, {"57P01", true, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_for_sqlstate(c.code, c.authenticated), c.status)
        << c.code << (c.authenticated ? " signed in" : " anonymous");
  }
}

}  // namespace
}  // namespace tallyvane::backend::rest
