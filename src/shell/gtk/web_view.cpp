#include "shell/gtk/web_view.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "shell/file_paths.h"
#include "shell/gtk/body_stream.h"
#include "shell/gtk/webkit_compat.h"
#include "shell/instance_lock.h"

namespace tallyvane::shell::gtk {
namespace {

constexpr const char* channel_name = "hostChannel";
// The channel is open to this script world alone, where only the bridge's
// relay runs, and only in the top frame: a frame's scripts cannot post, so
// every message comes from the page the view shows.
constexpr const char* channel_world = "tallyvane-host-channel";

// Shown instead of the app once its page has kept taking its process down:
// plain text in the system's colours, nothing to run or fetch.
constexpr const char* stopped_page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="color-scheme" content="light dark">
<title>Tallyvane stopped</title>
<style>
  :root { color-scheme: light dark; }
  body { margin: 0; padding: 3rem 2rem; background: Canvas; color: CanvasText;
         font: 1rem/1.5 system-ui, sans-serif; }
  main { max-width: 36rem; margin: 0 auto; }
  h1 { font-size: 1.4rem; margin: 0 0 1rem; }
</style>
</head>
<body>
<main>
<h1>Tallyvane stopped</h1>
<p>The app stopped because its page kept failing.</p>
<p>Close Tallyvane and open it again.</p>
</main>
</body>
</html>
)html";

// A body up to this size is read at once, so small calls keep their order;
// the rest of a larger one is read on one of GIO's worker threads, so an
// export's tens of megabytes never stall the window.
constexpr std::size_t body_read_at_once = 64 * 1024;

struct BackgroundRead {
  g_object_ptr<GInputStream> stream;
  Bytes bytes;
  std::size_t limit;
  std::function<void(std::optional<Bytes>)> done;
  bool failed = false;
};

// The stream is let go on the main thread, where WebKit made it. Reading
// stops at `limit`: what lies past a command's bound is never held.
// A read that failed hands over nothing.
void read_rest_in_background(g_object_ptr<GInputStream> stream, Bytes start, std::size_t limit,
                             std::function<void(std::optional<Bytes>)> done) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* read = static_cast<BackgroundRead*>(g_task_get_task_data(G_TASK(result)));
        read->stream.reset();
        auto finished = std::move(read->done);
        read->done = nullptr;
        finished(read->failed ? std::nullopt : std::optional<Bytes>(std::move(read->bytes)));
      },
      nullptr);
  g_task_set_task_data(
      task, new BackgroundRead{std::move(stream), std::move(start), limit, std::move(done)},
      +[](gpointer read) { delete static_cast<BackgroundRead*>(read); });
  g_task_run_in_thread(
      task, +[](GTask* self, gpointer, gpointer data, GCancellable*) {
        auto* read = static_cast<BackgroundRead*>(data);
        read->failed = read_up_to(read->stream.get(), read->bytes, read->limit) == BodyRead::failed;
        g_task_return_boolean(self, TRUE);
      });
  g_object_unref(task);  // the running task holds its own reference
}

Headers read_headers(SoupMessageHeaders* headers) {
  Headers read;
  if (headers == nullptr) return read;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) read.emplace_back(name, value);
  return read;
}

