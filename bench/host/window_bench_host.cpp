// The host as it ships, with one more page script that tells it when the
// page first rendered: it prints "first-render" on standard output.
#include <cstdio>
#include <cstdlib>

#include "core/embedded_assets.h"
#include "lib/handle_command.h"
#include "lib/run.h"
#include "shell/fatal.h"
#include "shell/gtk/window_loop.h"

// Script text defined in another translation unit; it is appended after the bench hook so that it
// can call window.__benchFirstRender.
extern const char first_render_probe[];

namespace {

using namespace tallyvane;

// Adds only a page script: its setup accepts any configuration, and it handles no commands itself.
class ProbeService final : public shell::Service {
 public:
  std::string_view name() const override { return "bench"; }
  std::optional<std::string_view> page_script() const override { return script_; }
  Result<std::monostate, shell::SetupError> setup(const shell::ServiceContext&,
                                                  const shell::Json*) override {
    return std::monostate{};
  }
  bool handle(std::string_view, shell::CommandRequest&) override { return false; }

 private:
  // The hook invokes the bench_first_render command through the host bridge. The probe text comes
  // after it because it calls the hook.
  std::string script_ = std::string(
                            "window.__benchFirstRender = () => "
                            "window.__HOST_BRIDGE__.invoke('bench_first_render');\n") +
                        first_render_probe;
};

}  // namespace

int main() {
  shell::AppBuilder builder = lib::make_app_builder();
  builder.add_service(std::make_unique<ProbeService>());
  builder.set_command_handler([](shell::CommandRequest request) {
    // Every other command goes to the shipped handler, so the app otherwise behaves as it ships.
    if (request.command != "bench_first_render") return lib::handle_command(std::move(request));
    std::printf("first-render\n");
    // Flushing at once lets a process reading standard output see the marker while the window
    // keeps running.
    std::fflush(stdout);
    // Resolving with null answers the page's invoke call.
    request.resolver.resolve(nullptr);
    return true;
  });
  auto app = std::move(builder).build(lib::build_manifest_on_thread(core::embedded_asset_table()),
                                      shell::gtk::create_window_loop);
  if (!app) shell::fail_startup(app.error().message);
  app.value()->run();
  return 0;
}
