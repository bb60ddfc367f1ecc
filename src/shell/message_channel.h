#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/command.h"

namespace tallyvane::shell {

// The message field that carries the key over the channel.
inline constexpr std::string_view channel_key_field = "__HOST_INVOKE_KEY__";

enum class ChannelError { unreadable, refused };

// A message posted by the bridge's second transport. `page_url` is the URL of
// the page that posted it and becomes the call's origin.
Result<CommandMessage, ChannelError> read_channel_message(std::string_view text,
                                                          std::string_view page_url);

// The page script that hands an answer to the waiting callback.
std::string channel_answer_script(std::uint32_t callback, std::uint32_t error,
                                  const CommandAnswer& answer);

// The page script that reports a message the host could not read.
std::string channel_error_script(std::string_view reason);

}  // namespace tallyvane::shell
