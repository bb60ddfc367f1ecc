/*
 * Runs the host's application in a real GTK and WebKitGTK window for tests, and gives the helpers
 * that drive it. The constructor builds the app with the file, dialog and recording-opener
 * services. It wraps the platform's window loop in KeyNotingLoop, so the invoke key found in the
 * injected bridge script is copied into invoke_key_. run posts the test's steps onto that loop,
 * waits for the page, and then closes the window so that app_->run() returns. eval and wait_until
 * pump the default GLib main context themselves, so they can block inside a posted task.
 */
#include "live_app.h"

#include <gtest/gtest.h>

#include <exception>

#include "bridge_key.h"
#include "core/embedded_assets.h"
#include "lib/handle_command.h"
#include "lib/run.h"
#include "shell/gtk/window_loop.h"
#include "shell/services.h"

namespace tallyvane::testing {
namespace {

// The platform's window loop, noting the key in the bridge it injects.
class KeyNotingLoop final : public shell::WindowLoop {
 public:
  // key_ refers to LiveApp::invoke_key_. app_ is declared after that member and so is destroyed
  // first, which keeps the string alive for as long as this loop exists.
  KeyNotingLoop(std::unique_ptr<shell::WindowLoop> loop, std::string& key)
      : loop_(std::move(loop)), key_(key) {}
  shell::NativeDialogs& dialogs() override { return loop_->dialogs(); }
  shell::UrlOpener& url_opener() override { return loop_->url_opener(); }
  void post(std::function<void()> task) override { loop_->post(std::move(task)); }
  Result<std::monostate, shell::PlatformError> create_window(const shell::WindowDefinition& window,
                                                             shell::WebViewSetup setup) override {
    // Only the first page script is searched, and at() throws if there is none. When no key is
    // found, key_ keeps its earlier value. The key is noted before the window is created, so it is
    // known before the page runs.
    if (auto key = shell::fixtures::key_in_bridge(setup.page_scripts.at(0))) key_ = *key;
    return loop_->create_window(window, std::move(setup));
  }
  void run(std::function<void()> ready) override { loop_->run(std::move(ready)); }
  bool finish_receiving(std::chrono::steady_clock::time_point deadline) override {
    return loop_->finish_receiving(deadline);
  }

 private:
  std::unique_ptr<shell::WindowLoop> loop_;
  std::string& key_;
};

}  // namespace

std::vector<GtkWindow*> open_toplevels(GType type) {
  std::vector<GtkWindow*> open;
  GList* toplevels = gtk_window_list_toplevels();
  // Only visible windows of the given type count, so a dialog that has been hidden but not yet
  // destroyed is skipped.
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) &&
        gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      open.push_back(GTK_WINDOW(item->data));
    }
  }
  // Frees the list itself, not the windows in it.
  g_list_free(toplevels);
  return open;
}

