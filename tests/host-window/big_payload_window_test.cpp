// Big payloads and failures in the application's own window: a long alert,
// a flood of alerts, a large export, a killed web process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gate.h"
#include "live_app.h"
#include "temp_folder.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;
using shell::fixtures::Gate;
using shell::fixtures::TempFolder;
using namespace std::chrono_literals;

// Wrapped by settled, so evaluating it yields an object whose ok field holds the command's answer,
// which is what the checks compare against.
const std::string greet = settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})");

// Sends an alert of 262,144 x characters after a 14-character lead. It checks that the shown text
// is cut to under 1100 bytes and ends with a closing note. It also checks that the box and its OK
// button fit inside the monitor, and that greet is answered within ten seconds while the box is
// open.
TEST(BigPayloads, A256KiBAlertIsCutInABoxThatFitsTheScreenAndCommandsAreAnsweredMeanwhile) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // The eval returns true while the box stays up, so the alert does not hold the page's script.
    ASSERT_EQ(live.eval("alert('Backend said: ' + 'x'.repeat(256 * 1024)); return true;"),
              json(true));
    GtkWindow* box = live.find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(box, nullptr) << "no message box";
    // Laying out the whole text used to hold the loop for most of a minute.
    EXPECT_EQ(live.eval(greet, 10s),
              json({{"ok", "Hello, Ada! This greeting comes from the desktop host."}}))
        << "not answered while the box is open";

    const std::string text = text_of(box);
    EXPECT_TRUE(text.starts_with("Backend said: xxxx")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with(" more characters not shown)")) << text.substr(text.size() - 60);
    EXPECT_LT(text.size(), 1100u);

    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    // Waits for the button to be mapped and more than one pixel tall, so the sizes and positions
    // read below come from a real layout.
    ASSERT_TRUE(live.wait_until([&] {
      return gtk_widget_get_mapped(ok) && gtk_widget_get_allocated_height(ok) > 1;
    })) << "the box was never laid out";
    // Geometry of the monitor that holds the button's window, in the same screen coordinates as
    // the window origin read next.
    GdkRectangle screen{};
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(gtk_widget_get_display(ok), gtk_widget_get_window(ok)),
        &screen);
    int box_x = 0, box_y = 0, ok_x = 0, ok_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(box)), &box_x, &box_y);
    ASSERT_TRUE(gtk_widget_translate_coordinates(ok, GTK_WIDGET(box), 0, 0, &ok_x, &ok_y));
    EXPECT_LE(gtk_widget_get_allocated_height(GTK_WIDGET(box)), screen.height);
    EXPECT_LE(gtk_widget_get_allocated_width(GTK_WIDGET(box)), screen.width);
    // The button's bottom edge on screen is the box origin plus the button's offset in the box
    // plus its height. With a monitor at y 0 and 1080 high, a box at y 100 and the button at 900
    // and 30 high give 1030, which passes.
    EXPECT_LE(box_y + ok_y + gtk_widget_get_allocated_height(ok), screen.y + screen.height)
        << "the OK button is off the screen";
    // Dismisses the box so the alert's call can settle.
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  });
}

// Queues 300 message-dialog calls at once and closes the boxes one by one until every call has
// settled. At most three boxes may appear, which holds only when the host gathers the queued
// messages into one box.
TEST(BigPayloads, ThreeHundredAlertsShowOneBoxAtATimeAndEachCallSettles) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // The page's own promises, to know when every call has had its box.
    live.eval(R"(
      window.__alerts = [];
      for (let i = 0; i < 300; i += 1) {
        window.__alerts.push(__HOST_BRIDGE__.invoke('dialog|show_message_dialog',
                                                    {message: 'alert ' + i}));
      }
      window.__allShown = Promise.all(window.__alerts).then(() => 'all settled');
      return true;)");
    // Races the page's promise against a zero-delay timeout, so the eval returns 'waiting' at once
    // instead of waiting for all 300 calls.
    const std::string all_settled =
        "return await Promise.race([window.__allShown, "
        "new Promise((r) => setTimeout(() => r('waiting'), 0))]);";
    std::vector<std::string> shown;
    for (;;) {
      std::size_t open = 0;
      bool done = false;
      // Checks for an open box first; only when none is open does it ask the page whether every
      // call has settled.
      ASSERT_TRUE(live.wait_until([&] {
        open = open_message_boxes().size();
        if (open > 0) return true;
        done = live.eval(all_settled) == json("all settled");
        return done;
      })) << "no box, yet not every call settled";
      // Exactly one box while calls are pending, none once they have all settled.
      ASSERT_EQ(open, done ? 0u : 1u) << "more than one box open at once";
      if (done) break;
      GtkWindow* box = open_message_boxes().front();
      shown.push_back(text_of(box));
      // A closed box goes at once; the next may take its address.
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      // Stops the loop before it could close one box per alert.
      ASSERT_LT(shown.size(), 300u) << "one box per alert";
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "alert 0");
    EXPECT_LE(shown.size(), 3u) << "the alerts were not gathered";
    // The gathered box goes on in the order the page sent them.
    if (shown.size() > 1) {
      // The gathered box joins the messages with blank lines.
      EXPECT_TRUE(shown[1].starts_with("alert 1\n\nalert 2\n\n")) << shown[1];
    }
  });
}

