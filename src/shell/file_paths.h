#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::shell {

// An absolute path with "." and ".." components and repeated "/" resolved
// lexically; none for a relative path. A "file:" URL counts as its path.
std::optional<std::string> normalized_absolute_path(std::string_view path_or_file_url);

}  // namespace tallyvane::shell
