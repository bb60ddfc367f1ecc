#include "shell/app_manifest.h"
#include "shell/command_args.h"
#include "shell/file_paths.h"
#include "shell/platform.h"
#include "shell/scripts.h"
#include "shell/services.h"

namespace tallyvane::shell {
namespace {

// The save dialog's options as the page sends them: {defaultPath, filters:
// [{name, extensions}], title}. Members of the wrong kind are left out.
SaveDialogOptions read_save_options(const Payload& payload) {
  SaveDialogOptions options;
  const Json* json = std::get_if<Json>(&payload);
  if (json == nullptr || !json->is_object()) return options;
  const auto given = json->find("options");
  if (given == json->end() || !given->is_object()) return options;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = given->find(key);
    if (found == given->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  options.title = text("title");
  options.default_path = text("defaultPath");
  if (const auto filters = given->find("filters"); filters != given->end() && filters->is_array()) {
    for (const Json& filter : *filters) {
      if (!filter.is_object()) continue;
      FileFilter read;
      if (const auto name = filter.find("name"); name != filter.end() && name->is_string()) {
        read.name = name->get<std::string>();
      }
      if (const auto extensions = filter.find("extensions");
          extensions != filter.end() && extensions->is_array()) {
        for (const Json& extension : *extensions) {
          if (extension.is_string()) read.extensions.push_back(extension.get<std::string>());
        }
      }
      options.filters.push_back(std::move(read));
    }
  }
  return options;
}

// "dialog": native message boxes and the save dialog.
class DialogService final : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  std::optional<std::string_view> page_script() const override { return scripts::dialog; }

  Result<std::monostate, SetupError> setup(const ServiceContext& context, const Json*) override {
    dialogs_ = &context.loop.dialogs();
    picked_ = &context.picked_paths;
    product_name_ = context.manifest.config.identity.product_name.value_or(
        context.manifest.config.identity.identifier);
    return std::monostate{};
  }

  bool handle(std::string_view command, CommandRequest& request) override {
    if (command == "show_message_dialog") {
      show_message_dialog(request);
    } else if (command == "pick_save_path") {
      pick_save_path(request);
    } else {
      return false;
    }
    return true;
  }

 private:
  void show_message_dialog(CommandRequest& request) {
    auto message = read_text_argument(request.payload, "show_message_dialog", "message");
    if (!message) {
      request.resolver.reject(message.error().message);
      return;
    }
    // The page does not wait for the box; the call settles when it closes.
    dialogs_->show_message(request.caller.window_label,
                           MessageBox{product_name_, std::move(message).value(), MessageKind::info},
                           [resolver = request.resolver] { resolver.resolve(nullptr); });
  }

  void pick_save_path(CommandRequest& request) {
    dialogs_->pick_save_path(
        request.caller.window_label, read_save_options(request.payload),
        [resolver = request.resolver, picked = picked_](std::optional<std::string> chosen) {
          const auto path = chosen ? normalized_absolute_path(*chosen) : std::nullopt;
          if (!path) {
            resolver.resolve(nullptr);
            return;
          }
          picked->allow(*path);
          resolver.resolve(*path);
        });
  }

  NativeDialogs* dialogs_ = nullptr;
  PickedPaths* picked_ = nullptr;
  std::string product_name_;
};

}  // namespace

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace tallyvane::shell
