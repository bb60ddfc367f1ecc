#pragma once

// What the portable shell asks of the platform layer (src/shell/gtk/ here).
// Every callback named here runs on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/asset_serving.h"
#include "core/result.h"
#include "shell/command.h"
#include "shell/ipc_reception.h"
#include "shell/window_definition.h"
#include "shell/window_icon.h"

namespace tallyvane::shell {

// The web view's names for the two schemes: the page origin is
// "webui://localhost", the bridge posts to "ipc://localhost/<command>".
inline constexpr std::string_view webui_scheme = "webui";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_origin = "ipc://localhost";

// already_running: another run holds the window's data folder;
// folder_unusable: its data or cache folder cannot be made or written.
// Both are conditions of the person's machine, not faults.
enum class PlatformError { no_display, runtime_missing, already_running, folder_unusable, failed };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a file name, or a path
  std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };

struct MessageBox {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
};

// The dialog shown before start-up fails for want of a web view: paragraphs
// separated by blank lines, one of them with a link.
struct MissingRuntimeDialog {
  std::string title;
  std::string first;
  std::string link_lead;  // followed by the link
  std::string link;       // visible text and address alike
  std::string last;
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // Returns at once; `closed` runs when the box is dismissed. Owned by the
  // window labelled `owner` when it exists.
  virtual void show_message(std::string_view owner, const MessageBox& box,
                            std::function<void()> closed) = 0;
  // Returns at once; `chosen` runs with an absolute path, or none when the
  // person cancelled.
  virtual void pick_save_path(std::string_view owner, const SaveDialogOptions& options,
                              std::function<void(std::optional<std::string>)> chosen) = 0;
  // Blocks until closed; no owner window.
  virtual void show_missing_runtime(const MissingRuntimeDialog& dialog) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens the address with the system's default handler for it.
  virtual Result<std::monostate, PlatformError> open(std::string_view url) = 0;
};

// What one web view hands the shell. The web view keeps these for its life.
struct WebViewCallbacks {
  // The webui scheme: the full request URL; answered at once.
  std::function<core::AssetResponse(std::string_view url)> serve_asset;
  // The ipc scheme: `caller` is none when the request's web view is gone.
  // `respond` is called exactly once, possibly later.
  std::function<void(IpcRequest request, std::optional<Caller> caller,
                     std::function<void(IpcResponse)> respond)>
      ipc;
  // The message channel: the posted text and the URL of the page that
  // posted it (the top frame's: frames cannot post). `run_script`
  // evaluates a script in that page.
  std::function<void(std::string_view text, std::string_view page_url, const Caller& caller,
                     std::function<void(std::string script)> run_script)>
      channel;
  // The web view's process ended and the app is loading again in a new one;
  // `what` says so for the diagnostics.
  std::function<void(std::string_view what)> web_process_ended;
  // A frame started a download, which was cancelled before it had a file:
  // the app saves files only through its save dialog. `scheme` is the
  // download's ("data", "blob", "https", …); runs once the download is over.
  std::function<void(std::string_view scheme)> download_refused;
  // The person closed the window: until when a call the page is still to
  // send is waited for (the export's write, once the save dialog has
  // answered), or none. Meanwhile the window is off the screen and its page
  // runs on; the close ends at that time, or once this says none after a
  // call has come.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> close_waits_until;
};

struct WebViewSetup {
  std::string page_url;                   // "webui://localhost/index.html"
  std::vector<std::string> page_scripts;  // in order, before each page's own scripts
  // Runs before the page's scripts too, in the top frame only, where they
  // cannot reach it; the only script that can post on the message channel.
  std::string channel_relay;
  std::string data_directory;  // persists local storage between runs
  std::string cache_directory;
  std::optional<WindowIcon> icon;
  WebViewCallbacks callbacks;
};

// The window loop on the main thread, and the native parts around it.
class WindowLoop {
 public:
  virtual ~WindowLoop() = default;
  virtual NativeDialogs& dialogs() = 0;
  virtual UrlOpener& url_opener() = 0;
  // Thread-safe: runs `task` on the main thread, from the loop.
  virtual void post(std::function<void()> task) = 0;
  // Creates a window and its web view, which loads `setup.page_url`.
  virtual Result<std::monostate, PlatformError> create_window(const WindowDefinition& window,
                                                              WebViewSetup setup) = 0;
  // Calls `ready` once the loop runs; returns when the last window has closed.
  virtual void run(std::function<void()> ready) = 0;
  // Once run() has returned: runs the loop on until the calls that closed
  // windows were still receiving (a large body being read) have reached
  // their callbacks, or until `deadline`. False when some had not by then.
  virtual bool finish_receiving(std::chrono::steady_clock::time_point) { return true; }
};

using WindowLoopFactory = std::function<Result<std::unique_ptr<WindowLoop>, PlatformError>()>;

}  // namespace tallyvane::shell
