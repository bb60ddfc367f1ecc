#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::shell {

// An absolute path with "." and ".." components and repeated "/" resolved
// lexically; none for a relative path. A "file:" URL counts as its path.
std::optional<std::string> normalized_absolute_path(std::string_view path_or_file_url);

// Makes the folder (and its parents) when missing, then proves that files
// can be made in it by creating and removing one; none when it can be used,
// else the reason for the person. Mode bits alone would not tell: root
// passes them, a read-only mount does not.
std::optional<std::string> prepare_writable_folder(const std::string& path);

}  // namespace tallyvane::shell
