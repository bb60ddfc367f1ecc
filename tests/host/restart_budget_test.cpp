// When a dead web process gets its page loaded again, on a clock the test
// sets: four deaths inside a minute stop the reloads.
#include "shell/restart_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyvane::shell {
namespace {

using namespace std::chrono_literals;

struct Case {
  std::string name;
  std::vector<std::chrono::milliseconds> deaths;  // since the window opened
  std::vector<bool> reloads;                      // the answer to each
};

TEST(RestartBudget, ReloadsUntilTheFourthDeathWithinAMinute) {
  const std::vector<Case> cases = {
      {"one crash", {5s}, {true}},
      {"three quick deaths", {0s, 1s, 2s}, {true, true, true}},
      {"the fourth inside a minute", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"the fourth a minute after the first", {0s, 20s, 40s, 60s}, {true, true, true, false}},
      {"the fourth just after the first left the minute",
       {0s, 20s, 40s, 60001ms},
       {true, true, true, true}},
      {"one a minute apart, for ever",
       {0s, 61s, 122s, 183s, 244s, 305s},
       {true, true, true, true, true, true}},
      {"a burst, a quiet minute, then a fresh start",
       {0s, 1s, 2s, 63s, 64s, 65s},
       {true, true, true, true, true, true}},
      {"the minute slides: old deaths leave it one by one",
       {0s, 30s, 50s, 70s, 75s},
       {true, true, true, true, false}},
      {"a death that stopped them still counts",
       {0s, 1s, 2s, 3s, 61s},
       {true, true, true, false, false}},
  };
  // Any start will do: only the distances between deaths matter.
  const RestartBudget::Clock::time_point start = RestartBudget::Clock::time_point{} + 1000h;
  for (const Case& test : cases) {
    ASSERT_EQ(test.deaths.size(), test.reloads.size()) << test.name;
    RestartBudget budget;
    for (std::size_t i = 0; i < test.deaths.size(); ++i) {
      EXPECT_EQ(budget.reload_after_death(start + test.deaths[i]), test.reloads[i])
          << test.name << ", death at " << test.deaths[i].count() << " ms";
    }
  }
}

}  // namespace
}  // namespace tallyvane::shell
