/*
 * Starts the host. run installs a terminate handler and makes the builder with three services and
 * handle_command. It then builds the manifest on a separate pthread with an 8 MiB stack, builds
 * the app on the GTK window loop, runs it, destroys it and exits with 0. ManifestJob carries the
 * assets into that thread and the manifest back out; the main thread reads it only after
 * pthread_join. Failures before the loop runs go to fail_startup.
 */
#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "core/embedded_assets.h"
#include "lib/app_manifest.h"
#include "lib/handle_command.h"
#include "shell/diagnostics.h"
#include "shell/fatal.h"
#include "shell/gtk/window_loop.h"
#include "shell/services.h"

namespace tallyvane::lib {
namespace {

constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;
// Linux keeps 15 bytes of a thread's name.
constexpr const char* manifest_thread_name = "generated manif";

struct ManifestJob {
  // Moved from on the manifest thread.
  core::AssetTable assets;
  std::optional<shell::AppManifest> manifest;
};

void* build_manifest(void* argument) {
  auto* job = static_cast<ManifestJob*>(argument);
  try {
    job->manifest = build_app_manifest(std::move(job->assets));
  } catch (const ManifestError& error) {
    shell::write_to_stderr(
        "thread 'generated manifest creation' failed: " + std::string(error.what()) + " (at " +
        std::string(shell::source_name(error.file())) + ":" + std::to_string(error.line()) + ")");
    shell::write_to_stderr("the generated manifest failed during creation");
    // _Exit ends the process at once, without destructors or atexit handlers, so the joining main
    // thread never resumes.
    std::_Exit(shell::startup_failure_exit_code);
  }
  return nullptr;
}

}  // namespace

// The default posts over the channel with the GTK loop's function.
shell::AppBuilder make_app_builder() { return make_app_builder(shell::gtk::channel_post_function); }

shell::AppBuilder make_app_builder(std::string_view channel_post_function) {
  shell::AppBuilder builder(channel_post_function);
  builder.add_service(shell::make_fs_service())
      .add_service(shell::make_dialog_service())
      .add_service(shell::make_opener_service());
  builder.set_command_handler(handle_command);
  return builder;
}

shell::AppManifest build_manifest_on_thread(core::AssetTable assets) {
  ManifestJob job{std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  const bool created = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setstacksize(&attributes, manifest_stack_size) == 0 &&
                       pthread_create(&thread, &attributes, build_manifest, &job) == 0;
  pthread_attr_destroy(&attributes);
  // The attributes are destroyed before the failure is reported, whichever step failed.
  if (!created) shell::fail_startup("unable to create thread with 8MiB stack");
  // Named after creation, so the thread may already be running under its default name.
  pthread_setname_np(thread, manifest_thread_name);
  pthread_join(thread, nullptr);
  // The manifest is set here, because the thread returns normally only after assigning it.
  return std::move(*job.manifest);
}

// A failure that escapes into the window loop ends the run like a failed
// start-up: reported, exit code 101.
[[noreturn]] static void end_on_uncaught_failure() {
  std::string what = "unknown failure";
  try {
    // Called with no exception in flight, current_exception is null and the message stays "unknown
    // failure".
    if (const auto failure = std::current_exception()) std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  shell::fail_startup("the window loop failed: " + what);
}

void run() {
  std::set_terminate(end_on_uncaught_failure);
  shell::AppBuilder builder = make_app_builder();
  shell::AppManifest manifest = build_manifest_on_thread(core::embedded_asset_table());
  auto app = std::move(builder).build(std::move(manifest), shell::gtk::create_window_loop);
  if (!app) shell::fail_startup("failed to build the application: " + app.error().message);
  app.value()->run();
  // std::exit does not unwind this frame, so the app is destroyed here to run its destructors,
  // worker before loop.
  app.value().reset();
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace tallyvane::lib
