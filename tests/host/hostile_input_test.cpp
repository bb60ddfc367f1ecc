// What a page or the disk can throw at the services: huge and endless
// alerts, a link or a FIFO planted at the picked path, a data folder that
// cannot be written, a write still running when the window goes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app_harness.h"
#include "gate.h"
#include "shell/background.h"
#include "shell/file_paths.h"
#include "temp_folder.h"

namespace tallyvane::shell {
namespace {

using fixtures::AppHarness;
using fixtures::FakeWindowLoop;
using fixtures::Gate;
using fixtures::outcome;
using fixtures::read_file;
using fixtures::TempFolder;

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so for valid UTF-8 this is
// the number of code points: "\xc3\xa9" counts as 1.
std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Sends one alert's call; the answer lands in the returned slot.
std::shared_ptr<std::optional<IpcResponse>> alert(AppHarness& app, const std::string& text) {
  // The slot stays empty until the service answers, which for a message box is only once the box
  // is closed; shared so the callback can fill it after this function returns.
  auto settled = std::make_shared<std::optional<IpcResponse>>();
  app.setup().callbacks.ipc(
      app.request({"dialog%7Cshow_message_dialog", Json{{"message", text}}.dump()}),
      Caller{"main", "main"}, [settled](IpcResponse response) { *settled = std::move(response); });
  return settled;
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(MessageBoxText, ALongTextIsCutToAReadableLengthAndTheCutIsSaid) {
  const std::string marker = " more characters not shown)";
  const struct {
    const char* name;
    std::string text;
    std::string shown_start;  // what the box begins with
    bool cut;
  } cases[] = {
      {"a short message stays whole", "Settings saved", "Settings saved", false},
      {"a 256 KiB error body", std::string(256 * 1024, 'x'), std::string(1000, 'x'), true},
      {"thousands of short lines", std::string(5000, '\n'), std::string(24, '\n'), true},
      {"multi-byte characters are not split", std::string(3000, 'a').replace(999, 1, "\xc3\xa9"),
       std::string(999, 'a') + "\xc3\xa9", true},
      // The box's text used to end at a NUL, and other line breaks than LF
      // went past the line limit.
      {"text after a NUL is shown", std::string("before\0after", 12), "before\uFFFDafter", false},
      {"990 carriage returns", std::string(990, '\r'), std::string(24, '\r'), true},
      {"CR LF is one line", repeated("\r\n", 990), repeated("\r\n", 24), true},
      {"paragraph separators", repeated("\u2029", 990), repeated("\u2029", 24), true},
      {"line separators", repeated("\u2028", 990), repeated("\u2028", 24), true},
      {"next-line controls", repeated("\u0085", 990), repeated("\u0085", 24), true},
      {"form feeds between words", repeated("a\f", 990), repeated("a\f", 24) + "a", true},
  };
  for (const auto& c : cases) {
    AppHarness app;
    alert(app, c.text);
    // Every case uses a fresh harness, so exactly one box must have opened for the one alert.
    auto& messages = app.loop->dialogs_.messages;
    ASSERT_EQ(messages.size(), 1u) << c.name;
    const std::string& shown = messages[0].box.message;
    EXPECT_TRUE(shown.starts_with(c.shown_start)) << c.name;
    // A cut that split a multi-byte character would leave invalid UTF-8 here.
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
        << c.name;
    if (!c.cut) {
      // An uncut text must be shown exactly, with no marker added; the NUL case expects the NUL
      // replaced by U+FFFD and nothing dropped.
      EXPECT_EQ(shown, c.shown_start) << c.name;
      continue;
    }
    EXPECT_TRUE(shown.ends_with(marker)) << c.name << ": " << shown.substr(shown.size() - 60);
    // The bound covers the shown text and the marker together.
    EXPECT_LT(code_points(shown), 1100u) << c.name;
    // The figure says how much of the text the box leaves out.
    const std::string hidden = std::to_string(code_points(c.text) - code_points(c.shown_start));
    EXPECT_NE(shown.find("(" + hidden + marker), std::string::npos) << c.name;
  }
}

TEST(MessageBoxQueue, AlertsWhileABoxIsOpenWaitAndShowTogetherInTheNextBox) {
  AppHarness app;
  // The first alert opens a box and stays unanswered while the other 300 arrive behind it.
  auto first = alert(app, "first");
  std::vector<std::shared_ptr<std::optional<IpcResponse>>> later;
  for (int i = 0; i < 300; ++i) later.push_back(alert(app, "alert " + std::to_string(i)));
  auto& messages = app.loop->dialogs_.messages;
  ASSERT_EQ(messages.size(), 1u) << "a second box opened while the first was open";
  EXPECT_EQ(messages[0].box.message, "first");

  // Closing the box answers its own alert and at once shows all the alerts that were waiting.
  messages[0].closed();
  EXPECT_EQ(outcome(*first).first, "ok");
  EXPECT_FALSE(later.front()->has_value()) << "settled before its box closed";
  ASSERT_EQ(messages.size(), 2u) << "the waiting alerts did not show once the box closed";
  const std::string& gathered = messages[1].box.message;
  // Waiting alerts are joined with a blank line between them, in the order they came, and the
  // joined text is cut like any long message.
  EXPECT_TRUE(gathered.starts_with("alert 0\n\nalert 1\n\nalert 2")) << gathered.substr(0, 40);
  EXPECT_TRUE(gathered.ends_with(" more characters not shown)"));

  messages[1].closed();
  // Closing the gathered box settles every alert in it at once.
  for (const auto& settled : later) EXPECT_EQ(outcome(*settled).first, "ok");
  EXPECT_EQ(messages.size(), 2u) << "a box opened with nothing to show";

  // With no box open, the next alert shows at once.
  alert(app, "again");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].box.message, "again");
}

AppHarness::Call write_call(const std::string& path, const std::string& text) {
  std::string encoded;
  for (const unsigned char c : path) {
    // Four bytes: "%", two hex digits, and the terminating NUL.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    // Every byte that is not a letter or digit is percent-encoded in uppercase hex, so "/" becomes
    // "%2F" and "." becomes "%2E".
    encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped);
  }
  // The text travels as the raw body; the path and the create option go as separate named values
  // beside it.
  return {"fs%7Cwrite_text_to_file",
          text,
          "application/octet-stream",
          {{"path", encoded}, {"options", R"({"create":true})"}}};
}

