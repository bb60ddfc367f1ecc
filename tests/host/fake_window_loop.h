/*
 * Test doubles for the shell's platform interfaces. FakeDialogs and FakeOpener only record each
 * request, and the dialogs keep their callbacks so a test can answer them later by calling them.
 * FakeWindowLoop hands out these fakes, records created windows instead of showing them, and
 * queues tasks posted from any thread until the test calls pump_until, which runs them on the
 * test's own thread.
 */
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform.h"

namespace tallyvane::shell::fixtures {

// Dialogs that record what they were asked and answer when the test says.
class FakeDialogs final : public NativeDialogs {
 public:
  // One message box that was asked for; it stays open until the test calls closed.
  struct Shown {
    std::string owner;
    MessageBox box;
    // Calling it tells the code under test that the box was closed; nothing calls it until the
    // test does.
    std::function<void()> closed;
  };
  struct Picked {
    std::string owner;
    SaveDialogOptions options;
    // Call with a path to pick it, or with nullopt to cancel.
    std::function<void(std::optional<std::string>)> chosen;
  };

  void show_message(std::string_view owner, const MessageBox& box,
                    std::function<void()> closed) override {
    messages.push_back({std::string(owner), box, std::move(closed)});
  }
  void pick_save_path(std::string_view owner, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> chosen) override {
    saves.push_back({std::string(owner), options, std::move(chosen)});
  }
  void show_missing_runtime(const MissingRuntimeDialog& dialog) override {
    missing_runtime.push_back(dialog);
    // Unlike the other dialogs, this one can be answered at once, through a hook the test may set.
    if (on_missing_runtime) on_missing_runtime(dialog);
  }

  std::vector<Shown> messages;
  std::vector<Picked> saves;
  std::vector<MissingRuntimeDialog> missing_runtime;
  std::function<void(const MissingRuntimeDialog&)> on_missing_runtime;
};

class FakeOpener final : public UrlOpener {
 public:
  Result<std::monostate, PlatformError> open(std::string_view url) override {
    opened.emplace_back(url);
    // Always succeeds; the URL is only recorded.
    return std::monostate{};
  }
  std::vector<std::string> opened;
};

// A window loop without windows: tasks posted from other threads wait until
// the test pumps them; windows are recorded, not shown.
class FakeWindowLoop final : public WindowLoop {
 public:
  NativeDialogs& dialogs() override { return dialogs_; }
  UrlOpener& url_opener() override { return opener_; }
  void post(std::function<void()> task) override {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  Result<std::monostate, PlatformError> create_window(const WindowDefinition& window,
                                                      WebViewSetup setup) override {
    // A test sets window_error to make every window creation fail with that error and
    // window_error_message.
    if (window_error) return fail(*window_error, window_error_message);
    windows.push_back({window, std::move(setup)});
    return std::monostate{};
  }
  // Calls ready at once on the caller's thread, because there is no event loop to run.
  void run(std::function<void()> ready) override { ready(); }

  // Runs posted tasks until `done` holds or the wait is long past.
  bool pump_until(const std::function<bool()>& done, int rounds = 2000) {
    // Each round takes the whole queue under the lock and runs it unlocked, so a task can post
    // more tasks without deadlock; those run in the next round. An empty round sleeps 5 ms, so the
    // default 2000 rounds give up only after at least 10 s of idle waiting.
    for (int round = 0; round < rounds && !done(); ++round) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard guard(lock_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      if (tasks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked once more so that a condition met by the final round still counts.
    return done();
  }

  struct Created {
    WindowDefinition window;
    WebViewSetup setup;
  };
  std::vector<Created> windows;
  std::optional<PlatformError> window_error;
  std::string window_error_message = "cannot create the window";
  // Public so that tests can reach the recorded dialogs and opened URLs directly.
  FakeDialogs dialogs_;
  FakeOpener opener_;

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace tallyvane::shell::fixtures
