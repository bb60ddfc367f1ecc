/*
 * Builds the fixed catalogue of permission manifests for the core services, dialog, fs and opener,
 * and resolves a permission reference against it into the commands and scopes it grants. The
 * builders turn name tables into manifests: each command gets an allow-/deny- pair, fs adds
 * command groups, per-directory scope permissions and sets that pair a group with a scope, and
 * opener adds a URL scope. resolve_reference runs a Resolver that follows references across
 * manifests and expands sets member by member in stored order. For each permission it reaches, it
 * appends the commands, or the scope values if the permission has no commands. Resolution only
 * reads the catalogue, and the first failure ends it.
 */
#include "core/permission_catalogue.h"

#include <algorithm>

namespace tallyvane::core {
namespace {

using Names = std::vector<std::string_view>;

// Core services: their commands, each of which gets an allow/deny pair, and
// the members of their default set in stored order.
struct CoreManifestRules {
  // The manifest key itself, such as core:window; it holds a colon, which the last-colon split in
  // resolution keeps intact.
  std::string_view key;
  // Command names with underscores; each yields allow-<name> and deny-<name> with the underscores
  // turned to hyphens.
  Names commands;
  // Already-formed identifiers, so each must equal a name that pairing produces, as
  // set_as_app_menu gives allow-set-as-app-menu; a member naming no pair fails resolution with
  // unknown_reference.
  Names default_members;
};

// Built on the first call and kept for the process; the views inside point at string literals, so
// they stay valid.
const std::vector<CoreManifestRules>& core_manifest_rules() {
  static const std::vector<CoreManifestRules> rules = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "version"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
  };
  return rules;
}

// The plain core manifest's default set: each member names another manifest's default, so
// resolving core:default expands these nine sets in this order.
const Names core_default_members = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Each is paired one to one with itself; the aliases below get pairs that name message instead.
const Names dialog_commands = {"message", "open", "save"};
// Asking and confirming go through the message box; there is no command of
// either name.
const Names dialog_message_aliases = {"ask", "confirm"};
const Names dialog_default_members = {"allow-message", "allow-save", "allow-open"};

const Names opener_commands = {"open_path", "open_url", "reveal_item_in_dir"};
// Copied verbatim as the url value of the allow-default-urls scope entries.
const Names opener_default_urls = {"mailto:*", "tel:*", "http://*", "https://*"};
// allow-default-urls has no commands, so resolving opener:default grants open_url and
// reveal_item_in_dir and files these four URL patterns under opener's global scope.
const Names opener_default_members = {"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"};

// Every fs command gets an allow/deny pair; the wider allows below replace the allow side for two
// of them.
const Names fs_commands = {"copy_file",
                           "create",
                           "exists",
                           "fstat",
                           "ftruncate",
                           "lstat",
                           "mkdir",
                           "open",
                           "read",
                           "read_dir",
                           "read_file",
                           "read_text_file",
                           "read_text_file_lines",
                           "read_text_file_lines_next",
                           "remove",
                           "rename",
                           "seek",
                           "size",
                           "start_accessing_security_scoped_resource",
                           "stat",
                           "stop_accessing_security_scoped_resource",
                           "truncate",
                           "unwatch",
                           "watch",
                           "write",
                           "write_file",
                           "write_text_file"};

// Allow permissions that take their companion commands along; their deny
// twins still deny only the one command.
const std::vector<std::pair<std::string_view, Names>> fs_wider_allows = {
    {"read_text_file_lines", {"read_text_file_lines", "read_text_file_lines_next"}},
    {"write_file", {"write_file", "open", "write"}},
};

// The last two lists end with a scope permission's identifier, which is
// passed on as a command name and brings no scope values with it.
const std::vector<std::pair<std::string_view, Names>> fs_command_groups = {
    {"read-all",
     {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files",
     {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all",
     {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
      "write_file", "write_text_file"}},
    {"write-files",
     {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
      "write_text_file"}},
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-app-specific-dirs-recursive",
     {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "exists", "scope-app-recursive"}},
};

// Permissions with no commands and no scope values; deny-default is built from the last two.
const Names fs_empty_permissions = {"scope", "deny-webview-data-linux",
                                    "deny-webview-data-windows"};

// Each name must be lower-case ASCII letters, since path_variables_of upper-cases by shifting each
// byte; each directory yields three scope permissions and six sets.
const Names fs_base_directories = {"app",      "appcache",  "appconfig", "appdata",  "applocaldata",
                                   "applog",   "audio",     "cache",     "config",   "data",
                                   "desktop",  "document",  "download",  "exe",      "font",
                                   "home",     "localdata", "log",       "picture",  "public",
                                   "resource", "runtime",   "temp",      "template", "video"};

// "app" stands for the application's own directories, in this order.
const Names fs_app_directory_variables = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                          "$APPLOG"};

// Each scope permission of a directory: identifier suffix and the pattern
// suffixes that follow each path variable.
const std::vector<std::pair<std::string_view, Names>> fs_scope_rules = {
    {"", {"", "/*"}},
    {"-index", {""}},
    {"-recursive", {"", "/**"}},
};

// Each directory's sets: identifier suffix, then the two members with {d}
// standing for the directory.
struct SetRule {
  // Appended to allow-<directory> to form the set's identifier.
  std::string_view suffix;
  // The command group permission the set grants.
  std::string_view group;
  // Appended to scope-<directory> to choose which of the directory's three scope permissions the
  // set brings.
  std::string_view scope_suffix;
};
// For home, the -read rule gives the set allow-home-read with members read-all and scope-home.
const std::vector<SetRule> fs_set_rules = {
    {"-meta", "read-meta", "-index"}, {"-meta-recursive", "read-meta", "-recursive"},
    {"-read", "read-all", ""},        {"-read-recursive", "read-all", "-recursive"},
    {"-write", "write-all", ""},      {"-write-recursive", "write-all", "-recursive"},
};

// deny-default is reached through the fs default set, but both of its members carry nothing, so it
// adds no denied command and no scope value.
const Names fs_deny_default_members = {"deny-webview-data-linux", "deny-webview-data-windows"};
const Names fs_default_members = {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                  "deny-default"};

// Manifests own std::string copies of these names.
std::vector<std::string> to_strings(const Names& names) { return {names.begin(), names.end()}; }

// Joins prefix and command and turns underscores into hyphens in the command part only: allow- and
// set_as_app_menu give allow-set-as-app-menu.
std::string identifier_of(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier += command;
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
               '_', '-');
  return identifier;
}