// Lets the fake person choose `path` in the save dialog.
void pick(AppHarness& app, const std::string& path) {
  // The lambda runs while the call is pending and plays the person choosing path in the one open
  // dialog.
  const auto answer = app.send(app.request({"dialog%7Cpick_save_path", R"({"options":{}})"}), [&] {
    auto& saves = app.loop->dialogs_.saves;
    ASSERT_EQ(saves.size(), 1u);
    saves.back().chosen(path);
    // Cleared so that a later pick on the same harness again finds exactly one dialog.
    saves.clear();
  });
  ASSERT_EQ(outcome(answer).first, "ok");
}

// Forty calls used to open forty modal choosers at once, and a thousand
// hung the host.
TEST(SaveDialog, OneIsOpenAtATimeAndCallsMeanwhileAreRefusedWhileOthersAreAnswered) {
  AppHarness app;
  std::vector<std::shared_ptr<std::optional<IpcResponse>>> answers;
  for (int i = 0; i < 40; ++i) {
    auto answer = std::make_shared<std::optional<IpcResponse>>();
    // Sent directly rather than through app.call, so that all 40 are pending at once instead of
    // waiting one after another.
    app.setup().callbacks.ipc(app.request({"dialog%7Cpick_save_path", R"({"options":{}})"}),
                              Caller{"main", "main"},
                              [answer](IpcResponse response) { *answer = std::move(response); });
    answers.push_back(answer);
  }
  auto& saves = app.loop->dialogs_.saves;
  ASSERT_EQ(saves.size(), 1u) << "more than one save dialog open";
  EXPECT_FALSE(answers[0]->has_value()) << "answered before the person chose";
  const Json refusal = "A save dialog is already open: choose a file in it or cancel it first";
  // Every call after the first is refused at once, without waiting for the open dialog.
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_EQ(outcome(*answers[i]), (std::pair<std::string, Json>{"error", refusal})) << i;
  }
  // Other commands are still answered while the save dialog waits.
  EXPECT_EQ(outcome(app.call({"greet", R"({"name":"Ada"})"})).first, "ok");

  // Once the person has chosen, the next call opens a dialog again.
  saves[0].chosen(std::nullopt);
  saves.clear();
  EXPECT_EQ(outcome(*answers[0]), (std::pair<std::string, Json>{"ok", nullptr}));
  TempFolder folder("tallyvane-hostile");
  pick(app, (folder.path / "export.csv").string());
}

