// The export's file in the application's own window: the window closed
// while a large write is in hand or just before the page sends it, a full
// disk, a folder swapped after the pick, a folder name that is not UTF-8.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live_app.h"
#include "temp_folder.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;
using shell::fixtures::read_file;
using shell::fixtures::TempFolder;
using namespace std::chrono_literals;

// The files under `folder`, at any depth.
std::vector<std::string> files_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Opens the save dialog from the page and accepts `name` in `folder`, as a
// person would; the page's answer.
json pick_in(LiveApp& live, const std::filesystem::path& folder, const std::string& name) {
  live.eval(
      "window.__picked = __HOST_BRIDGE__.invoke('dialog|pick_save_path', "
      "{options: {defaultPath: " +
      json(name).dump() + "}}); return true;");
  GtkWindow* chooser = live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  if (chooser == nullptr) return "no save dialog";
  if (!live.accept_save_in(chooser, folder.string())) return "the dialog never showed the folder";
  return live.eval(settled("window.__picked")).value_or("the pick never settled");
}

// Page code that sends `size` bytes, "Z" then "A"s, to the picked path; the
// outcome settles in window.__write.
std::string send_text(std::size_t size) {
  return "const bytes = new Uint8Array(" + std::to_string(size) +
         ").fill(0x41); bytes[0] = 0x5a;"
         "window.__write = __HOST_BRIDGE__.invoke('fs|write_text_to_file', bytes, {headers: {"
         "path: encodeURIComponent(await window.__picked),"
         "options: JSON.stringify({create: true})}})"
         ".then(() => ({ok: null}), (e) => ({error: String(e)}));";
}

bool is_text_sent(const std::filesystem::path& file, std::size_t size) {
  const std::string text = read_file(file);
  return text.size() == size && text.front() == 'Z' &&
         text.find_first_not_of('A', 1) == std::string::npos;
}

// The window used to drop a write whose body it had read but not yet
// handed on, and the file never came.
TEST(ExportInWindow, ClosingTheWindowDuringA50MiBWriteStillLeavesTheWholeFile) {
  constexpr std::size_t size = 50u * 1024 * 1024;
  for (const auto delay : {0ms, 100ms, 300ms}) {
    const TempFolder folder("tallyvane-export");
    const auto target = folder.path / "big.csv";
    {
      LiveApp app;
      app.run([&](LiveApp& live) {
        ASSERT_EQ(pick_in(live, folder.path, "big.csv"), json({{"ok", target.string()}}));
        ASSERT_EQ(live.eval(send_text(size) + "return true;", 60s), json(true));
        // From here on the call is the host's to finish.
        ASSERT_TRUE(live.wait_until([&] { return live.calls_being_received() > 0; }, 60s))
            << "the host never took the call";
        const auto close_at = std::chrono::steady_clock::now() + delay;
        live.wait_until([&] { return std::chrono::steady_clock::now() >= close_at; });
      });
    }
    EXPECT_TRUE(is_text_sent(target, size)) << "closed after " << delay.count() << " ms";
    EXPECT_EQ(files_under(folder.path), std::vector<std::string>{"big.csv"})
        << "closed after " << delay.count() << " ms";
  }
}

// Opens the save dialog from the page and accepts `name` in `folder`; the
// page sends `size` bytes to the answered path `delay` after it has the
// answer. Returns once the answer has reached the page.
bool pick_and_write_after(LiveApp& live, const std::filesystem::path& folder,
                          const std::string& name, std::size_t size,
                          std::chrono::milliseconds delay) {
  live.eval(
      "window.__picked = __HOST_BRIDGE__.invoke('dialog|pick_save_path', "
      "{options: {defaultPath: " +
      json(name).dump() +
      "}}).then((path) => {"
      "  window.__answered = true;"
      "  setTimeout(async () => { " +
      send_text(size) + " }, " + std::to_string(delay.count()) +
      ");"
      "  return path;"
      "}); return true;");
  GtkWindow* chooser = live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  EXPECT_NE(chooser, nullptr) << "no save dialog";
  if (chooser == nullptr || !live.accept_save_in(chooser, folder.string())) return false;
  return live.wait_until([&] { return live.eval("return window.__answered === true;") == true; },
                         60s);
}

// The page sends its write once it has the dialog's answer: a close in that
// gap ended the page first, and the export was lost without a word.
TEST(ExportInWindow, ClosingTheWindowAsSoonAsTheSaveDialogHasAnsweredStillWritesTheFile) {
  constexpr std::size_t size = 8u * 1024 * 1024;
  for (const auto delay : {0ms, 150ms, 600ms}) {
    const TempFolder folder("tallyvane-export");
    {
      LiveApp app;
      app.run([&](LiveApp& live) {
        // The window closes as soon as this returns.
        ASSERT_TRUE(pick_and_write_after(live, folder.path, "ledger.csv", size, delay))
            << "write " << delay.count() << " ms after the answer";
      });
    }
    EXPECT_TRUE(is_text_sent(folder.path / "ledger.csv", size))
        << "write " << delay.count() << " ms after the answer";
    EXPECT_EQ(files_under(folder.path), std::vector<std::string>{"ledger.csv"})
        << "write " << delay.count() << " ms after the answer";
  }
}

