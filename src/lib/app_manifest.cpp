/*
 * Builds the application manifest from constants. It fills in identity, one 800 × 600 main window
 * on index.html, the build addresses and the packaging icons, then takes the asset table. After
 * that it parses the version, builds the permission catalogue and the main window's capability
 * grant, and adds the default icon and the four global page scripts. Each step that can fail
 * throws ManifestError carrying that step's message, so a bad constant stops start-up before any
 * window exists.
 */
#include "lib/app_manifest.h"

#include <glib.h>

#include "core/capability_grant.h"
#include "core/permission_catalogue.h"
#include "core/semantic_version.h"
#include "lib/window_icon.h"
#include "shell/scripts.h"

namespace tallyvane::lib {
namespace {

constexpr std::string_view product_name = "Tallyvane";
constexpr std::string_view version_text = "0.1.0";
constexpr std::string_view identifier = "com.ostrelle.tallyvane";
constexpr std::string_view dev_url = "http://localhost:1420";
constexpr std::string_view frontend_dist = "../dist";
constexpr std::string_view packaging_icons[] = {"icons/32x32.png", "icons/128x128.png",
                                                "icons/128x128@2x.png", "icons/icon.icns",
                                                "icons/icon.ico"};

// The only window, labelled "main"; the window's title is the product name.
shell::WindowDefinition main_window() {
  shell::WindowDefinition window;
  window.label = "main";
  window.url = shell::AppPage{"index.html"};
  window.title = std::string(product_name);
  window.width = 800;
  window.height = 600;
  return window;
}

std::string checked_url(std::string_view text) {
  const std::string url(text);
  // Parsed strictly, unlike url_in_scope, which uses relaxed parsing for page addresses.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    throw ManifestError("the development server address is not a URL: " + url);
  }
  return url;
}

}  // namespace

shell::AppManifest build_app_manifest(core::AssetTable assets) {
  shell::AppManifest manifest;
  shell::AppConfig& config = manifest.config;
  config.identity = {std::string(product_name), std::string(version_text), std::string(identifier)};
  config.app.windows.push_back(main_window());
  // Clearing the optional leaves the app with no content security policy.
  config.app.security.content_security_policy.reset();
  config.build = {checked_url(dev_url), std::string(frontend_dist)};
  config.packaging.icons.assign(std::begin(packaging_icons), std::end(packaging_icons));

  manifest.assets = std::make_unique<core::AssetTable>(std::move(assets));

  // Fails only if version_text is edited into something that is not major.minor.patch.
  auto version = core::parse_semantic_version(version_text);
  if (!version) throw ManifestError(version.error().message);
  manifest.package = {std::string(product_name), std::move(version).value(), "you",
                      "Tallyvane desktop app", "tallyvane"};

  core::PermissionCatalogue catalogue = core::build_permission_catalogue();
  // The grant is built from the catalogue before both move into the RuntimeAuthority together.
  auto grant = core::build_capability_grant(catalogue, core::main_window_capability());
  if (!grant) throw ManifestError(grant.error().message);
  manifest.authority =
      std::make_unique<core::RuntimeAuthority>(std::move(catalogue), std::move(grant).value());

  manifest.default_window_icon = default_window_icon();
  manifest.global_page_scripts =
      std::vector<std::string_view>{shell::scripts::global_api, shell::scripts::dialog_api,
                                    shell::scripts::fs_api, shell::scripts::opener_api};
  return manifest;
}

}  // namespace tallyvane::lib
