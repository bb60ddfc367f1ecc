/*
 * GTK implementation of the platform dialogs. The message and save dialogs look up their owner
 * window from a label through the function given at construction, return at once, and report
 * through a callback when the dialog closes. The missing-runtime box has no owner and blocks until
 * it is dismissed.
 */
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/platform.h"

namespace tallyvane::shell::gtk {

// GTK's message and file dialogs. `find_window` gives the owner of a label.
class GtkNativeDialogs final : public NativeDialogs {
 public:
  explicit GtkNativeDialogs(std::function<GtkWindow*(std::string_view)> find_window)
      : find_window_(std::move(find_window)) {}

  // `closed` runs after the box is destroyed, and only if it is set.
  void show_message(std::string_view owner, const MessageBox& box,
                    std::function<void()> closed) override;
  void pick_save_path(std::string_view owner, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> chosen) override;
  void show_missing_runtime(const MissingRuntimeDialog& dialog) override;

 private:
  std::function<GtkWindow*(std::string_view)> find_window_;
};

}  // namespace tallyvane::shell::gtk
