/*
 * Decides at run time whether a command call may proceed, using entries that are fixed at
 * construction. resolve_access refuses on any deny entry or on a missing allow entry. Otherwise it
 * keeps each allow entry whose origin and window or webview patterns fit the caller.
 * command_scopes then turns those matched entries into their scope objects, and global_scope gives
 * a service's shared scope.
 */
#include "core/runtime_authority.h"

#include <algorithm>

namespace tallyvane::core {
namespace {

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const WildcardPattern& pattern) { return pattern.matches(text); });
}

bool origin_fits(const AllowedOrigin& allowed, const CallOrigin& call) {
  // A local entry admits only calls from the application's own pages; any other allowed origin is
  // read as remote and must match the call's address, so a local call never fits it.
  if (std::holds_alternative<LocalOrigin>(allowed)) return std::holds_alternative<LocalCall>(call);
  const auto* remote = std::get_if<RemoteCall>(&call);
  return remote != nullptr && std::get<RemoteOrigin>(allowed).address.matches(remote->url);
}

}  // namespace

RuntimeAuthority::RuntimeAuthority(PermissionCatalogue catalogue, CapabilityGrant grant)
    : catalogue_(std::move(catalogue)),
      allowed_entries_(std::move(grant.allowed_entries)),
      denied_entries_(std::move(grant.denied_entries)),
      command_scopes_(std::move(grant.command_scopes)),
      global_scopes_(std::move(grant.global_scopes)),
      checks_app_commands_(grant.checks_app_commands) {}

AccessDecision RuntimeAuthority::resolve_access(const CommandKey& key,
                                                std::string_view window_label,
                                                std::string_view webview_label,
                                                const CallOrigin& origin) const {
  std::lock_guard guard(lock_);
  AccessDecision decision{std::nullopt, checks_app_commands_};
  // Deny wins: a denied key is refused even when allow entries exist for it.
  if (denied_entries_.contains(key)) return decision;
  const auto allowed = allowed_entries_.find(key);
  if (allowed == allowed_entries_.end()) return decision;

  std::vector<AllowedCommand> matched;
  for (const AllowedCommand& entry : allowed->second) {
    // Either label list may admit the caller; a window pattern match is enough even if no webview
    // pattern matches.
    const bool caller_fits = any_matches(entry.webview_patterns, webview_label) ||
                             any_matches(entry.window_patterns, window_label);
    if (origin_fits(entry.origin, origin) && caller_fits) matched.push_back(entry);
  }
  // When no entry fits, matched stays empty, which reads as refused; checks_app_commands is
  // returned either way.
  if (!matched.empty()) decision.matched = std::move(matched);
  return decision;
}

const Scope* RuntimeAuthority::global_scope(std::string_view service) const {
  const auto found = global_scopes_.find(std::string(service));
  return found == global_scopes_.end() ? nullptr : &found->second;
}

std::vector<const Scope*> RuntimeAuthority::command_scopes(
    const std::vector<AllowedCommand>& matched) const {
  std::vector<const Scope*> scopes;
  for (const AllowedCommand& entry : matched) {
    // Entries without a scope id, or whose id has no stored scope, add nothing, so the result can
    // be shorter than matched.
    if (!entry.scope_id) continue;
    if (const auto found = command_scopes_.find(*entry.scope_id); found != command_scopes_.end()) {
      scopes.push_back(&found->second);
    }
  }
  return scopes;
}

}  // namespace tallyvane::core
