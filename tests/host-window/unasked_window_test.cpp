// What a page may not do without the person: save files on its own, open
// save dialogs on top of each other, hand odd addresses to the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "link_cases.h"
#include "live_app.h"
#include "shell/command.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* greeting = "Hello, Ada! This greeting comes from the desktop host.";

// Every file under `folder`, but for the web view's own data and cache.
std::set<std::string> files_under(const std::filesystem::path& folder) {
  const std::set<std::string> own = {std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CACHE_HOME")};
  std::set<std::string> files;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    if (own.contains(entry->path().string())) {
      entry.disable_recursion_pending();
      continue;
    }
    files.insert(entry->path().string());
  }
  return files;
}

std::size_t refusals_said(const LiveApp& live) {
  return std::count_if(
      live.diagnostics().begin(), live.diagnostics().end(),
      [](const std::string& line) { return line.starts_with("refused a download"); });
}

// Makes a link with a download name to a data: or blob: address in the
// document it runs in, and clicks it.
constexpr const char* click_download = R"(
  const clickDownload = (kind, name) => {
    const link = document.createElement('a');
    link.download = name;
    link.href = kind === 'data' ? 'data:text/plain,unasked'
                                : URL.createObjectURL(new Blob(['unasked'], {type: 'text/plain'}));
    document.body.append(link);
    link.click();
    link.remove();
  };)";

// The app page, or a sandboxed frame allowed to download, clicking
// <a download> used to save the file silently in the home folder, names
// such as "../escape.txt" and ".bashrc" included.
TEST(Downloads, NoFrameSavesAFileWhateverTheLinkAndItsName) {
  const std::filesystem::path home = std::getenv("HOME");
  const std::set<std::string> before = files_under(home);
  const std::filesystem::path beside = home.parent_path() / "escape.txt";  // "../escape.txt"
  const bool beside_before = std::filesystem::exists(beside);
  LiveApp app;
  app.run([&](LiveApp& live) {
    ASSERT_EQ(live.eval(std::string(click_download) + R"(
      window.__clickDownload = clickDownload;
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts allow-downloads';
      frame.srcdoc = '<body><script>' + )" +
                        json(std::string(click_download) + R"(
        window.addEventListener('message', (event) => {
          clickDownload(event.data.kind, event.data.name);
          parent.postMessage('clicked', '*');
        });
        parent.postMessage('ready', '*');)")
                            .dump() +
                        R"( + '</script></body>';
      const ready = new Promise((resolve) => {
        window.addEventListener('message', (event) => event.data === 'ready' && resolve(), {once: true});
      });
      document.body.append(frame);
      window.__frame = frame;
      await ready;
      return true;)"),
              json(true));
    std::size_t downloads = 0;
    for (const char* from : {"page", "frame"}) {
      for (const char* kind : {"data", "blob"}) {
        for (const char* name :
             {"dl-from-frame.txt", ".bashrc", "../escape.txt", ".config/autostart/x.desktop"}) {
          const json args = {{"kind", kind}, {"name", name}};
          const std::string click =
              std::string(from) == "page"
                  ? "window.__clickDownload(" + json(kind).dump() + ", " + json(name).dump() + ");"
                  : "const clicked = new Promise((resolve) => window.addEventListener('message', "
                    "resolve, {once: true})); window.__frame.contentWindow.postMessage(" +
                        args.dump() + ", '*'); await clicked;";
          ASSERT_EQ(live.eval(click + " return true;"), json(true)) << from << " " << name;
          ++downloads;
          // Said once the download is over, cancelled before it had a file.
          ASSERT_TRUE(live.wait_until([&] { return refusals_said(live) == downloads; }, 20s))
              << "the download of " << name << " from the " << from << " (" << kind
              << ") was not seen and refused";
        }
      }
    }
    EXPECT_EQ(live.diagnostics().front(),
              "refused a download of a data: address; files are saved only through the save "
              "dialog");
  });
  EXPECT_EQ(files_under(home), before) << "a download landed in the home folder";
  EXPECT_EQ(std::filesystem::exists(beside), beside_before) << "a download landed beside it";
}

// Forty calls used to open forty modal choosers; a thousand hung the host.
TEST(SaveDialogs, FortyPicksOpenOneDialogTheRestAreRefusedAndGreetIsAnswered) {
  LiveApp app;
  app.run([](LiveApp& live) {
    const auto refused = live.eval(R"(
      const picks = [];
      for (let i = 0; i < 40; i += 1) {
        picks.push(__HOST_BRIDGE__.invoke('dialog|pick_save_path', {options: {defaultPath: 'a.csv'}}));
      }
      window.__first = picks[0].then((path) => ({ok: path}), (e) => ({error: String(e)}));
      const rest = await Promise.allSettled(picks.slice(1));
      return [...new Set(rest.map((r) => r.status + ': ' + String(r.reason ?? r.value)))];)");
    EXPECT_EQ(refused, json::array({"rejected: A save dialog is already open: choose a file in it "
                                    "or cancel it first"}));
    ASSERT_NE(live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr) << "no save dialog";
    EXPECT_EQ(open_toplevels(GTK_TYPE_FILE_CHOOSER_DIALOG).size(), 1u);
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})"), 10s),
              json({{"ok", greeting}}))
        << "not answered while the dialog is open";

    // Cancelled, the first call answers null and the next opens a dialog.
    gtk_dialog_response(GTK_DIALOG(open_toplevels(GTK_TYPE_FILE_CHOOSER_DIALOG).front()),
                        GTK_RESPONSE_CANCEL);
    EXPECT_EQ(live.eval("return await window.__first;"), json({{"ok", nullptr}}));
    live.eval(R"(
      window.__again = __HOST_BRIDGE__.invoke('dialog|pick_save_path', {options: {}});
      return true;)");
    GtkWindow* again = live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(again, nullptr) << "no dialog after the first closed";
    gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(live.eval(settled("window.__again")), json({{"ok", nullptr}}));
  });
}

// Odd addresses used to reach the system's handler, capitals were refused.
TEST(LinkOpener, HandsTheSystemOnlyWellFormedAddresses) {
  LiveApp app;
  app.run([](LiveApp& live) {
    for (const auto& c : shell::fixtures::link_cases()) {
      live.opener().opened.clear();
      const auto answer =
          live.eval(settled("__HOST_BRIDGE__.invoke('opener|open_external_link', "
                            "{url: " +
                            json(c.url).dump() + "})"));
      if (c.opened) {
        EXPECT_EQ(answer, json({{"ok", nullptr}})) << c.name;
        EXPECT_EQ(live.opener().opened, std::vector<std::string>{*c.opened}) << c.name;
      } else {
        EXPECT_EQ(answer, json({{"error", "Not allowed to open url " + c.url}})) << c.name;
        EXPECT_TRUE(live.opener().opened.empty()) << c.name;
      }
    }
    // Longer than any call but the file write may carry.
    const auto huge = live.eval(settled(
        "__HOST_BRIDGE__.invoke('opener|open_external_link', {url: 'https://example.com/' + "
        "'a'.repeat(2000000)})"));
    EXPECT_EQ(huge, json({{"error",
                           "Command opener|open_external_link carries more than 1024 KiB "
                           "of arguments, the most for any call but the file write"}}));
    EXPECT_TRUE(live.opener().opened.empty());
  });
}

}  // namespace
}  // namespace tallyvane::testing
