// The window tests keep their data apart from the person's: a fresh home and
// XDG folders before GLib reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  char pattern[] = "/tmp/tallyvane-window-tests-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    setenv(name, (home / name).c_str(), 1);
  }
  // The file chooser keeps its settings in memory, not in a desktop session.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(home);
  return result;
}
