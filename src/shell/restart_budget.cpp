#include "shell/restart_budget.h"

namespace tallyvane::shell {

bool RestartBudget::reload_after_death(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() > span) recent_.pop_front();
  const bool reload = recent_.size() < deaths_forgiven;
  // A death that stopped the reloads still counts against the next one.
  recent_.push_back(now);
  if (recent_.size() > deaths_forgiven) recent_.pop_front();
  return reload;
}

}  // namespace tallyvane::shell
