#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::shell {

// An absolute path with "." and ".." components and repeated "/" resolved
// lexically; none for a relative path. A "file:" URL counts as its path.
std::optional<std::string> normalized_absolute_path(std::string_view path_or_file_url);

// A file the save dialog chose: its folder as it was at the pick, with the
// links on its way resolved then, and the file's name in it. Bytes as the
// file system has them, UTF-8 or not.
struct ChosenFile {
  std::string folder;  // absolute
  std::string name;
  std::string path() const { return folder == "/" ? "/" + name : folder + "/" + name; }
  bool operator==(const ChosenFile&) const = default;
};

// The file that a normalized absolute path names, its folder resolved now;
// none for the root, which names no file. A folder that cannot be resolved
// is kept as written: the write then says why it cannot open it.
std::optional<ChosenFile> resolve_chosen_file(std::string_view normalized_path);

// Makes the folder (and its parents) when missing, then proves that files
// can be made in it by creating and removing one; none when it can be used,
// else the reason for the person. Mode bits alone would not tell: root
// passes them, a read-only mount does not.
std::optional<std::string> prepare_writable_folder(const std::string& path);

}  // namespace tallyvane::shell