std::string greet_body(std::size_t size) {
  const std::string frame = R"({"name":""})";
  // The result is exactly size bytes: the frame {"name":""} is 11 bytes and the name fills the
  // rest, so size 16 gives five 'a'. size must be at least 11.
  return R"({"name":")" + std::string(size - frame.size(), 'a') + R"("})";
}

// A 64 MiB greeting name or alert used to hold the window loop for seconds
// while it was read and laid out.
TEST(PayloadBound, CallsOtherThanTheFileWriteCarryAtMostOneMiBOverBothTransports) {
  const std::string refusal =
      " carries more than 1024 KiB of arguments, the most for any call but the file write";
  AppHarness app;
  // A body of exactly max_command_payload bytes is allowed; the first case below is one byte over
  // it.
  EXPECT_EQ(outcome(app.call({"greet", greet_body(max_command_payload)})).first, "ok")
      << "at the bound";
  const struct {
    const char* command;
    std::string body;
  } past[] = {
      {"greet", greet_body(max_command_payload + 1)},
      {"dialog|show_message_dialog", Json{{"message", std::string(64 * 1024 * 1024, 'x')}}.dump()},
      {"opener|open_external_link",
       Json{{"url", "https://example.com/" + std::string(2'000'000, 'a')}}.dump()},
      {"dialog|pick_save_path", std::string(max_command_payload + 1, ' ')},
  };
  for (const auto& c : past) {
    std::string encoded = c.command;
    // Only the first bar is replaced, giving the encoded form the scheme path expects.
    if (const auto bar = encoded.find('|'); bar != std::string::npos)
      encoded.replace(bar, 1, "%7C");
    EXPECT_EQ(
        outcome(app.call({encoded, c.body})),
        (std::pair<std::string, Json>{"error", "Command " + std::string(c.command) + refusal}))
        << c.command;
  }
  // The refused calls had no effect: no box, no save dialog, no URL opened.
  EXPECT_TRUE(app.loop->dialogs_.messages.empty());
  EXPECT_TRUE(app.loop->dialogs_.saves.empty());
  EXPECT_TRUE(app.loop->opener_.opened.empty());
  // Without the key, not even that is said.
  const auto keyless = app.call({"greet",
                                 greet_body(max_command_payload + 1),
                                 "application/json",
                                 {},
                                 std::string(core::page_origin),
                                 "wrong key"});
  ASSERT_TRUE(keyless.has_value());
  EXPECT_EQ(keyless->status, 403);
  EXPECT_TRUE(keyless->body.empty());

  // Over the message channel, where the whole message counts.
  std::vector<std::string> scripts;
  const auto post = [&](const std::string& command, const std::string& key) {
    // callback and error are the ids the page would have registered; a refusal must run the error
    // one, 6.
    const Json message = {{"cmd", command},
                          {"callback", 5},
                          {"error", 6},
                          {"payload", Json::parse(greet_body(max_command_payload + 1))},
                          {"__HOST_INVOKE_KEY__", key}};
    app.setup().callbacks.channel(
        message.dump(), "webui://localhost/index.html", {"main", "main"},
        [&](std::string script) { scripts.push_back(std::move(script)); });
  };
  post("greet", app.invoke_key());
  ASSERT_EQ(scripts.size(), 1u);
  // Only the first 200 characters are compared, which is enough to cover the whole prefix and
  // refusal.
  EXPECT_EQ(scripts[0].substr(0, 200), "window.__HOST_BRIDGE__.runCallback(6, " +
                                           Json("Command greet" + refusal).dump() + ");");
  post("greet", "wrong key");
  // A call with the wrong key over the channel gets no script at all.
  EXPECT_EQ(scripts.size(), 1u) << "answered a call without the key";
  // The file write is not bounded so: it is read, and refused for its path.
  post("fs|write_text_to_file", app.invoke_key());
  ASSERT_EQ(scripts.size(), 2u);
  // The write gets some answer, but not the size refusal.
  EXPECT_EQ(scripts[1].find(refusal), std::string::npos) << scripts[1].substr(0, 200);
}

