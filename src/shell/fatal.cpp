#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tallyvane::shell {

std::string_view source_name(std::string_view file) {
  if (const auto src = file.rfind("/src/"); src != std::string_view::npos)
    file.remove_prefix(src + 1);
  return file;
}

void fail_startup(std::string_view message, const char* file, unsigned line) {
  const std::string source(source_name(file));
  std::fprintf(stderr, "tallyvane: %.*s (at %s:%u)\n", static_cast<int>(message.size()),
               message.data(), source.c_str(), line);
  std::fflush(stderr);
  std::_Exit(startup_failure_exit_code);
}

void refuse_startup(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(startup_failure_exit_code);
}

}  // namespace tallyvane::shell
