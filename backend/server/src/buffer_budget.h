// One bound on the bytes buffered for requests and answers, across all
// connections and threads. Each holder (a connection's buffers, the room a
// running request keeps for its answer) keeps its own count and changes it
// only here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>

namespace tallyvane::backend::http {

class BufferBudget {
 public:
  explicit BufferBudget(std::size_t limit) : limit_(limit) {}

  // Makes `held`, one holder's count, `bytes`: false, and nothing changed,
  // when that grows it past what is left (unless forced). Giving back
  // always succeeds.
  bool change(std::size_t& held, std::size_t bytes, bool force = false) {
    std::lock_guard lock(mutex_);
    std::size_t others = used_ - held;
    if (!force && bytes > held && bytes > limit_ - std::min(others, limit_)) return false;
    used_ = others + bytes;
    held = bytes;
    return true;
  }

 private:
  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t used_ = 0;
};

}  // namespace tallyvane::backend::http