TEST(ExportInWindow, AfterAnAnsweredPickWithNoWriteTheClosedWindowGoesOnceTheWaitIsOver) {
  const TempFolder folder("tallyvane-export");
  std::chrono::steady_clock::time_point before_the_answer;
  {
    LiveApp app;
    app.run([&](LiveApp& live) {
      before_the_answer = std::chrono::steady_clock::now();
      // A write an hour later is one that never comes.
      ASSERT_TRUE(pick_and_write_after(live, folder.path, "ledger.csv", 1000, 3600s));
      GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(live.web_view())));
      gtk_window_close(window);
      EXPECT_TRUE(live.wait_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }))
          << "the closed window stayed on the screen";
      EXPECT_EQ(live.eval("return 'still running';"), json("still running"))
          << "the page of the closed window";
    });
  }
  const auto waited = std::chrono::steady_clock::now() - before_the_answer;
  EXPECT_GE(waited, shell::PickedPaths::write_wait);
  EXPECT_LT(waited, shell::PickedPaths::write_wait + 40s) << "the wait did not end";
  EXPECT_EQ(files_under(folder.path), std::vector<std::string>{}) << "written all the same";
}

// A small file system mounted on a folder for one test, taken off again
// even when a check fails.
struct SmallDisk {
  explicit SmallDisk(std::filesystem::path at) : path(std::move(at)) {
    std::filesystem::create_directory(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) error = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  std::filesystem::path path;
  bool mounted = false;
  std::string error;
};

// The write truncated the file first, so a full disk left the partial new
// text in place of the old.
TEST(ExportInWindow, AWriteThatRunsOutOfSpaceLeavesTheOldFileAsItWas) {
  const TempFolder folder("tallyvane-export");
  const SmallDisk disk(folder.path / "disk");
  ASSERT_TRUE(disk.mounted) << "cannot mount a small disk: " << disk.error;
  const auto target = disk.path / "ledger.csv";
  const std::string old = "id,type,amount\n1,expense,12.50\n";
  LiveApp app;
  app.run([&](LiveApp& live) {
    ASSERT_EQ(pick_in(live, disk.path, "ledger.csv"), json({{"ok", target.string()}}));
    // Made after the pick, so the dialog does not ask to replace it.
    std::ofstream(target, std::ios::binary) << old;
    EXPECT_EQ(
        live.eval(send_text(2u * 1024 * 1024) + "return await window.__write;", 60s),
        json({{"error", "failed to write " + target.string() + ": No space left on device"}}));
  });
  const std::string after = read_file(target);
  EXPECT_TRUE(after == old) << "the old file now holds " << after.size() << " bytes";
  EXPECT_EQ(files_under(disk.path), std::vector<std::string>{"ledger.csv"})
      << "the temporary file stayed";
}

TEST(ExportInWindow, AFolderSwappedForALinkAfterThePickIsWrittenNowhere) {
  const TempFolder folder("tallyvane-export");
  const auto chosen = folder.path / "chosen";
  const auto elsewhere = folder.path / "elsewhere";
  std::filesystem::create_directory(chosen);
  std::filesystem::create_directory(elsewhere);
  const auto target = chosen / "ledger.csv";
  LiveApp app;
  app.run([&](LiveApp& live) {
    ASSERT_EQ(pick_in(live, chosen, "ledger.csv"), json({{"ok", target.string()}}));
    std::filesystem::rename(chosen, folder.path / "moved");
    std::filesystem::create_directory_symlink(elsewhere, chosen);
    EXPECT_EQ(live.eval(send_text(1000) + "return await window.__write;", 60s),
              json({{"error", "refused to write " + target.string() + ": its folder " +
                                  chosen.string() + " is a symbolic link now"}}));
  });
  EXPECT_EQ(files_under(folder.path), std::vector<std::string>{}) << "written somewhere";
}

// The page got the folder's name with U+FFFD, and the write of that path
// was refused as never chosen.
TEST(ExportInWindow, AFolderNamedWithTheByte0xE9IsWritten) {
  const TempFolder folder("tallyvane-export");
  const auto latin1 = folder.path / "caf\xe9";
  std::filesystem::create_directory(latin1);
  LiveApp app;
  app.run([&](LiveApp& live) {
    EXPECT_EQ(pick_in(live, latin1, "report.csv"),
              json({{"ok", folder.file("caf\xef\xbf\xbd/report.csv")}}));
    EXPECT_EQ(live.eval(send_text(1000) + "return await window.__write;", 60s),
              json({{"ok", nullptr}}));
  });
  EXPECT_TRUE(is_text_sent(latin1 / "report.csv", 1000));
}

}  // namespace
}  // namespace tallyvane::testing
