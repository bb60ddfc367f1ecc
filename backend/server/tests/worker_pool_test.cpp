#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tallyvane::backend {
namespace {

// What the tasks did, in order: "+name" when one starts, "-name" when it ends.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Whether `first` was written before `second`.
  bool before(const std::string& first, const std::string& second) {
    auto all = entries();
    auto a = std::find(all.begin(), all.end(), first);
    auto b = std::find(all.begin(), all.end(), second);
    return a != all.end() && b != all.end() && a < b;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A task that logs its start and end, and between them waits for `gate`
// when given one.
std::function<void()> logged(Log& log, std::string name, std::shared_future<void> gate = {}) {
  return [&log, name, gate] {
    log.add("+" + name);
    if (gate.valid()) gate.wait();
    log.add("-" + name);
  };
}

// A fault bound: the pool never ran a task it should have.
constexpr auto patience = std::chrono::seconds(10);

TEST(WorkerPool, CallersTakeTurnsWhileOneHasMoreQueued) {
  Log log;
  std::promise<void> open;
  {
    WorkerPool pool(WorkerShares{1, 1, 1});
    // The one thread is held until every task is queued.
    pool.post("holder", false, logged(log, "hold", open.get_future().share()));
    for (const char* name : {"a1", "a2", "a3"}) pool.post("a", false, logged(log, name));
    for (const char* name : {"b1", "b2"}) pool.post("b", false, logged(log, name));
    open.set_value();
    pool.stop();
  }
  std::vector<std::string> starts;
  for (const auto& entry : log.entries()) {
    if (entry[0] == '+') starts.push_back(entry.substr(1));
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"hold", "a1", "b1", "a2", "b2", "a3"}));
}

TEST(WorkerPool, ACallerPastItsShareWaitsWhileAnotherRuns) {
  struct Case {
    const char* name;
    WorkerShares shares;
    bool first_hashes, second_hashes;
    const char* second_caller;
  };
  const Case cases[] = {
      {"one caller's share of one", {3, 1, 3}, false, false, "a"},
      {"a hashing share of one, across callers", {3, 3, 1}, true, true, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    std::promise<void> other_ran;
    {
      WorkerPool pool(c.shares);
      // After the pool, so that a failed assertion breaks it before the
      // pool waits for the task held on it.
      std::promise<void> open;
      pool.post("a", c.first_hashes, logged(log, "first", open.get_future().share()));
      pool.post(c.second_caller, c.second_hashes, logged(log, "second"));
      pool.post("c", false, [&] {
        log.add("+other");
        other_ran.set_value();
      });
      ASSERT_EQ(other_ran.get_future().wait_for(patience), std::future_status::ready);
      open.set_value();
      pool.stop();
    }
    // The other caller ran while the first task held its share, and the
    // second task waited for the first to end.
    EXPECT_TRUE(log.before("+other", "-first"));
    EXPECT_TRUE(log.before("-first", "+second"));
  }
}

TEST(WorkerPool, StopRunsEverythingQueued) {
  Log log;
  {
    WorkerPool pool(WorkerShares{4, 1, 1});
    for (int i = 0; i < 20; ++i) pool.post(i % 2 ? "a" : "b", i % 3 == 0, logged(log, "t"));
    pool.stop();
  }
  auto entries = log.entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "-t"), 20);
}

}  // namespace
}  // namespace tallyvane::backend
