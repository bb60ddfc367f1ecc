/*
 * Answers the "greet" command: it reads the text argument "name" and resolves with the greeting,
 * or rejects with the argument error. Any other command returns false, and its resolver is left
 * untouched.
 */
#include "lib/handle_command.h"

#include "shell/command_args.h"

namespace tallyvane::lib {

std::string greet(std::string_view name) {
  return "Hello, " + std::string(name) + "! This greeting comes from the desktop host.";
}

bool handle_command(shell::CommandRequest request) {
  if (request.command != "greet") return false;
  auto name = shell::read_text_argument(request.payload, "greet", "name");
  if (name) {
    request.resolver.resolve(greet(name.value()));
  } else {
    request.resolver.reject(name.error().message);
  }
  return true;
}

// The by-value parameter is the handler's own copy.
bool handle_command_once(shell::CommandRequest request) {
  return handle_command(std::move(request));
}

}  // namespace tallyvane::lib
