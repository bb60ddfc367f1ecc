/*
 * Drives the shell's file write, save dialog, message dialog and link opener through AppHarness,
 * which sends page requests and holds fake dialogs and a fake opener on app.loop. A write is
 * allowed only to a path the save dialog answered, so most tests call pick first, then send fs
 * write_text_to_file with the path percent-encoded in a header and the text as the body.
 * PickedPaths is also tested alone: it maps the UTF-8 text handed to the page back to the folder
 * and name chosen, and says how long a window close should wait for the write.
 */
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_harness.h"
#include "link_cases.h"
#include "temp_folder.h"

// No file system here fails a folder's flush on demand, so this program's
// own fsync does, for folders, while a test asks it to.
static std::atomic<bool> folder_flushes_fail{false};

// Calls to fsync in this program resolve here first. While the flag is set and fd is a folder it
// fails with EIO; otherwise it forwards to the next fsync in link order, looked up once through
// RTLD_NEXT and kept in the static.
extern "C" int fsync(int fd) {
  struct stat status {};
  if (folder_flushes_fail && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  static const auto system_fsync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return system_fsync(fd);
}

namespace tallyvane::shell {
namespace {

// Holds the flag for one scope; the destructor clears it even when an assertion returns early, so
// later tests never see failing flushes.
struct FailingFolderFlushes {
  FailingFolderFlushes() { folder_flushes_fail = true; }
  ~FailingFolderFlushes() { folder_flushes_fail = false; }
};

using fixtures::AppHarness;
using fixtures::outcome;
using fixtures::TempFolder;

// Reads the whole file as bytes; a missing file gives an empty string, since the stream then
// yields nothing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Escapes like JavaScript's encodeURIComponent: letters, digits and -_.!~*'() stay, any other byte
// becomes %XX in capitals, so a blank becomes %20. The buffer of 4 holds the percent sign, two hex
// digits and the terminating zero.
std::string encode_uri_component(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

AppHarness::Call write_call(const std::string& path, const std::string& text,
                            const std::string& options = R"({"create":true})") {
  // The bar in the command name is sent as %7C, the path travels percent-encoded in a path header,
  // and options default to create.
  return {"fs%7Cwrite_text_to_file",
          text,
          "application/octet-stream",
          {{"path", encode_uri_component(path)}, {"options", options}}};
}

// Opens the save dialog through the page's call and lets the fake person
// choose `chosen` (none: cancel).
std::pair<std::string, Json> pick(AppHarness& app, std::optional<std::string> chosen) {
  // The lambda handed to send checks that exactly one save dialog opened for main with the CSV
  // default name and filter, answers it with chosen, and clears the list so the next pick again
  // finds exactly one.
  const auto request =
      app.request({"dialog%7Cpick_save_path",
                   R"({"options":{"defaultPath":"tallyvane-transactions-2025-01-31.csv",
                                        "filters":[{"name":"CSV","extensions":["csv"]}]}})"});
  return outcome(app.send(request, [&] {
    auto& saves = app.loop->dialogs_.saves;
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().owner, "main");
    EXPECT_EQ(saves.back().options.default_path, "tallyvane-transactions-2025-01-31.csv");
    ASSERT_EQ(saves.back().options.filters.size(), 1u);
    EXPECT_EQ(saves.back().options.filters[0].name, "CSV");
    EXPECT_EQ(saves.back().options.filters[0].extensions, std::vector<std::string>{"csv"});
    saves.back().chosen(chosen);
    saves.clear();
  }));
}

// The non-ASCII bytes check that the body is written byte for byte.
const std::string csv =
    "\xef\xbb\xbfid,type,amount,category,note,date\n1,expense,12.5,Food,Caf\xc3\xa9,2025-01-31\n";

TEST(FileWrite, WritesOnlyWhereTheSaveDialogPointed) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string path = folder.file("export.csv");

  // Refused before any pick, and nothing is created.
  EXPECT_EQ(outcome(app.call(write_call(path, csv))).first, "error") << "before any dialog";
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_EQ(pick(app, path), (std::pair<std::string, Json>{"ok", path}));
  EXPECT_EQ(outcome(app.call(write_call(path, csv))),
            (std::pair<std::string, Json>{"ok", nullptr}));
  EXPECT_EQ(read_file(path), csv);

  const std::string other = folder.file("other.csv");
  // A sibling of the picked file is refused, and the error names the path asked for.
  const auto refused = outcome(app.call(write_call(other, csv)));
  EXPECT_EQ(refused.first, "error");
  EXPECT_NE(refused.second.get<std::string>().find(other), std::string::npos) << refused.second;
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(FileWrite, RefusesWhatItCannotHonourAndWritesNothing) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string path = folder.file("export.csv");
  // Each case below comes after a valid pick, so each refusal comes from the call itself.
  ASSERT_EQ(pick(app, path).first, "ok");

  const struct {
    const char* name;
    AppHarness::Call call;
  } cases[] = {
      {"append asked", write_call(path, csv, R"({"create":true,"append":true})")},
      {"options not JSON", write_call(path, csv, "{create")},
      {"create not a boolean", write_call(path, csv, R"({"create":"yes"})")},
      {"file must exist", write_call(path, csv, R"({"create":false})")},
      {"text sent as JSON",
       {"fs%7Cwrite_text_to_file",
        R"({"text":"x"})",
        "application/json",
        {{"path", encode_uri_component(path)}}}},
      {"no path header", {"fs%7Cwrite_text_to_file", csv, "application/octet-stream", {}}},
      {"relative path", write_call("export.csv", csv)},
      {"a sibling reached through ..", write_call(path + "/../other.csv", csv)},
  };
  // Every refusal must leave both the picked file and its sibling absent: nothing is written, not
  // even partly.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(app.call(c.call)).first, "error") << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder.file("other.csv"))) << c.name;
  }
}

