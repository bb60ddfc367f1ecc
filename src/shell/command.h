#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/capability_grant.h"
#include "core/result.h"

namespace tallyvane::shell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
// A call's body: JSON arguments, or raw bytes (the text write sends its text so).
using Payload = std::variant<Json, Bytes>;
// Header names as the caller sent them; look them up without regard to case.
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string* find_header(const Headers& headers, std::string_view name);

// The deepest nesting of a page's JSON. Copying, printing or comparing a
// value recurses once per level, so deeper input would overflow the stack.
inline constexpr std::size_t max_json_depth = 128;

enum class JsonError { too_deep, malformed, field_twice };

// Reads JSON that a page sent. Nesting deeper than `max_depth` is refused
// before any value is built; an escaped lone UTF-16 surrogate (which
// JSON.stringify writes for a broken string) reads as U+FFFD, as the page's
// own UTF-8 encoding would have made it. The objects of the top `field_depth`
// levels hold a call's fields: a key given twice there is refused, since a
// reader that stops early and one that reads on would each take another.
Result<Json, JsonError> read_page_json(std::string_view text,
                                       std::size_t max_depth = max_json_depth,
                                       std::size_t field_depth = 1);

// Which window and web view a call came from.
struct Caller {
  std::string window_label;
  std::string webview_label;
};

// The most a call other than the file write carries: enough for any alert
// or argument, while reading and laying out 64 MiB held the window for
// seconds. The file write carries an export and has no bound of this kind.
inline constexpr std::size_t max_command_payload = 1024 * 1024;

// One page call as the dispatcher receives it.
struct CommandMessage {
  std::string command;  // "greet", or a service command such as "plugin:dialog|pick_save_path"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Payload payload = Json::object();
  Headers headers;
  std::string origin;  // URL of the calling page
  std::string key;
  // The payload was past the command's bound and left unread; the call is
  // refused once its key has been checked.
  bool oversized = false;
};

// What goes back to the page.
struct CommandAnswer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  Json value;   // json and error
  Bytes bytes;  // bytes

  static CommandAnswer ok(Json value) { return {Kind::json, std::move(value), {}}; }
  static CommandAnswer ok_bytes(Bytes bytes) { return {Kind::bytes, nullptr, std::move(bytes)}; }
  static CommandAnswer error(Json value) { return {Kind::error, std::move(value), {}}; }
};

using Responder = std::function<void(CommandAnswer)>;

// The one-time answerer of a call. Copies share one state, so the dispatcher
// can keep a handle and still refuse a call that no handler answered.
class CommandResolver {
 public:
  CommandResolver(std::string command, std::uint32_t callback, std::uint32_t error,
                  Responder respond);

  void resolve(Json value) const { answer(CommandAnswer::ok(std::move(value))); }
  void resolve_bytes(Bytes bytes) const { answer(CommandAnswer::ok_bytes(std::move(bytes))); }
  void reject(Json value) const { answer(CommandAnswer::error(std::move(value))); }
  // Later answers after the first are ignored.
  void answer(CommandAnswer answer) const;
  bool answered() const;

  const std::string& command() const { return state_->command; }
  std::uint32_t callback() const { return state_->callback; }
  std::uint32_t error() const { return state_->error; }

 private:
  struct State {
    std::string command;
    std::uint32_t callback;
    std::uint32_t error;
    Responder respond;  // emptied by the first answer
  };
  std::shared_ptr<State> state_;
};

// What a command handler receives and owns.
struct CommandRequest {
  std::string command;
  Payload payload;
  Headers headers;
  Caller caller;
  CommandResolver resolver;
  // Grant entries that allowed the call; none for application commands.
  std::optional<std::vector<core::AllowedCommand>> matched;
};

// Gives true when it answered the call, false when the command is not its own.
using AppCommandHandler = std::function<bool(CommandRequest)>;

}  // namespace tallyvane::shell
