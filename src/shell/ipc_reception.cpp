/*
 * Turns a request on the ipc scheme into a CommandMessage or an immediate answer, and builds the
 * HTTP answers. receive_ipc_request checks the method, the command path, the invoke key, the
 * callback and error ids and Origin in that order, each failure getting its own refusal; then it
 * either marks the call oversized or decodes the body by its content type. ipc_body_read_limit
 * uses the same payload_limit, so a body read up to it exceeds the bound exactly when it is too
 * large. Every answer carries the same CORS headers.
 */
#include "shell/ipc_reception.h"

#include <charconv>

#include "core/utf8.h"
#include "shell/dispatcher.h"

namespace tallyvane::shell {
namespace {

Bytes as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

Headers answer_headers(std::string_view content_type) {
  // Exposing response_header lets the page's script read Host-Response across origins.
  return {{"Access-Control-Allow-Origin", "*"},
          {"Access-Control-Expose-Headers", std::string(response_header)},
          {"Content-Type", std::string(content_type)}};
}

IpcResponse refusal(int status, std::string_view reason) {
  return {status, answer_headers("text/plain"), as_bytes(reason)};
}

// The whole text must be a decimal number that fits: "12" gives 12, while "12a", "-1", "+1" and
// "4294967296" give nothing.
std::optional<std::uint32_t> read_id(const std::string* text) {
  if (text == nullptr || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// "Application/JSON; charset=utf-8" is "application/json": media types
// are compared without regard to case.
std::string media_type(std::string_view content_type) {
  // Only spaces are trimmed, not tabs, and only ASCII letters are lowered.
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && content_type.back() == ' ') content_type.remove_suffix(1);
  while (!content_type.empty() && content_type.front() == ' ') content_type.remove_prefix(1);
  std::string type(content_type);
  for (char& c : type) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return type;
}

// The path of "ipc://localhost/<command>", without its leading "/".
std::optional<std::string> command_of(std::string_view url) {
  const std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(authority + 3);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  rest = rest.substr(slash + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string command = core::percent_decode(rest);
  if (command.empty()) return std::nullopt;
  return command;
}

}  // namespace

std::variant<IpcResponse, CommandMessage> receive_ipc_request(IpcRequest request) {
  // A preflight is answered before any check and allows whatever headers the page sends.
  if (request.method == "OPTIONS") {
    IpcResponse preflight{200, answer_headers("text/plain"), {}};
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return preflight;
  }
  if (request.method != "POST") return refusal(405, "only POST and OPTIONS are answered");

  CommandMessage message;
  const auto command = command_of(request.url);
  if (!command) return refusal(500, "the request names no command");
  message.command = *command;

  const std::string* key = find_header(request.headers, invoke_key_header);
  if (key == nullptr) return refusal(500, "missing the invoke key header");
  message.key = *key;
  const auto callback = read_id(find_header(request.headers, callback_header));
  if (!callback) return refusal(500, "missing or malformed callback id");
  const auto error = read_id(find_header(request.headers, error_header));
  if (!error) return refusal(500, "missing or malformed error id");
  message.callback = *callback;
  message.error = *error;
  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return refusal(500, "missing the Origin header");
  message.origin = *origin;

  message.headers = request.headers;
  // Checked before the content type, so an oversized body is never parsed; the message still
  // carries its key and headers so the key can be judged first.
  if (request.body.size() > payload_limit(message.command)) {
    message.oversized = true;  // left unread: refused once the key is checked
    return message;
  }

  const std::string* content_type = find_header(request.headers, "Content-Type");
  const std::string type = content_type ? media_type(*content_type) : "";
  // A missing Content-Type or octet-stream hands the raw bytes on untouched.
  if (type.empty() || type == "application/octet-stream") {
    message.payload = std::move(request.body);  // an export's megabytes, moved
  } else if (type == "application/json") {
    if (request.body.empty()) {
      // An empty JSON body counts as an empty object.
      message.payload = Json::object();
    } else {
      auto body = read_page_json(std::string_view(
          reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!body) {
        switch (body.error().code) {
          case JsonError::too_deep:
            return refusal(500, "the body is " + body.error().message);
          case JsonError::field_twice:
            return refusal(500, "the body is refused: " + body.error().message);
          case JsonError::malformed:
            return refusal(500, "the body is not JSON");
        }
      }
      message.payload = std::move(body).value();
    }
  } else {
    return refusal(500, "unsupported content type");
  }
  return message;
}

std::size_t ipc_body_read_limit(std::string_view url) {
  // A URL with no command falls back to payload_limit(""). SIZE_MAX means unbounded and gets no
  // extra byte, which would wrap to 0; a limit of 1000 reads at most 1001 bytes, and 1001 > 1000
  // marks the call oversized.
  const std::size_t limit = payload_limit(command_of(url).value_or(""));
  return limit == SIZE_MAX ? limit : limit + 1;
}

// 403 with an empty body, unlike the 500 refusals that name their reason.
IpcResponse dropped_call_response() { return refusal(403, ""); }

IpcResponse caller_gone_response() { return refusal(500, "the calling web view is gone"); }

IpcResponse unread_body_response() {
  return refusal(500, "the body of the call could not be read to its end");
}

IpcResponse ipc_response(const CommandAnswer& answer) {
  switch (answer.kind) {
    case CommandAnswer::Kind::bytes: {
      // The bytes are sent as they are, marked ok.
      IpcResponse response{200, answer_headers("application/octet-stream"), answer.bytes};
      response.headers.emplace_back(response_header, "ok");
      return response;
    }
    case CommandAnswer::Kind::json:
    case CommandAnswer::Kind::error: {
      // Success and error answers are both HTTP 200; only the Host-Response header tells them
      // apart. Invalid UTF-8 in the value is replaced rather than making dump throw.
      const bool ok = answer.kind == CommandAnswer::Kind::json;
      IpcResponse response{
          200, answer_headers("application/json"),
          as_bytes(answer.value.dump(-1, ' ', false, Json::error_handler_t::replace))};
      response.headers.emplace_back(response_header, ok ? "ok" : "error");
      return response;
    }
  }
  // Reached only for a kind outside the enum.
  return refusal(500, "unknown answer");
}

}  // namespace tallyvane::shell