TEST(FileWrite, AcceptsThePickedPathInOtherSpellings) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string path = folder.file("a b é.csv");
  ASSERT_EQ(pick(app, path).first, "ok");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const std::string file_url = uri;
  g_free(uri);
  // Both a GLib file URL and a path with ./ and .. segments name the picked file; it is removed
  // first so each spelling must write it anew.
  for (const std::string& spelling : {file_url, folder.file("./x/../a b é.csv")}) {
    std::filesystem::remove(path);
    EXPECT_EQ(outcome(app.call(write_call(spelling, "x"))).first, "ok") << spelling;
    EXPECT_EQ(read_file(path), "x") << spelling;
  }
}

TEST(FileWrite, ReplacesTheFileWholeKeepingItsModeAndLeavesNothingBeside) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string kept = folder.file("kept.csv");
  const std::string fresh = folder.file("fresh.csv");
  std::ofstream(kept) << "an older and longer ledger than the new one";
  std::filesystem::permissions(kept, std::filesystem::perms(0640));
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const std::string& path : {kept, fresh}) {
    ASSERT_EQ(pick(app, path).first, "ok") << path;
    EXPECT_EQ(outcome(app.call(write_call(path, csv))),
              (std::pair<std::string, Json>{"ok", nullptr}))
        << path;
    EXPECT_EQ(read_file(path), csv) << path;
  }
  const auto mode = [](const std::string& path) {
    return static_cast<mode_t>(std::filesystem::status(path).permissions()) & 0777;
  };
  EXPECT_EQ(mode(kept), 0640u) << "the old file's mode was not kept";
  // A new file gets 0666 less the umask: with 022 that is 0644. The old file keeps its own 0640.
  EXPECT_EQ(mode(fresh), 0666u & ~mask);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // Only the two target names may remain: a write must leave no temporary file beside them.
  EXPECT_EQ(left, (std::vector<std::string>{"fresh.csv", "kept.csv"})) << "a temporary file stayed";
}

// The page was told the write failed, as if the old file had stayed, when
// only the folder's flush after the rename had failed.
TEST(FileWrite, AFolderFlushThatFailsAfterTheRenameSaysTheFileWasReplaced) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string path = folder.file("ledger.csv");
  std::ofstream(path) << "the old ledger";
  ASSERT_EQ(pick(app, path).first, "ok");
  std::pair<std::string, Json> written;
  {
    // Folder flushes fail only inside these braces, so the checks below run with the real fsync.
    const FailingFolderFlushes failing;
    written = outcome(app.call(write_call(path, csv)));
  }
  // The rename has already happened, so the error must say the file was replaced and the file must
  // hold the new text.
  EXPECT_EQ(written, (std::pair<std::string, Json>{
                         "error", "replaced " + path +
                                      " with the new text, but flushing its folder to disk "
                                      "failed: Input/output error; a crash now may still bring "
                                      "back the old file"}));
  EXPECT_EQ(read_file(path), csv);
}

// A folder named with the byte 0xE9 used to come back as U+FFFD, a path
// that no pick had handed out.
TEST(FileWrite, AFolderNameThatIsNotUtf8IsWrittenAtItsExactBytes) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::filesystem::path latin1 = folder.path / "caf\xe9";
  std::filesystem::create_directory(latin1);
  const auto answer = pick(app, (latin1 / "report.csv").string());
  // The page is shown the folder's byte as U+FFFD; it writes to that text, and the bytes must land
  // in the real folder, with no new folder made under the shown name.
  const std::string shown = folder.file("caf\xef\xbf\xbd/report.csv");
  ASSERT_EQ(answer, (std::pair<std::string, Json>{"ok", shown}));
  EXPECT_EQ(outcome(app.call(write_call(shown, csv))),
            (std::pair<std::string, Json>{"ok", nullptr}));
  EXPECT_EQ(read_file(latin1 / "report.csv"), csv);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "caf\xef\xbf\xbd"));
}

