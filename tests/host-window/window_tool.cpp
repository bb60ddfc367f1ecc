// For scripts and people driving the window under Xvfb:
//   window_tool screenshot FILE.png   the whole screen
//   window_tool close NAME            asks the window named NAME to close
#include <cstdio>
#include <string>

#include "x11_tools.h"

int main(int argc, char** argv) {
  tallyvane::testing::XDisplay display;
  if (!display.connected() || argc != 3) {
    std::fprintf(stderr, "usage: window_tool screenshot FILE.png | close NAME (needs $DISPLAY)\n");
    return 2;
  }
  const std::string verb = argv[1];
  if (verb == "screenshot") return display.screenshot(argv[2]) ? 0 : 1;
  if (verb == "close") {
    const auto window = display.find_window(argv[2]);
    if (!window) return 1;
    display.request_close(*window);
    return 0;
  }
  return 2;
}
