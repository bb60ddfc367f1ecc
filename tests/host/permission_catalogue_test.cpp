/*
 * Checks the built permission catalogue, a map from manifest key to that manifest's permissions,
 * named sets and default set. It also checks resolve_reference, which expands a reference into
 * allowed and denied commands plus global scopes for each manifest. The catalogue is built once
 * and shared through a function-local static, and the cycle test changes a copy so that other
 * tests see the original. Counts are pinned exactly, so adding or removing any permission or set
 * must be mirrored in these tests.
 */
#include "core/permission_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tallyvane::core {
namespace {

using Strings = std::vector<std::string>;

// The catalogue is built on the first call and reused by every later call in the test run.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = build_permission_catalogue();
  return built;
}

// at() throws std::out_of_range for an unknown manifest or identifier, which fails the calling
// test rather than yielding a default.
const Permission& permission(std::string_view manifest, std::string_view identifier) {
  return catalogue().at(std::string(manifest)).permissions.at(std::string(identifier));
}

// value() throws if the permission has no allowed scope, and each scope value must hold a string
// "path".
Strings paths_of(const Permission& p) {
  Strings paths;
  for (const ScopeValue& value : p.allowed_scope.value())
    paths.push_back(value.at("path").get<std::string>());
  return paths;
}

TEST(PermissionCatalogue, HasTheThirteenManifestsWithTheirCounts) {
  const struct {
    const char* key;
    std::size_t permissions;
    std::size_t sets;
    std::size_t default_members;
  } expected[] = {
      {"core", 0, 0, 9},           {"core:app", 28, 0, 7},   {"core:event", 8, 0, 4},
      {"core:image", 10, 0, 5},    {"core:menu", 44, 0, 22}, {"core:path", 16, 0, 8},
      {"core:resources", 2, 0, 1}, {"core:tray", 22, 0, 11}, {"core:webview", 36, 0, 4},
      {"core:window", 152, 0, 26}, {"dialog", 10, 0, 3},     {"fs", 140, 151, 3},
      {"opener", 7, 0, 3},
  };
  // The per-manifest counts sum to the totals below. For example, the permissions add up as
  // 0+28+8+10+44+16+2+22+36+152+10+140+7 = 475, and all 151 sets belong to fs.
  ASSERT_EQ(catalogue().size(), std::size(expected));
  std::size_t permissions = 0, sets = 0, scoped = 0, scope_values = 0;
  for (const auto& e : expected) {
    const auto found = catalogue().find(e.key);
    ASSERT_NE(found, catalogue().end()) << e.key;
    const PermissionManifest& m = found->second;
    EXPECT_EQ(m.permissions.size(), e.permissions) << e.key;
    EXPECT_EQ(m.permission_sets.size(), e.sets) << e.key;
    ASSERT_TRUE(m.default_set.has_value()) << e.key;
    EXPECT_EQ(m.default_set->members.size(), e.default_members) << e.key;
    permissions += m.permissions.size();
    sets += m.permission_sets.size();
    for (const auto& [id, p] : m.permissions) {
      // Only permissions with an allowed scope are counted, and scope_values adds up their
      // entries.
      if (!p.allowed_scope) continue;
      ++scoped;
      scope_values += p.allowed_scope->size();
    }
  }
  EXPECT_EQ(permissions, 475u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(scoped, 76u);
  EXPECT_EQ(scope_values, 149u);
}

// Checks that every manifest has a default set named "default" with an empty description and no
// scope schema, and that no set name is also a permission name. Permission identifiers must be
// made of lower-case letters and hyphens only, and no permission may have both commands and a
// scope.
TEST(PermissionCatalogue, KeepsItsInvariants) {
  for (const auto& [key, m] : catalogue()) {
    EXPECT_EQ(m.default_set->identifier, "default") << key;
    EXPECT_EQ(m.default_set->description, "") << key;
    EXPECT_FALSE(m.scope_schema.has_value()) << key;
    for (const auto& [id, set] : m.permission_sets) {
      EXPECT_EQ(set.identifier, id) << key;
      EXPECT_EQ(set.description, "") << key << " " << id;
      EXPECT_FALSE(m.permissions.contains(id))
          << key << ": " << id << " is both permission and set";
    }
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id) << key;
      // A digit or an upper-case letter in an identifier fails this check.
      EXPECT_TRUE(
          std::all_of(id.begin(), id.end(), [](char c) { return std::islower(c) || c == '-'; }))
          << key << ": " << id;
      EXPECT_FALSE(p.description || p.denied_scope || p.platforms || p.version)
          << key << ": " << id;
      const bool has_commands = !p.allowed_commands.empty() || !p.denied_commands.empty();
      EXPECT_FALSE(has_commands && p.allowed_scope)
          << key << ": " << id << " has commands and scope";
    }
  }
}

