/*
 * Reports a startup failure on standard error and ends the process through std::_Exit, which skips
 * atexit handlers and static destructors.
 */
#include "shell/fatal.h"

#include <cstdlib>
#include <string>

#include "shell/diagnostics.h"

namespace tallyvane::shell {

// "/build/x/src/shell/app.cpp" gives "src/shell/app.cpp", from the last "/src/"; a path without it
// is returned whole.
std::string_view source_name(std::string_view file) {
  if (const auto src = file.rfind("/src/"); src != std::string_view::npos)
    file.remove_prefix(src + 1);
  return file;
}

void fail_startup(std::string_view message, const char* file, unsigned line) {
  write_to_stderr(std::string(message) + " (at " + std::string(source_name(file)) + ":" +
                  std::to_string(line) + ")");
  std::_Exit(startup_failure_exit_code);
}

void refuse_startup(std::string_view message) {
  write_bare_to_stderr(message);
  std::_Exit(startup_failure_exit_code);
}

}  // namespace tallyvane::shell
