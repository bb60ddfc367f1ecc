#include "outbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tallyvane::backend {

bool Outbox::append(const nlohmann::json& message) {
  std::string line = message.dump() + "\n";
  std::lock_guard lock(mutex_);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Every appender holds the file's lock (servers side by side may share
  // the file), so the file ends where it ended before this line: a line
  // that did not go out whole is cut back to there, and the next line
  // starts on a line of its own.
  struct stat before {};
  if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &before) != 0) {
    ::close(fd);
    return false;
  }
  bool whole = true;
  for (std::size_t done = 0; whole && done < line.size();) {
    ssize_t written = ::write(fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      whole = false;
    else
      done += static_cast<std::size_t>(written);
  }
  // On disk before the mail counts as sent; after that, close has nothing
  // left to report.
  whole = whole && ::fdatasync(fd) == 0;
  if (!whole) (void)!::ftruncate(fd, before.st_size);
  ::close(fd);
  return whole;
}

}  // namespace tallyvane::backend