// A 64 MiB greeting name held the window loop for 8.8 s, a 64 MiB alert
// for 4.3 s.
TEST(BigPayloads, A64MiBGreetingOrAlertIsRefusedForItsSizeOverBothTransports) {
  // Runs the same three calls once over the scheme and once over the message channel; the scheme
  // is blocked for the second round, so those calls go over the channel.
  LiveApp app;
  app.run([](LiveApp& live) {
    const std::string refusal =
        " carries more than 1024 KiB of arguments, the most for any call but the file write";
    // The third name is 614,400 characters, under 1024 KiB counted in characters. Each é is two
    // UTF-8 bytes, though, so it carries 1,228,800 bytes, past the host's 1,048,576.
    const std::string calls = R"(
      const big = 'x'.repeat(64 * 1024 * 1024);
      const started = performance.now();
      const outcome = (promise) => promise.then((v) => 'ok', (e) => String(e));
      // Under the bound in characters, past it in bytes: the page lets it
      // go, the host refuses it.
      const wide = '\u00e9'.repeat(600 * 1024);
      const answers = [await outcome(__HOST_BRIDGE__.invoke('greet', {name: big})),
                       await outcome(__HOST_BRIDGE__.invoke('dialog|show_message_dialog',
                                                            {message: big})),
                       await outcome(__HOST_BRIDGE__.invoke('greet', {name: wide}))];
      return {answers, ms: performance.now() - started};)";
    for (const char* transport : {"scheme", "channel"}) {
      if (std::string(transport) == "channel") block_the_scheme(live);
      struct Ticks {
        gint64 last = g_get_monotonic_time();
        gint64 longest = 0;
      } ticks;
      // A 5 ms timer on the window loop. The longest gap between its ticks shows how long the loop
      // was held while the calls were refused; it is printed, not checked.
      const guint ticker = g_timeout_add(
          5,
          +[](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            const gint64 now = g_get_monotonic_time();
            t->longest = std::max(t->longest, now - t->last);
            t->last = now;
            return G_SOURCE_CONTINUE;
          },
          &ticks);
      const auto answered = live.eval(calls, 60s);
      // Removed before ticks, a local of this round, goes out of scope.
      g_source_remove(ticker);
      std::printf("longest gap of the window loop: %lld ms\n",
                  static_cast<long long>(ticks.longest / 1000));
      ASSERT_TRUE(answered.has_value()) << transport;
      EXPECT_EQ((*answered)["answers"], json::array({"Command greet" + refusal,
                                                     "Command dialog|show_message_dialog" + refusal,
                                                     "Command greet" + refusal}))
          << transport;
      // Refused before any box was made: an accepted alert keeps its box open.
      EXPECT_TRUE(open_message_boxes().empty()) << transport;
      std::printf("two 64 MiB calls and a 1.2 MB one refused over the %s in %.0f ms\n", transport,
                  (*answered)["ms"].get<double>());
      // A plain greet is still answered after the refusals, over the same transport.
      EXPECT_EQ(live.eval(greet),
                json({{"ok", "Hello, Ada! This greeting comes from the desktop host."}}))
          << transport;
    }
  });
}

