/*
 * Reads one text argument from a call's payload and, on failure, builds the message the page
 * receives. read_text_argument builds on the optional reader and adds only the missing-key case.
 */
#include "shell/command_args.h"

namespace tallyvane::shell {
namespace {

Failure<ArgError> invalid(ArgError code, std::string_view command, std::string_view key,
                          const std::string& reason) {
  return fail(code, "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                        "`: " + reason);
}

}  // namespace

Result<std::optional<std::string>, ArgError> read_optional_text_argument(const Payload& payload,
                                                                         std::string_view command,
                                                                         std::string_view key) {
  const std::string cmd(command), name(key);
  const Json* json = std::get_if<Json>(&payload);
  // A raw-bytes payload has no keys, so any text argument fails on it.
  if (json == nullptr) {
    return invalid(ArgError::bytes_payload, command, key,
                   "command " + cmd + " expected a value for key " + name +
                       " but the IPC call used a bytes payload");
  }
  // A JSON payload that is not an object, such as an array or null, reads as the key being absent
  // rather than as an error.
  if (!json->is_object()) return std::optional<std::string>{};
  const auto found = json->find(name);
  if (found == json->end()) return std::optional<std::string>{};
  // A number, for example, gives "invalid type: number, expected a string".
  if (!found->is_string()) {
    return invalid(ArgError::wrong_type, command, key,
                   std::string("invalid type: ") + found->type_name() + ", expected a string");
  }
  return std::optional<std::string>{found->get<std::string>()};
}

Result<std::string, ArgError> read_text_argument(const Payload& payload, std::string_view command,
                                                 std::string_view key) {
  auto read = read_optional_text_argument(payload, command, key);
  // Bytes-payload and wrong-type failures pass through unchanged.
  if (!read) return read.error();
  // An absent key, including a non-object payload, is only an error here.
  if (!read.value()) {
    return invalid(ArgError::missing, command, key,
                   "command " + std::string(command) + " missing required key " + std::string(key));
  }
  return std::move(*read.value());
}

}  // namespace tallyvane::shell
