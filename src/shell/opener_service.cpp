/*
 * Provides the "opener" service, which answers the page's open_external_link command by passing an
 * allowed link to the system's default handler. setup has to run before handle: it falls back to
 * the loop's opener when none was given, and it takes the service's global scope from the runtime
 * authority. handle reads the url argument, turns it into an openable link and checks it against
 * that scope. It then resolves with null or rejects with a message; any other command returns
 * false so the dispatcher answers it.
 */
#include "core/link_address.h"
#include "core/url_scope.h"
#include "shell/command_args.h"
#include "shell/platform.h"
#include "shell/scripts.h"
#include "shell/services.h"

namespace tallyvane::shell {
namespace {

// "opener": external links go to the system's default handler, within scope.
class OpenerService final : public Service {
 public:
  explicit OpenerService(UrlOpener* opener) : opener_(opener) {}

  std::string_view name() const override { return "opener"; }
  std::optional<std::string_view> page_script() const override { return scripts::link_opener; }

  Result<std::monostate, SetupError> setup(const ServiceContext& context, const Json*) override {
    if (opener_ == nullptr) opener_ = &context.loop.url_opener();
    scope_ = context.authority.global_scope("opener");
    return std::monostate{};
  }

  bool handle(std::string_view command, CommandRequest& request) override {
    if (command != "open_external_link") return false;
    auto url = read_text_argument(request.payload, "open_external_link", "url");
    if (!url) {
      request.resolver.reject(url.error().message);
      return true;
    }
    const auto link = core::openable_link(url.value());
    // Until setup has run, scope_ is null, so every link is refused.
    if (!link || scope_ == nullptr || !core::url_in_scope(*scope_, *link)) {
      request.resolver.reject("Not allowed to open url " + url.value());
      return true;
    }
    auto opened = opener_->open(*link);
    if (opened) {
      request.resolver.resolve(nullptr);
    } else {
      request.resolver.reject(opened.error().message);
    }
    return true;
  }

 private:
  UrlOpener* opener_;
  const core::Scope* scope_ = nullptr;
};

}  // namespace

std::unique_ptr<Service> make_opener_service(UrlOpener* opener) {
  return std::make_unique<OpenerService>(opener);
}

}  // namespace tallyvane::shell