// A message naming the file write first and the message box last passed the
// first-fields reader as a write, and then opened a 3 MiB box.
TEST(PayloadBound, AMessageThatNamesTwoCommandsRunsNeitherOverBothTransports) {
  const std::string refusal =
      " carries more than 1024 KiB of arguments, the most for any call but the file write";
  AppHarness app;
  const std::string big(3 * 1024 * 1024, 'x');
  const auto two_commands = [&](const std::string& first, const std::string& last) {
    // Built as raw text because a Json object cannot hold a duplicate key. The 3 MiB message sits
    // between the two "cmd" fields, so a reader that stopped after the first fields would see only
    // the first command.
    return R"({"__HOST_INVOKE_KEY__":)" + Json(app.invoke_key()).dump() + R"(,"cmd":")" + first +
           R"(","callback":5,"error":6,"payload":{"message":")" + big + R"("},"cmd":")" + last +
           R"("})";
  };
  std::vector<std::string> scripts;
  const auto post = [&](const std::string& text) {
    app.setup().callbacks.channel(
        text, "webui://localhost/index.html", {"main", "main"},
        [&](std::string script) { scripts.push_back(std::move(script)); });
  };
  post(two_commands("fs|write_text_to_file", "dialog|show_message_dialog"));
  post(two_commands("dialog|show_message_dialog", "fs|write_text_to_file"));
  // One script for each message: neither message ran a command beyond its refusal.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0],
            R"(console.error("command message refused: its field \"cmd\" is given twice");)");
  // Refused for its size from its first fields, before the rest is read.
  EXPECT_EQ(scripts[1], "window.__HOST_BRIDGE__.runCallback(6, " +
                            Json("Command dialog|show_message_dialog" + refusal).dump() + ");");

  // On the scheme the path names the command; the body's fields are read once.
  const struct {
    const char* command;
    std::string body;
    const char* field;
  } bodies[] = {
      {"fs%7Cwrite_text_to_file",
       two_commands("fs|write_text_to_file", "dialog|show_message_dialog"), "cmd"},
      {"dialog%7Cshow_message_dialog", R"({"message":"a","message":"b"})", "message"},
  };
  for (const auto& b : bodies) {
    const auto answer = app.call({b.command, b.body});
    ASSERT_TRUE(answer.has_value()) << b.field;
    EXPECT_EQ(answer->status, 500) << b.field;
    EXPECT_EQ(fixtures::body_of(*answer),
              "the body is refused: its field \"" + std::string(b.field) + "\" is given twice");
  }
  // No case opened a box, neither over the channel nor over the scheme.
  EXPECT_TRUE(app.loop->dialogs_.messages.empty()) << "a message box opened";
}

TEST(PayloadBound, TheFileWriteCarriesAnExportPastTheBound) {
  AppHarness app;
  TempFolder folder("tallyvane-hostile");
  const auto picked = folder.path / "export.csv";
  pick(app, picked);
  // Three times the bound for other commands, so a size limit applied to the write would fail
  // this.
  const std::string text(3 * max_command_payload, 'x');
  EXPECT_EQ(outcome(app.call(write_call(picked, text))).first, "ok");
  // The whole text reached the file, with nothing truncated.
  EXPECT_EQ(std::filesystem::file_size(picked), text.size());
}

