#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_manifest.h"
#include "shell/command_args.h"
#include "shell/file_paths.h"
#include "shell/platform.h"
#include "shell/scripts.h"
#include "shell/services.h"

namespace tallyvane::shell {
namespace {

// What one message box shows at most: enough for any message meant for a
// person, little enough to lay out at once and to fit a small screen. An
// alert of a whole error page is cut, and the cut is said in the box.
constexpr std::size_t box_characters = 1000;
constexpr std::size_t box_lines = 25;

constexpr std::string_view save_dialog_open =
    "A save dialog is already open: choose a file in it or cancel it first";

// The text of one box, gathered from one alert or from several that came
// while another box was open: kept up to what the box shows, the rest only
// counted, so no page can make the host hold or lay out more.
class BoxText {
 public:
  void add(std::string_view text) {
    if (!empty_) keep_or_count("\n\n");
    empty_ = false;
    keep_or_count(text);
  }

  std::string shown() const {
    if (hidden_ == 0) return kept_;
    return kept_ + "\u2026\n\n(" + std::to_string(hidden_) + " more characters not shown)";
  }

 private:
  // Whole code points only (the text is UTF-8 from JSON); a cut line ends
  // the kept part for good.
  void keep_or_count(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      const std::string_view character = text.substr(at, end - at);
      if (hidden_ == 0 && starts_line(character)) ++lines_;
      after_carriage_return_ = character == "\r";
      if (hidden_ == 0 && characters_ < box_characters && lines_ <= box_lines) {
        // The box's text ends at a NUL; a mark keeps what follows in view.
        kept_.append(character == std::string_view("\0", 1) ? "\uFFFD" : character);
        ++characters_;
      } else {
        ++hidden_;
      }
      at = end;
    }
  }

  // Every character after which the box starts a new line; CR LF is one.
  bool starts_line(std::string_view character) const {
    if (character == "\n") return !after_carriage_return_;
    return std::find(line_breaks.begin(), line_breaks.end(), character) != line_breaks.end();
  }

  static constexpr std::array<std::string_view, 6> line_breaks = {"\r",     "\v",     "\f",
                                                                  "\u0085", "\u2028", "\u2029"};

  std::string kept_;
  std::size_t characters_ = 0;
  std::size_t lines_ = 1;
  bool after_carriage_return_ = false;
  std::size_t hidden_ = 0;
  bool empty_ = true;
};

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
    box_open_ = false;
    waiting_.reset();
    save_open_ = false;
    picked_ = &context.picked_paths;
    product_name_ = context.manifest.config.identity.product_name.value_or(
        context.manifest.config.identity.identifier);
    return std::monostate{};
  }

  bool handle(std::string_view command, CommandRequest& request) override {
    if (command == "show_message_dialog") {
      show_message_dialog(request);
    } else if (command == "pick_save_path") {
      pick_one_save_path(request);
    } else {
      return false;
    }
    return true;
  }

 private:
  // One box at a time: alerts that come while a box is open wait together
  // and show in one box once it closes, so a page that alerts in a loop
  // opens two boxes, not hundreds. Each call settles when the box that
  // showed its text closes.
  void show_message_dialog(CommandRequest& request) {
    auto message = read_text_argument(request.payload, "show_message_dialog", "message");
    if (!message) {
      request.resolver.reject(message.error().message);
      return;
    }
    if (!waiting_) waiting_.emplace();
    waiting_->text.add(message.value());
    waiting_->owner = request.caller.window_label;
    waiting_->resolvers.push_back(request.resolver);
    if (!box_open_) open_waiting_box();
  }

  void open_waiting_box() {
    Waiting shown = std::move(*waiting_);
    waiting_.reset();
    box_open_ = true;
    // The page does not wait for the box.
    dialogs_->show_message(shown.owner,
                           MessageBox{product_name_, shown.text.shown(), MessageKind::info},
                           [this, resolvers = std::move(shown.resolvers)] {
                             box_open_ = false;
                             for (const CommandResolver& resolver : resolvers)
                               resolver.resolve(nullptr);
                             if (waiting_) open_waiting_box();
                           });
  }

  // One save dialog at a time: it is modal, so a person cannot ask for a
  // second while it is open, and a call made meanwhile is refused rather
  // than queued, so no page can line up dialogs that open later unasked.
  void pick_one_save_path(CommandRequest& request) {
    if (save_open_) {
      request.resolver.reject(std::string(save_dialog_open));
      return;
    }
    save_open_ = true;
    const CommandResolver page = request.resolver;
    request.resolver = CommandResolver(page.command(), page.callback(), page.error(),
                                       [this, page](CommandAnswer answer) {
                                         save_open_ = false;
                                         page.answer(std::move(answer));
                                       });
    pick_save_path(request);
  }

  void pick_save_path(CommandRequest& request) {
    dialogs_->pick_save_path(
        request.caller.window_label, read_save_options(request.payload),
        [resolver = request.resolver, picked = picked_](std::optional<std::string> chosen) {
          const auto path = chosen ? picked->allow(*chosen) : std::nullopt;
          if (!path) {
            resolver.resolve(nullptr);
            return;
          }
          resolver.resolve(*path);
        });
  }

  struct Waiting {
    BoxText text;
    std::string owner;
    std::vector<CommandResolver> resolvers;
  };

  NativeDialogs* dialogs_ = nullptr;
  PickedPaths* picked_ = nullptr;
  std::string product_name_;
  bool box_open_ = false;
  std::optional<Waiting> waiting_;
  bool save_open_ = false;
};

}  // namespace

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace tallyvane::shell
