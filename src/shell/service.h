#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "core/runtime_authority.h"
#include "shell/command.h"

namespace tallyvane::shell {

class BackgroundWorker;
class NativeDialogs;
class UrlOpener;
class WindowLoop;
struct AppManifest;

enum class SetupError { failed };

// Paths that the save dialog handed out during this run; the file-system
// service writes nowhere else.
class PickedPaths {
 public:
  void allow(std::string path);
  bool allowed(std::string_view path) const;

 private:
  std::vector<std::string> paths_;
};

// What a service may use once the window loop exists.
struct ServiceContext {
  const AppManifest& manifest;
  const core::RuntimeAuthority& authority;
  WindowLoop& loop;
  PickedPaths& picked_paths;
  BackgroundWorker& worker;
};

// One service of the window shell ("fs", "dialog", "opener", …).
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs in every page before the page's own scripts.
  virtual std::optional<std::string_view> page_script() const { return std::nullopt; }
  // Runs once the window loop exists, with the service's own settings, if any.
  virtual Result<std::monostate, SetupError> setup(const ServiceContext& context,
                                                   const Json* settings) = 0;
  // `command` is the bare command name. False: the service has no such
  // command; the request is then answered by the dispatcher.
  virtual bool handle(std::string_view command, CommandRequest& request) = 0;
};

}  // namespace tallyvane::shell
