#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "shell/file_paths.h"

namespace tallyvane::shell {

// Puts `bytes` in `file` whole or leaves the file as it was, as careful
// editors save: into a temporary file beside it, flushed to disk, renamed
// over it, the folder flushed after. The folder is opened from the root one
// name at a time without following a link, and every later step is taken
// inside it, so a folder swapped for a link after the pick is refused, not
// followed. Only a regular file is replaced, and it keeps its permission
// bits. `create` false: the file must exist already.
//
// An error text for the page, naming the file as `shown`, or none when the
// whole text is on disk. When only the folder's flush fails, the file has
// been replaced already, and the text says so.
std::optional<std::string> replace_file(const ChosenFile& file, std::string_view shown,
                                        const Bytes& bytes, bool create);

}  // namespace tallyvane::shell
