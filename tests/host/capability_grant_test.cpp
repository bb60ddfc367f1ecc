/*
 * Checks the command grant built for the main window from the permission catalogue. main_grant
 * builds it from build_permission_catalogue and main_window_capability. The tests compare its
 * allowed keys with the catalogue's commands under host names, with what the pages call, and with
 * the four default sets. They then check the shape of each entry, the scopes, and a capability
 * that names an unknown permission.
 */
#include "core/capability_grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <set>


namespace tallyvane::core {
namespace {

// Joins service and command with a bar, so a failure message names the key in one word.
std::string text_of(const CommandKey& key) { return key.service + "|" + key.command; }

CapabilityGrant main_grant() {
  auto grant = build_capability_grant(build_permission_catalogue(), main_window_capability());
  EXPECT_TRUE(grant.ok()) << grant.error().message;
  return std::move(grant).value();
}

// Keeps only the keys and drops each key's entry list, so key sets can be compared directly.
std::set<CommandKey> keys_of(const CommandEntries& entries) {
  std::set<CommandKey> keys;
  for (const auto& [key, list] : entries) keys.insert(key);
  return keys;
}

// Every granted key names a command that its service's catalogue knows
// (the two fs scope identifiers aside), so no key is a typo that no call
// could match; 103 in all.
TEST(CapabilityGrant, GrantsOnlyCommandsItsServicesKnow) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::map<std::string, std::set<std::string>> known;  // service to host command names
  // Collects, per service, every command that any of its permissions allows, renamed to the host's
  // name, so each granted key can be checked against it.
  for (const auto& [manifest_key, manifest] : catalogue) {
    const std::string_view service = service_of_manifest(manifest_key);
    for (const auto& [identifier, permission] : manifest.permissions) {
      for (const std::string& command : permission.allowed_commands) {
        known[std::string(service)].insert(std::string(host_command_name(service, command)));
      }
    }
  }
  const CapabilityGrant grant = main_grant();
  EXPECT_EQ(grant.allowed_entries.size(), 103u);
  for (const auto& [key, entries] : grant.allowed_entries) {
    // The two scope-app entries name scope identifiers, not commands, and are checked separately
    // in ScopeAppEntriesNameNoCommandOfTheService.
    if (key.service == "fs" && key.command.starts_with("scope-app-")) continue;
    EXPECT_TRUE(known[key.service].contains(key.command)) << "unknown " << text_of(key);
  }
}

// What the pages call is granted; what would let a page change the window,
// write or remove files beside the export, open a path or ask a question is
// not.
TEST(CapabilityGrant, GrantsWhatThePagesCallAndNothingThatChangesTheirSurroundings) {
  const std::set<CommandKey> granted = keys_of(main_grant().allowed_entries);
  const CommandKey called[] = {{"dialog", "pick_save_path"},
                               {"dialog", "show_message_dialog"},
                               {"fs", "write_text_to_file"},
                               {"opener", "open_external_link"}};
  for (const CommandKey& key : called) EXPECT_TRUE(granted.contains(key)) << text_of(key);
  const CommandKey kept_out[] = {
      {"window", "set_title"},      {"window", "close"},
      {"window", "destroy"},        {"window", "create"},
      {"window", "set_size"},       {"window", "hide"},
      {"webview", "create_webview"}, {"webview", "webview_close"},
      {"webview", "print"},         {"webview", "clear_all_browsing_data"},
      {"fs", "write_file"},         {"fs", "write"},
      {"fs", "remove"},             {"fs", "rename"},
      {"fs", "copy_file"},          {"fs", "truncate"},
      {"fs", "create"},             {"opener", "open_path"},
      {"app", "set_app_theme"},     {"app", "remove_data_store"},
      {"app", "app_hide"},          {"dialog", "show_confirm_dialog"},
  };
  // Window, webview, file-changing and path-opening commands must all be absent, even though the
  // same services grant others.
  for (const CommandKey& key : kept_out) EXPECT_FALSE(granted.contains(key)) << text_of(key);
}

// The grant is the catalogue's default sets under the host's command names,
// plus the text-file write; no second list of the commands exists.
TEST(CapabilityGrant, IsWhatTheFourDefaultSetsResolveToPlusTheTextWrite) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::set<CommandKey> resolved;
  for (const char* reference : {"core:default", "dialog:default", "fs:default", "opener:default"}) {
    const auto commands = resolve_reference(catalogue, "", reference);
    ASSERT_TRUE(commands.ok()) << reference;
    // Each resolved command carries its manifest key, which service_of_manifest turns into the
    // service used for the host-name lookup.
    for (const ResolvedCommand& c : commands.value().allowed) {
      const std::string_view service = service_of_manifest(c.manifest);
      resolved.insert({std::string(service), std::string(host_command_name(service, c.command))});
    }
  }
  // The four sets give 102 distinct keys. Adding the text-file write makes 103, the count the
  // first test expects.
  EXPECT_EQ(resolved.size(), 102u);
  resolved.insert({"fs", "write_text_to_file"});
  EXPECT_EQ(resolved, keys_of(main_grant().allowed_entries));
}

