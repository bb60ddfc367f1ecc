#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime_authority.h"
#include "shell/command.h"
#include "shell/diagnostics.h"
#include "shell/service.h"

namespace tallyvane::shell {

// A service command is written "<service>|<command>"; anything without the
// separator is an application command.
inline constexpr char service_separator = '|';

struct ServiceCommand {
  std::string_view service;
  std::string_view command;  // up to the next separator; empty when none
};
std::optional<ServiceCommand> split_service_command(std::string_view name);

// How many payload bytes a call of `command` may carry.
std::size_t payload_limit(std::string_view command);

// The one command whose payload is not bounded so, as the page names it.
inline constexpr std::string_view file_write_command = "fs|write_text_to_file";
// A call past its bound is refused with "Command <name>" and this.
inline constexpr std::string_view oversized_reason =
    " carries more than 1024 KiB of arguments, the most for any call but the file write";
static_assert(max_command_payload == 1024 * 1024, "oversized_reason names the bound");

// Whether a call's origin is the page origin: scheme, host and port of the
// parsed URL compared exactly, never as a text prefix.
bool is_local_origin(std::string_view origin);

// Checks every call and hands it to its service or the application handler.
class Dispatcher {
 public:
  Dispatcher(std::string invoke_key, const core::RuntimeAuthority& authority,
             const std::vector<std::unique_ptr<Service>>& services, AppCommandHandler app_commands,
             DiagnosticSink diagnostics = write_to_stderr);

  // `respond` runs at most once. A call with a wrong key is dropped: no
  // command runs, `respond` is let go unrun and the result is false, so a
  // transport that must end its request can end it with a bare refusal.
  bool dispatch(CommandMessage message, const Caller& caller, Responder respond) const;

 private:
  Service* find_service(std::string_view name) const;

  std::string invoke_key_;
  const core::RuntimeAuthority& authority_;
  const std::vector<std::unique_ptr<Service>>& services_;
  AppCommandHandler app_commands_;
  DiagnosticSink diagnostics_;
  // A page can repeat a wrong-key call as fast as it likes.
  mutable BoundedDiagnostic dropped_calls_{3, "call dropped for its invoke key",
                                           "calls dropped for their invoke key"};
};

}  // namespace tallyvane::shell
