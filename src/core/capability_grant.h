#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/permission_catalogue.h"
#include "core/result.h"
#include "core/wildcard_pattern.h"

namespace tallyvane::core {

// A service command: the service's name and the command's name within it.
struct CommandKey {
  std::string service;
  std::string command;
  auto operator<=>(const CommandKey&) const = default;
};

// Calls from the application's own pages, or from remote pages whose address
// matches the pattern.
struct LocalOrigin {};
struct RemoteOrigin {
  WildcardPattern address;
};
using AllowedOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct AllowedCommand {
  std::optional<std::uint64_t> scope_id;
  std::vector<WildcardPattern> window_patterns;  // compiled when the grant is built
  std::vector<WildcardPattern> webview_patterns;
  AllowedOrigin origin;
};

struct Scope {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

using CommandEntries = std::map<CommandKey, std::vector<AllowedCommand>>;

struct CapabilityGrant {
  CommandEntries allowed_entries;
  CommandEntries denied_entries;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by service name
  bool checks_app_commands = false;
};

// What one window may call, as references into the permission catalogue.
struct Capability {
  std::string_view window;
  std::vector<std::string_view> permissions;
};

// Window "main": the default sets of the services the host registers, and
// the text-file write that the export needs after its save dialog.
const Capability& main_window_capability();

// The host's name for a catalogue command ("dialog", "save" is
// "pick_save_path"); most commands keep their catalogue name.
std::string_view host_command_name(std::string_view service, std::string_view catalogue_command);

enum class GrantError { unknown_permission, bad_pattern };

// Resolves the capability against the catalogue, so the grant holds exactly
// what the catalogue's sets say.
Result<CapabilityGrant, GrantError> build_capability_grant(const PermissionCatalogue& catalogue,
                                                           const Capability& capability);

}  // namespace tallyvane::core
