/*
 * Drives the shell's command dispatch through AppHarness, which sends IPC calls with the run's
 * invoke key and an origin; outcome turns each reply into a kind and an answer. The tests cover
 * name lookup, ACL refusals, which origins count as local, calls with a wrong invoke key, the
 * split of service names, the once-only CommandResolver and the application's own greet handler.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include "app_harness.h"
#include "lib/handle_command.h"

namespace tallyvane::shell {
namespace {

using fixtures::AppHarness;
using fixtures::outcome;

struct DispatchCase {
  const char* name;
  AppHarness::Call call;
  std::string kind;  // "ok" or "error"
  Json answer;
};

TEST(Dispatch, AnswersOrRefusesEachCallWithItsOwnText) {
  AppHarness app;
  // Names arrive percent-encoded, %7C for the bar and %20 for a blank. The order of checks shows
  // in the texts: an ungranted service command is refused by the ACL. A granted one then needs a
  // registered service, which tray lacks here, and then a command within that service. Only the
  // text up to the next bar names the command.
  const DispatchCase cases[] = {
      {"greet",
       {"greet", R"({"name":"Ada"})"},
       "ok",
       "Hello, Ada! This greeting comes from the desktop host."},
      {"greet with an empty name",
       {"greet", R"({"name":""})"},
       "ok",
       "Hello, ! This greeting comes from the desktop host."},
      {"greet without its argument",
       {"greet"},
       "error",
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet with a number",
       {"greet", R"({"name":5})"},
       "error",
       "invalid args `name` for command `greet`: invalid type: number, expected a string"},
      {"greet with a bytes payload",
       {"greet", "Ada", "application/octet-stream"},
       "error",
       "invalid args `name` for command `greet`: command greet expected a value for key name but "
       "the IPC call used a bytes payload"},
      {"another case", {"Greet", R"({"name":"Ada"})"}, "error", "Command Greet not found"},
      {"a trailing blank", {"greet%20", R"({"name":"Ada"})"}, "error", "Command greet  not found"},
      {"unknown application command", {"shutdown"}, "error", "Command shutdown not found"},
      {"confirm box, not granted",
       {"dialog%7Cshow_confirm_dialog", R"({"message":"x"})"},
       "error",
       "Command dialog|show_confirm_dialog not allowed by ACL"},
      {"title change, not granted",
       {"window%7Cset_title"},
       "error",
       "Command window|set_title not allowed by ACL"},
      {"granted, service lacks it", {"fs%7Cexists"}, "error", "Command exists not found"},
      {"granted, built-in group lacks it", {"window%7Ctitle"}, "error", "Command title not found"},
      {"granted, service not registered", {"tray%7Cnew"}, "error", "plugin tray not found"},
      {"only the text up to the next separator names the command",
       {"fs%7Cexists%7Cextra"},
       "error",
       "Command exists not found"},
  };
  for (const DispatchCase& c : cases) {
    // outcome splits a reply into "ok" or "error" and its answer, so refusals are checked by their
    // exact text.
    const auto [kind, answer] = outcome(app.call(c.call));
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

TEST(Dispatch, OnlyThePageOriginItselfIsLocal) {
  AppHarness app;
  const struct {
    const char* origin;
    bool local;
  } cases[] = {
      {"webui://localhost", true},
      {"webui://localhost/", true},
      {"webui://localhost.evil", false},
      {"webui://localhost@evil", false},
      {"webui://localhostx", false},
      {"webui://localhost:8080", false},
      {"webui://evil/localhost", false},
      {"http://localhost", false},
      {"https://example.com", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Only the exact origin, with or without one trailing slash, is local. A longer host, a user
    // part, a port, another path or another scheme is not.
    EXPECT_EQ(is_local_origin(c.origin), c.local) << c.origin;
    // A service command is refused from anywhere else; greet is answered everywhere.
    const auto save =
        outcome(app.call({"dialog%7Cshow_confirm_dialog", "{}", "application/json", {}, c.origin}));
    EXPECT_EQ(save.first, "error") << c.origin;
    const auto title =
        outcome(app.call({"window%7Ctitle", "{}", "application/json", {}, c.origin}));
    // The title call tells the two apart: from the local origin it passes the ACL and fails at
    // lookup, while from any other origin the ACL refuses it first.
    EXPECT_EQ(title.second,
              c.local ? "Command title not found" : "Command window|title not allowed by ACL")
        << c.origin;
    EXPECT_EQ(
        outcome(app.call({"greet", R"({"name":"x"})", "application/json", {}, c.origin})).first,
        "ok")
        << c.origin;
  }
}

// A wrong-key call used to be left unfinished: its request, its answer's
// closure and the page's fetch stayed for good, a line on stderr each.
TEST(Dispatch, RefusesACallWithAWrongKeyBarelyAndKeepsNothingOfIt) {
  AppHarness app;
  const std::string right = app.invoke_key();
  // The wrong keys include the empty key, the first 19 characters of the right one, and the right
  // one with a trailing blank, so only an exact match passes.
  const std::string wrongs[] = {"wrong-key", "", right.substr(0, 19), right + " "};
  for (const std::string& wrong : wrongs) {
    AppHarness::Call call{"greet", R"({"name":"Ada"})"};
    call.key = wrong;
    // held is captured by the answer callback. A use count back at 1 shows the dispatcher released
    // that closure instead of keeping it.
    auto held = std::make_shared<int>(0);
    std::optional<IpcResponse> answer;
    app.setup().callbacks.ipc(app.request(call), Caller{"main", "main"},
                              [&answer, held](IpcResponse response) { answer = response; });
    ASSERT_TRUE(answer.has_value()) << '"' << wrong << "\": not finished at once";
    // The refusal is a bare 403 with no body and no Host-Response value.
    EXPECT_EQ(answer->status, 403) << wrong;
    EXPECT_TRUE(answer->body.empty()) << wrong;
    EXPECT_EQ(fixtures::header_of(*answer, "Host-Response"), "") << wrong;
    EXPECT_EQ(held.use_count(), 1) << '"' << wrong << "\": the call is still held";
  }
  // The first three in full, then a count.
  ASSERT_EQ(app.diagnostics.size(), 4u);
  EXPECT_EQ(app.diagnostics.back(), "… and 1 more call dropped for its invoke key so far");
  app.diagnostics.pop_back();
  // Each full line names the command, but neither the expected key nor the key that was sent.
  for (const std::string& line : app.diagnostics) {
    EXPECT_NE(line.find("greet"), std::string::npos) << line;
    EXPECT_EQ(line.find(right), std::string::npos) << "names the expected key: " << line;
    EXPECT_EQ(line.find("wrong-key"), std::string::npos) << "names the key sent: " << line;
  }
  // Over the message channel there is no request to end: nothing is run
  // and nothing kept.
  auto held = std::make_shared<int>(0);
  // The channel call carries a wrong key in __HOST_INVOKE_KEY__. Its reply callback must never
  // run, and its capture must be released.
  app.setup().callbacks.channel(
      Json({{"cmd", "greet"}, {"callback", 1}, {"error", 2}, {"__HOST_INVOKE_KEY__", "wrong"}})
          .dump(),
      "webui://localhost/index.html", {"main", "main"},
      [held](std::string) { ADD_FAILURE() << "answered over the channel"; });
  EXPECT_EQ(held.use_count(), 1) << "the channel's call is still held";

  // A flood costs the log a few lines, and the right key is still answered.
  for (int i = 0; i < 10'000; ++i) {
    AppHarness::Call call{"greet"};
    call.key = "guess";
    app.call(call);
  }
  // Count lines appear only at powers of ten, so 10,000 more refusals add only a handful of lines,
  // and the last one reads 10000.
  EXPECT_LE(app.diagnostics.size(), 10u);
  EXPECT_EQ(app.diagnostics.back(), "… and 10000 more calls dropped for their invoke key so far");
  EXPECT_EQ(outcome(app.call({"greet", R"({"name":"Ada"})"})).first, "ok");
}

TEST(Dispatch, SplitsServiceCommandsAtTheSeparator) {
  const struct {
    const char* name;
    std::optional<std::pair<std::string, std::string>> split;
  } cases[] = {
      {"greet", std::nullopt},
      {"dialog|pick_save_path", std::pair<std::string, std::string>{"dialog", "pick_save_path"}},
      {"fs|", std::pair<std::string, std::string>{"fs", ""}},
      {"|x", std::pair<std::string, std::string>{"", "x"}},
      {"a|b|c", std::pair<std::string, std::string>{"a", "b"}},
  };
  for (const auto& c : cases) {
    const auto split = split_service_command(c.name);
    ASSERT_EQ(split.has_value(), c.split.has_value()) << c.name;
    if (split) {
      EXPECT_EQ(split->service, c.split->first) << c.name;
      EXPECT_EQ(split->command, c.split->second) << c.name;
    }
  }
}

TEST(CommandResolver, AnswersOnceWhicheverHandleAnswersFirst) {
  int answers = 0;
  CommandAnswer last;
  CommandResolver resolver("greet", 1, 2, [&](CommandAnswer answer) {
    ++answers;
    last = std::move(answer);
  });
  // Both copies share one answered state. The copy's reject after resolve is ignored, the callback
  // runs once, and the copy reports that it was answered.
  const CommandResolver kept = resolver;
  resolver.resolve("first");
  kept.reject("second");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last.value, "first");
  EXPECT_TRUE(kept.answered());
}

TEST(HandleCommand, ClaimsOnlyGreetAndLeavesOthersUnanswered) {
  for (const char* command : {"greet2", "GREET", "", "dialog|greet"}) {
    bool answered = false;
    CommandRequest request{command,
                           Json::object(),
                           {},
                           {"main", "main"},
                           CommandResolver(command, 1, 2, [&](CommandAnswer) { answered = true; }),
                           std::nullopt};
    // handle_command_once claims only the exact name greet. For any other name it returns false
    // and leaves the resolver unanswered.
    EXPECT_FALSE(lib::handle_command_once(request)) << command;
    EXPECT_FALSE(answered) << command;
  }
  EXPECT_TRUE(lib::greet("Ada").starts_with("Hello, Ada! "));
}

}  // namespace
}  // namespace tallyvane::shell
