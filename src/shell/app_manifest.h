#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.h"
#include "core/runtime_authority.h"
#include "core/semantic_version.h"
#include "shell/window_definition.h"
#include "shell/window_icon.h"

namespace tallyvane::shell {

struct ProductIdentity {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: pages carry no policy
};

struct ApplicationSection {
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
};

// Used only by development builds and by the build that packs the web UI.
struct BuildSection {
  std::string dev_url;
  std::string frontend_dist;
};

// Whether the packager bundles a web-view runtime of a fixed folder; the
// default names none.
struct FixedRuntime {
  std::string path;
};
struct PackagingSection {
  std::vector<std::string> icons;
  std::optional<FixedRuntime> webview_fixed_runtime;
};

struct AppConfig {
  ProductIdentity identity;
  ApplicationSection app;
  BuildSection build;
  PackagingSection packaging;
  std::map<std::string, nlohmann::json> service_settings;  // by service name
};

struct PackageInfo {
  std::string name;
  core::SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view short_name;
};

// The one record the window shell is configured from.
struct AppManifest {
  AppConfig config;
  PackageInfo package;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<WindowIcon> default_window_icon;
  std::unique_ptr<core::RuntimeAuthority> authority;
  std::unique_ptr<core::AssetTable> assets;
  std::optional<std::vector<std::string_view>> global_page_scripts;

  const nlohmann::json* service_settings(std::string_view service) const;
};

}  // namespace tallyvane::shell
