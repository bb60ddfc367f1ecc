/*
 * Assembles an App from a manifest. The setters collect services, a command handler, a diagnostic
 * sink and a closing grace, and build, callable only on an rvalue builder, moves them into the
 * App. The constructor makes one invoke key and renders both the page bridge and the channel relay
 * with it. The same key later goes to the dispatcher, so the scripts and the checker agree. build
 * creates the window loop first, then sets up the built-in groups ahead of the added services
 * against one shared context, and stops at the first failure.
 */
#include "core/invoke_key.h"
#include "shell/app.h"
#include "shell/bridge_script.h"
#include "shell/services.h"

namespace tallyvane::shell {

// The key must exist before either script is rendered from it. Members initialise in declaration
// order, so this needs invoke_key_ declared ahead of both script members.
AppBuilder::AppBuilder(std::string_view channel_post_function)
    : invoke_key_(core::make_invoke_key()),
      bridge_script_(render_bridge_script(invoke_key_, bridge_os_name)),
      channel_relay_(render_channel_relay(invoke_key_, channel_post_function)) {}

// Added services are set up, and their page scripts injected, in the order added, after the
// built-in groups.
AppBuilder& AppBuilder::add_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(AppCommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::set_diagnostics(DiagnosticSink sink) {
  diagnostics_ = std::move(sink);
  return *this;
}

AppBuilder& AppBuilder::set_closing_grace(std::chrono::milliseconds grace) {
  closing_grace_ = grace;
  return *this;
}

// This is &&-qualified because it moves the key, scripts, handler and sink out, which leaves the
// builder spent.
Result<std::unique_ptr<App>, AppError> AppBuilder::build(AppManifest manifest,
                                                         const WindowLoopFactory& create_loop) && {
  std::unique_ptr<App> app(new App());
  app->manifest_ = std::move(manifest);

  // A bundled runtime folder would be announced to the web view here; the
  // system web view needs none.
  auto loop = create_loop();
  // A loop failure returns before any service exists, so there is nothing to undo.
  if (!loop) return fail(AppError::window_loop, loop.error().message);
  app->loop_ = std::move(loop).value();

  for (const std::string_view group : builtin_group_names) {
    app->services_.push_back(make_builtin_group(group));
  }
  // The bridge goes first, so it precedes every service script and the manifest's global scripts.
  app->page_scripts_.push_back(std::move(bridge_script_));
  app->channel_relay_ = std::move(channel_relay_);
  for (auto& service : services_) {
    // A service with no page script adds nothing here.
    if (const auto script = service->page_script()) app->page_scripts_.emplace_back(*script);
    app->services_.push_back(std::move(service));
  }
  if (app->manifest_.global_page_scripts) {
    for (const std::string_view script : *app->manifest_.global_page_scripts) {
      app->page_scripts_.emplace_back(script);
    }
  }
  // The picked paths and the worker must exist before the context, which holds references to them.
  // The worker needs the loop, so the loop is moved in first.
  app->picked_paths_ = std::make_unique<PickedPaths>();
  app->worker_ = std::make_unique<BackgroundWorker>(*app->loop_);

  const ServiceContext context{app->manifest_, *app->manifest_.authority, *app->loop_,
                               *app->picked_paths_, *app->worker_};
  for (auto& service : app->services_) {
    // The settings are null when the manifest has no entry under the service's name.
    auto ready = service->setup(context, app->manifest_.service_settings(service->name()));
    // The first failing service ends the build. Services already set up stay in the App, which is
    // destroyed with the failure.
    if (!ready) {
      return fail(AppError::service_setup, "failed to initialize plugin `" +
                                               std::string(service->name()) +
                                               "`: " + ready.error().message);
    }
  }
  // The sink is copied here because the next statement moves it into the dispatcher.
  app->diagnostics_ = diagnostics_;
  app->closing_grace_ = closing_grace_;
  // The dispatcher checks calls against the same key the bridge and relay embed.
  app->dispatcher_ = std::make_unique<Dispatcher>(std::move(invoke_key_), *app->manifest_.authority,
                                                  app->services_, std::move(command_handler_),
                                                  std::move(diagnostics_));
  return app;
}

}  // namespace tallyvane::shell
