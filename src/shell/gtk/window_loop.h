#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "shell/platform.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tallyvane::shell::gtk {

// The function text the channel relay calls to post over WebKit's message
// channel.
extern const std::string_view channel_post_function;

// GTK 3 on the calling thread, which becomes the main thread. No display:
// PlatformError::no_display.
Result<std::unique_ptr<WindowLoop>, PlatformError> create_window_loop();

// The web view of a window the loop created; null when there is none.
WebKitWebView* web_view_of(WindowLoop& loop, std::string_view label);

// Calls whose bodies the loop's windows, open or closed, are still reading.
std::size_t calls_being_received(WindowLoop& loop);

}  // namespace tallyvane::shell::gtk
