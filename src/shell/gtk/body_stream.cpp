/*
 * Reads a GIO stream into a byte buffer in 16 KiB chunks until it ends, reports an error, or the
 * buffer reaches its limit.
 */
#include "shell/gtk/body_stream.h"

#include <cstdint>

#include "shell/gtk/g_object_ptr.h"

namespace tallyvane::shell::gtk {

BodyRead read_up_to(GInputStream* stream, Bytes& bytes, std::size_t limit) {
  std::uint8_t chunk[16384];
  // The size is checked before each read, so a buffer can end up to 16383 bytes past `limit`.
  while (bytes.size() < limit) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    const g_error_ptr held(error);
    if (got < 0) return BodyRead::failed;
    if (got == 0) return BodyRead::whole;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return BodyRead::more;
}

}  // namespace tallyvane::shell::gtk
