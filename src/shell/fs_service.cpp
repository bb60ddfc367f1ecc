#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/utf8.h"
#include "shell/background.h"
#include "shell/file_paths.h"
#include "shell/services.h"

namespace tallyvane::shell {
namespace {

struct WriteOptions {
  bool create = true;
};

enum class OptionsError { unsupported };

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

// An error text for the page, or none when the whole text is on disk. The
// last component is opened without following a link, and only a regular
// file is written: what sits at the picked path now may not be what the
// person picked.
std::optional<std::string> write_file(const std::string& path, const Bytes& bytes, bool create) {
  // O_NONBLOCK: a FIFO planted there fails at once instead of holding the
  // writer until someone reads it.
  const int flags =
      O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) return "refused to write " + path + ": it is a symbolic link";
  if (fd < 0 && errno == ENXIO) return "refused to write " + path + ": it is not a regular file";
  if (fd < 0) return "failed to open " + path + ": " + std::strerror(errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return "refused to write " + path + ": it is not a regular file";
  }
  // Truncated only now that it is known to be the file itself.
  if (::ftruncate(fd, 0) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return "failed to write " + path + ": " + error;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = std::strerror(errno);
      ::close(fd);
      return "failed to write " + path + ": " + error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return "failed to write " + path + ": " + std::strerror(errno);
  return std::nullopt;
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
    if (command != "write_text_to_file") return false;
    write_text_to_file(request);
    return true;
  }

 private:
  void write_text_to_file(CommandRequest& request) {
    const CommandResolver& resolver = request.resolver;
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
    const std::string requested = core::percent_decode(*path_header);
    const auto options = read_write_options(find_header(request.headers, "options"));
    if (!options) {
      resolver.reject(options.error().message);
      return;
    }
    const auto path = normalized_absolute_path(requested);
    if (!path || !picked_->allowed(*path)) {
      resolver.reject("forbidden path: " + requested + " was not chosen in the save dialog");
      return;
    }
    // The text is moved, never copied, on the main thread.
    worker_->run([path = *path, bytes = std::move(*text),
                  create = options.value().create] { return write_file(path, bytes, create); },
                 [resolver](std::optional<std::string> error) {
                   if (error) {
                     resolver.reject(*error);
                   } else {
                     resolver.resolve(nullptr);
                   }
                 });
  }

  BackgroundWorker* worker_ = nullptr;
  const PickedPaths* picked_ = nullptr;
};

}  // namespace

std::unique_ptr<Service> make_fs_service() { return std::make_unique<FsService>(); }

}  // namespace tallyvane::shell