TEST(CapabilityGrant, HostNamesTheFourCommandsThePagesCall) {
  const struct {
    const char* service;
    const char* catalogue_command;
    const char* host_command;
  } cases[] = {
      {"dialog", "save", "pick_save_path"},
      {"dialog", "message", "show_message_dialog"},
      {"fs", "write_text_file", "write_text_to_file"},
      {"opener", "open_url", "open_external_link"},
      {"dialog", "open", "open"},
      {"window", "message", "message"},
  };
  // The last two cases have no host rename and come back unchanged. The same catalogue name gets a
  // new host name only under the service that maps it: dialog's message is renamed, window's is
  // not.
  for (const auto& c : cases) {
    EXPECT_EQ(host_command_name(c.service, c.catalogue_command), c.host_command)
        << c.service << " " << c.catalogue_command;
  }
}

TEST(CapabilityGrant, EveryEntryIsWindowMainLocalWithoutScope) {
  for (const auto& [key, entries] : main_grant().allowed_entries) {
    // Each key has exactly one entry, limited to the window pattern "main", with no webview
    // pattern, no scope and a local origin only.
    ASSERT_EQ(entries.size(), 1u) << text_of(key);
    const AllowedCommand& entry = entries.front();
    EXPECT_FALSE(entry.scope_id.has_value()) << text_of(key);
    ASSERT_EQ(entry.window_patterns.size(), 1u) << text_of(key);
    EXPECT_EQ(entry.window_patterns.front().text(), "main") << text_of(key);
    EXPECT_TRUE(entry.webview_patterns.empty()) << text_of(key);
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entry.origin)) << text_of(key);
  }
}

TEST(CapabilityGrant, DeniesNothingAndScopesOnlyFsAndOpener) {
  const CapabilityGrant grant = main_grant();
  EXPECT_TRUE(grant.denied_entries.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_FALSE(grant.checks_app_commands);

  // Only fs and opener have global scopes. fs's is empty both ways, and opener allows exactly
  // these four URL patterns, in this order, with nothing denied.
  ASSERT_EQ(grant.global_scopes.size(), 2u);
  EXPECT_TRUE(grant.global_scopes.at("fs").allowed.empty());
  EXPECT_TRUE(grant.global_scopes.at("fs").denied.empty());
  const std::vector<ScopeValue> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(grant.global_scopes.at("opener").allowed, urls);
  EXPECT_TRUE(grant.global_scopes.at("opener").denied.empty());
}

TEST(CapabilityGrant, ScopeAppEntriesNameNoCommandOfTheService) {
  const CapabilityGrant grant = main_grant();
  const PermissionCatalogue catalogue = build_permission_catalogue();
  for (const char* name : {"scope-app-index", "scope-app-recursive"}) {
    EXPECT_TRUE(grant.allowed_entries.contains({"fs", name})) << name;
    // A real command has its allow permission; these are scope identifiers.
    const std::string allow = std::string("allow-") + name;
    EXPECT_FALSE(catalogue.at("fs").permissions.contains(allow)) << name;
    EXPECT_TRUE(catalogue.at("fs").permissions.at(name).allowed_commands.empty()) << name;
  }
}

TEST(CapabilityGrant, UnknownPermissionInACapabilityFailsTheBuild) {
  // A capability naming a permission the catalogue lacks makes the whole build fail with
  // unknown_permission, rather than skipping that name.
  const Capability broken = {"main", {"core:default", "fs:allow-everything"}};
  const auto grant = build_capability_grant(build_permission_catalogue(), broken);
  ASSERT_FALSE(grant.ok());
  EXPECT_EQ(grant.error().code, GrantError::unknown_permission);
}

}  // namespace
}  // namespace tallyvane::core
