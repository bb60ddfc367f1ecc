#pragma once

#include <string_view>

namespace tallyvane::shell {

inline constexpr int startup_failure_exit_code = 101;

// Writes the failure and where it arose to standard error and ends the
// process at once with exit code 101.
// (The built-ins stand in for std::source_location, which clang 14 lacks.)
[[noreturn]] void fail_startup(std::string_view message, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());

// Says why the app cannot start on this machine, in the person's words
// alone (no source location: nothing is broken), and ends the process at
// once with exit code 101.
[[noreturn]] void refuse_startup(std::string_view message);

// "src/shell/app.cpp" for a source file of this tree, wherever it was built.
std::string_view source_name(std::string_view file);

}  // namespace tallyvane::shell
