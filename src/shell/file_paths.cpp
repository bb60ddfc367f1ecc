#include "shell/file_paths.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace tallyvane::shell {

std::optional<std::string> normalized_absolute_path(std::string_view path_or_file_url) {
  std::string path(path_or_file_url);
  if (path.starts_with("file:")) {
    const std::unique_ptr<gchar, decltype(&g_free)> local(
        g_filename_from_uri(path.c_str(), nullptr, nullptr), g_free);
    if (!local) return std::nullopt;
    path = local.get();
  }
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string normalized;
  for (const std::string_view part : parts) {
    normalized += '/';
    normalized += part;
  }
  return normalized.empty() ? "/" : normalized;
}

}  // namespace tallyvane::shell
