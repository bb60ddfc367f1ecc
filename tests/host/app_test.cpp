/*
 * Exercises App on a FakeWindowLoop, mostly through AppHarness: the window it opens and its page
 * scripts, the per-run invoke key, the ipc and channel callbacks, and failures during build and
 * run. build_with drives an AppBuilder directly, so a test can add a service, set the closing
 * grace or get the fake loop. Death tests run the app in a child process and match exit code 101
 * and the stderr text for a missing web view runtime, other window errors, a refused data folder,
 * and calls still in hand when the closing grace ends.
 */
#include "shell/app.h"

#include <gtest/gtest.h>

#include "app_harness.h"
#include "gate.h"
#include "shell/scripts.h"

namespace tallyvane::shell {
namespace {

using fixtures::AppHarness;
using fixtures::FakeWindowLoop;
using fixtures::Gate;

TEST(App, OpensWindowMainOnTheEmbeddedPageWithItsScriptsInOrder) {
  AppHarness app;
  ASSERT_EQ(app.loop->windows.size(), 1u);
  const auto& created = app.loop->windows[0];
  EXPECT_EQ(created.window.label, "main");
  EXPECT_EQ(created.setup.page_url, "webui://localhost/index.html");

  const std::vector<std::string>& scripts = created.setup.page_scripts;
  // The bridge comes first, then the six scripts of after_bridge in that order.
  ASSERT_EQ(scripts.size(), 7u);
  EXPECT_NE(scripts[0].find("__HOST_BRIDGE__"), std::string::npos);
  // The bridge's key placeholder must have been replaced by the real key.
  EXPECT_EQ(scripts[0].find("__INVOKE_KEY__"), std::string::npos) << "placeholder left in";
  // Only the relay, which the page's scripts cannot reach, posts on the channel.
  EXPECT_EQ(scripts[0].find(fixtures::fake_channel_post), std::string::npos);
  EXPECT_NE(created.setup.channel_relay.find(fixtures::fake_channel_post), std::string::npos);
  // The relay holds this run's key as a quoted string literal.
  EXPECT_NE(created.setup.channel_relay.find('"' + app.invoke_key() + '"'), std::string::npos);
  const std::string_view after_bridge[] = {scripts::dialog,     scripts::link_opener,
                                           scripts::global_api, scripts::dialog_api,
                                           scripts::fs_api,     scripts::opener_api};
  for (std::size_t i = 0; i < std::size(after_bridge); ++i) {
    EXPECT_EQ(scripts[i + 1], after_bridge[i]) << "script " << i + 1;
  }
  // Each run's key is 20 characters long.
  EXPECT_EQ(app.invoke_key().size(), 20u);
  // The data folder ends in the app identifier, and the cache uses a different folder.
  EXPECT_TRUE(created.setup.data_directory.ends_with("/com.ostrelle.tallyvane"));
  EXPECT_NE(created.setup.data_directory, created.setup.cache_directory);

  const core::AssetResponse page = created.setup.callbacks.serve_asset("webui://localhost/");
  EXPECT_EQ(page.status, 200);
  // header_of takes an IpcResponse, so the asset's headers are wrapped in one with status 200 and
  // an empty body.
  EXPECT_EQ(fixtures::header_of({200, page.headers, {}}, "Content-Type"), "text/html");
}

TEST(App, EachRunHasItsOwnKey) {
  AppHarness first, second;
  EXPECT_NE(first.invoke_key(), second.invoke_key());
}

TEST(App, ACallFromAGoneWebViewIsRefusedAndNotDispatched) {
  AppHarness app;
  std::optional<IpcResponse> answer;
  // std::nullopt in place of a Caller stands for a web view that is gone; the reply arrives during
  // this call with status 500, without pumping the loop.
  app.setup().callbacks.ipc(app.request({"greet", R"({"name":"Ada"})"}), std::nullopt,
                            [&](IpcResponse response) { answer = std::move(response); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 500);
}

TEST(App, TheMessageChannelAnswersLikeTheScheme) {
  AppHarness app;
  std::vector<std::string> scripts;
  const auto post = [&](const Json& message) {
    app.setup().callbacks.channel(
        message.dump(), "webui://localhost/index.html", {"main", "main"},
        [&](std::string script) { scripts.push_back(std::move(script)); });
  };
  // Four posts go in: an allowed greet, a command the access list refuses, a wrong key, and a bare
  // JSON string that is not a message object. Only three scripts come back: the greeting through
  // callback 5, the refusal through error id 6, and a console.error for the bare string. The wrong
  // key gets no answer.
  post({{"cmd", "greet"},
        {"callback", 5},
        {"error", 6},
        {"payload", {{"name", "Ada"}}},
        {"__HOST_INVOKE_KEY__", app.invoke_key()}});
  post({{"cmd", "dialog|show_confirm_dialog"},
        {"callback", 5},
        {"error", 6},
        {"__HOST_INVOKE_KEY__", app.invoke_key()}});
  post({{"cmd", "greet"}, {"callback", 5}, {"error", 6}, {"__HOST_INVOKE_KEY__", "wrong"}});
  post("not a message");
  ASSERT_EQ(scripts.size(), 3u) << "the wrong key got an answer";
  EXPECT_EQ(scripts[0],
            "window.__HOST_BRIDGE__.runCallback(5, \"Hello, Ada! This greeting comes from the "
            "desktop host.\");");
  EXPECT_EQ(scripts[1],
            "window.__HOST_BRIDGE__.runCallback(6, \"Command dialog|show_confirm_dialog not "
            "allowed by ACL\");");
  EXPECT_TRUE(scripts[2].starts_with("console.error(")) << scripts[2];
}

// A service whose setup always fails, so build must fail and name it.
class BrokenService final : public Service {
 public:
  std::string_view name() const override { return "broken"; }
  Result<std::monostate, SetupError> setup(const ServiceContext&, const Json*) override {
    return fail(SetupError::failed, "no disk");
  }
  bool handle(std::string_view, CommandRequest&) override { return false; }
};

// When `loop` is given it receives the fake loop's address as build calls the factory; the grace
// is set only when one is passed.
Result<std::unique_ptr<App>, AppError> build_with(
    std::unique_ptr<Service> service, FakeWindowLoop** loop = nullptr,
    std::optional<std::chrono::milliseconds> closing_grace = std::nullopt) {
  AppBuilder builder(fixtures::fake_channel_post);
  if (service) builder.add_service(std::move(service));
  if (closing_grace) builder.set_closing_grace(*closing_grace);
  return std::move(builder).build(lib::build_app_manifest(core::embedded_asset_table()),
                                  [loop]() -> Result<std::unique_ptr<WindowLoop>, PlatformError> {
                                    auto owned = std::make_unique<FakeWindowLoop>();
                                    if (loop) *loop = owned.get();
                                    return std::unique_ptr<WindowLoop>(std::move(owned));
                                  });
}

TEST(App, AFailedServiceSetUpNamesTheService) {
  const auto built = build_with(std::make_unique<BrokenService>());
  ASSERT_FALSE(built.ok());
  // The build error wraps the service's name and its setup message.
  EXPECT_EQ(built.error().message, "failed to initialize plugin `broken`: no disk");
}

TEST(App, NoWindowLoopIsABuildFailure) {
  AppBuilder builder(fixtures::fake_channel_post);
  const auto built = std::move(builder).build(
      lib::build_app_manifest(core::embedded_asset_table()),
      []() -> Result<std::unique_ptr<WindowLoop>, PlatformError> {
        // build returns the factory's failure with its text unchanged.
        return fail(PlatformError::no_display, "cannot open a display for the window");
      });
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message, "cannot open a display for the window");
}

TEST(AppDeathTest, NoWebViewShowsTheMissingRuntimeDialogThenExits101) {
  EXPECT_EXIT(
      {
        FakeWindowLoop* loop = nullptr;
        auto app = std::move(build_with(nullptr, &loop)).value();
        loop->window_error = PlatformError::runtime_missing;
        loop->dialogs_.on_missing_runtime = [](const MissingRuntimeDialog& dialog) {
          // Prints every part of the dialog on stderr, so the pattern below checks the dialog text
          // and the final line together.
          std::fprintf(stderr, "dialog [%s] %s | %s %s | %s\n", dialog.title.c_str(),
                       dialog.first.c_str(), dialog.link_lead.c_str(), dialog.link.c_str(),
                       dialog.last.c_str());
        };
        app->run();
      },
      ::testing::ExitedWithCode(101),
      "dialog \\[Error\\] Could not find the system web view \\(WebKitGTK 4\\.1\\)\\. \\| Make "
      "sure "
      "the package libwebkit2gtk-4\\.1-0 is installed; it is described at "
      "https://packages\\.debian\\.org/stable/libwebkit2gtk-4\\.1-0 \\| Install it with your "
      "package manager, for example: sudo apt install libwebkit2gtk-4\\.1-0\n"
      "tallyvane: Failed to setup app: Could not find the webview runtime, make sure it is "
      "installed \\(at src/shell/app.cpp:[0-9]+\\)");
}

TEST(AppDeathTest, AnyOtherWindowFailureExits101WithItsText) {
  EXPECT_EXIT(
      {
        FakeWindowLoop* loop = nullptr;
        auto app = std::move(build_with(nullptr, &loop)).value();
        loop->window_error = PlatformError::failed;
        app->run();
      },
      ::testing::ExitedWithCode(101), "tallyvane: Failed to setup app: cannot create the window");
}

// A second start printed "Failed to setup app:" and a source location
// around the person's message, as if the program were broken.
TEST(AppDeathTest, AStartTheDataFolderRefusesSaysOnlyWhyAndExits101) {
  // Each pattern is anchored with ^ and $, so nothing may be printed beyond the one line.
  const struct {
    PlatformError error;
    std::string reason;
    const char* printed;
  } cases[] = {
      {PlatformError::already_running, "cannot create the window",
       "^Tallyvane is already running: cannot create the window\n$"},
      {PlatformError::folder_unusable, "cannot create the window",
       "^Tallyvane cannot start: cannot create the window\n$"},
      // A folder's name is outside text: it must not colour the terminal or start a line.
      {PlatformError::folder_unusable, "cannot create the folder /tmp/\x1b[31mx\ntallyvane: y",
       "^Tallyvane cannot start: cannot create the folder /tmp/\\\\x1b\\[31mx\\\\x0atallyvane: "
       "y\n$"},
  };
  // Each case runs EXPECT_EXIT in a separate child process.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          FakeWindowLoop* loop = nullptr;
          auto app = std::move(build_with(nullptr, &loop)).value();
          loop->window_error = c.error;
          loop->window_error_message = c.reason;
          app->run();
        },
        ::testing::ExitedWithCode(101), c.printed);
  }
}

// A write that never ends used to be waited for without end once the window
// had closed; now the grace bounds it, and the give-up is said.
TEST(AppDeathTest, CallsStillInHandWhenTheClosingGraceEndsEndTheProcessAndSaySo) {
  EXPECT_EXIT(
      {
        auto app = std::move(build_with(nullptr, nullptr, std::chrono::milliseconds(0))).value();
        Gate gate;  // never let go
        app->worker().run(
            [&gate] {
              // The gate is never released, so this work is still running when the loop ends.
              gate.hold();
              return true;
            },
            [](bool) {});
        gate.wait_entered();
        app->run();
      },
      ::testing::ExitedWithCode(101),
      "tallyvane: gave up after 0 s on the calls still in hand when the window closed; a file "
      "that was being written is left as it was");
}

}  // namespace
}  // namespace tallyvane::shell
