/*
 * Reads command messages that arrive as JSON text over WebKit's script message channel, and writes
 * the scripts that answer them. A message longer than max_command_payload is first scanned by
 * HeadReader, a SAX handler that takes only the top-level key, cmd, callback and error fields and
 * stops at any other field or nested value; if the named command's bound is still exceeded, that
 * head comes back marked oversized. Otherwise the whole text is parsed under depth and
 * duplicate-field bounds and each field is checked. Answers are script text that calls the
 * bridge's runCallback with the callback or the error id.
 */
#include "shell/message_channel.h"

#include "shell/dispatcher.h"

namespace tallyvane::shell {
namespace {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only unsigned JSON numbers up to 4294967295 pass; negatives, floats, strings and larger values
// give nothing.
std::optional<std::uint32_t> read_id(const Json& message, const char* field) {
  const auto found = message.find(field);
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto value = found->get<std::uint64_t>();
  if (value > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Binary payloads cross the channel as an array of byte values.
std::optional<Bytes> read_bytes(const Json& array) {
  if (!array.is_array()) return std::nullopt;
  Bytes bytes;
  bytes.reserve(array.size());
  for (const Json& item : array) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// The fields the relay and the bridge write first (key, command, callback
// ids), read without reading on into the payload.
class HeadReader final : public nlohmann::json_sax<Json> {
 public:
  CommandMessage head;
  bool has_key = false, has_command = false, has_callback = false, has_error = false;

  // Returning false for any other top-level name ends the scan there, so the four fields are found
  // only when they come before all others.
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    field_ = name;
    return name == channel_key_field || name == "cmd" || name == "callback" || name == "error";
  }
  // A value of another type for these fields is ignored; an empty cmd leaves has_command false.
  bool string(string_t& value) override {
    if (field_ == channel_key_field) {
      head.key = value;
      has_key = true;
    } else if (field_ == "cmd") {
      head.command = value;
      has_command = !value.empty();
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    // A value above 32 bits is skipped, so its id stays missing and complete() fails.
    if (value > 0xffffffffu) return true;
    if (field_ == "callback") {
      head.callback = static_cast<std::uint32_t>(value);
      has_callback = true;
    } else if (field_ == "error") {
      head.error = static_cast<std::uint32_t>(value);
      has_error = true;
    }
    return true;
  }
  // The top object brings depth_ to 1; any nested object, like any array, ends the scan, so a
  // payload is never read.
  bool start_object(std::size_t) override { return ++depth_ == 1; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // A syntax error ends the scan; complete() alone decides what was gathered.
    return false;
  }

  bool complete() const { return has_key && has_command && has_callback && has_error; }

 private:
  int depth_ = 0;
  std::string field_;
};

}  // namespace

Result<CommandMessage, ChannelError> read_channel_message(std::string_view text,
                                                          std::string_view page_url) {
  const auto unreadable = [](std::string why) {
    return fail(ChannelError::unreadable, "unreadable command message: " + why);
  };
  // A message past the bound of its command (here the whole message counts)
  // is answered from its first fields, its payload never read. The full read
  // below refuses a field given twice, so a command these fields pass is the
  // one that runs.
  if (text.size() > max_command_payload) {
    HeadReader reader;
    // The parse's own result is ignored: it stops early by design, and the reader's flags tell
    // what it found.
    Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, false);
    if (!reader.complete()) return unreadable("too large to read");
    // With a 5 MB message and a 1 MB bound for its command, the head comes back oversized; with a
    // 10 MB bound the message is read in full below.
    if (payload_limit(reader.head.command) < text.size()) {
      reader.head.oversized = true;
      reader.head.origin = std::string(page_url);
      return std::move(reader.head);
    }
  }
  // The payload sits one level inside the message, and gets the same bounds
  // as a body on the ipc scheme: its depth, and its fields each given once.
  auto parsed = read_page_json(text, max_json_depth + 1, 2);
  // Too deep is unreadable, a field given twice is refused, and any other parse failure or a
  // non-object falls to unreadable below.
  if (!parsed && parsed.error().code == JsonError::too_deep) {
    return unreadable(parsed.error().message);
  }
  if (!parsed && parsed.error().code == JsonError::field_twice) {
    return fail(ChannelError::refused, "command message refused: " + parsed.error().message);
  }
  if (!parsed || !parsed.value().is_object()) return unreadable("not a JSON object");
  Json& message = parsed.value();

  CommandMessage read;
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string() ||
      command->get_ref<const std::string&>().empty()) {
    return unreadable("no command name");
  }
  read.command = command->get<std::string>();
  const auto callback = read_id(message, "callback");
  const auto error = read_id(message, "error");
  if (!callback || !error) return unreadable("missing or malformed callback ids");
  read.callback = *callback;
  read.error = *error;

  const auto key = message.find(channel_key_field);
  if (key == message.end() || !key->is_string()) return unreadable("no invoke key");
  read.key = key->get<std::string>();

  if (const auto options = message.find("options");
      options != message.end() && options->is_object()) {
    // Headers are taken only when options and headers are both objects; one non-text value refuses
    // the whole message.
    if (const auto headers = options->find("headers");
        headers != options->end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return unreadable("header " + name + " is not text");
        read.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }

  const auto payload = message.find("payload");
  const auto binary = message.find("payloadBytes");
  // With payloadBytes true the payload must be a byte array, and a missing one gives empty bytes;
  // otherwise a missing or null payload becomes an empty object.
  if (binary != message.end() && binary->is_boolean() && binary->get<bool>()) {
    auto bytes = payload == message.end() ? std::optional<Bytes>(Bytes{}) : read_bytes(*payload);
    if (!bytes) return unreadable("binary payload is not a list of bytes");
    read.payload = std::move(*bytes);
  } else {
    read.payload =
        payload == message.end() || payload->is_null() ? Json::object() : std::move(*payload);
  }
  // The origin is the page's URL, never anything the message claims.
  read.origin = std::string(page_url);
  return read;
}

std::string channel_answer_script(std::uint32_t callback, std::uint32_t error,
                                  const CommandAnswer& answer) {
  // Error answers go to the error id: callback 7, error 8 and an error answer give runCallback(8,
  // ...).
  const std::uint32_t id = answer.kind == CommandAnswer::Kind::error ? error : callback;
  std::string value;
  if (answer.kind == CommandAnswer::Kind::bytes) {
    // Bytes {1, 2} become "new Uint8Array([1,2]).buffer", so the page gets an ArrayBuffer.
    value = "new Uint8Array(" + json_text(Json(answer.bytes)) + ").buffer";
  } else {
    value = json_text(answer.value);
  }
  return "window.__HOST_BRIDGE__.runCallback(" + std::to_string(id) + ", " + value + ");";
}

std::string channel_error_script(std::string_view reason) {
  // Serialising the reason as a JSON string escapes its quotes and newlines inside the script.
  return "console.error(" + json_text(Json(std::string(reason))) + ");";
}

}  // namespace tallyvane::shell
