/*
 * Builds the host's real application over a window loop that never opens a window, so a fuzzer can
 * call the page callbacks directly. The constructor gives the builder a factory that creates a
 * SilentLoop and keeps a raw pointer to it. Running the app makes the loop store the web view
 * setup, and the invoke key is then read out of the first page script. Posted tasks wait in the
 * loop until drain runs them on the caller's thread.
 */
#pragma once

// The host's application on a window loop without windows, for fuzzing what
// a page can send. Dialogs and the link opener only record; nothing is
// shown, opened or written.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>

#include "core/embedded_assets.h"
#include "lib/app_manifest.h"
#include "lib/run.h"
#include "shell/app.h"

namespace tallyvane::fuzzing {

class SilentDialogs final : public shell::NativeDialogs {
 public:
  void show_message(std::string_view, const shell::MessageBox&,
                    std::function<void()> closed) override {
    // The close callback runs at once, inside this call, so whatever waits on the message carries
    // on immediately.
    closed();
  }
  void pick_save_path(std::string_view, const shell::SaveDialogOptions&,
                      std::function<void(std::optional<std::string>)> chosen) override {
    chosen(std::nullopt);  // the person cancels: no path is ever allowed
  }
  void show_missing_runtime(const shell::MissingRuntimeDialog&) override {}
};

class SilentOpener final : public shell::UrlOpener {
 public:
  Result<std::monostate, shell::PlatformError> open(std::string_view) override {
    return std::monostate{};
  }
};

class SilentLoop final : public shell::WindowLoop {
 public:
  shell::NativeDialogs& dialogs() override { return dialogs_; }
  shell::UrlOpener& url_opener() override { return opener_; }
  // Tasks are only queued here; none runs until drain, so the fuzzer can run every consequence of
  // one input before it checks the answers.
  void post(std::function<void()> task) override {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  Result<std::monostate, shell::PlatformError> create_window(const shell::WindowDefinition&,
                                                             shell::WebViewSetup setup) override {
    // Keeps the callbacks and page scripts the app hands to the web view; the fuzzers call these
    // directly in place of a page.
    setup_ = std::move(setup);
    return std::monostate{};
  }
  // Calls ready once and returns instead of looping, so no event waiting happens inside run.
  void run(std::function<void()> ready) override { ready(); }

  void drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard guard(lock_);
      // The queue is swapped out under the lock and run outside it, so a task may post further
      // tasks without deadlock; those wait for the next drain.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }
  shell::WebViewSetup& setup() { return setup_; }

 private:
  SilentDialogs dialogs_;
  SilentOpener opener_;
  shell::WebViewSetup setup_;
  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
};

struct FuzzApp {
  FuzzApp() {
    shell::AppBuilder builder = lib::make_app_builder("(text) => {}");
    builder.set_diagnostics([](std::string_view) {});
    app = std::move(builder)
              .build(lib::build_app_manifest(core::embedded_asset_table()),
                     [this]() -> Result<std::unique_ptr<shell::WindowLoop>, shell::PlatformError> {
                       auto owned = std::make_unique<SilentLoop>();
                       // The app owns the loop; this raw pointer stays valid only while app is
                       // alive.
                       loop = owned.get();
                       return std::unique_ptr<shell::WindowLoop>(std::move(owned));
                     })
              .value();
    app->run();
    std::smatch found;
    // at(0) throws if the app set no page script; the key is the first capture of the invokeKey
    // constant in that bridge script.
    const std::string& bridge = loop->setup().page_scripts.at(0);
    std::regex_search(bridge, found, std::regex("const invokeKey = \"([^\"]+)\";"));
    key = found[1];
  }

  SilentLoop* loop = nullptr;
  std::unique_ptr<shell::App> app;
  std::string key;
};

}  // namespace tallyvane::fuzzing
