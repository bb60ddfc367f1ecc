#include "shell/service.h"

#include <algorithm>

namespace tallyvane::shell {

void PickedPaths::allow(std::string path) {
  if (!allowed(path)) paths_.push_back(std::move(path));
}

bool PickedPaths::allowed(std::string_view path) const {
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

}  // namespace tallyvane::shell