TEST(PickedPaths, HandThePageTextAndMapItBackToTheFileTheDialogChose) {
  const struct {
    const char* name;
    std::string chosen;
    std::optional<std::string> text;  // none: it names no file
    ChosenFile file;
  } cases[] = {
      {"UTF-8 stays as it is",
       "/nowhere-tallyvane/caf\xc3\xa9/r.csv",
       "/nowhere-tallyvane/caf\xc3\xa9/r.csv",
       {"/nowhere-tallyvane/caf\xc3\xa9", "r.csv"}},
      {"a folder byte that is not UTF-8",
       "/nowhere-tallyvane/caf\xe9/r.csv",
       "/nowhere-tallyvane/caf\xef\xbf\xbd/r.csv",
       {"/nowhere-tallyvane/caf\xe9", "r.csv"}},
      {"a file name byte that is not UTF-8",
       "/nowhere-tallyvane/r\xe9.csv",
       "/nowhere-tallyvane/r\xef\xbf\xbd.csv",
       {"/nowhere-tallyvane", "r\xe9.csv"}},
      {"other spellings",
       "file:///nowhere-tallyvane/./x/..//r.csv",
       "/nowhere-tallyvane/r.csv",
       {"/nowhere-tallyvane", "r.csv"}},
      {"a file in the root", "/r.csv", "/r.csv", {"/", "r.csv"}},
      {"the root", "/", std::nullopt, {}},
      {"a relative path", "r.csv", std::nullopt, {}},
  };
  // allow gives the page's text, or none when the path names no file, as with the root or a
  // relative path; the text must be valid UTF-8, and find maps it back to the folder and name
  // chosen, with a file URL, ./, .. and doubled slashes resolved.
  for (const auto& c : cases) {
    PickedPaths picked;
    const auto text = picked.allow(c.chosen);
    EXPECT_EQ(text, c.text) << c.name;
    if (!text) continue;
    EXPECT_TRUE(g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        << c.name;
    EXPECT_EQ(picked.find(*text), c.file) << c.name;
  }

  // Two folders that read the same: the text names the one picked last.
  PickedPaths picked;
  const std::string text = "/nowhere-tallyvane/\xef\xbf\xbd/r.csv";
  // The \xe9 and \xe8 folders show as the same text, so the later allow replaces the earlier one
  // for that text.
  ASSERT_EQ(picked.allow("/nowhere-tallyvane/\xe9/r.csv"), text);
  ASSERT_EQ(picked.allow("/nowhere-tallyvane/\xe8/r.csv"), text);
  EXPECT_EQ(picked.find(text), (ChosenFile{"/nowhere-tallyvane/\xe8", "r.csv"}));
}

TEST(PickedPaths, AFolderReachedThroughALinkIsWhereTheLinkPointedAtThePick) {
  TempFolder folder("tallyvane-services");
  std::filesystem::create_directory(folder.path / "real");
  std::filesystem::create_directory_symlink(folder.path / "real", folder.path / "link");
  PickedPaths picked;
  const std::string chosen = folder.file("link/r.csv");
  ASSERT_EQ(picked.allow(chosen), chosen) << "the page sees the path as the person chose it";
  // The page sees the link path, but find gives the folder the link pointed to when it was picked.
  EXPECT_EQ(picked.find(chosen), (ChosenFile{folder.file("real"), "r.csv"}));
}

// The page writes a path it picked only once the answer has come; a close
// in between used to end the page before its write.
TEST(PickedPaths, AnAnsweredPathAwaitsItsWriteForTheWaitAfterItsAnswer) {
  using Clock = PickedPaths::Clock;
  using namespace std::chrono_literals;
  // The clock is passed in, so times are exact. Worked: a at 0s and b at 3s await until 3s plus
  // write_wait; once b's write comes, a alone holds it to write_wait, and at write_wait itself
  // nothing is awaited.
  const Clock::time_point start{};
  PickedPaths picked;
  EXPECT_EQ(picked.write_awaited_until(start), std::nullopt) << "nothing picked";
  ASSERT_EQ(picked.allow("/nowhere-tallyvane/a.csv", start), "/nowhere-tallyvane/a.csv");
  ASSERT_EQ(picked.allow("/nowhere-tallyvane/b.csv", start + 3s), "/nowhere-tallyvane/b.csv");
  EXPECT_EQ(picked.write_awaited_until(start + 3s), start + 3s + PickedPaths::write_wait);

  picked.write_came("/nowhere-tallyvane/b.csv");
  EXPECT_EQ(picked.write_awaited_until(start + 3s), start + PickedPaths::write_wait)
      << "the later answer has had its write";
  EXPECT_EQ(picked.write_awaited_until(start + PickedPaths::write_wait), std::nullopt)
      << "waited long enough";

  // Picked again: its new answer awaits a write of its own.
  picked.allow("/nowhere-tallyvane/b.csv", start + 20s);
  // Picking b again after its write starts a fresh wait from 20s.
  EXPECT_EQ(picked.write_awaited_until(start + 20s), start + 20s + PickedPaths::write_wait);
}

// What the window asks when the person closes it, along a pick and its write.
TEST(SaveDialog, AClosedWindowWaitsOnlyForTheWriteOfAnAnsweredPath) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  const std::string path = folder.file("export.csv");
  // Asks the callback a window close uses, which answers when a close should wait until, or none.
  const auto waits = [&] { return app.setup().callbacks.close_waits_until(); };
  EXPECT_EQ(waits(), std::nullopt) << "before any pick";
  ASSERT_EQ(pick(app, std::nullopt), (std::pair<std::string, Json>{"ok", nullptr}));
  EXPECT_EQ(waits(), std::nullopt) << "after a cancelled pick";

  // The harness uses the real clock, so the wait is bounded by readings taken just before and
  // after the pick.
  const auto before = PickedPaths::Clock::now();
  ASSERT_EQ(pick(app, path).first, "ok");
  const auto after = PickedPaths::Clock::now();
  const auto until = waits();
  ASSERT_TRUE(until.has_value()) << "after an answered pick";
  EXPECT_GE(*until, before + PickedPaths::write_wait);
  EXPECT_LE(*until, after + PickedPaths::write_wait);

  ASSERT_EQ(outcome(app.call(write_call(folder.file("other.csv"), csv))).first, "error");
  // A refused write of another path keeps the wait; only the picked path's write ends it.
  EXPECT_EQ(waits(), until) << "after a refused write of another path";
  ASSERT_EQ(outcome(app.call(write_call(path, csv))).first, "ok");
  EXPECT_EQ(waits(), std::nullopt) << "after the write of the picked path";
}

