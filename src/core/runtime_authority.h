#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/capability_grant.h"
#include "core/permission_catalogue.h"

namespace tallyvane::core {

// Where a call comes from: one of the application's own pages, or a remote
// page with its address.
struct LocalCall {};
struct RemoteCall {
  std::string url;
};
using CallOrigin = std::variant<LocalCall, RemoteCall>;

struct AccessDecision {
  std::optional<std::vector<AllowedCommand>> matched;  // none: refused
  bool checks_app_commands;
};

// The grant at run time. Its entries never change after construction; the
// lock makes each decision one step for every dispatching thread.
class RuntimeAuthority {
 public:
  RuntimeAuthority(PermissionCatalogue catalogue, CapabilityGrant grant);

  AccessDecision resolve_access(const CommandKey& key, std::string_view window_label,
                                std::string_view webview_label, const CallOrigin& origin) const;

  // The scope a service applies to all its commands, if the grant gives one.
  const Scope* global_scope(std::string_view service) const;
  // The command scopes that the matched entries point at.
  std::vector<const Scope*> command_scopes(const std::vector<AllowedCommand>& matched) const;

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const CommandEntries& allowed_entries() const { return allowed_entries_; }
  const CommandEntries& denied_entries() const { return denied_entries_; }
  const std::map<std::uint64_t, Scope>& all_command_scopes() const { return command_scopes_; }
  const std::map<std::string, Scope>& global_scopes() const { return global_scopes_; }
  bool checks_app_commands() const { return checks_app_commands_; }

 private:
  mutable std::mutex lock_;
  PermissionCatalogue catalogue_;  // kept for the life of the process, never consulted per call
  CommandEntries allowed_entries_;
  CommandEntries denied_entries_;
  std::map<std::uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope> global_scopes_;
  bool checks_app_commands_;
};

}  // namespace tallyvane::core
