/*
 * Turns paths from the page into checked absolute ones and prepares folders for writing. File URLs
 * are converted through GLib, and paths are normalized lexically without touching the disk. A
 * chosen path is split into folder and name with only the folder resolved through realpath, and a
 * folder is tested by actually creating a file in it.
 */
#include "shell/file_paths.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  // A relative path is refused, and so is one with an embedded NUL, which any C call would cut
  // short there.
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
    // ".." at the root stays at the root, as the kernel resolves it: "/../a" gives "/a", and
    // "/a/./b//../c" gives "/a/c".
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
  // When every part is removed, as for "/.." or "/", the result is the root itself.
  return normalized.empty() ? "/" : normalized;
}

std::optional<ChosenFile> resolve_chosen_file(std::string_view normalized_path) {
  const std::size_t slash = normalized_path.rfind('/');
  // The root, or a path ending in "/", names no file.
  if (slash == std::string_view::npos || slash + 1 == normalized_path.size()) return std::nullopt;
  // "/a" splits into folder "/" and name "a"; "/x/y" into "/x" and "y".
  ChosenFile file{std::string(slash == 0 ? "/" : normalized_path.substr(0, slash)),
                  std::string(normalized_path.substr(slash + 1))};
  // The person picked the folder the dialog showed, links and all; what
  // stands on that way later is not followed again.
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(file.folder.c_str(), nullptr),
                                                         std::free);
  // When realpath fails it gives null, and the folder is kept as written.
  if (real) file.folder = real.get();
  return file;
}

std::optional<std::string> prepare_writable_folder(const std::string& path) {
  // The 0700 mode applies only to folders made here; folders that already exist keep theirs.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    return "cannot create the folder " + path + ": " + std::strerror(errno);
  }
  const std::unique_ptr<gchar, decltype(&g_free)> probe(
      g_build_filename(path.c_str(), ".write-probe-XXXXXX", nullptr), g_free);
  // g_mkstemp_full fills the XXXXXX and creates exclusively, so no existing file is touched.
  const int fd = g_mkstemp_full(probe.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write in the folder " + path + ": " + std::strerror(errno);
  ::close(fd);
  // The unlink's result is not checked, so a probe left behind does not fail the folder.
  g_unlink(probe.get());
  return std::nullopt;
}

}  // namespace tallyvane::shell