TEST(FileWrite, WhatWasPlantedAtThePickedPathAfterThePickIsNotWrittenThrough) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& picked, const std::filesystem::path& aside)>
        plant;
    const char* refusal;
    // When set, elsewhere.txt must still exist with exactly this content; when empty, it must not
    // exist at all.
    std::optional<std::string> aside_after;  // none: nothing made there
  } cases[] = {
      {"a symbolic link to another file",
       [](const auto& picked, const auto& aside) {
         std::ofstream(aside) << "keep me";
         std::filesystem::create_symlink(aside, picked);
       },
       "it is a symbolic link", "keep me"},
      {"a dangling symbolic link",
       [](const auto& picked, const auto& aside) {
         // The link points at a file that does not exist yet, so writing through it would create
         // elsewhere.txt.
         std::filesystem::create_symlink(aside, picked);
       },
       "it is a symbolic link", std::nullopt},
      {"a FIFO nobody reads", [](const auto& picked, const auto&) { mkfifo(picked.c_str(), 0600); },
       "it is not a regular file", std::nullopt},
  };
  for (const auto& c : cases) {
    AppHarness app;
    TempFolder folder("tallyvane-hostile");
    const auto picked = folder.path / "export.csv";
    const auto aside = folder.path / "elsewhere.txt";
    pick(app, picked);
    // Planted after the pick, so the check has to happen at write time, not when the path was
    // chosen.
    c.plant(picked, aside);
    const auto answer = outcome(app.call(write_call(picked, "id,amount\n")));
    EXPECT_EQ(answer.first, "error") << c.name;
    EXPECT_NE(answer.second.dump().find(c.refusal), std::string::npos) << c.name << answer.second;
    // Through a link, dangling or not, the write would land on the file aside.
    EXPECT_EQ(std::filesystem::exists(aside), c.aside_after.has_value())
        << c.name << ": written through the link";
    if (c.aside_after) {
      EXPECT_EQ(read_file(aside), *c.aside_after) << c.name << ": written through the link";
    }
  }
}

// The write opened the picked path by name and followed any link on its way
// but the last, so a folder swapped after the pick sent the text elsewhere.
TEST(FileWrite, AFolderSwappedForALinkAfterThePickIsNotWrittenThrough) {
  const struct {
    const char* name;
    // The real folder is renamed away and replaced by a directory link into "elsewhere".
    const char* swapped;  // under the test's folder; picked: a/b/export.csv
  } cases[] = {
      {"the file's own folder", "a/b"},
      {"a folder above it", "a"},
  };
  for (const auto& c : cases) {
    AppHarness app;
    TempFolder folder("tallyvane-hostile");
    std::filesystem::create_directories(folder.path / "a" / "b");
    std::filesystem::create_directories(folder.path / "elsewhere" / "b");
    const auto picked = folder.path / "a" / "b" / "export.csv";
    pick(app, picked);
    const auto swapped = folder.path / c.swapped;
    std::filesystem::rename(swapped, folder.path / "moved");
    // lexically_relative gives "b" for "a/b" and "." for "a", so the link points at elsewhere/b or
    // at elsewhere; either way picked/export.csv would resolve to elsewhere/b/export.csv.
    std::filesystem::create_directory_symlink(
        folder.path / "elsewhere" / std::filesystem::path(c.swapped).lexically_relative("a"),
        swapped);

    const auto answer = outcome(app.call(write_call(picked, "id,amount\n")));
    EXPECT_EQ(answer.first, "error") << c.name;
    EXPECT_NE(answer.second.dump().find("refused to write " + picked.string() + ": its folder " +
                                        swapped.string() + " is a symbolic link now"),
              std::string::npos)
        << c.name << answer.second;
    std::vector<std::string> written;
    // The iterator does not follow directory links, but "elsewhere" and "moved" are real folders
    // under the root, so a write through the link would still show up here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path)) {
      if (entry.is_regular_file()) written.push_back(entry.path().string());
    }
    EXPECT_EQ(written, std::vector<std::string>{}) << c.name << ": written through the link";
  }
}

