#pragma once

// WebKitGTK quirks, one place. Each says what breaks without it and when it
// can go.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/g_object_ptr.h"

namespace tallyvane::shell::gtk {

// WebKitUserScript is a boxed type with its own release function.
struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using user_script_ptr = std::unique_ptr<WebKitUserScript, UserScriptDeleter>;

}  // namespace tallyvane::shell::gtk

namespace tallyvane::shell::gtk::compat {

// The 4.1 API hands script messages over as WebKitJavascriptResult, which
// 2.40 deprecated in favour of the JSCValue inside it; the newer signal
// signature exists only in the 6.0 API. Goes with a move to 6.0.
inline std::string script_message_text(WebKitJavascriptResult* result) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!jsc_value_is_string(value)) return {};
  g_text_ptr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// The website data manager's directory properties are deprecated in favour of
// the 6.0 network session; in the 4.1 API they are still the only way to give
// a context folders of its own. Goes with a move to 6.0.
inline WebKitWebsiteDataManager* new_data_manager(const std::string& data,
                                                  const std::string& cache) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return manager;
}

}  // namespace tallyvane::shell::gtk::compat
