#include <string>

#include "shell/services.h"

namespace tallyvane::shell {
namespace {

// A built-in command group of the shell. The web UI calls none of their
// commands, so each is registered by name and answers none: a granted call
// gets "Command … not found" rather than "plugin … not found".
class BuiltinGroup final : public Service {
 public:
  explicit BuiltinGroup(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  Result<std::monostate, SetupError> setup(const ServiceContext&, const Json*) override {
    return std::monostate{};
  }
  bool handle(std::string_view, CommandRequest&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Service> make_builtin_group(std::string_view name) {
  return std::make_unique<BuiltinGroup>(name);
}

}  // namespace tallyvane::shell
