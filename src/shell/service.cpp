#include "shell/service.h"

#include <algorithm>

#include "core/utf8.h"

namespace tallyvane::shell {

std::optional<std::string> PickedPaths::allow(std::string_view chosen) {
  const auto path = normalized_absolute_path(chosen);
  const auto file = path ? resolve_chosen_file(*path) : std::nullopt;
  if (!file) return std::nullopt;
  std::string text = core::utf8_lossy(*path);
  const auto same = std::find_if(picked_.begin(), picked_.end(),
                                 [&](const Picked& picked) { return picked.text == text; });
  if (same != picked_.end()) {
    same->file = *file;
  } else {
    picked_.push_back({text, *file});
  }
  return text;
}

std::optional<ChosenFile> PickedPaths::find(std::string_view text) const {
  for (const Picked& picked : picked_) {
    if (picked.text == text) return picked.file;
  }
  return std::nullopt;
}

}  // namespace tallyvane::shell
