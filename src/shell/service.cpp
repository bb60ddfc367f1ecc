/*
 * Keeps the save dialog's picks for the file-system service. allow normalizes the chosen path,
 * resolves it to a file, stores it under its lossy UTF-8 text and starts a wait of write_wait.
 * find turns that text back into the file, write_came ends the wait, and write_awaited_until
 * reports the latest wait still running.
 */
#include "shell/service.h"

#include <algorithm>

#include "core/utf8.h"

namespace tallyvane::shell {

std::optional<std::string> PickedPaths::allow(std::string_view chosen, Clock::time_point now) {
  const auto path = normalized_absolute_path(chosen);
  const auto file = path ? resolve_chosen_file(*path) : std::nullopt;
  if (!file) return std::nullopt;
  std::string text = core::utf8_lossy(*path);
  const auto same = std::find_if(picked_.begin(), picked_.end(),
                                 [&](const Picked& picked) { return picked.text == text; });
  if (same != picked_.end()) {
    same->file = *file;
    same->write_awaited_until = now + write_wait;
  } else {
    picked_.push_back({text, *file, now + write_wait});
  }
  return text;
}

std::optional<ChosenFile> PickedPaths::find(std::string_view text) const {
  for (const Picked& picked : picked_) {
    if (picked.text == text) return picked.file;
  }
  return std::nullopt;
}

void PickedPaths::write_came(std::string_view text) {
  for (Picked& picked : picked_) {
    if (picked.text == text) picked.write_awaited_until.reset();
  }
}

std::optional<PickedPaths::Clock::time_point> PickedPaths::write_awaited_until(
    Clock::time_point now) const {
  std::optional<Clock::time_point> until;
  for (const Picked& picked : picked_) {
    // An ended wait is nullopt, which never compares greater than now; with waits ending at now+3s
    // and now+8s the answer is now+8s.
    if (picked.write_awaited_until > now && (!until || *picked.write_awaited_until > *until)) {
      until = picked.write_awaited_until;
    }
  }
  return until;
}

}  // namespace tallyvane::shell
