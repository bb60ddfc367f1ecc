#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace tallyvane::testing {

// Talks to the X server of $DISPLAY the way a window manager or a person
// would: no window manager runs under Xvfb.
class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The top-level window whose name is exactly `name`, if one is mapped.
  std::optional<unsigned long> find_window(std::string_view name) const;
  // Asks the window to close, as a title-bar button does.
  void request_close(unsigned long window) const;
  // The whole screen as a PNG file.
  bool screenshot(const std::string& png_path) const;
  // Share of the window's pixels that differ from its top-left pixel: a
  // blank page is near 0.
  double drawn_share(unsigned long window) const;
  // The id of a window that was there and is gone.
  unsigned long make_and_destroy_window() const;

 private:
  Display* display_;
};

}  // namespace tallyvane::testing
