#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "shell/command.h"

namespace tallyvane::shell::gtk {

enum class BodyRead { whole, more, failed };

// Reads on until the stream ends (whole), `bytes` holds `limit` (more), or
// the stream reports an error (failed): a body cut short by an error is
// never taken for the whole of it, so a write cannot replace a file with
// part of its text.
BodyRead read_up_to(GInputStream* stream, Bytes& bytes, std::size_t limit);

}  // namespace tallyvane::shell::gtk
