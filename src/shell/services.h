#pragma once

#include <memory>
#include <string_view>

#include "shell/service.h"

namespace tallyvane::shell {

class UrlOpener;

// The three services the host registers, in this order.
std::unique_ptr<Service> make_fs_service();
std::unique_ptr<Service> make_dialog_service();
// `opener` replaces the platform's default handler (tests); none: the platform's.
std::unique_ptr<Service> make_opener_service(UrlOpener* opener = nullptr);

// The shell's built-in command groups, in registration order.
inline constexpr std::string_view builtin_group_names[] = {"path", "event",     "window", "webview",
                                                           "app",  "resources", "image",  "menu"};
std::unique_ptr<Service> make_builtin_group(std::string_view name);

}  // namespace tallyvane::shell