TEST(PermissionCatalogue, CoreDefaultNamesTheNineCoreDefaultsInOrder) {
  const PermissionManifest& core = catalogue().at("core");
  EXPECT_TRUE(core.permissions.empty());
  // Vectors compare in order, so this pins the order in which the core defaults are listed, not
  // just which ones they are.
  EXPECT_EQ(core.default_set->members,
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// Some permissions allow commands under other names. Dialog's allow-ask and allow-confirm both
// allow "message", fs allow-write-file also allows open and write, and deny-read-text-file-lines
// denies only the first of the two commands its allow pair lists.
TEST(PermissionCatalogue, CommandPairsAllowAndDenyTheirCommand) {
  const struct {
    const char* manifest;
    const char* identifier;
    Strings allowed;
    Strings denied;
  } cases[] = {
      {"core:window", "allow-set-title", {"set_title"}, {}},
      {"core:window", "deny-set-title", {}, {"set_title"}},
      {"core:webview", "allow-internal-toggle-devtools", {"internal_toggle_devtools"}, {}},
      {"core:app", "allow-shell-version", {"shell_version"}, {}},
      {"dialog", "allow-ask", {"message"}, {}},
      {"dialog", "allow-confirm", {"message"}, {}},
      {"dialog", "deny-confirm", {}, {"message"}},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}},
      {"fs", "deny-write-file", {}, {"write_file"}},
      {"fs",
       "allow-read-text-file-lines",
       {"read_text_file_lines", "read_text_file_lines_next"},
       {}},
      {"fs", "deny-read-text-file-lines", {}, {"read_text_file_lines"}},
      {"fs", "allow-write-text-file", {"write_text_file"}, {}},
      {"opener", "allow-open-url", {"open_url"}, {}},
  };
  for (const auto& c : cases) {
    const Permission& p = permission(c.manifest, c.identifier);
    EXPECT_EQ(p.allowed_commands, c.allowed) << c.manifest << " " << c.identifier;
    EXPECT_EQ(p.denied_commands, c.denied) << c.manifest << " " << c.identifier;
  }
}

TEST(PermissionCatalogue, NoPermissionNamesAskOrConfirmAsCommand) {
  for (const auto& [id, p] : catalogue().at("dialog").permissions) {
    for (const auto* list : {&p.allowed_commands, &p.denied_commands}) {
      for (const std::string& command : *list) {
        EXPECT_TRUE(command != "ask" && command != "confirm") << id;
      }
    }
  }
}