TEST(WritableFolder, IsMadeWhenMissingAndRefusedWhenItCannotBeWritten) {
  TempFolder folder("tallyvane-hostile");
  const auto file = folder.path / "a-file";
  std::ofstream(file) << "x";
  // Root passes every mode bit, so the unwritable folder is one that nobody
  // can create files in: a sysfs directory behind a link.
  const auto unwritable = folder.path / "read-only";
  std::filesystem::create_directory_symlink("/sys/kernel", unwritable);
  const struct {
    const char* name;
    std::filesystem::path path;
    std::optional<std::string> refusal;
  } cases[] = {
      {"missing, with missing parents", folder.path / "data" / "com.ostrelle.tallyvane",
       std::nullopt},
      {"already there and writable", folder.path, std::nullopt},
      {"a file stands where a parent should be", file / "com.ostrelle.tallyvane",
       "cannot create the folder " + (file / "com.ostrelle.tallyvane").string()},
      {"there but not writable", unwritable,
       "cannot write in the folder " + unwritable.string() + ": "},
  };
  for (const auto& c : cases) {
    // Returns nothing on success, or a message describing the problem.
    const auto problem = prepare_writable_folder(c.path);
    if (!c.refusal) {
      EXPECT_EQ(problem, std::nullopt) << c.name;
      EXPECT_TRUE(std::filesystem::is_directory(c.path)) << c.name;
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.name;
    // Only the start of the message is fixed; the rest may hold the system's reason.
    EXPECT_TRUE(problem->starts_with(*c.refusal)) << c.name << ": " << *problem;
  }
  // The probe leaves nothing behind.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // "data" was made by the first case. The second case probed folder.path itself, so a leftover
  // probe file would appear in this list.
  EXPECT_EQ(left, (std::vector<std::string>{"a-file", "data", "read-only"}));
}

TEST(BackgroundWorker, StoppingFinishesTheJobsGivenAndDeliversNothingAfterwards) {
  FakeWindowLoop loop;
  auto worker = std::make_unique<BackgroundWorker>(loop);
  Gate gate;
  std::atomic<int> finished = 0;
  int delivered = 0;
  // The first job blocks inside the gate, so the second one stays queued behind it.
  worker->run(
      [&] {
        gate.hold();
        return ++finished;
      },
      [&](int) { ++delivered; });
  worker->run([&] { return ++finished; }, [&](int) { ++delivered; });
  // Waits until the first job is really running before stop is called.
  gate.wait_entered();

  // The window closes while the first job is still running.
  std::thread closing([&] { worker->stop(); });
  gate.release();
  closing.join();
  EXPECT_EQ(finished, 2) << "a job given before the stop was dropped";
  // Destroys the worker while any result tasks it posted are still unpumped in the loop.
  worker.reset();
  // The loop outlives the worker; what it still holds must not answer.
  loop.pump_until([] { return false; }, 3);
  EXPECT_EQ(delivered, 0);
}

TEST(BackgroundWorker, FinishingWaitsForEveryJobGivenUntilItsDeadline) {
  FakeWindowLoop loop;
  BackgroundWorker worker(loop);
  Gate gate;
  std::atomic<int> finished = 0;
  worker.run(
      [&] {
        gate.hold();
        return ++finished;
      },
      [](int) {});
  worker.run([&] { return ++finished; }, [](int) {});
  gate.wait_entered();
  // A deadline already past gives false while the held job is still running.
  EXPECT_FALSE(worker.finish(std::chrono::steady_clock::now())) << "a running job counted as done";
  gate.release();
  // Returns true only once both jobs are done, the queued one included, within the 30 s deadline.
  EXPECT_TRUE(worker.finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(finished, 2) << "the job behind the running one was not waited for";
}

TEST(BackgroundWorker, DeliversEachResultOnTheLoopInTheOrderGiven) {
  FakeWindowLoop loop;
  BackgroundWorker worker(loop);
  std::vector<int> seen;
  // Each job returns its index, and its result callback records it.
  for (int i = 0; i < 3; ++i) {
    worker.run([i] { return i; }, [&](int value) { seen.push_back(value); });
  }
  // Results reach the callbacks only when the loop is pumped, on the pumping thread.
  EXPECT_TRUE(loop.pump_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace tallyvane::shell
