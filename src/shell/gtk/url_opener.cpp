/*
 * Opens an address with the desktop's default handler through GIO, and turns a launch failure into
 * a platform error that carries GIO's message.
 */
#include "shell/gtk/url_opener.h"

#include <gio/gio.h>

#include <string>

#include "shell/gtk/g_object_ptr.h"

namespace tallyvane::shell::gtk {

Result<std::monostate, PlatformError> GioUrlOpener::open(std::string_view url) {
  const std::string text(url);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw)) {
    g_error_ptr error(raw);
    // If GIO gave no error object, a message naming the address is used instead.
    return fail(PlatformError::failed, error ? error->message : "cannot open " + text);
  }
  return std::monostate{};
}

}  // namespace tallyvane::shell::gtk