// Command lists may name scope permissions, such as scope-app-index, next to real commands, and
// their stored order is what resolution yields.
TEST(PermissionCatalogue, FsCommandGroupsKeepTheirStoredOrder) {
  EXPECT_EQ(permission("fs", "read-meta").allowed_commands,
            (Strings{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  EXPECT_EQ(permission("fs", "create-app-specific-dirs").allowed_commands,
            (Strings{"mkdir", "scope-app-index"}));
  EXPECT_EQ(permission("fs", "read-app-specific-dirs-recursive").allowed_commands,
            (Strings{"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  EXPECT_EQ(permission("fs", "write-all").allowed_commands.size(), 10u);
  EXPECT_EQ(permission("fs", "read-all").allowed_commands.size(), 14u);
}

TEST(PermissionCatalogue, FsScopesFollowTheDirectoryRule) {
  const struct {
    const char* identifier;
    Strings paths;
  } cases[] = {
      {"scope-appcache", {"$APPCACHE", "$APPCACHE/*"}},
      {"scope-appcache-index", {"$APPCACHE"}},
      {"scope-appcache-recursive", {"$APPCACHE", "$APPCACHE/**"}},
      {"scope-video-recursive", {"$VIDEO", "$VIDEO/**"}},
      {"scope-app-index", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
      {"scope-app",
       {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
        "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
      {"scope-app-recursive",
       {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
        "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths_of(permission("fs", c.identifier)), c.paths) << c.identifier;
  // These three have no commands and no scope.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const Permission& p = permission("fs", empty);
    EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty() && !p.allowed_scope)
        << empty;
  }
}

// Each set pairs a command group (read-meta, read-all or write-all) with a scope. A -meta set
// without -recursive takes the -index scope, as allow-download-meta does.
TEST(PermissionCatalogue, FsSetsPairACommandGroupWithAScope) {
  const auto& sets = catalogue().at("fs").permission_sets;
  const struct {
    const char* identifier;
    Strings members;
  } cases[] = {
      {"allow-download-meta", {"read-meta", "scope-download-index"}},
      {"allow-download-meta-recursive", {"read-meta", "scope-download-recursive"}},
      {"allow-download-read", {"read-all", "scope-download"}},
      {"allow-download-read-recursive", {"read-all", "scope-download-recursive"}},
      {"allow-download-write", {"write-all", "scope-download"}},
      {"allow-download-write-recursive", {"write-all", "scope-download-recursive"}},
      {"allow-app-read", {"read-all", "scope-app"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sets.at(c.identifier).members, c.members) << c.identifier;
  // Every member of every set is a permission of "fs".
  for (const auto& [id, set] : sets) {
    for (const std::string& member : set.members) {
      EXPECT_TRUE(catalogue().at("fs").permissions.contains(member)) << id << " names " << member;
    }
  }
}

TEST(ResolveReference, FsDefaultYieldsItsNineEntriesAndNoScope) {
  // An empty `within` works because the reference names its manifest. The nine entries are
  // create-app-specific-dirs' two, followed by read-app-specific-dirs-recursive's seven, in member
  // order.
  const auto resolved = resolve_reference(catalogue(), "", "fs:default");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  Strings commands;
  for (const auto& c : resolved.value().allowed) {
    EXPECT_EQ(c.manifest, "fs");
    commands.push_back(c.command);
  }
  EXPECT_EQ(commands, (Strings{"mkdir", "scope-app-index", "read_dir", "read_file",
                               "read_text_file", "read_text_file_lines",
                               "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  EXPECT_TRUE(resolved.value().denied.empty());
  // The command-less deny-default members open the service's global scope,
  // with nothing in it.
  EXPECT_EQ(resolved.value().global_scopes,
            (std::map<std::string, std::vector<ScopeValue>>{{"fs", {}}}));
}

TEST(ResolveReference, DenyDefaultAllowsDeniesAndScopesNothing) {
  // A bare set name is looked up in the manifest passed as `within`, here "fs".
  const auto resolved = resolve_reference(catalogue(), "fs", "deny-default");
  ASSERT_TRUE(resolved.ok());
  EXPECT_TRUE(resolved.value().allowed.empty());
  EXPECT_TRUE(resolved.value().denied.empty());
  EXPECT_TRUE(resolved.value().global_scopes.at("fs").empty());
}

TEST(ResolveReference, DefaultSetsYieldTheirCommandsPerManifest) {
  const struct {
    const char* reference;
    std::map<std::string, std::size_t> per_manifest;
  } cases[] = {
      {"core:default",
       {{"core:app", 7},
        {"core:event", 4},
        {"core:image", 5},
        {"core:menu", 22},
        {"core:path", 8},
        {"core:resources", 1},
        {"core:tray", 11},
        {"core:webview", 4},
        {"core:window", 26}}},
      {"dialog:default", {{"dialog", 3}}},
      {"fs:default", {{"fs", 9}}},
      {"opener:default", {{"opener", 2}}},
  };
  std::size_t total = 0;
  for (const auto& c : cases) {
    const auto resolved = resolve_reference(catalogue(), "", c.reference);
    ASSERT_TRUE(resolved.ok()) << c.reference << ": " << resolved.error().message;
    std::map<std::string, std::size_t> counts;
    for (const auto& command : resolved.value().allowed) ++counts[command.manifest];
    EXPECT_EQ(counts, c.per_manifest) << c.reference;
    EXPECT_TRUE(resolved.value().denied.empty()) << c.reference;
    total += resolved.value().allowed.size();
  }
  // The total is the 88 of core:default (7+4+5+22+8+1+11+4+26), plus 3, 9 and 2, which makes 102.
  // opener:default has three members but yields only two commands; its URL patterns come out as
  // global scope instead.
  EXPECT_EQ(total, 102u);
}

TEST(ResolveReference, OpenerDefaultCarriesTheFourUrlPatterns) {
  const auto resolved = resolve_reference(catalogue(), "", "opener:default");
  ASSERT_TRUE(resolved.ok());
  const std::vector<ScopeValue> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(resolved.value().global_scopes,
            (std::map<std::string, std::vector<ScopeValue>>{{"opener", urls}}));
}

TEST(ResolveReference, ReportsReferencesThatNameNothing) {
  // A copy in which deny-default lists itself, so cycle detection can be triggered without
  // changing the shared catalogue.
  PermissionCatalogue looped = catalogue();
  looped.at("fs").permission_sets.at("deny-default").members.push_back("deny-default");
  // With an empty `within`, a bare name has no manifest to be read in. core:app:scope-app names
  // nothing that resolves, because scope-app is not a permission or set of core:app.
  const struct {
    const char* name;
    const PermissionCatalogue& catalogue;
    const char* within;
    const char* reference;
    CatalogueError expected;
  } cases[] = {
      {"unknown manifest", catalogue(), "", "clipboard:default", CatalogueError::unknown_manifest},
      {"no manifest to read a bare name in", catalogue(), "", "allow-open",
       CatalogueError::unknown_manifest},
      {"unknown permission", catalogue(), "", "fs:allow-everything",
       CatalogueError::unknown_reference},
      {"scope permission named as a command is no set", catalogue(), "", "core:app:scope-app",
       CatalogueError::unknown_reference},
      {"a set that contains itself", looped, "", "fs:deny-default",
       CatalogueError::reference_cycle},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_reference(c.catalogue, c.within, c.reference);
    ASSERT_FALSE(resolved.ok()) << c.name;
    EXPECT_EQ(resolved.error().code, c.expected) << c.name << ": " << resolved.error().message;
  }
}

}  // namespace
}  // namespace tallyvane::core
