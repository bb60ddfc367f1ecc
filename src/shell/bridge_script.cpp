/*
 * Fills the placeholders of the bridge and channel-relay script templates with this run's key, the
 * OS name, the payload bound and command names. Text values go in as JSON string literals, so
 * quotes or backslashes in them cannot end the literal. The bound goes in as plain digits.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

#include "shell/dispatcher.h"
#include "shell/scripts.h"

namespace tallyvane::shell {
namespace {

// Only the first occurrence is replaced, and a missing placeholder leaves the text unchanged.
void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// JSON text is a JavaScript string literal, whatever the text holds.
std::string literal(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string render_bridge_script(std::string_view invoke_key, std::string_view os_name) {
  std::string script(scripts::bridge);
  replace_once(script, "__INVOKE_KEY__", literal(invoke_key));
  replace_once(script, "__OS_NAME__", literal(os_name));
  replace_once(script, "__MAX_PAYLOAD__", std::to_string(max_command_payload));
  replace_once(script, "__FILE_WRITE__", literal(file_write_command));
  replace_once(script, "__OVERSIZED_REASON__", literal(oversized_reason));
  return script;
}

std::string render_channel_relay(std::string_view invoke_key,
                                 std::string_view channel_post_function) {
  std::string script(scripts::channel_relay);
  replace_once(script, "__INVOKE_KEY__", literal(invoke_key));
  // The post function is inserted as raw code rather than a literal, because the relay calls it.
  replace_once(script, "__CHANNEL_POST__", channel_post_function);
  replace_once(script, "__MAX_PAYLOAD__", std::to_string(max_command_payload));
  replace_once(script, "__FILE_WRITE__", literal(file_write_command));
  return script;
}

}  // namespace tallyvane::shell
