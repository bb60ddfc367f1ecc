#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/platform.h"

namespace tallyvane::testing {

class RecordingOpener final : public shell::UrlOpener {
 public:
  Result<std::monostate, shell::PlatformError> open(std::string_view url) override {
    opened.emplace_back(url);
    return std::monostate{};
  }
  std::vector<std::string> opened;
};

// A function body for LiveApp::eval that settles to {ok: value} or
// {error: reason}, so a rejection reaches the test.
inline std::string settled(const std::string& promise) {
  return "try { return {ok: await " + promise + "}; } catch (e) { return {error: String(e)}; }";
}

// The visible top-level windows of a GTK type (message boxes, file
// choosers), and the text a message box shows.
std::vector<GtkWindow*> open_toplevels(GType type);
std::string text_of(GtkWindow* box);
inline std::vector<GtkWindow*> open_message_boxes() {
  return open_toplevels(GTK_TYPE_MESSAGE_DIALOG);
}

class LiveApp;
// From here on the page's requests to the ipc scheme fail, so its calls go
// over the message channel.
void block_the_scheme(LiveApp& live);

// The host's application in a real WebKitGTK window, with a link opener that
// records instead of starting a browser. A test's steps run inside the
// window loop; the window closes when they end.
class LiveApp {
 public:
  // The host's diagnostics are kept for `diagnostics()`, or go to `sink`.
  explicit LiveApp(shell::DiagnosticSink sink = {});
  ~LiveApp();

  // Runs `steps` once the page has loaded, then closes the window and
  // returns when the loop has ended. A step that throws is reported as the
  // test's failure.
  void run(const std::function<void(LiveApp&)>& steps);

  // Runs an async function body in the page and gives its result as JSON;
  // none when it has not settled within `limit`.
  std::optional<nlohmann::json> eval(const std::string& body,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Lets the loop run until `done` holds or `limit` has passed.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // A top-level GTK window of the given type, once one is shown.
  GtkWindow* find_toplevel(GType type, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Shows `folder` in the save dialog and accepts it, as a person would:
  // only once the dialog is in that folder. False when it never got there.
  bool accept_save_in(GtkWindow* chooser, const std::string& folder);

  WebKitWebView* web_view();
  // Calls the host has taken and is still reading the bodies of.
  std::size_t calls_being_received();
  RecordingOpener& opener() { return opener_; }
  shell::App& app() { return *app_; }
  // This run's invoke key, as the host injected it into the page.
  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }

 private:
  RecordingOpener opener_;
  std::vector<std::string> diagnostics_;
  std::string invoke_key_;
  shell::WindowLoop* window_loop_ = nullptr;  // the platform's, inside the app's
  std::unique_ptr<shell::App> app_;
};

}  // namespace tallyvane::testing
