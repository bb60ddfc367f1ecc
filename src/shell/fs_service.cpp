/*
 * Serves the single "fs" command, write_text_to_file. The text arrives as the raw body, the target
 * as a percent-encoded "path" header, and options as an optional JSON "options" header. The path
 * is normalized and must match one the save dialog recorded in the shared picked paths; the write
 * then runs on the background worker, and the resolver settles with its result.
 */
#include "core/utf8.h"
#include "shell/background.h"
#include "shell/file_paths.h"
#include "shell/file_write.h"
#include "shell/services.h"

namespace tallyvane::shell {
namespace {

struct WriteOptions {
  bool create = true;
};

enum class OptionsError { unsupported };

// A missing or empty header gives the defaults, create true; any member other than a boolean
// "create" refuses the whole options, so {"create":"no"} is refused.
Result<WriteOptions, OptionsError> read_write_options(const std::string* text) {
  WriteOptions options;
  if (text == nullptr || text->empty()) return options;
  const Json json = Json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return fail(OptionsError::unsupported, "the write options are not a JSON object");
  }
  for (const auto& [name, value] : json.items()) {
    if (name == "create" && value.is_boolean()) {
      options.create = value.get<bool>();
    } else {
      return fail(OptionsError::unsupported, "unsupported write option: " + name);
    }
  }
  return options;
}

// "fs": writes a text only where the save dialog pointed during this run.
class FsService final : public Service {
 public:
  std::string_view name() const override { return "fs"; }

  Result<std::monostate, SetupError> setup(const ServiceContext& context, const Json*) override {
    worker_ = &context.worker;
    picked_ = &context.picked_paths;
    return std::monostate{};
  }

  bool handle(std::string_view command, CommandRequest& request) override {
    // Any other name returns false, and the dispatcher then reports the command as not found.
    if (command != "write_text_to_file") return false;
    write_text_to_file(request);
    return true;
  }

 private:
  void write_text_to_file(CommandRequest& request) {
    const CommandResolver& resolver = request.resolver;
    // A JSON payload is refused: the text must come as the raw body bytes.
    Bytes* text = std::get_if<Bytes>(&request.payload);
    if (text == nullptr) {
      resolver.reject("write_text_to_file expects the text as a raw body");
      return;
    }
    const std::string* path_header = find_header(request.headers, "path");
    if (path_header == nullptr) {
      resolver.reject("write_text_to_file needs a path header");
      return;
    }
    // The refusals below name the decoded path, not the header as sent.
    const std::string requested = core::percent_decode(*path_header);
    const auto options = read_write_options(find_header(request.headers, "options"));
    if (!options) {
      resolver.reject(options.error().message);
      return;
    }
    const auto path = normalized_absolute_path(requested);
    // A path that does not normalize, such as a relative one, is refused like one never picked.
    const auto file = path ? picked_->find(*path) : std::nullopt;
    if (!file) {
      resolver.reject("forbidden path: " + requested + " was not chosen in the save dialog");
      return;
    }
    picked_->write_came(*path);
    // The text is moved, never copied, on the main thread.
    worker_->run(
        [file = *file, shown = *path, bytes = std::move(*text), create = options.value().create] {
          // Runs on the worker thread with its own copies of the chosen file and the shown path.
          return replace_file(file, shown, bytes, create);
        },
        [resolver](std::optional<std::string> error) {
          // Back from the worker: an error text is passed on to the page as is, and none means the
          // whole text is on disk.
          if (error) {
            resolver.reject(*error);
          } else {
            resolver.resolve(nullptr);
          }
        });
  }

  BackgroundWorker* worker_ = nullptr;
  PickedPaths* picked_ = nullptr;
};

}  // namespace

std::unique_ptr<Service> make_fs_service() { return std::make_unique<FsService>(); }

}  // namespace tallyvane::shell