// Every default set has the identifier default and an empty description; resolve_set uses that
// identifier, so its chain entry reads like fs:default.
PermissionSet default_set(const Names& members) { return {"default", "", to_strings(members)}; }

void add_permission(PermissionManifest& manifest, Permission permission) {
  // A repeated identifier replaces the earlier permission; the key is copied first so it does not
  // read from the permission that is moved into the map in the same call.
  std::string key = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

// The allow and deny lists are passed separately so a wider allow can differ from its deny twin.
void add_command_pair(PermissionManifest& manifest, std::string_view command,
                      std::vector<std::string> allowed, std::vector<std::string> denied) {
  Permission allow;
  allow.identifier = identifier_of("allow-", command);
  allow.allowed_commands = std::move(allowed);
  add_permission(manifest, std::move(allow));
  Permission deny;
  deny.identifier = identifier_of("deny-", command);
  deny.denied_commands = std::move(denied);
  add_permission(manifest, std::move(deny));
}

void add_command_pairs(PermissionManifest& manifest, const Names& commands) {
  for (const std::string_view command : commands) {
    // Plain pairing: each side names just the command itself.
    add_command_pair(manifest, command, {std::string(command)}, {std::string(command)});
  }
}

PermissionManifest dialog_manifest() {
  PermissionManifest manifest;
  manifest.default_set = default_set(dialog_default_members);
  add_command_pairs(manifest, dialog_commands);
  for (const std::string_view alias : dialog_message_aliases) {
    // Both permissions act on message, so deny-confirm, for one, denies the message command
    // outright.
    add_command_pair(manifest, alias, {"message"}, {"message"});
  }
  return manifest;
}

PermissionManifest opener_manifest() {
  PermissionManifest manifest;
  manifest.default_set = default_set(opener_default_members);
  add_command_pairs(manifest, opener_commands);
  Permission urls;
  urls.identifier = "allow-default-urls";
  // emplace makes the scope present before values are added; resolution reads it only because this
  // permission has no commands.
  urls.allowed_scope.emplace();
  for (const std::string_view pattern : opener_default_urls) {
    // Each pattern becomes a one-entry object such as {"url": "tel:*"}.
    urls.allowed_scope->push_back(ScopeValue{{"url", std::string(pattern)}});
  }
  add_permission(manifest, std::move(urls));
  return manifest;
}

std::vector<std::string> path_variables_of(std::string_view directory) {
  // app maps to the five application directory variables; every other name becomes one variable,
  // as download gives $DOWNLOAD.
  if (directory == "app") return to_strings(fs_app_directory_variables);
  std::string variable = "$";
  for (const char c : directory) variable += static_cast<char>(c - 'a' + 'A');
  return {variable};
}

PermissionManifest fs_manifest() {
  PermissionManifest manifest;
  // Resolving fs:default allows mkdir and scope-app-index, then the read commands and
  // scope-app-recursive, all as command names; deny-default then adds fs to the global scopes with
  // no values.
  manifest.default_set = default_set(fs_default_members);

  for (const std::string_view command : fs_commands) {
    std::vector<std::string> allowed = {std::string(command)};
    // There is no break; at most one wide entry matches a command, and a match replaces the
    // single-command allow list.
    for (const auto& [wide, commands] : fs_wider_allows) {
      if (wide == command) allowed = to_strings(commands);
    }
    add_command_pair(manifest, command, std::move(allowed), {std::string(command)});
  }
  // Groups are allow-only permissions named by their bare identifier, with no deny twin.
  for (const auto& [identifier, commands] : fs_command_groups) {
    Permission group;
    group.identifier = identifier;
    group.allowed_commands = to_strings(commands);
    add_permission(manifest, std::move(group));
  }
  for (const std::string_view identifier : fs_empty_permissions) {
    Permission empty;
    empty.identifier = identifier;
    add_permission(manifest, std::move(empty));
  }

  // For each directory: three scope permissions, then six sets that pair a command group with one
  // of them.
  for (const std::string_view directory : fs_base_directories) {
    const std::vector<std::string> variables = path_variables_of(directory);
    const std::string base = "scope-" + std::string(directory);
    for (const auto& [suffix, pattern_suffixes] : fs_scope_rules) {
      Permission scope;
      scope.identifier = base + std::string(suffix);
      scope.allowed_scope.emplace();
      for (const std::string& variable : variables) {
        for (const std::string_view pattern_suffix : pattern_suffixes) {
          scope.allowed_scope->push_back(
              ScopeValue{{"path", variable + std::string(pattern_suffix)}});
        }
      }
      add_permission(manifest, std::move(scope));
    }
    for (const SetRule& rule : fs_set_rules) {
      PermissionSet set;
      // Sets go in permission_sets, a map apart from permissions; Resolver looks in permissions
      // first, so a permission of the same name would hide the set.
      set.identifier = "allow-" + std::string(directory) + std::string(rule.suffix);
      // allow-home-meta gets read-meta and scope-home-index; resolving it grants the read-meta
      // commands and files $HOME under fs's global scope.
      set.members = {std::string(rule.group), base + std::string(rule.scope_suffix)};
      std::string key = set.identifier;
      manifest.permission_sets.insert_or_assign(std::move(key), std::move(set));
    }
  }
  manifest.permission_sets.insert_or_assign(
      "deny-default", PermissionSet{"deny-default", "", to_strings(fs_deny_default_members)});
  return manifest;
}

// Resolution keeps the chain of sets it is inside, so a set that names itself
// is reported instead of recursing for ever.
class Resolver {
 public:
  // Holds a reference, so the catalogue must outlive the resolver.
  explicit Resolver(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  // Appends what one reference grants to resolved_ and returns the first failure met, or none.
  std::optional<Failure<CatalogueError>> resolve(std::string_view within,
                                                 std::string_view reference) {
    std::string_view manifest_key = within;
    std::string_view name = reference;
    // The last colon splits off the manifest: core:window:allow-title reads as allow-title in
    // core:window, and core:default as default in core, but core:app alone reads as app in core;
    // within is used only when there is no colon.
    if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_key = reference.substr(0, colon);
      name = reference.substr(colon + 1);
    }
    // manifest_key is a view into within or reference; it is copied because the map's key type is
    // std::string with the default comparator.
    const auto manifest = catalogue_.find(std::string(manifest_key));
    if (manifest == catalogue_.end()) {
      return fail(
          CatalogueError::unknown_manifest,
          "no permission manifest " + std::string(manifest_key) + " for " + std::string(reference));
    }
    const PermissionManifest& m = manifest->second;
    const std::string identifier(name);

    // default is tested before either map, so it always means the default set; a manifest without
    // one reports unknown_reference.
    if (identifier == "default") {
      if (!m.default_set) return unknown(manifest_key, name);
      // manifest->first is passed so nested members resolve within the stored key rather than a
      // view into the caller's text.
      return resolve_set(manifest->first, *m.default_set);
    }
    // Permissions take precedence over a set with the same identifier.
    if (const auto p = m.permissions.find(identifier); p != m.permissions.end()) {
      add_permission(manifest->first, p->second);
      return std::nullopt;
    }
    if (const auto s = m.permission_sets.find(identifier); s != m.permission_sets.end()) {
      return resolve_set(manifest->first, s->second);
    }
    // An empty name, as in fs:, also ends here.
    return unknown(manifest_key, name);
  }

  // Moves the result out, so it is called once, after resolve has succeeded.
  ResolvedPermissions take() { return std::move(resolved_); }

 private:
  static Failure<CatalogueError> unknown(std::string_view manifest_key, std::string_view name) {
    return fail(CatalogueError::unknown_reference,
                "no permission or set " + std::string(name) + " in " + std::string(manifest_key));
  }

  std::optional<Failure<CatalogueError>> resolve_set(const std::string& manifest_key,
                                                     const PermissionSet& set) {
    // Names the set as manifest:identifier, the form kept in the chain of sets being expanded.
    const std::string here = manifest_key + ":" + set.identifier;
    // Only nesting counts as a cycle: a set reached again on a sibling path is expanded again, and
    // its commands appear twice in the result.
    if (std::find(chain_.begin(), chain_.end(), here) != chain_.end()) {
      return fail(CatalogueError::reference_cycle, "permission set " + here + " contains itself");
    }
    chain_.push_back(here);
    for (const std::string& member : set.members) {
      // Members resolve within this set's manifest, in stored order; the first failure stops the
      // expansion and is passed up unchanged.
      if (auto failure = resolve(manifest_key, member)) return failure;
    }
    // Popped after all members, so later siblings may expand the same set again.
    chain_.pop_back();
    return std::nullopt;
  }

  void add_permission(const std::string& manifest_key, const Permission& permission) {
    for (const std::string& command : permission.allowed_commands) {
      resolved_.allowed.push_back({manifest_key, command});
    }
    for (const std::string& command : permission.denied_commands) {
      resolved_.denied.push_back({manifest_key, command});
    }
    // A permission with commands contributes only those commands; one without commands contributes
    // its allowed scope values, filed under the manifest key rather than under any command.
    if (permission.allowed_commands.empty() && permission.denied_commands.empty()) {
      auto& scope = resolved_.global_scopes[manifest_key];
      if (permission.allowed_scope) {
        scope.insert(scope.end(), permission.allowed_scope->begin(),
                     permission.allowed_scope->end());
      }
    }
  }

  const PermissionCatalogue& catalogue_;
  ResolvedPermissions resolved_;
  // Stack of manifest:set names currently being expanded, innermost last.
  std::vector<std::string> chain_;
};

}  // namespace