// Every request is finished exactly once with one of these.
void finish(WebKitURISchemeRequest* request, int status, const Headers& headers, Bytes body) {
  const gsize size = body.size();
  auto* owned = new Bytes(std::move(body));
  g_bytes_ptr bytes(g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer data) { delete static_cast<Bytes*>(data); }, owned));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  soup_headers_ptr soup_headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(soup_headers.get(), name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish(WebKitURISchemeRequest* request, IpcResponse response) {
  finish(request, response.status, response.headers, std::move(response.body));
}

void apply_definition(GtkWindow* window, const WindowDefinition& definition) {
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(definition.width),
                              static_cast<int>(definition.height));
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_deletable(window, definition.closable);
  gtk_window_set_keep_above(window, definition.always_on_top);
  gtk_window_set_keep_below(window, definition.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_accept_focus(window, definition.focusable);
  gtk_window_set_focus_on_map(window, definition.focus);
  if (definition.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (definition.x && definition.y) {
    gtk_window_move(window, static_cast<int>(*definition.x), static_cast<int>(*definition.y));
  }
  if (definition.min_width || definition.min_height || definition.max_width ||
      definition.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (definition.min_width || definition.min_height) {
      geometry.min_width = static_cast<int>(definition.min_width.value_or(0));
      geometry.min_height = static_cast<int>(definition.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition.max_width || definition.max_height) {
      geometry.max_width = static_cast<int>(definition.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(definition.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.fullscreen) gtk_window_fullscreen(window);
}

void apply_icon(GtkWindow* window, const std::optional<WindowIcon>& icon) {
  if (!icon || icon->pixels.size() != std::size_t{icon->width} * icon->height * 4) return;
  // The pixels are a constant of the program image: borrowed, never freed.
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(
      icon->pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
      static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

// What the page needs (storage, fetch, canvas, WebAssembly, workers) and
// nothing that costs memory without use.
void apply_settings(WebKitWebView* view, const WindowDefinition& definition) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Compositing costs about 110 MB over the process tree and slows the first
  // render threefold here; the page draws nothing that needs it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, definition.devtools.value_or(false));
  webkit_settings_set_enable_javascript(settings, !definition.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (definition.user_agent)
    webkit_settings_set_user_agent(settings, definition.user_agent->c_str());
  if (definition.background_color) {
    const Colour& c = *definition.background_color;
    const GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
}

}  // namespace

Result<std::unique_ptr<WebViewWindow>, PlatformError> WebViewWindow::create(
    const WindowDefinition& definition, WebViewSetup setup) {
  for (const std::string* folder : {&setup.data_directory, &setup.cache_directory}) {
    if (auto problem = prepare_writable_folder(*folder)) {
      return fail(PlatformError::folder_unusable, *problem);
    }
  }

  std::unique_ptr<WebViewWindow> self(new WebViewWindow());
  // Before the web view opens the storage of the folder.
  switch (InstanceLock::take(setup.data_directory, self->instance_lock_)) {
    case InstanceLock::Outcome::held_elsewhere:
      return fail(PlatformError::already_running,
                  "another run holds its data folder " + setup.data_directory);
    case InstanceLock::Outcome::unavailable:
      return fail(PlatformError::folder_unusable,
                  "cannot make the lock file in the folder " + setup.data_directory);
    case InstanceLock::Outcome::taken:
      break;
  }
  self->label_ = definition.label;
  self->visible_ = definition.visible;
  self->callbacks_ = std::move(setup.callbacks);
  self->page_url_ = setup.page_url;

  auto data = adopt(compat::new_data_manager(setup.data_directory, setup.cache_directory));
  self->context_ = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!self->context_) return fail(PlatformError::runtime_missing, "no web context");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context_.get());
  for (const std::string_view scheme : {webui_scheme, ipc_scheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(self->context_.get(), std::string(webui_scheme).c_str(),
                                         on_webui_request, self.get(), nullptr);
  webkit_web_context_register_uri_scheme(self->context_.get(), std::string(ipc_scheme).c_str(),
                                         on_ipc_request, self.get(), nullptr);
  // No frame saves a file on its own: a download would land in the home
  // folder under a name the page chose.
  g_signal_connect(self->context_.get(), "download-started", G_CALLBACK(on_download_started),
                   self.get());

  self->content_ = adopt(webkit_user_content_manager_new());
  for (const std::string& script : setup.page_scripts) {
    user_script_ptr user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(self->content_.get(), user_script.get());
  }
  user_script_ptr relay(webkit_user_script_new_for_world(
      setup.channel_relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, channel_world, nullptr, nullptr));
  webkit_user_content_manager_add_script(self->content_.get(), relay.get());
  g_signal_connect(self->content_.get(), "script-message-received::hostChannel",
                   G_CALLBACK(on_channel_message), self.get());
  webkit_user_content_manager_register_script_message_handler_in_world(self->content_.get(),
                                                                       channel_name, channel_world);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                              "user-content-manager", self->content_.get(), nullptr));
  if (view == nullptr || !WEBKIT_IS_WEB_VIEW(view)) {
    return fail(PlatformError::runtime_missing, "the web view could not be created");
  }
  self->web_view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());
  apply_settings(self->web_view_, definition);

  self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());
  apply_definition(self->window_, definition);
  apply_icon(self->window_, setup.icon);
  gtk_container_add(GTK_CONTAINER(self->window_), view);
  webkit_web_view_load_uri(self->web_view_, setup.page_url.c_str());
  return self;
}

// Whichever ends first, the loop or the window, each object is let go once:
// a window destroyed here is not reported back to the owner letting it go.
WebViewWindow::~WebViewWindow() {
  // The web view may keep the context a little longer than this window.
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(web_view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// The page may still be about to send what the person asked for (the
// export's write once the save dialog has answered): the window leaves the
// screen at once, and its page runs on until that call has come or the wait
// is over.
gboolean WebViewWindow::on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (self->closing_) return TRUE;
  const auto until =
      self->callbacks_.close_waits_until ? self->callbacks_.close_waits_until() : std::nullopt;
  const auto left =
      until
          ? std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now())
          : std::chrono::milliseconds(0);
  if (left.count() <= 0) return FALSE;  // GTK destroys it now
  self->closing_ = true;
  gtk_widget_hide(window);
  self->close_deadline_.reset(g_timeout_source_new(static_cast<guint>(left.count())));
  g_source_set_callback(
      self->close_deadline_.get(),
      +[](gpointer waiting) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(static_cast<WebViewWindow*>(waiting)->window_));
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  g_source_attach(self->close_deadline_.get(), nullptr);
  return TRUE;
}

void WebViewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->web_view_, self);
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  self->close_deadline_.reset();
  self->close_check_.reset();
  // The owner may let this object go in there: nothing of it is used after.
  if (auto closed = std::move(self->closed_)) closed();
}

// A call came while the close waits: once nothing more is waited for, the
// close ends, from the loop rather than inside WebKit's own callback.
void WebViewWindow::end_close_unless_waiting() {
  if (!closing_ || window_ == nullptr || close_check_) return;
  close_check_.reset(g_idle_source_new());
  g_source_set_callback(
      close_check_.get(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebViewWindow*>(data);
        self->close_check_.reset();
        if (!self->callbacks_.close_waits_until()) gtk_widget_destroy(GTK_WIDGET(self->window_));
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(close_check_.get(), nullptr);
}

void WebViewWindow::show() {
  if (visible_) gtk_widget_show_all(GTK_WIDGET(window_));
}

void WebViewWindow::on_webui_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  core::AssetResponse answer =
      self->callbacks_.serve_asset(webkit_uri_scheme_request_get_uri(request));
  finish(request, answer.status, answer.headers, std::move(answer.body));
}

void WebViewWindow::on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  IpcRequest read;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  read.method = method ? method : "GET";
  read.url = webkit_uri_scheme_request_get_uri(request);
  read.headers = read_headers(webkit_uri_scheme_request_get_http_headers(request));
  auto body = adopt(webkit_uri_scheme_request_get_http_body(request));
  // Known now: the window may close while the body is read.
  std::optional<Caller> caller;
  if (webkit_uri_scheme_request_get_web_view(request) == self->web_view_) {
    caller = Caller{self->label_, self->label_};
  }
  const BodyRead first = body ? read_up_to(body.get(), read.body, body_read_at_once)
                              : BodyRead::whole;
  if (first == BodyRead::failed) {
    finish(request, unread_body_response());
    return;
  }
  if (first == BodyRead::whole) {
    self->dispatch_ipc(request, std::move(read), std::move(caller));
    self->end_close_unless_waiting();
    return;
  }
  // Large bodies are dispatched in the order they came, after their reads,
  // also once the window has closed: the call was taken while it was open.
  auto waiting = std::make_shared<LargeBody>(
      LargeBody{retain(request), std::move(read), std::move(caller), false});
  self->large_bodies_.push_back(waiting);
  Bytes start = std::move(waiting->read.body);
  std::weak_ptr<char> alive = self->alive_;
  const std::size_t limit = ipc_body_read_limit(waiting->read.url);
  read_rest_in_background(
      std::move(body), std::move(start), limit, [self, alive, waiting](std::optional<Bytes> bytes) {
        if (alive.expired()) return;  // the loop gave up on the closed window
        waiting->failed = !bytes;
        if (bytes) waiting->read.body = std::move(*bytes);
        waiting->ready = true;
        while (!self->large_bodies_.empty() && self->large_bodies_.front()->ready) {
          auto next = std::move(self->large_bodies_.front());
          self->large_bodies_.pop_front();
          if (next->failed) {
            finish(next->request.get(), unread_body_response());
            continue;
          }
          self->dispatch_ipc(next->request.get(), std::move(next->read),
                             std::move(next->caller));
        }
        self->end_close_unless_waiting();
      });
}

void WebViewWindow::dispatch_ipc(WebKitURISchemeRequest* request, IpcRequest read,
                                 std::optional<Caller> caller) {
  // Held until the answer comes, which may be after a dialog closed.
  auto held = std::make_shared<g_object_ptr<WebKitURISchemeRequest>>(retain(request));
  callbacks_.ipc(std::move(read), std::move(caller), [held](IpcResponse response) {
    finish(held->get(), std::move(response));
  });
}

// A dead web process leaves its last picture and answers no click: the app
// starts again in a new one, and says so. A page that keeps taking its
// process down gets a notice instead of loading for ever.
void WebViewWindow::on_web_process_terminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  // The notice's own process: the notice again, never the app.
  if (self->stopped_) {
    if (self->callbacks_.web_process_ended) {
      self->notice_deaths_.note(self->callbacks_.web_process_ended,
                                "the web view's process ended while it showed the notice; "
                                "showing the notice again");
    }
    webkit_web_view_load_html(view, stopped_page, nullptr);
    return;
  }
  if (!self->restarts_.reload_after_death(RestartBudget::Clock::now())) {
    self->stopped_ = true;
    if (self->callbacks_.web_process_ended) {
      self->callbacks_.web_process_ended("the web view's process keeps dying (" +
                                         std::to_string(RestartBudget::deaths_forgiven + 1) +
                                         " times in a minute); not loading the app again");
    }
    webkit_web_view_load_html(view, stopped_page, nullptr);
    return;
  }
  const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                         ? "went over its memory limit"
                         : "was ended";
  if (self->callbacks_.web_process_ended) {
    self->callbacks_.web_process_ended(std::string("the web view's process ") + what +
                                       "; loading the app again in a new one");
  }
  webkit_web_view_load_uri(view, self->page_url_.c_str());
}

// Cancelled before it is given a destination, so no file is ever made; a
// destination asked for all the same is refused too.
void WebViewWindow::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                        gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(refused);
                     return TRUE;
                   }),
                   nullptr);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  using Refused = std::function<void()>;
  auto* report = new Refused([self, alive = std::weak_ptr<char>(self->alive_),
                              what = std::string(scheme ? scheme : "unknown")] {
    if (!alive.expired() && self->callbacks_.download_refused) {
      self->callbacks_.download_refused(what);
    }
  });
  g_signal_connect_data(
      download, "finished",
      G_CALLBACK(+[](WebKitDownload*, gpointer held) { (*static_cast<Refused*>(held))(); }), report,
      +[](gpointer held, GClosure*) { delete static_cast<Refused*>(held); }, G_CONNECT_DEFAULT);
  webkit_download_cancel(download);
}

void WebViewWindow::on_channel_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  const std::string text = compat::script_message_text(result);
  const char* uri = webkit_web_view_get_uri(self->web_view_);
  auto view = std::make_shared<g_weak_ptr<WebKitWebView>>(self->web_view_);
  self->callbacks_.channel(
      text, uri ? uri : "", Caller{self->label_, self->label_}, [view](std::string script) {
        if (view->get() == nullptr) return;
        webkit_web_view_evaluate_javascript(view->get(), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      });
  self->end_close_unless_waiting();
}

}  // namespace tallyvane::shell::gtk
