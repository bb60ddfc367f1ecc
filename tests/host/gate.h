#pragma once

#include <condition_variable>
#include <mutex>

namespace tallyvane::shell::fixtures {

// A job that holds the worker until the test lets it go, so what is queued
// behind it stays waiting for as long as the test needs.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  void hold() {
    std::unique_lock guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [this] { return open; });
  }
  void wait_entered() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return entered; });
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
};

}  // namespace tallyvane::shell::fixtures