// In the box itself: text after a NUL used to be dropped, and 990 carriage
// returns or paragraph separators went past the line limit.
TEST(BigPayloads, AMessageBoxShowsTextAfterANulAndCountsEveryKindOfLineBreak) {
  // Each case sends one message, checks how the box's text begins and counts that case's line
  // breaks. It then dismisses the box and expects the call to settle with null; the NUL case shows
  // U+FFFD in the NUL's place.
  LiveApp app;
  app.run([](LiveApp& live) {
    const struct {
      const char* name;
      const char* text;  // a page expression
      std::string shown_start;
      std::string line_break;  // counted in what is shown
    } cases[] = {
        {"a NUL", "'before\\0after'", "before\uFFFDafter", "\n"},
        {"carriage returns", "'\\r'.repeat(990)", std::string(24, '\r'), "\r"},
        {"CR LF", "'a\\r\\n'.repeat(990)", "a\r\na\r\n", "\r\n"},
        {"paragraph separators", "'a\\u2029'.repeat(990)", "a\u2029a\u2029", "\u2029"},
        {"line separators", "'a\\u2028'.repeat(990)", "a\u2028a\u2028", "\u2028"},
        {"next-line controls", "'a\\u0085'.repeat(990)", "a\u0085a\u0085", "\u0085"},
    };
    for (const auto& c : cases) {
      live.eval("window.__shown = __HOST_BRIDGE__.invoke('dialog|show_message_dialog', {message: " +
                std::string(c.text) + "}); return true;");
      GtkWindow* box = live.find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
      ASSERT_NE(box, nullptr) << c.name << ": no box";
      const std::string text = text_of(box);
      EXPECT_TRUE(text.starts_with(c.shown_start)) << c.name;
      std::size_t breaks = 0;
      // Counts matches without overlap: the search goes on past each whole match, so each CR LF
      // pair counts once.
      for (std::size_t at = text.find(c.line_break); at != std::string::npos;
           at = text.find(c.line_break, at + c.line_break.size())) {
        ++breaks;
      }
      // At most 25 lines of the text; what was cut is said below them.
      EXPECT_LE(breaks, 24u) << c.name;
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      EXPECT_EQ(live.eval(settled("window.__shown")), json({{"ok", nullptr}})) << c.name;
    }
  });
}

// Picks big.csv in a temporary folder through the save dialog and holds the background worker at a
// gate. It then sends a 50 MiB write there and three greets, and checks the greets are answered
// while the write is still pending. Once the gate opens, the write completes and the file is
// checked.
TEST(BigPayloads, A50MiBExportIsWrittenWhileTheWindowAnswersOtherCommands) {
  const TempFolder export_folder("tallyvane-export");
  const std::filesystem::path& folder = export_folder.path;
  const std::filesystem::path target = folder / "big.csv";
  LiveApp app;
  Gate gate;
  app.run([&](LiveApp& live) {
    live.eval(R"(
      window.__picked = __HOST_BRIDGE__.invoke('dialog|pick_save_path',
                                               {options: {defaultPath: 'big.csv'}});
      return true;)");
    GtkWindow* chooser = live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr) << "no save dialog";
    ASSERT_TRUE(live.accept_save_in(chooser, folder.string()))
        << "the save dialog never showed the chosen folder";
    ASSERT_EQ(live.eval(settled("window.__picked")), json({{"ok", target.string()}}));

    // Occupies the background worker until the gate is released.
    live.app().worker().run(
        [&gate] {
          gate.hold();
          return true;
        },
        [](bool) {});
    // The data is 50 MiB of 'A' with a 'Z' first. The path goes URI-encoded in a header and the
    // options as JSON text, and the greets are awaited one at a time.
    const auto meanwhile = live.eval(R"(
      const bytes = new Uint8Array(50 * 1024 * 1024).fill(0x41);
      bytes[0] = 0x5a;
      let written = 'pending';
      window.__write = __HOST_BRIDGE__.invoke('fs|write_text_to_file', bytes, {headers: {
          path: encodeURIComponent(await window.__picked),
          options: JSON.stringify({create: true})}})
        .then(() => 'written', (e) => String(e))
        .then((outcome) => { written = outcome; return outcome; });
      const answers = [];
      for (let i = 0; i < 3; i += 1) {
        answers.push(await __HOST_BRIDGE__.invoke('greet', {name: String(i)}));
      }
      return {answers: answers.length, written};)",
                                     60s);
    // Answered while the write is still in hand: the worker has not run it.
    EXPECT_EQ(meanwhile, json({{"answers", 3}, {"written", "pending"}}));
    gate.release();
    EXPECT_EQ(live.eval("return await window.__write;", 60s), json("written"));
  });
  // Released again after the run, which covers a check that ended the step before the gate was
  // opened inside it.
  gate.release();
  // The file holds all 52,428,800 bytes and begins with the 'Z' the page wrote first.
  EXPECT_EQ(std::filesystem::file_size(target), 50u * 1024 * 1024);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(in.get(), 'Z');
}

