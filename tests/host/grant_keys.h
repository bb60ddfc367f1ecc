/*
 * Lists, as (service, command) keys, every command the tests expect window "main" to be granted.
 * It also gives a one-string form of a key for readable comparisons and failure messages.
 */
#pragma once

#include <string>
#include <vector>

#include "core/capability_grant.h"

namespace tallyvane::core::fixtures {

// The service commands window "main" may call, written out by service.
inline std::vector<CommandKey> expected_grant_keys() {
  // Grouped by service for reading. The returned list keeps this order, service by service and
  // command by command: 103 keys over 12 services.
  const std::vector<std::pair<std::string, std::vector<std::string>>> by_service = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"}},
      {"dialog", {"show_message_dialog", "open", "pick_save_path"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "write_text_to_file", "scope-app-index",
        "scope-app-recursive"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_external_link", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  };
  std::vector<CommandKey> keys;
  for (const auto& [service, commands] : by_service) {
    // Each command is paired with its group's service name, for example {"fs", "mkdir"}.
    for (const auto& command : commands) keys.push_back({service, command});
  }
  return keys;
}

// Joins the two parts with a bar, so {"fs", "mkdir"} becomes "fs|mkdir"; the tests send that same
// bar encoded as %7C in request paths.
inline std::string text_of(const CommandKey& key) { return key.service + "|" + key.command; }

}  // namespace tallyvane::core::fixtures
