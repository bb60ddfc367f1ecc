#pragma once

#include <string_view>

// Page scripts, compiled in from src/shell/scripts/*.js.
namespace tallyvane::shell::scripts {

extern const std::string_view bridge;         // template: see bridge_script.h
extern const std::string_view channel_relay;  // template: see bridge_script.h
extern const std::string_view dialog;         // alert and confirm through the dialog service
extern const std::string_view link_opener;    // external links to the system browser
extern const std::string_view global_api;     // the page-global API object
extern const std::string_view dialog_api;
extern const std::string_view fs_api;
extern const std::string_view opener_api;

}  // namespace tallyvane::shell::scripts
