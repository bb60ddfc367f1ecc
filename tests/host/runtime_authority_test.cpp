/*
 * Checks how RuntimeAuthority decides a command call: every command the main window's grant
 * allows, calls refused by window label, origin or a missing grant, hand-built grants where a
 * denied entry beats an allowed one, the catalogue and scopes it holds, and the opener scope's URL
 * test. A decision is read through matched, where no value is a refusal and a value lists the
 * grant entries that fit the call. main_authority builds the real catalogue and grant anew each
 * time, so the tests share no state.
 */
#include "core/runtime_authority.h"

#include <gtest/gtest.h>

#include "core/url_scope.h"

namespace tallyvane::core {
namespace {

// Joins service and command with a bar so that a failing assertion names the key.
std::string text_of(const CommandKey& key) { return key.service + "|" + key.command; }

RuntimeAuthority main_authority() {
  PermissionCatalogue catalogue = build_permission_catalogue();
  auto grant = build_capability_grant(catalogue, main_window_capability());
  // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions that return
  // void.
  EXPECT_TRUE(grant.ok());
  return RuntimeAuthority(std::move(catalogue), std::move(grant).value());
}

// Only used for patterns the test knows to be valid, so value() is taken without a check.
WildcardPattern pattern(std::string_view text) { return WildcardPattern::compile(text).value(); }

// One call to decide, with the number of grant entries that should fit it; matched defaults to 0
// so refusals need not write it.
struct CallCase {
  const char* name;
  CommandKey key;
  std::string window;
  std::string webview;
  CallOrigin origin;
  std::size_t matched = 0;  // entries that apply; 0 is a refusal
};

void expect_decisions(const RuntimeAuthority& authority, const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    const AccessDecision decision = authority.resolve_access(c.key, c.window, c.webview, c.origin);
    // Reads a refusal as 0 entries, so one number checks both allow and refuse.
    EXPECT_EQ(decision.matched ? decision.matched->size() : 0u, c.matched) << c.name;
    // Without this, an allowance carrying an empty list would count as 0 and pass as a refusal.
    EXPECT_TRUE(!decision.matched || !decision.matched->empty())
        << c.name << ": allowed with no entry";
  }
}

TEST(RuntimeAuthority, AllowsEveryGrantedCommandFromMainWithItsOneEntry) {
  const RuntimeAuthority authority = main_authority();
  auto grant = build_capability_grant(build_permission_catalogue(), main_window_capability());
  ASSERT_TRUE(grant.ok());
  // 103 is the number of allowed command keys the main capability yields, so a change to the
  // catalogue or the capability shows here first.
  ASSERT_EQ(grant.value().allowed_entries.size(), 103u);
  for (const auto& [key, entries] : grant.value().allowed_entries) {
    // Each key is asked from window main and web view main as a local call, the context the main
    // entries name.
    const AccessDecision decision = authority.resolve_access(key, "main", "main", LocalCall{});
    ASSERT_TRUE(decision.matched.has_value()) << text_of(key);
    ASSERT_EQ(decision.matched->size(), 1u) << text_of(key);
    EXPECT_EQ(decision.matched->front().window_patterns.front().text(), "main") << text_of(key);
    // No command granted to main turns on the check of application commands.
    EXPECT_FALSE(decision.checks_app_commands) << text_of(key);
  }
}

TEST(RuntimeAuthority, RefusesOtherWindowsRemotePagesAndUngrantedCommands) {
  const RuntimeAuthority authority = main_authority();
  // The save picker is granted to main, so each refusal of it below comes from the label or the
  // origin, not from a missing grant.
  const CommandKey save = {"dialog", "pick_save_path"};
  // Every case leaves matched at 0: each must be refused.
  expect_decisions(
      authority,
      {
          {"another window", save, "settings", "settings", LocalCall{}},
          {"web view main in another window", save, "popup", "main", LocalCall{}},
          {"labels are case-sensitive", save, "Main", "Main", LocalCall{}},
          {"label with a trailing blank", save, "main ", "main ", LocalCall{}},
          {"remote page", save, "main", "main", RemoteCall{"https://example.com/"}},
          {"remote page on the http form", save, "main", "main",
           RemoteCall{"http://webui.localhost/"}},
          {"window title change", {"window", "set_title"}, "main", "main", LocalCall{}},
          {"confirmation box", {"dialog", "show_confirm_dialog"}, "main", "main", LocalCall{}},
          {"catalogue name of the save dialog", {"dialog", "save"}, "main", "main", LocalCall{}},
          {"file write other than text", {"fs", "write_file"}, "main", "main", LocalCall{}},
          {"file removal", {"fs", "remove"}, "main", "main", LocalCall{}},
          {"path opener", {"opener", "open_path"}, "main", "main", LocalCall{}},
          {"unknown service", {"shell", "execute"}, "main", "main", LocalCall{}},
          {"application command", {"", "greet"}, "main", "main", LocalCall{}},
      });
}

TEST(RuntimeAuthority, DeniedEntriesWinAndEntriesAreFilteredByOriginAndLabel) {
  const CommandKey open = {"opener", "open_external_link"};
  const CommandKey read = {"fs", "read_file"};
  CapabilityGrant grant;
  // Three entries for one command: local from main, remote from help-* windows on example.com
  // subdomains, and local by web view label alone with no window pattern.
  grant.allowed_entries[open] = {
      {std::nullopt, {pattern("main")}, {}, LocalOrigin{}},
      {std::nullopt, {pattern("help-*")}, {}, RemoteOrigin{pattern("https://*.example.com/*")}},
      {std::nullopt, {}, {pattern("preview")}, LocalOrigin{}},
  };
  grant.allowed_entries[read] = {{std::nullopt, {pattern("main")}, {}, LocalOrigin{}}};
  // The same entry both allowed and denied, to show the denial wins.
  grant.denied_entries[read] = {{std::nullopt, {pattern("main")}, {}, LocalOrigin{}}};
  // The catalogue is left empty; these decisions come from the grant alone.
  const RuntimeAuthority authority(PermissionCatalogue{}, std::move(grant));
  expect_decisions(
      authority,
      {
          {"local main", open, "main", "main", LocalCall{}, 1},
          {"remote help window on a matching address", open, "help-1", "x",
           RemoteCall{"https://docs.example.com/page"}, 1},
          {"remote help window on another address", open, "help-1", "x",
           RemoteCall{"https://evil.test/"}, 0},
          {"local call does not fit a remote entry", open, "help-1", "x", LocalCall{}, 0},
          {"web view label alone is enough", open, "other", "preview", LocalCall{}, 1},
          {"remote main does not fit the local entry", open, "main", "main",
           RemoteCall{"https://docs.example.com/"}, 0},
          {"denied although also allowed", read, "main", "main", LocalCall{}, 0},
      });
}

TEST(RuntimeAuthority, HoldsTheCatalogueAndTheGrantsScopes) {
  const RuntimeAuthority authority = main_authority();
  EXPECT_EQ(authority.catalogue().size(), 13u);
  EXPECT_EQ(authority.allowed_entries().size(), 103u);
  EXPECT_TRUE(authority.denied_entries().empty());
  EXPECT_TRUE(authority.all_command_scopes().empty());
  EXPECT_FALSE(authority.checks_app_commands());
  // fs has a global scope with nothing in it, while dialog has none, so a null pointer means no
  // scope rather than an empty one.
  ASSERT_NE(authority.global_scope("fs"), nullptr);
  EXPECT_TRUE(authority.global_scope("fs")->allowed.empty());
  EXPECT_EQ(authority.global_scope("dialog"), nullptr);

  const auto decision =
      authority.resolve_access({"fs", "write_text_to_file"}, "main", "main", LocalCall{});
  ASSERT_TRUE(decision.matched.has_value());
  // Even a matched file write carries no command scopes under the main grant.
  EXPECT_TRUE(authority.command_scopes(*decision.matched).empty());
}

// Only the four schemes pass, and text a page's URL.href hands back, with stray percent signs,
// braces or an IPv6 host, is not refused for that; other schemes, a scheme with one slash or none,
// a leading blank, a longer scheme ending in https, and the empty string all fail.
TEST(OpenerScope, AdmitsExactlyMailtoTelHttpAndHttps) {
  const RuntimeAuthority authority = main_authority();
  const Scope* opener = authority.global_scope("opener");
  ASSERT_NE(opener, nullptr);
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:owner@example.com", true},
      {"tel:+441632960000", true},
      {"http://example.com/", true},
      {"https://example.com/pricing?plan=small#top", true},
      // What a page's URL.href gives back, left as it is.
      {"https://example.com/?q=50%off", true},
      {"https://example.com/100%", true},
      {"https://example.com/a%zz#50%", true},
      {"https://example.com/{x}|^", true},
      {"https://[::1]:8443/x", true},
      {"mailto:owner@example.com?subject=50%off", true},
      {"tel:+44%201632%20960000", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>hi</p>", false},
      {"webui://localhost/index.html", false},
      {"http:/example.com", false},
      {"https:example.com", false},
      {"sms:+441632960000", false},
      {"xhttps://example.com/", false},
      {" https://example.com/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(*opener, c.url), c.allowed) << c.url;
}

// Both lists match the tracker URL, and the denied one decides; a URL only the allowed list
// matches still passes.
TEST(OpenerScope, DeniedPatternOutranksAllowed) {
  Scope scope;
  scope.allowed = {{{"url", "https://*"}}};
  scope.denied = {{{"url", "https://tracker.example/*"}}};
  EXPECT_TRUE(url_in_scope(scope, "https://example.com/"));
  EXPECT_FALSE(url_in_scope(scope, "https://tracker.example/pixel"));
}

}  // namespace
}  // namespace tallyvane::core
