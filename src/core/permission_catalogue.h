#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallyvane::core {

// JSON-shaped; the catalogue uses one-entry maps {"path": …} and {"url": …}.
using ScopeValue = nlohmann::json;

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> allowed_scope;
  std::optional<std::vector<ScopeValue>> denied_scope;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint32_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // references, resolved in this order
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> scope_schema;
};

// Manifest key ("core:window", "fs", …) to manifest, in byte order.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

PermissionCatalogue build_permission_catalogue();

// The service a manifest describes: "core:window" is the "window" service.
std::string_view service_of_manifest(std::string_view manifest_key);

enum class CatalogueError { unknown_manifest, unknown_reference, reference_cycle };

struct ResolvedCommand {
  std::string manifest;
  std::string command;
  bool operator==(const ResolvedCommand&) const = default;
};

// What a list of references grants, in resolution order. A manifest appears
// in global_scopes once any of its command-less permissions is resolved, even
// one that carries no values.
struct ResolvedPermissions {
  std::vector<ResolvedCommand> allowed;
  std::vector<ResolvedCommand> denied;
  std::map<std::string, std::vector<ScopeValue>> global_scopes;
};

// Resolves one reference read within manifest `within`: "X:Y" names Y in
// manifest X (split at the last colon), "default" the default set, anything
// else a permission or set of that manifest.
Result<ResolvedPermissions, CatalogueError> resolve_reference(const PermissionCatalogue& catalogue,
                                                              std::string_view within,
                                                              std::string_view reference);

}  // namespace tallyvane::core
