/*
 * Routes each call from the page: a call whose invoke key differs from this run's is dropped with
 * a bounded diagnostic, and every other call gets a resolver, is refused when oversized, is
 * checked against the runtime authority for the caller's window, webview and origin, and is then
 * handed to the named service or, for a name without the separator, to the application handler. An
 * origin counts as local only when its parsed scheme, host and port equal the page origin's. Past
 * the key check, each path either settles the resolver or hands it on, and returns true.
 */
#include "shell/dispatcher.h"

#include <glib.h>

#include <memory>

#include "core/asset_serving.h"

namespace tallyvane::shell {
namespace {

// Scheme and host are lowercased before they get here, so origins that differ only in ASCII case
// compare equal; a URL with no written port has GLib's -1, so it does not equal the same URL with
// its default port written out.
struct ParsedOrigin {
  std::string scheme;
  std::string host;
  int port;
  bool operator==(const ParsedOrigin&) const = default;
};

// g_ascii_tolower changes only ASCII letters, so other bytes pass through unchanged.
std::string lower(const char* text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// A URL that GLib cannot parse, or one without a host, gives none, and is_local_origin then treats
// it as not local.
std::optional<ParsedOrigin> parse_origin(std::string_view url) {
  const std::string text(url);
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr), g_uri_unref);
  if (!uri || g_uri_get_host(uri.get()) == nullptr) return std::nullopt;
  return ParsedOrigin{lower(g_uri_get_scheme(uri.get())), lower(g_uri_get_host(uri.get())),
                      g_uri_get_port(uri.get())};
}

}  // namespace

// "fs|write_text_to_file" gives service "fs" and command "write_text_to_file"; "a|b|c" gives "a"
// and "b"; "a|" gives "a" and an empty command; a name with no separator gives none.
std::optional<ServiceCommand> split_service_command(std::string_view name) {
  const std::size_t separator = name.find(service_separator);
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view command = name.substr(separator + 1);
  command = command.substr(0, command.find(service_separator));
  return ServiceCommand{name.substr(0, separator), command};
}

// Text after a second separator is dropped by the split, so "fs|write_text_to_file|x" also counts
// as the file write; `write` always has a value because file_write_command contains the separator.
std::size_t payload_limit(std::string_view command) {
  const auto service_command = split_service_command(command);
  const auto write = split_service_command(file_write_command);
  const bool file_write = service_command && service_command->service == write->service &&
                          service_command->command == write->command;
  return file_write ? SIZE_MAX : max_command_payload;
}

// The page origin is parsed once, on the first call; if it does not parse, no origin is ever
// local.
bool is_local_origin(std::string_view origin) {
  static const std::optional<ParsedOrigin> page = parse_origin(core::page_origin);
  const std::optional<ParsedOrigin> caller = parse_origin(origin);
  return caller && page && *caller == *page;
}

Dispatcher::Dispatcher(std::string invoke_key, const core::RuntimeAuthority& authority,
                       const std::vector<std::unique_ptr<Service>>& services,
                       AppCommandHandler app_commands, DiagnosticSink diagnostics)
    : invoke_key_(std::move(invoke_key)),
      authority_(authority),
      services_(services),
      app_commands_(std::move(app_commands)),
      diagnostics_(std::move(diagnostics)) {}

// Linear search in registration order; the first service with the name wins, so a later one with
// the same name is never reached.
Service* Dispatcher::find_service(std::string_view name) const {
  for (const auto& service : services_) {
    if (service->name() == name) return service.get();
  }
  return nullptr;
}

bool Dispatcher::dispatch(CommandMessage message, const Caller& caller, Responder respond) const {
  if (message.key != invoke_key_) {
    dropped_calls_.note(diagnostics_, "dropped the call of command \"" + message.command +
                                          "\": its invoke key does not match this run's");
    return false;
  }
  const core::CallOrigin origin = is_local_origin(message.origin)
                                      ? core::CallOrigin{core::LocalCall{}}
                                      : core::CallOrigin{core::RemoteCall{message.origin}};

  // From here on, every refusal reaches the page through this resolver, which now owns `respond`.
  CommandResolver resolver(message.command, message.callback, message.error, std::move(respond));
  // An oversized call is refused before the ACL check or any lookup of its service.
  if (message.oversized) {
    resolver.reject("Command " + message.command + std::string(oversized_reason));
    return true;
  }
  const std::optional<ServiceCommand> service_command = split_service_command(message.command);
  // An application command gets an empty service name in its key.
  const core::CommandKey key = service_command
                                   ? core::CommandKey{std::string(service_command->service),
                                                      std::string(service_command->command)}
                                   : core::CommandKey{"", message.command};
  const core::AccessDecision decision =
      authority_.resolve_access(key, caller.window_label, caller.webview_label, origin);

  // Service commands are always checked; application commands only when the decision says so, so
  // an unmatched application command still runs when the authority does not check them.
  const bool checked = service_command.has_value() || decision.checks_app_commands;
  if (checked && !decision.matched) {
    resolver.reject("Command " + message.command + " not allowed by ACL");
    return true;
  }

  CommandRequest request{
      message.command, std::move(message.payload), std::move(message.headers), caller, resolver,
      decision.matched};

  if (service_command) {
    Service* service = find_service(service_command->service);
    if (service == nullptr) {
      resolver.reject("plugin " + std::string(service_command->service) + " not found");
      return true;
    }
    // handle returns false for a command name the service does not know.
    if (!service->handle(service_command->command, request)) {
      resolver.reject("Command " + std::string(service_command->command) + " not found");
    }
    return true;
  }

  // The name is copied before the request is moved into the handler, so the refusal can still name
  // it.
  const std::string command = request.command;
  if (!app_commands_ || !app_commands_(std::move(request))) {
    resolver.reject("Command " + command + " not found");
  }
  return true;
}

}  // namespace tallyvane::shell
