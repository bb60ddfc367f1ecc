#include "shell/command.h"

#include <algorithm>

namespace tallyvane::shell {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

CommandResolver::CommandResolver(std::string command, std::uint32_t callback, std::uint32_t error,
                                 Responder respond)
    : state_(
          std::make_shared<State>(State{std::move(command), callback, error, std::move(respond)})) {
}

void CommandResolver::answer(CommandAnswer answer) const {
  if (!state_->respond) return;
  Responder respond = std::move(state_->respond);
  state_->respond = nullptr;
  respond(std::move(answer));
}

bool CommandResolver::answered() const { return !state_->respond; }

}  // namespace tallyvane::shell
