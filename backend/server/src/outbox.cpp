#include "outbox.h"

#include <fcntl.h>
#include <unistd.h>

namespace tallyvane::backend {

bool Outbox::append(const nlohmann::json& message) {
  std::string line = message.dump() + "\n";
  std::lock_guard lock(mutex_);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ssize_t written = ::write(fd, line.data(), line.size());
  bool closed = ::close(fd) == 0;
  return closed && written == static_cast<ssize_t>(line.size());
}

}  // namespace tallyvane::backend
