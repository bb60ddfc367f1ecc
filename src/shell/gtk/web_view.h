#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "shell/diagnostics.h"
#include "shell/gtk/g_object_ptr.h"
#include "shell/instance_lock.h"
#include "shell/platform.h"
#include "shell/restart_budget.h"

namespace tallyvane::shell::gtk {

// One window with its web view: the context with the application's own data
// folder, the two schemes, the page scripts and the message channel.
class WebViewWindow {
 public:
  static Result<std::unique_ptr<WebViewWindow>, PlatformError> create(
      const WindowDefinition& window, WebViewSetup setup);
  ~WebViewWindow();

  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  void show();
  // Calls whose large bodies are still being read (or wait for an earlier
  // one's), to be dispatched even once the window has closed.
  std::size_t calls_being_received() const { return large_bodies_.size(); }
  // Runs once GTK has destroyed the window (the person closed it), never
  // from this object's destructor; the owner may let this object go in it.
  void when_closed(std::function<void()> closed) { closed_ = std::move(closed); }

 private:
  WebViewWindow() = default;

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);
  // A close that waits for a call: ends it soon once nothing is waited for.
  void end_close_unless_waiting();
  static void on_webui_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  void dispatch_ipc(WebKitURISchemeRequest* request, IpcRequest read, std::optional<Caller> caller);
  static void on_channel_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  std::string label_;
  std::string page_url_;
  struct LargeBody {
    g_object_ptr<WebKitURISchemeRequest> request;
    IpcRequest read;
    std::optional<Caller> caller;
    bool ready;
    bool failed = false;
  };
  std::deque<std::shared_ptr<LargeBody>> large_bodies_;
  bool visible_ = true;
  // Expires with the window, for work that finishes after it may be gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  WebViewCallbacks callbacks_;
  RestartBudget restarts_;
  bool stopped_ = false;  // the page kept dying: the notice is shown for good
  BoundedDiagnostic notice_deaths_{1, "end of the notice's process",
                                   "ends of the notice's process"};
  std::function<void()> closed_;
  bool closing_ = false;  // closed by the person, off the screen, waiting for a call
  g_source_ptr close_deadline_;
  g_source_ptr close_check_;
  InstanceLock instance_lock_;  // one run per data folder, for the window's life
  g_object_ptr<WebKitWebContext> context_;
  g_object_ptr<WebKitUserContentManager> content_;
  // Owned by the GTK widget tree: the window holds the view, GTK holds the
  // window until it is destroyed.
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace tallyvane::shell::gtk
