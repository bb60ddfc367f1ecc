#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/app_manifest.h"
#include "shell/background.h"
#include "shell/command.h"
#include "shell/dispatcher.h"
#include "shell/platform.h"
#include "shell/service.h"

namespace tallyvane::shell {

// start_refused: the machine does not let this run start (its data folder is
// held or unusable); the message says so in the person's words.
enum class AppError { window_loop, service_setup, window, start_refused };

// How long the calls still in hand when the last window closes (a body
// being read, a file being written) may take before the process ends
// without them: long enough for a large export to a slow disk.
inline constexpr std::chrono::seconds closing_grace{60};

// A built application: the manifest, the services, the dispatcher and the
// window loop. Lives on the main thread.
class App {
 public:
  // Runs the window loop; returns when the last window has closed and the
  // calls it had taken are done: what the person asked for, a file write
  // above all, still happens. A failure to create the windows, or calls
  // still in hand after the closing grace, end the process with exit code
  // 101.
  void run();

  WindowLoop& loop() { return *loop_; }
  BackgroundWorker& worker() { return *worker_; }
  const AppManifest& manifest() const { return manifest_; }

  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Ends the background worker (its running and queued jobs finish) before
  // the window loop goes.
  ~App();

 private:
  friend class AppBuilder;
  App() = default;
  Result<std::monostate, AppError> create_windows();
  void finish_calls_in_hand();
  WebViewSetup web_view_setup(const WindowDefinition& window) const;

  AppManifest manifest_;
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::string> page_scripts_;
  std::string channel_relay_;
  std::unique_ptr<PickedPaths> picked_paths_;
  std::unique_ptr<Dispatcher> dispatcher_;
  DiagnosticSink diagnostics_;
  std::chrono::milliseconds closing_grace_ = closing_grace;
  std::unique_ptr<WindowLoop> loop_;
  // After the loop, so it is ended first: its results go to the loop.
  std::unique_ptr<BackgroundWorker> worker_;
};

// Collects the services and the command handler, then builds the application
// from the manifest.
class AppBuilder {
 public:
  // Makes the run's invoke key and renders the page bridge with it, and the
  // channel relay with it and the platform's function that posts a text
  // over the message channel.
  explicit AppBuilder(std::string_view channel_post_function);

  AppBuilder& add_service(std::unique_ptr<Service> service);
  AppBuilder& set_command_handler(AppCommandHandler handler);
  // Where dropped calls are reported; standard error unless a test says so.
  AppBuilder& set_diagnostics(DiagnosticSink sink);
  // How long calls in hand at the close may take; `closing_grace` unless a
  // test says so.
  AppBuilder& set_closing_grace(std::chrono::milliseconds grace);

  Result<std::unique_ptr<App>, AppError> build(AppManifest manifest,
                                               const WindowLoopFactory& create_loop) &&;

 private:
  std::string invoke_key_;
  std::string bridge_script_;
  std::string channel_relay_;
  std::vector<std::unique_ptr<Service>> services_;
  AppCommandHandler command_handler_;
  DiagnosticSink diagnostics_ = write_to_stderr;
  std::chrono::milliseconds closing_grace_ = closing_grace;
};

}  // namespace tallyvane::shell
