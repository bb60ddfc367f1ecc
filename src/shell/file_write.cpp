#include "shell/file_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/utf8.h"

namespace tallyvane::shell {
namespace {

// The longest name one folder entry may have on Linux's file systems.
constexpr std::size_t name_max = 255;
constexpr std::string_view temporary_mark = ".tallyvane-";

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, for the error of a write the close is the first to report.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::string error_text(int error) { return std::strerror(error); }

bool is_link(int folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

// The folder, from the root down one name at a time, none of them followed
// when it is a link; the last one opened for reading, so it can be flushed.
std::optional<std::string> open_folder(const std::string& folder, const std::string& shown,
                                       FileDescriptor& opened) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < folder.size();) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    if (end > at) names.push_back(folder.substr(at, end - at));
    at = end + 1;
  }
  FileDescriptor current(
      ::open("/", (names.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
  std::string reached;
  for (std::size_t i = 0; i < names.size() && current; ++i) {
    const int flags = (i + 1 == names.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW |
                      O_CLOEXEC | O_NOCTTY;
    FileDescriptor next(::openat(current.get(), names[i].c_str(), flags));
    const int error = errno;
    reached += "/" + names[i];
    if (!next && (error == ELOOP || (error == ENOTDIR && is_link(current.get(), names[i])))) {
      return "refused to write " + shown + ": its folder " + core::utf8_lossy(reached) +
             " is a symbolic link now";
    }
    if (!next) return "failed to open the folder of " + shown + ": " + error_text(error);
    current = std::move(next);
  }
  if (!current) return "failed to open the folder of " + shown + ": " + error_text(errno);
  opened = std::move(current);
  return std::nullopt;
}

// A hidden name beside the file's that no other file has, short enough for
// any name the file may have.
std::string temporary_name(const std::string& name) {
  unsigned char random[6] = {};
  // A clash, however unlikely, is caught by the exclusive create.
  (void)getrandom(random, sizeof random, 0);
  char suffix[2 * sizeof random + 1] = {};
  for (std::size_t i = 0; i < sizeof random; ++i) {
    std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
  }
  const std::size_t room = name_max - 1 - temporary_mark.size() - (sizeof suffix - 1);
  std::string temporary(1, '.');
  temporary.append(name, 0, room).append(temporary_mark).append(suffix);
  return temporary;
}

bool write_all(int fd, const Bytes& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> replace_file(const ChosenFile& file, std::string_view shown_path,
                                        const Bytes& bytes, bool create) {
  const std::string shown(shown_path);
  FileDescriptor folder;
  if (auto problem = open_folder(file.folder, shown, folder)) return problem;

  const char* name = file.name.c_str();
  struct stat old {};
  const bool exists = ::fstatat(folder.get(), name, &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return "failed to open " + shown + ": " + error_text(errno);
  if (!exists && !create) return "failed to open " + shown + ": " + error_text(ENOENT);
  if (exists && S_ISLNK(old.st_mode)) {
    return "refused to write " + shown + ": it is a symbolic link";
  }
  if (exists && !S_ISREG(old.st_mode)) {
    return "refused to write " + shown + ": it is not a regular file";
  }
  // A file the person may not write stays as it is, as an open for writing
  // would have left it.
  if (exists && ::faccessat(folder.get(), name, W_OK, AT_EACCESS) != 0) {
    return "failed to open " + shown + ": " + error_text(errno);
  }

  const mode_t mode = exists ? (old.st_mode & 0777) : 0666;
  std::string temporary;
  FileDescriptor out;
  for (int attempt = 0; attempt < 8 && !out; ++attempt) {
    temporary = temporary_name(file.name);
    out = FileDescriptor(::openat(folder.get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                  mode));
    if (!out && errno != EEXIST) break;
  }
  if (!out) return "failed to write " + shown + ": " + error_text(errno);

  // The umask may have taken bits the old file had.
  int error = 0;
  if ((exists && ::fchmod(out.get(), mode) != 0) || !write_all(out.get(), bytes) ||
      ::fsync(out.get()) != 0) {
    error = errno;
  }
  if (!out.close() && error == 0) error = errno;
  if (error == 0 && ::renameat(folder.get(), temporary.c_str(), folder.get(), name) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return "failed to write " + shown + ": " + error_text(error);
  }
  // The rename itself lasts only once the folder is on disk too. Past the
  // rename the file holds the new text, so that is what the page is told.
  if (::fsync(folder.get()) != 0) {
    return "replaced " + shown +
           " with the new text, but flushing its folder to disk failed: " + error_text(errno) +
           "; a crash now may still bring back the old file";
  }
  return std::nullopt;
}

}  // namespace tallyvane::shell
