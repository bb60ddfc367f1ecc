/*
 * Checks the manifest that build_app_manifest makes from the embedded asset table: identity, build
 * and packaging settings, the single window's flags and unset options, the icons, page scripts,
 * authority and assets. Window flags and optional fields sit in tables of name and value, so a
 * failing row prints its field name. Some checks compare pointers instead of contents, to show
 * that the icon pixels and scripts point at storage shared across manifests.
 */
#include "lib/app_manifest.h"

#include <gtest/gtest.h>

#include "core/embedded_assets.h"
#include "shell/scripts.h"

namespace tallyvane::lib {
namespace {

using shell::WindowDefinition;

TEST(AppManifest, IdentityPackageAndBuildSettings) {
  const shell::AppManifest manifest = build_app_manifest(core::embedded_asset_table());
  const auto& config = manifest.config;
  EXPECT_EQ(config.identity.product_name, "Tallyvane");
  EXPECT_EQ(config.identity.version, "0.1.0");
  EXPECT_EQ(config.identity.identifier, "com.ostrelle.tallyvane");
  // No content security policy is set.
  EXPECT_FALSE(config.app.security.content_security_policy.has_value());
  EXPECT_EQ(config.build.dev_url, "http://localhost:1420");
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_EQ(
      config.packaging.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(config.packaging.webview_fixed_runtime.has_value());
  // The settings map is empty, so each of the three services gets null from service_settings.
  EXPECT_TRUE(config.service_settings.empty());
  for (const char* service : {"fs", "dialog", "opener"}) {
    EXPECT_EQ(manifest.service_settings(service), nullptr) << service;
  }

  EXPECT_EQ(manifest.package.name, "Tallyvane");
  // Both trailing parts of the version are empty.
  EXPECT_EQ(manifest.package.version, (core::SemanticVersion{0, 1, 0, {}, {}}));
  EXPECT_EQ(manifest.package.authors, "you");
  EXPECT_EQ(manifest.package.description, "Tallyvane desktop app");
  EXPECT_EQ(manifest.package.short_name, "tallyvane");
}

TEST(AppManifest, OneWindowMainWithTheDeclaredValues) {
  const shell::AppManifest manifest = build_app_manifest(core::embedded_asset_table());
  // ASSERT ends the test before windows[0] is read when the count is wrong.
  ASSERT_EQ(manifest.config.app.windows.size(), 1u);
  const WindowDefinition& w = manifest.config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, shell::PageReference{shell::AppPage{"index.html"}});
  EXPECT_EQ(w.title, "Tallyvane");
  // Each row pairs the field's config spelling with the value read and the value expected; the
  // spelling is printed when the row fails.
  const struct {
    const char* field;
    bool actual;
    bool expected;
  } flags[] = {
      {"create", w.create, true},
      {"dragDropEnabled", w.drag_drop_enabled, true},
      {"center", w.center, false},
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"fullscreen", w.fullscreen, false},
      {"focus", w.focus, true},
      {"focusable", w.focusable, true},
      {"transparent", w.transparent, false},
      {"maximized", w.maximized, false},
      {"visible", w.visible, true},
      {"decorations", w.decorations, true},
      {"alwaysOnBottom", w.always_on_bottom, false},
      {"alwaysOnTop", w.always_on_top, false},
      {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
      {"contentProtected", w.content_protected, false},
      {"skipTaskbar", w.skip_taskbar, false},
      {"hiddenTitle", w.hidden_title, false},
      {"acceptFirstMouse", w.accept_first_mouse, false},
      {"shadow", w.shadow, true},
      {"incognito", w.incognito, false},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, false},
      {"javascriptDisabled", w.javascript_disabled, false},
      {"allowLinkPreview", w.allow_link_preview, true},
      {"disableInputAccessoryView", w.disable_input_accessory_view, false},
  };
  for (const auto& f : flags) EXPECT_EQ(f.actual, f.expected) << f.field;
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_EQ(w.title_bar_style, shell::TitleBarStyle::visible);
  EXPECT_EQ(w.scroll_bar_style, shell::ScrollBarStyle::standard);
  // Each row records whether an optional field is set; every one must be unset.
  const struct {
    const char* field;
    bool present;
  } absent[] = {
      {"userAgent", w.user_agent.has_value()},
      {"x", w.x.has_value()},
      {"y", w.y.has_value()},
      {"minWidth", w.min_width.has_value()},
      {"minHeight", w.min_height.has_value()},
      {"maxWidth", w.max_width.has_value()},
      {"maxHeight", w.max_height.has_value()},
      {"preventOverflow", w.prevent_overflow.has_value()},
      {"windowClassname", w.window_classname.has_value()},
      {"theme", w.theme.has_value()},
      {"trafficLightPosition", w.traffic_light_position.has_value()},
      {"tabbingIdentifier", w.tabbing_identifier.has_value()},
      {"additionalBrowserArgs", w.additional_browser_args.has_value()},
      {"windowEffects", w.window_effects.has_value()},
      {"parent", w.parent.has_value()},
      {"proxyUrl", w.proxy_url.has_value()},
      {"devtools", w.devtools.has_value()},
      {"backgroundColor", w.background_color.has_value()},
      {"backgroundThrottling", w.background_throttling.has_value()},
      {"dataDirectory", w.data_directory.has_value()},
      {"dataStoreIdentifier", w.data_store_identifier.has_value()},
  };
  for (const auto& f : absent) EXPECT_FALSE(f.present) << f.field;
}

TEST(AppManifest, IconsScriptsAuthorityAndTheOwnedTable) {
  const shell::AppManifest manifest = build_app_manifest(core::embedded_asset_table());
  // No app icon, only a default window icon.
  EXPECT_FALSE(manifest.app_icon.has_value());
  ASSERT_TRUE(manifest.default_window_icon.has_value());
  EXPECT_EQ(manifest.default_window_icon->width, 16u);
  EXPECT_EQ(manifest.default_window_icon->height, 16u);
  // 1024 bytes is 16 * 16 pixels at 4 bytes each.
  EXPECT_EQ(manifest.default_window_icon->pixels.size(), 1024u);
  // Borrowed from the program image: two manifests point at the same pixels.
  EXPECT_EQ(build_app_manifest(core::embedded_asset_table()).default_window_icon->pixels.data(),
            manifest.default_window_icon->pixels.data());

  ASSERT_TRUE(manifest.global_page_scripts.has_value());
  const std::vector<std::string_view> expected = {
      shell::scripts::global_api, shell::scripts::dialog_api, shell::scripts::fs_api,
      shell::scripts::opener_api};
  ASSERT_EQ(manifest.global_page_scripts->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Comparing data() pointers checks that the manifest holds the shell::scripts strings
    // themselves, not equal copies, in this order.
    EXPECT_EQ(manifest.global_page_scripts->at(i).data(), expected[i].data()) << "script " << i;
  }

  ASSERT_NE(manifest.authority, nullptr);
  // The authority lists 103 allowed entries and does not check app commands.
  EXPECT_EQ(manifest.authority->allowed_entries().size(), 103u);
  EXPECT_FALSE(manifest.authority->checks_app_commands());
  ASSERT_NE(manifest.assets, nullptr);
  // Asset paths are looked up with a leading slash.
  EXPECT_TRUE(manifest.assets->lookup_asset("/index.html").has_value());
}

}  // namespace
}  // namespace tallyvane::lib
