#pragma once

#include <string>
#include <variant>

#include "shell/command.h"

namespace tallyvane::shell {

// One request on the ipc scheme, as the web view delivered it.
struct IpcRequest {
  std::string method;
  std::string url;  // "ipc://localhost/greet"
  Headers headers;
  Bytes body;
};

struct IpcResponse {
  int status = 200;
  Headers headers;  // in sending order
  Bytes body;
};

// The header names that both ends of the bridge agree on.
inline constexpr std::string_view callback_header = "Host-Callback";
inline constexpr std::string_view error_header = "Host-Error";
inline constexpr std::string_view invoke_key_header = "Host-Invoke-Key";
inline constexpr std::string_view response_header = "Host-Response";

// A preflight, a refused method or a malformed call is answered here and
// never dispatched; anything else becomes the message to dispatch.
std::variant<IpcResponse, CommandMessage> receive_ipc_request(IpcRequest request);

// How much of a request's body to read at most: one byte past the bound of
// the command its URL names, so that a larger one is seen as such.
std::size_t ipc_body_read_limit(std::string_view url);

// The answer to a call dropped for its invoke key: a bare refusal that
// says nothing of the key.
IpcResponse dropped_call_response();

// The answer to a request whose web view no longer exists.
IpcResponse caller_gone_response();

// The answer to a request whose body could not be read to its end: it is
// never dispatched with part of its body.
IpcResponse unread_body_response();

// The HTTP form of a command's answer.
IpcResponse ipc_response(const CommandAnswer& answer);

}  // namespace tallyvane::shell