TEST(SaveDialog, CancelAnswersNullAndAllowsNothing) {
  AppHarness app;
  TempFolder folder("tallyvane-services");
  // A cancelled pick answers null and allows no path.
  EXPECT_EQ(pick(app, std::nullopt), (std::pair<std::string, Json>{"ok", nullptr}));
  EXPECT_EQ(outcome(app.call(write_call(folder.file("export.csv"), csv))).first, "error");
}

TEST(MessageDialog, ShowsTheTextUnderTheProductNameAndSettlesWhenClosed) {
  AppHarness app;
  // Shared so the copy of the lambda that ipc keeps writes where the test reads.
  auto settled = std::make_shared<std::optional<IpcResponse>>();
  app.setup().callbacks.ipc(
      app.request({"dialog%7Cshow_message_dialog", R"({"message":"Settings saved"})"}),
      Caller{"main", "main"}, [settled](IpcResponse response) { *settled = std::move(response); });
  auto& messages = app.loop->dialogs_.messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].owner, "main");
  EXPECT_EQ(messages[0].box.title, "Tallyvane");
  EXPECT_EQ(messages[0].box.message, "Settings saved");
  EXPECT_EQ(messages[0].box.kind, MessageKind::info);
  EXPECT_FALSE(settled->has_value()) << "answered before the box closed";
  messages[0].closed();
  EXPECT_EQ(outcome(*settled), (std::pair<std::string, Json>{"ok", nullptr}));

  // A message that is not a string is refused.
  EXPECT_EQ(outcome(app.call({"dialog%7Cshow_message_dialog", R"({"message":7})"})).first, "error");
}

// Odd addresses used to reach the system's handler ("https://", a newline,
// a right-to-left override, a mail attachment), while capitals were refused.
TEST(LinkOpener, OpensExactlyTheFourProtocolsWithTheDefaultHandler) {
  AppHarness app;
  // For each shared case the opener's list is cleared first; an allowed URL must open exactly
  // once, in the form c.opened gives, which may differ from what was sent, and a refused one gets
  // an error naming the raw URL and opens nothing.
  for (const auto& c : fixtures::link_cases()) {
    app.loop->opener_.opened.clear();
    const auto answer =
        outcome(app.call({"opener%7Copen_external_link", Json{{"url", c.url}}.dump()}));
    if (c.opened) {
      EXPECT_EQ(answer.first, "ok") << c.name;
      EXPECT_EQ(app.loop->opener_.opened, std::vector<std::string>{*c.opened}) << c.name;
    } else {
      EXPECT_EQ(answer.second, std::string("Not allowed to open url ") + c.url) << c.name;
      EXPECT_TRUE(app.loop->opener_.opened.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tallyvane::shell
