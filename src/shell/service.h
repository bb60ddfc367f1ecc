#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "core/runtime_authority.h"
#include "shell/command.h"
#include "shell/file_paths.h"

namespace tallyvane::shell {

class BackgroundWorker;
class NativeDialogs;
class UrlOpener;
class WindowLoop;
struct AppManifest;

enum class SetupError { failed };

// Paths that the save dialog handed out during this run, each beside the
// file it chose; the file-system service writes nowhere else. The page gets
// a path as UTF-8 text, a byte that is not UTF-8 shown as U+FFFD, and the
// text is mapped back to the file's exact bytes here.
class PickedPaths {
 public:
  using Clock = std::chrono::steady_clock;
  // The page sends its write as soon as it has the dialog's answer; a close
  // in between waits this long after the answer for that write to come.
  static constexpr std::chrono::seconds write_wait{10};

  // Notes the path the dialog chose, answered to the page at `now`; gives
  // the text that names it to the page, or none when it names no file. Of
  // two picks that read the same, the later is the one the text names.
  std::optional<std::string> allow(std::string_view chosen, Clock::time_point now = Clock::now());
  // The file a handed-out text (normalized) names; none for any other.
  std::optional<ChosenFile> find(std::string_view text) const;
  // The page's write of a handed-out text has come.
  void write_came(std::string_view text);
  // Until when a write of an answered path is still to come, seen at `now`;
  // none when every answer has had its write, or waited long enough.
  std::optional<Clock::time_point> write_awaited_until(Clock::time_point now) const;

 private:
  struct Picked {
    std::string text;
    ChosenFile file;
    std::optional<Clock::time_point> write_awaited_until;
  };
  std::vector<Picked> picked_;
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