// The test's own child processes named as WebKit names its web process,
// through any sandbox launcher in between.
std::set<pid_t> web_processes() {
  // Reads the stat line of every numeric /proc entry to build a parent map for all processes and a
  // name map for those that are not zombies. It then keeps each web process whose chain of parents
  // reaches this test process.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name lies between the first '(' and the last ')', since a name may itself hold
    // parentheses or spaces; the state and the parent id follow the ')' and a space.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(id);
    parent[pid] = ppid;
    if (state != 'Z') name[pid] = line.substr(open + 1, close - open - 1);
  }
  std::set<pid_t> found;
  for (const auto& [pid, comm] : name) {
    // Process names are cut to 15 characters, so "WebKitWebProcess" shows without its last letter.
    if (!comm.starts_with("WebKitWebProces")) continue;
    // A parent missing from the map reads as 0 through operator[], which ends the climb as pid 1
    // does.
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == getpid()) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

// Kills every web process of the page, then waits for the crash line in the diagnostics and for
// the app to render again without the marker set before the crash. Finally it checks that greet is
// answered and that a web process not seen before exists.
TEST(WebProcess, WhenItIsKilledTheAppComesBackInANewOneAndSaysSo) {
  LiveApp app;
  app.run([](LiveApp& live) {
    ASSERT_EQ(live.eval("window.__beforeTheCrash = true; return true;"), json(true));
    const std::set<pid_t> before = web_processes();
    ASSERT_FALSE(before.empty()) << "cannot find the page's web process";
    for (const pid_t pid : before) kill(pid, SIGKILL);

    const auto crashed = [&] {
      for (const std::string& line : live.diagnostics()) {
        if (line == "the web view's process crashed; loading the app again in a new one")
          return true;
      }
      return false;
    };
    EXPECT_TRUE(live.wait_until(crashed, 60s)) << "nothing said about the crash";
    EXPECT_TRUE(live.wait_until(
        [&] {
          const auto page = live.eval(
              "return document.readyState === 'complete' && "
              "document.getElementById('app')?.children.length > 0 && "
              "window.__beforeTheCrash === undefined;",
              5s);
          return page == json(true);
        },
        60s))
        << "the app did not come back";
    EXPECT_EQ(live.eval(greet), json({{"ok",
                                       "Hello, Ada! This greeting comes from the desktop "
                                       "host."}}));
    const std::set<pid_t> after = web_processes();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](pid_t pid) {
      return !before.contains(pid);
    })) << "the page is not in a new web process";
  });
}

