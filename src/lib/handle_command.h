#pragma once

#include <string>
#include <string_view>

#include "shell/command.h"

namespace tallyvane::lib {

// The application's own commands; today only "greet". True when it answered.
bool handle_command(shell::CommandRequest request);
// The same for a handler that is called once.
bool handle_command_once(shell::CommandRequest request);

std::string greet(std::string_view name);

}  // namespace tallyvane::lib
