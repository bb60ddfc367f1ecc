#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/command.h"

namespace tallyvane::shell {

enum class ArgError { bytes_payload, missing, wrong_type };

// One text argument of a JSON payload. The failure's message is the text the
// page receives: "invalid args `key` for command `command`: reason".
Result<std::string, ArgError> read_text_argument(const Payload& payload, std::string_view command,
                                                 std::string_view key);

// The same for an argument the command can do without.
Result<std::optional<std::string>, ArgError> read_optional_text_argument(const Payload& payload,
                                                                         std::string_view command,
                                                                         std::string_view key);

}  // namespace tallyvane::shell
