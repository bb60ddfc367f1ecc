/*
 * Holds an exclusive, non-blocking flock on a lock file in the data folder for as long as the
 * object keeps the descriptor; closing it, in the destructor or on move-assignment, releases the
 * lock.
 */
#include "shell/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace tallyvane::shell {

InstanceLock::Outcome InstanceLock::take(const std::string& folder, InstanceLock& into) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return Outcome::unavailable;
  const std::unique_ptr<gchar, decltype(&g_free)> path(
      g_build_filename(folder.c_str(), instance_lock_name, nullptr), g_free);
  // Not inherited: the web view's processes must not keep it after the app.
  const int fd = open(path.get(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Outcome::unavailable;
  InstanceLock lock;
  lock.fd_ = fd;
  // On failure the local lock's destructor closes the descriptor.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? Outcome::held_elsewhere : Outcome::unavailable;
  }
  // `into` changes only on success; a lock it held before is closed by the move-assignment.
  into = std::move(lock);
  return Outcome::taken;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace tallyvane::shell
