#pragma once

#include <string>
#include <string_view>

namespace tallyvane::shell {

// The operating system the bridge reports to the page.
inline constexpr std::string_view bridge_os_name = "linux";

// The page bridge with this run's key and the operating-system name. The
// key lives in the script's own scope, never on the bridge object.
std::string render_bridge_script(std::string_view invoke_key, std::string_view os_name);

// The script that carries the bridge's channel messages to the platform's
// function that posts a text over the message channel, adding the key. The
// platform runs it where the page's own scripts cannot reach it.
std::string render_channel_relay(std::string_view invoke_key,
                                 std::string_view channel_post_function);

}  // namespace tallyvane::shell
