#include "core/capability_grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "grant_keys.h"

namespace tallyvane::core {
namespace {

using fixtures::expected_grant_keys;
using fixtures::text_of;

CapabilityGrant main_grant() {
  auto grant = build_capability_grant(build_permission_catalogue(), main_window_capability());
  EXPECT_TRUE(grant.ok()) << grant.error().message;
  return std::move(grant).value();
}

std::set<CommandKey> keys_of(const CommandEntries& entries) {
  std::set<CommandKey> keys;
  for (const auto& [key, list] : entries) keys.insert(key);
  return keys;
}

TEST(CapabilityGrant, AllowsExactlyTheListedCommands) {
  const auto expected = expected_grant_keys();
  const std::set<CommandKey> expected_set(expected.begin(), expected.end());
  ASSERT_EQ(expected_set.size(), 103u);
  const std::set<CommandKey> granted = keys_of(main_grant().allowed_entries);
  for (const CommandKey& key : expected_set)
    EXPECT_TRUE(granted.contains(key)) << "missing " << text_of(key);
  for (const CommandKey& key : granted)
    EXPECT_TRUE(expected_set.contains(key)) << "extra " << text_of(key);
}

// The grant is the catalogue's default sets under the host's command names,
// plus the text-file write; no second list of the commands exists.
TEST(CapabilityGrant, IsWhatTheFourDefaultSetsResolveToPlusTheTextWrite) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::set<CommandKey> resolved;
  for (const char* reference : {"core:default", "dialog:default", "fs:default", "opener:default"}) {
    const auto commands = resolve_reference(catalogue, "", reference);
    ASSERT_TRUE(commands.ok()) << reference;
    for (const ResolvedCommand& c : commands.value().allowed) {
      const std::string_view service = service_of_manifest(c.manifest);
      resolved.insert({std::string(service), std::string(host_command_name(service, c.command))});
    }
  }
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
  for (const auto& c : cases) {
    EXPECT_EQ(host_command_name(c.service, c.catalogue_command), c.host_command)
        << c.service << " " << c.catalogue_command;
  }
}

TEST(CapabilityGrant, EveryEntryIsWindowMainLocalWithoutScope) {
  for (const auto& [key, entries] : main_grant().allowed_entries) {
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
  const Capability broken = {"main", {"core:default", "fs:allow-everything"}};
  const auto grant = build_capability_grant(build_permission_catalogue(), broken);
  ASSERT_FALSE(grant.ok());
  EXPECT_EQ(grant.error().code, GrantError::unknown_permission);
}

}  // namespace
}  // namespace tallyvane::core
