#pragma once

#include <string_view>

#include "core/asset_table.h"
#include "shell/app.h"
#include "shell/app_manifest.h"

namespace tallyvane::lib {

// Starts the host; the process ends inside: 0 when the window closes, 101
// when start-up fails.
[[noreturn]] void run();

// The steps of run, for programs that build the same application with
// something added.
// The builder with this run's key, the fs, dialog and opener services in
// this order, and handle_command.
shell::AppBuilder make_app_builder();
// The same with another way of posting over the message channel.
shell::AppBuilder make_app_builder(std::string_view channel_post_function);
// Builds the manifest on a thread of its own with an 8 MiB stack and waits
// for it; a failure there ends the process (101).
shell::AppManifest build_manifest_on_thread(core::AssetTable assets);

}  // namespace tallyvane::lib