std::string text_of(GtkWindow* box) {
  gchar* text = nullptr;
  // g_object_get hands back a copy of the string property, which is why it is freed below. A box
  // with no text gives "".
  g_object_get(box, "text", &text, nullptr);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

void block_the_scheme(LiveApp& live) {
  live.eval(R"(
    const policy = document.createElement('meta');
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "connect-src 'self'";
    document.head.append(policy);
    return true;)");
}

LiveApp::LiveApp(shell::DiagnosticSink sink) {
  shell::AppBuilder builder(shell::gtk::channel_post_function);
  builder.add_service(shell::make_fs_service())
      .add_service(shell::make_dialog_service())
      .add_service(shell::make_opener_service(&opener_));
  builder.set_command_handler(lib::handle_command);
  // Without a given sink, each diagnostic line is appended to diagnostics_.
  if (!sink) sink = [this](std::string_view line) { diagnostics_.emplace_back(line); };
  builder.set_diagnostics(std::move(sink));
  auto built = std::move(builder).build(
      lib::build_manifest_on_thread(core::embedded_asset_table()),
      [this]() -> Result<std::unique_ptr<shell::WindowLoop>, shell::PlatformError> {
        auto loop = shell::gtk::create_window_loop();
        if (!loop) return loop.error();
        // Keeps a plain pointer to the platform loop before it is wrapped. The pointer stays valid
        // while app_ owns the wrapper.
        window_loop_ = loop.value().get();
        return std::unique_ptr<shell::WindowLoop>(
            std::make_unique<KeyNotingLoop>(std::move(loop).value(), invoke_key_));
      });
  if (!built) ADD_FAILURE() << built.error().message;
  app_ = std::move(built).value();
}

LiveApp::~LiveApp() = default;

WebKitWebView* LiveApp::web_view() {
  // Stays null until the factory above has run and a window labelled "main" exists.
  return window_loop_ ? shell::gtk::web_view_of(*window_loop_, "main") : nullptr;
}

std::size_t LiveApp::calls_being_received() {
  return window_loop_ ? shell::gtk::calls_being_received(*window_loop_) : 0;
}

bool LiveApp::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is checked before the deadline, so a condition that already holds returns true at once,
  // even with a zero limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration does not block. When nothing was dispatched, sleeping 2 ms keeps the wait from
    // spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

std::optional<nlohmann::json> LiveApp::eval(const std::string& body,
                                            std::chrono::milliseconds limit) {
  struct Outcome {
    bool settled = false;
    std::string json;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  // The callback owns this heap copy of the shared_ptr. If eval gives up at its limit, a late
  // callback still writes into a live Outcome.
  auto* held = new std::shared_ptr<Outcome>(outcome);
  webkit_web_view_call_async_javascript_function(
      web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> own(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& out = **own;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        out.settled = true;
        if (value == nullptr) {
          out.error = error ? error->message : "failed";
          if (error) g_error_free(error);
          return;
        }
        // An undefined result, for example a body with no return, becomes JSON null.
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        out.json = json ? json : "null";
        g_free(json);
        g_object_unref(value);
      },
      held);
  if (!wait_until([&] { return outcome->settled; }, limit)) return std::nullopt;
  // A script that throws or fails yields {"scriptError": message}, so nullopt means only that the
  // limit passed.
  if (!outcome->error.empty()) return nlohmann::json{{"scriptError", outcome->error}};
  return nlohmann::json::parse(outcome->json);
}

// The chooser changes folder after an asynchronous look at it; an accept
// before that lands can be dropped and leave the dialog open for good.
bool LiveApp::accept_save_in(GtkWindow* chooser, const std::string& folder) {
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  const bool there = wait_until([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    const bool same = current != nullptr && folder == current;
    g_free(current);
    return same;
  });
  // The dialog is accepted only once it shows the folder. Otherwise it is left open and false is
  // returned.
  if (there) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return there;
}

GtkWindow* LiveApp::find_toplevel(GType type, std::chrono::milliseconds limit) {
  GtkWindow* found = nullptr;
  wait_until(
      [&] {
        const auto open = open_toplevels(type);
        // Gives the first visible window found, or nullptr when the limit passes.
        found = open.empty() ? nullptr : open.front();
        return found != nullptr;
      },
      limit);
  return found;
}

void LiveApp::run(const std::function<void(LiveApp&)>& steps) {
  // Capturing steps by reference holds because app_->run() below blocks until the loop ends.
  app_->loop().post([this, &steps] {
    // The first eval only has to settle. The second wait repeats the same check until it answers
    // true.
    const bool loaded = wait_until([this] { return web_view() != nullptr; }) &&
                        eval(
                            "return document.readyState === 'complete' && "
                            "document.getElementById('app')?.children.length > 0;")
                            .has_value() &&
                        wait_until([this] {
                          const auto ready = eval(
                              "return document.readyState === 'complete' && "
                              "document.getElementById('app')?.children.length > 0;");
                          return ready && *ready == true;
                        });
    EXPECT_TRUE(loaded) << "the page did not load";
    // A step that throws fails its test, and the window closes all the same.
    try {
      if (loaded) steps(*this);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "a step threw: " << error.what();
    } catch (...) {
      ADD_FAILURE() << "a step threw something other than an exception";
    }
    // Closing the window ends the loop, as the person's click would.
    if (WebKitWebView* view = web_view()) {
      gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    }
  });
  // Blocks until the loop ends, which is after the posted task closes the window.
  app_->run();
}

}  // namespace tallyvane::testing