// core goes in first with only its default set; the other manifests are built from the tables, and
// insert_or_assign would keep the later of two manifests with the same key.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  PermissionManifest core;
  core.default_set = default_set(core_default_members);
  catalogue.insert_or_assign("core", std::move(core));
  for (const CoreManifestRules& rules : core_manifest_rules()) {
    PermissionManifest manifest;
    manifest.default_set = default_set(rules.default_members);
    add_command_pairs(manifest, rules.commands);
    catalogue.insert_or_assign(std::string(rules.key), std::move(manifest));
  }
  catalogue.insert_or_assign("dialog", dialog_manifest());
  catalogue.insert_or_assign("fs", fs_manifest());
  catalogue.insert_or_assign("opener", opener_manifest());
  return catalogue;
}

// Strips one leading core: prefix; fs stays fs, and the plain core manifest stays core because it
// has no colon.
std::string_view service_of_manifest(std::string_view manifest_key) {
  constexpr std::string_view core_prefix = "core:";
  return manifest_key.starts_with(core_prefix) ? manifest_key.substr(core_prefix.size())
                                               : manifest_key;
}

Result<ResolvedPermissions, CatalogueError> resolve_reference(const PermissionCatalogue& catalogue,
                                                              std::string_view within,
                                                              std::string_view reference) {
  // A fresh Resolver for each call, so no resolution state is shared between calls.
  Resolver resolver(catalogue);
  // On failure the partial grants are dropped with the resolver, and only the failure is returned.
  if (auto failure = resolver.resolve(within, reference)) return std::move(*failure);
  return resolver.take();
}

}  // namespace tallyvane::core
