#pragma once

#include <string>

namespace tallyvane::shell {

// One run per data folder: two windows over one storage would overwrite each
// other's data. The lock is the kernel's (flock), so it goes with its holder,
// however that ends, and a crashed run never blocks the next.
class InstanceLock {
 public:
  enum class Outcome { taken, held_elsewhere, unavailable };

  // Takes the lock file in `folder`, making the folder when it is missing.
  // `unavailable`: the folder or the file cannot be made; the folder's own
  // checks then say why.
  static Outcome take(const std::string& folder, InstanceLock& into);

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int fd_ = -1;
};

// The name of the lock file in the data folder.
inline constexpr const char* instance_lock_name = "instance.lock";

}  // namespace tallyvane::shell
