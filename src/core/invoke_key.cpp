/*
 * Fills 16 bytes from getrandom, looping on short reads and retrying on EINTR, and returns them
 * Z85-encoded; any other failure throws std::system_error carrying errno.
 */
#include "core/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "core/z85.h"

namespace tallyvane::core {

std::string make_invoke_key() {
  std::array<std::uint8_t, invoke_key_bytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  return *z85_encode(bytes);
}

}  // namespace tallyvane::core
