/*
 * Finds one service's JSON settings in the manifest's config, by service name.
 */
#include "shell/app_manifest.h"

namespace tallyvane::shell {

const nlohmann::json* AppManifest::service_settings(std::string_view service) const {
  const auto found = config.service_settings.find(std::string(service));
  // The result is null when there is no entry; otherwise it points into config.
  return found == config.service_settings.end() ? nullptr : &found->second;
}

}  // namespace tallyvane::shell