// A page that takes its process down on every load used to be loaded again
// for ever, the window flickering and standard error filling up.
TEST(WebProcess, WhenItKeepsDyingTheWindowStopsLoadingTheAppAndSaysWhy) {
  // Kills four web processes in a row within a minute. By RestartBudget's count the first three
  // find 0, 1 and 2 earlier deaths and reload, and the fourth finds 3 and stops, giving three
  // crash lines and one stop line. Then the notice's own process is killed twice; each time the
  // notice returns and the app is never loaded.
  LiveApp app;
  app.run([](LiveApp& live) {
    WebKitWebView* view = live.web_view();
    const std::string app_page = webkit_web_view_get_uri(view);
    const auto shows_app = [&] {
      const char* uri = webkit_web_view_get_uri(view);
      return uri != nullptr && std::string_view(uri).starts_with(app_page);
    };
    // Connected after the host's handler, so it runs once the host has acted.
    int handled_ends = 0;
    // Counts handled ends; the notice loop waits on this counter to know the host has acted on
    // each kill.
    const gulong watch =
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer ends) { ++*static_cast<int*>(ends); }),
                         &handled_ends);
    const std::string crashed =
        "the web view's process crashed; loading the app again in a new one";
    const std::string stopped =
        "the web view's process keeps dying (4 times in a minute); not loading the app again";

    // Each new web process is ended once it runs the page's scripts, as by a
    // page that crashes at start. (One ended while still starting takes the
    // whole program down with it.)
    std::set<pid_t> killed;
    for (int death = 1; death <= 4; ++death) {
      ASSERT_TRUE(live.wait_until([&] { return live.eval("return true;", 5s) == json(true); }, 60s))
          << "no page runs before death " << death;
      // The number of lines before the kill, so the wait below sees the line this death adds.
      const std::size_t said_before = live.diagnostics().size();
      // Only processes not killed before, so each round ends the process that loaded the page this
      // time.
      for (const pid_t pid : web_processes()) {
        if (killed.insert(pid).second) kill(pid, SIGKILL);
      }
      ASSERT_TRUE(live.wait_until([&] { return live.diagnostics().size() > said_before; }, 60s))
          << "nothing said about death " << death;
    }
    const std::vector<std::string> said = {crashed, crashed, crashed, stopped};
    ASSERT_EQ(live.diagnostics(), said);

    // The window shows its own notice, not the app.
    const auto shows_notice = [&] {
      // The notice is recognised by its title, its two lines of text, and the absence of scripts
      // and of the app's element.
      return live.wait_until(
                 [&] {
                   return live.eval(
                              "return document.readyState === 'complete' && "
                              "document.title;",
                              5s) == json("Tallyvane stopped");
                 },
                 60s) &&
             live.eval(
                 "return document.body.innerText.includes("
                 "'The app stopped because its page kept failing.') && "
                 "document.body.innerText.includes('Close Tallyvane and open it again.') && "
                 "document.scripts.length === 0 && !document.getElementById('app');") == json(true);
    };
    EXPECT_TRUE(shows_notice()) << "no notice shown";
    EXPECT_FALSE(shows_app());
    // Every load from here on.
    std::vector<std::string> loads;
    // Records the URI of each load that starts from here, to check afterwards that none is the
    // app's page.
    const gulong load_watch = g_signal_connect(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView* loading, WebKitLoadEvent event, gpointer seen) {
          const char* uri = webkit_web_view_get_uri(loading);
          if (event == WEBKIT_LOAD_STARTED)
            static_cast<std::vector<std::string>*>(seen)->emplace_back(uri ? uri : "");
        }),
        &loads);
    // Also when a check below ends the step early.
    const std::unique_ptr<void, std::function<void(void*)>> unwatch(
        view, [load_watch](void* watched) { g_signal_handler_disconnect(watched, load_watch); });

    // The notice's own process ending used to leave the window blank: the
    // notice comes back in a new one, and the app is not loaded again.
    const std::vector<std::string> said_again = {
        crashed,
        crashed,
        crashed,
        stopped,
        "the web view's process ended while it showed the notice; showing the notice again",
        "… and 1 more end of the notice's process so far"};
    // Each round finds the single web process not killed before, which shows the notice, kills it
    // and waits until the counting handler has run.
    for (int end = 1; end <= 2; ++end) {
      std::set<pid_t> showing_notice;
      for (const pid_t pid : web_processes()) {
        if (!killed.contains(pid)) showing_notice.insert(pid);
      }
      ASSERT_EQ(showing_notice.size(), 1u) << "not one web process for the notice, end " << end;
      const int before = handled_ends;
      for (const pid_t pid : showing_notice) {
        killed.insert(pid);
        kill(pid, SIGKILL);
      }
      ASSERT_TRUE(live.wait_until([&] { return handled_ends > before; }, 60s))
          << "the notice's process did not end, end " << end;
      EXPECT_TRUE(shows_notice()) << "no notice after its process ended, end " << end;
      EXPECT_FALSE(shows_app()) << "the app is being loaded again, end " << end;
    }
    // The two notice ends add one line each, the second as a running count instead of a repeat of
    // the first.
    EXPECT_EQ(live.diagnostics(), said_again);
    // No load started since the watch began points at the app's page.
    for (const std::string& uri : loads) {
      EXPECT_FALSE(uri.starts_with(app_page)) << "the app was loaded again";
    }
    // Disconnected before handled_ends, a local of this step, goes out of scope.
    g_signal_handler_disconnect(view, watch);
  });
}

}  // namespace
}  // namespace tallyvane::testing
