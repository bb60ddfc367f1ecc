#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tallyvane::shell {

// Whether the page is loaded again after its web process died. One death is
// bad luck; a page that takes its process down on every load would otherwise
// be loaded again for ever, so a burst of deaths stops the reloads.
class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // The death that finds this many others within `span` before it stops.
  static constexpr std::size_t deaths_forgiven = 3;
  static constexpr Clock::duration span = std::chrono::minutes(1);

  // Notes a death at `now` (deaths come in the order they happen); true
  // when the page may be loaded again.
  bool reload_after_death(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the last few, oldest first
};

}  // namespace tallyvane::shell
