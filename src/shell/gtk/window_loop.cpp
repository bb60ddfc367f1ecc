/*
 * Runs GTK's main loop for the shell's web view windows and owns every window it creates. Each
 * window sits in windows_ until GTK destroys it; closed() then drops it, or parks it in closing_
 * while it still reads call bodies, and quits the loop once no open window remains.
 * finish_receiving pumps the main context until every open or closing window has read its bodies
 * or the deadline passes, then lets the closing ones go. The free functions at the end reach the
 * loop through a static_cast, so they need a loop made by create_window_loop.
 */
#include "shell/gtk/window_loop.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "shell/gtk/native_dialogs.h"
#include "shell/gtk/url_opener.h"
#include "shell/gtk/web_view.h"

namespace tallyvane::shell::gtk {

// Taken when the relay starts, in the channel's own script world.
const std::string_view channel_post_function =
    "((channel) => (text) => channel.postMessage(text))(window.webkit.messageHandlers.hostChannel)";

namespace {

class GtkWindowLoop final : public WindowLoop {
 public:
  // Dialogs find their parent by label among open windows only, so a closing window or an unknown
  // label gives them no parent.
  GtkWindowLoop()
      : dialogs_([this](std::string_view label) -> GtkWindow* {
          const WebViewWindow* window = find(label);
          return window ? window->window() : nullptr;
        }) {}

  NativeDialogs& dialogs() override { return dialogs_; }
  UrlOpener& url_opener() override { return opener_; }

  // Always queued, also from the main thread: "ready" must wait for the loop.
  void post(std::function<void()> task) override {
    // The task lives on the heap; the destroy notify deletes it after its single run, or when the
    // source goes without running.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer held) -> gboolean {
          (*static_cast<std::function<void()>*>(held))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        +[](gpointer held) { delete static_cast<std::function<void()>*>(held); });
  }

  Result<std::monostate, PlatformError> create_window(const WindowDefinition& definition,
                                                      WebViewSetup setup) override {
    auto created = WebViewWindow::create(definition, std::move(setup));
    if (!created) return created.error();
    // The pointer is taken before the move; moving the unique_ptr keeps the same object, so it
    // stays valid for the close callback.
    WebViewWindow* window = created.value().get();
    windows_.push_back(std::move(created).value());
    // closed() matches by address, so a window it has already removed is simply not found.
    window->when_closed([this, window] { closed(window); });
    window->show();
    return std::monostate{};
  }

  void run(std::function<void()> ready) override {
    // Posted before gtk_main, so ready runs on the loop's first iteration, never before the loop
    // exists.
    post(std::move(ready));
    // Also when a failure leaves the loop.
    struct Running {
      bool& running;
      explicit Running(bool& flag) : running(flag) { running = true; }
      ~Running() { running = false; }
    } running(running_);
    gtk_main();
  }

  bool finish_receiving(std::chrono::steady_clock::time_point deadline) override {
    const auto left = [&] {
      return std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                          std::chrono::steady_clock::now());
    };
    // Wakes the wait below at the deadline, if nothing else does first.
    g_source_ptr wake(g_timeout_source_new(
        static_cast<guint>(std::max(left(), std::chrono::milliseconds(0)).count())));
    g_source_set_callback(
        wake.get(), +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wake.get(), nullptr);
    // Stops once nothing is being read, or once the remaining time rounds to zero or less.
    while (calls_being_received() > 0 && left().count() > 0) {
      g_main_context_iteration(nullptr, TRUE);
    }
    const bool finished = calls_being_received() == 0;
    // Destroys the closing windows and their contexts even if bodies are still unread; the result
    // then says false.
    closing_.clear();
    return finished;
  }

  std::size_t calls_being_received() const {
    std::size_t calls = 0;
    for (const auto& window : windows_) calls += window->calls_being_received();
    for (const auto& window : closing_) calls += window->calls_being_received();
    return calls;
  }

  const WebViewWindow* find(std::string_view label) const {
    for (const auto& window : windows_) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }

 private:
  // GTK has destroyed the window: it goes here, and only here.
  void closed(const WebViewWindow* gone) {
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [&](const auto& window) { return window.get() == gone; });
    if (found != windows_.end()) {
      // Taken out before erase, which would otherwise destroy it here.
      std::unique_ptr<WebViewWindow> window = std::move(*found);
      windows_.erase(found);
      // Its context stays while the bodies of calls it took are read.
      if (window->calls_being_received() > 0) closing_.push_back(std::move(window));
    }
    // Windows in closing_ do not keep the loop running; finish_receiving drains them afterwards.
    // Outside run, no quit is asked of a loop that is not running.
    if (windows_.empty() && running_) gtk_main_quit();
  }

  GtkNativeDialogs dialogs_;
  GioUrlOpener opener_;
  std::vector<std::unique_ptr<WebViewWindow>> windows_;
  // Closed, still reading calls it took while open; no longer found by label.
  std::vector<std::unique_ptr<WebViewWindow>> closing_;
  bool running_ = false;
};

}  // namespace

Result<std::unique_ptr<WindowLoop>, PlatformError> create_window_loop() {
  // Fails when GTK cannot open a display.
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(PlatformError::no_display, "cannot open a display for the window");
  }
  return std::unique_ptr<WindowLoop>(std::make_unique<GtkWindowLoop>());
}

WebKitWebView* web_view_of(WindowLoop& loop, std::string_view label) {
  const WebViewWindow* window = static_cast<GtkWindowLoop&>(loop).find(label);
  return window ? window->web_view() : nullptr;
}

std::size_t calls_being_received(WindowLoop& loop) {
  return static_cast<GtkWindowLoop&>(loop).calls_being_received();
}

}  // namespace tallyvane::shell::gtk
