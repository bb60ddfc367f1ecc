/*
 * Runs a built App and wires each web view to it. run passes the loop a callback that creates the
 * windows and then sets up the assets. When the loop returns, run waits a bounded time for calls
 * still in hand. web_view_setup gives a window its page URL, scripts, folders and icon. It also
 * sets callbacks that serve assets from the manifest's table and send IPC and channel messages
 * through the dispatcher, answering through the respond function or a page script. The callbacks
 * capture this and reach manifest_, dispatcher_, picked_paths_ and diagnostics_ whenever the loop
 * calls them.
 */
#include "shell/app.h"

#include <glib.h>

#include <memory>

#include "shell/fatal.h"
#include "shell/message_channel.h"
#include "shell/missing_runtime.h"

namespace tallyvane::shell {
namespace {

// An external page is used as given; an app page loses its leading slashes and joins page_origin
// with one "/", so "//index.html" becomes page_origin followed by "/index.html".
std::string page_url(const PageReference& page) {
  if (const auto* external = std::get_if<ExternalPage>(&page)) return external->url;
  std::string_view path = std::get<AppPage>(page).path;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(core::page_origin) + "/" + std::string(path);
}

// The application's own folder under the user's data or cache directory.
std::string own_folder(const char* base, const std::string& identifier) {
  const std::unique_ptr<gchar, decltype(&g_free)> path(
      g_build_filename(base, identifier.c_str(), nullptr), g_free);
  // Copied into the returned string before the unique_ptr frees GLib's buffer.
  return path.get();
}

}  // namespace

// The worker, the last member, ends first, while the loop it posts to still
// exists.
App::~App() = default;

void App::run() {
  loop_->run([this] {
    auto created = create_windows();
    // A refused start goes to refuse_startup with the person-facing message; any other error
    // reaches fail_startup.
    if (!created && created.error().code == AppError::start_refused) {
      refuse_startup(created.error().message);
    }
    if (!created) fail_startup("Failed to setup app: " + created.error().message);
    // Assets are set up only after every window has been created.
    manifest_.assets->setup_assets();
  });
  finish_calls_in_hand();
}

// The window is gone, but a call it had handed over is still the person's
// wish: its body is read and dispatched, and its file written.
void App::finish_calls_in_hand() {
  // One deadline covers both waits, so the two together take at most the grace.
  const auto deadline = std::chrono::steady_clock::now() + closing_grace_;
  // The loop's receiving is finished first; if it misses the deadline, the worker is not waited
  // on.
  if (loop_->finish_receiving(deadline) && worker_->finish(deadline)) return;
  // The default grace of 60000 ms reports 60; a grace under a second reports 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(closing_grace_).count();
  // A file is replaced only once its new text is whole on disk.
  fail_startup("gave up after " + std::to_string(seconds) +
               " s on the calls still in hand when the window closed; a file that was being "
               "written is left as it was");
}

Result<std::monostate, AppError> App::create_windows() {
  for (const WindowDefinition& window : manifest_.config.app.windows) {
    // Windows marked not to be created are skipped.
    if (!window.create) continue;
    auto created = loop_->create_window(window, web_view_setup(window));
    if (created) continue;
    const std::string product =
        manifest_.config.identity.product_name.value_or(manifest_.config.identity.identifier);
    if (created.error().code == PlatformError::already_running) {
      return fail(AppError::start_refused,
                  product + " is already running: " + created.error().message);
    }
    if (created.error().code == PlatformError::folder_unusable) {
      return fail(AppError::start_refused, product + " cannot start: " + created.error().message);
    }
    if (created.error().code == PlatformError::runtime_missing) {
      // The missing-runtime dialog is shown before the error returns.
      loop_->dialogs().show_missing_runtime(missing_runtime_dialog());
      return fail(AppError::window, std::string(missing_runtime_error));
    }
    // The first failing window ends the loop, so the windows after it are not created.
    return fail(AppError::window, created.error().message);
  }
  return std::monostate{};
}

WebViewSetup App::web_view_setup(const WindowDefinition& window) const {
  WebViewSetup setup;
  setup.page_url = page_url(window.url);
  setup.page_scripts = page_scripts_;
  setup.channel_relay = channel_relay_;
  const std::string& identifier = manifest_.config.identity.identifier;
  setup.data_directory =
      window.data_directory.value_or(own_folder(g_get_user_data_dir(), identifier));
  setup.cache_directory = own_folder(g_get_user_cache_dir(), identifier);
  setup.icon = manifest_.default_window_icon;

  setup.callbacks.serve_asset = [this](std::string_view url) {
    return core::serve_asset_request(*manifest_.assets, url);
  };
  setup.callbacks.ipc = [this](IpcRequest request, std::optional<Caller> caller,
                               std::function<void(IpcResponse)> respond) {
    // The request either has its answer at once or becomes a CommandMessage to dispatch.
    auto received = receive_ipc_request(std::move(request));
    if (auto* answer = std::get_if<IpcResponse>(&received)) {
      respond(std::move(*answer));
      return;
    }
    // Without a caller there is nobody to answer for, so the call is answered without being
    // dispatched.
    if (!caller) {
      respond(caller_gone_response());
      return;
    }
    // respond is copied into the answer closure, so it outlives this callback if dispatch answers
    // later.
    const bool taken =
        dispatcher_->dispatch(std::get<CommandMessage>(std::move(received)), *caller,
                              [respond](CommandAnswer answer) { respond(ipc_response(answer)); });
    // Finished at once, so that neither the request nor the page's fetch
    // stays behind.
    if (!taken) respond(dropped_call_response());
  };
  setup.callbacks.close_waits_until = [this] {
    // Asks picked_paths_ how long a pending file write holds up the window's close.
    return picked_paths_->write_awaited_until(PickedPaths::Clock::now());
  };
  setup.callbacks.web_process_ended = [this](std::string_view what) { diagnostics_(what); };
  setup.callbacks.download_refused = [this](std::string_view scheme) {
    diagnostics_("refused a download of a " + std::string(scheme) +
                 ": address; files are saved only through the save dialog");
  };
  setup.callbacks.channel = [this](std::string_view text, std::string_view url,
                                   const Caller& caller,
                                   std::function<void(std::string)> run_script) {
    auto message = read_channel_message(text, url);
    // A message that fails to parse is answered with an error script and never dispatched.
    if (!message) {
      run_script(channel_error_script(message.error().message));
      return;
    }
    // The callback and error ids are copied out first, since the message itself is moved into
    // dispatch.
    const std::uint32_t callback = message.value().callback;
    const std::uint32_t error = message.value().error;
    dispatcher_->dispatch(
        std::move(message).value(), caller,
        [callback, error, run_script = std::move(run_script)](CommandAnswer answer) {
          run_script(channel_answer_script(callback, error, answer));
        });
  };
  return setup;
}

}  // namespace tallyvane::shell
