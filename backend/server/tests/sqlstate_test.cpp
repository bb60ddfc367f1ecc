#include "sqlstate.h"

#include <gtest/gtest.h>

namespace tallyvane::backend {
namespace {

// A full disk, a statement timeout or a deadlock answered sign-in and
// refresh with 500, which the client takes as final: it signed its user out.
TEST(TransientSqlstate, NamesTheConditionsThatPassOnTheirOwn) {
  const struct {
    const char* code;
    bool transient;
  } cases[] = {
      {"53100", true},   // disk full
      {"53200", true},   // out of memory
      {"53300", true},   // too many connections
      {"53400", true},   // configuration limit exceeded
      {"08006", true},   // connection failure
      {"08P01", true},   // protocol violation
      {"57P01", true},   // admin shutdown
      {"57P02", true},   // crash shutdown
      {"57P03", true},   // starting up
      {"57014", true},   // statement timeout
      {"40001", true},   // serialization failure
      {"40P01", true},   // deadlock
      {"40002", false},  // integrity constraint at commit: the request's own fault
      {"40003", false},  // statement completion unknown
      {"57000", false},  // operator intervention
      {"57P04", false},  // database dropped
      {"23505", false}, {"42501", false}, {"XX000", false}, {"53", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(transient_sqlstate(c.code), c.transient) << c.code;
}

// Only a transaction the database aborted to let another one through is
// run again: after a statement timeout, an unknown completion or a refused
// commit, the same work would fail again or may already have landed.
TEST(ConflictSqlstate, NamesOnlyAbortsThatARunAgainCanGetPast) {
  const struct {
    const char* code;
    bool conflict;
  } cases[] = {
      {"40001", true},   // serialization failure
      {"40P01", true},   // deadlock
      {"40002", false},  // integrity constraint at commit
      {"40003", false},  // statement completion unknown
      {"57014", false},  // statement timeout
      {"55P03", false},  // lock not available
      {"40", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_sqlstate(c.code), c.conflict) << c.code;
}

// A commit answered with one of these may have landed and is looked up;
// any other code is the database refusing it, and the refusal stands.
TEST(SessionEndedSqlstate, TellsAnEndedSessionFromARefusal) {
  const struct {
    const char* code;
    bool ended;
  } cases[] = {
      {"57P01", true},   // admin shutdown: a backend ended, a fast restart
      {"57P02", true},   // crash shutdown
      {"57P03", true},   // cannot connect now
      {"57P04", true},   // database dropped
      {"57P05", true},   // idle session timeout
      {"57014", false},  // statement timeout: cancelled before the commit was written
      {"40001", false},  // serialization failure at commit
      {"23505", false},  // deferred unique constraint
      {"57P0", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(session_ended_sqlstate(c.code), c.ended) << c.code;
}

}  // namespace
}  // namespace tallyvane::backend
