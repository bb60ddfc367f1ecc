/*
 * Builds the set of commands one window may call by resolving its permission references against
 * the catalogue. Each resolved command is keyed by its service and by the host's name for it,
 * taken from a small rename table. Every command gets one entry that matches the window pattern
 * from local pages only, and global scope values are collected per service.
 */
#include "core/capability_grant.h"

#include <array>

namespace tallyvane::core {
namespace {

struct HostCommandName {
  std::string_view service;
  std::string_view catalogue_command;
  std::string_view host_command;
};

// Commands not listed here keep their catalogue name.
constexpr std::array<HostCommandName, 4> host_command_names = {{
    {"dialog", "message", "show_message_dialog"},
    {"dialog", "save", "pick_save_path"},
    {"fs", "write_text_file", "write_text_to_file"},
    {"opener", "open_url", "open_external_link"},
}};

CommandKey key_of(const ResolvedCommand& resolved) {
  const std::string_view service = service_of_manifest(resolved.manifest);
  return {std::string(service), std::string(host_command_name(service, resolved.command))};
}

void add_entries(CommandEntries& entries, const std::vector<ResolvedCommand>& commands,
                 const AllowedCommand& entry) {
  // try_emplace leaves an existing key untouched, so a later set adds nothing; every call here
  // passes the same entry, so this does not change what is granted.
  for (const ResolvedCommand& command : commands) {
    // One entry per command and capability, however many sets name it.
    entries.try_emplace(key_of(command), std::vector<AllowedCommand>{entry});
  }
}

}  // namespace

const Capability& main_window_capability() {
  static const Capability capability = {
      "main",
      {"core:default", "dialog:default", "fs:default", "opener:default",
       "fs:allow-write-text-file"},
  };
  return capability;
}

// Linear search over the table: ("fs", "write_text_file") gives "write_text_to_file", and a pair
// that is not listed comes back unchanged.
std::string_view host_command_name(std::string_view service, std::string_view catalogue_command) {
  for (const HostCommandName& name : host_command_names) {
    if (name.service == service && name.catalogue_command == catalogue_command) {
      return name.host_command;
    }
  }
  return catalogue_command;
}

Result<CapabilityGrant, GrantError> build_capability_grant(const PermissionCatalogue& catalogue,
                                                           const Capability& capability) {
  auto window = WildcardPattern::compile(capability.window);
  if (!window) return fail(GrantError::bad_pattern, window.error().message);
  // The single entry shared by all commands: no command scope, the window pattern, no web view
  // patterns and a local origin.
  const AllowedCommand entry{std::nullopt, {window.value()}, {}, LocalOrigin{}};

  CapabilityGrant grant;
  for (const std::string_view reference : capability.permissions) {
    // The first reference that the catalogue cannot resolve fails the whole grant, and no partial
    // grant is returned.
    auto resolved = resolve_reference(catalogue, "", reference);
    if (!resolved) return fail(GrantError::unknown_permission, resolved.error().message);
    add_entries(grant.allowed_entries, resolved.value().allowed, entry);
    add_entries(grant.denied_entries, resolved.value().denied, entry);
    for (auto& [manifest, values] : resolved.value().global_scopes) {
      // operator[] creates the service's scope on first use; values from several sets are appended
      // in order and duplicates are kept.
      auto& allowed = grant.global_scopes[std::string(service_of_manifest(manifest))].allowed;
      allowed.insert(allowed.end(), values.begin(), values.end());
    }
  }
  grant.checks_app_commands = false;
  return grant;
}

}  // namespace tallyvane::core
