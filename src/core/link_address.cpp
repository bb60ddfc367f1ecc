#include "core/link_address.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/utf8.h"

namespace tallyvane::core {
namespace {

// Hidden or look-alike text in an address: a handler may read it otherwise
// than the person saw it.
bool hidden_character(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

bool plain_text(std::string_view url) {
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
  for (const char* at = url.data(); at < url.data() + url.size(); at = g_utf8_next_char(at)) {
    if (hidden_character(g_utf8_get_char(at))) return false;
  }
  return true;
}

bool host_label_character(char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; }

// A name of dot-separated labels (one final dot allowed), or an IP literal.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  const std::string text(host);
  if (g_hostname_is_ip_address(text.c_str())) return true;
  if (host.back() == '.') host.remove_suffix(1);
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (host_label_character(c) && ++label <= 63) {
      continue;
    } else {
      return false;
    }
  }
  return label > 0;
}

constexpr std::array<std::string_view, 5> mailto_fields = {"to", "cc", "bcc", "subject", "body"};

// Field names are compared decoded and without regard to case, as mail
// programs read them.
bool fields_allowed(std::string_view query) {
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view field = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (field.empty()) continue;
    std::string name = percent_decode(field.substr(0, field.find('=')));
    for (char& c : name) c = g_ascii_tolower(c);
    if (std::find(mailto_fields.begin(), mailto_fields.end(), name) == mailto_fields.end()) {
      return false;
    }
  }
  return true;
}

// A mail program may split the fields off before it decodes the address or
// after, so they pass read either way: an encoded "?", "&" or "=" carries
// no field past the check.
bool mailto_fields_allowed(std::string_view address) {
  for (const std::string& reading : {std::string(address), percent_decode(address)}) {
    const std::size_t mark = reading.find('?');
    if (mark != std::string::npos && !fields_allowed(std::string_view(reading).substr(mark + 1))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> openable_link(std::string_view url) {
  if (url.size() > max_link_length || !plain_text(url)) return std::nullopt;
  const std::string text(url);
  // Relaxed: a page's URL.href leaves a bare "%" as it is ("?q=50%off").
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(),
                  static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr),
      g_uri_unref);
  if (!uri) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(uri.get());  // GLib gives it in lower case
  if (scheme == "http" || scheme == "https") {
    // "http://bank.example:pw@evil.example/" reads as the bank's at a glance.
    if (g_uri_get_userinfo(uri.get()) != nullptr) return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    if (host == nullptr || !valid_host(host)) return std::nullopt;
  } else if (scheme == "mailto" && !mailto_fields_allowed(text.substr(scheme.size() + 1))) {
    return std::nullopt;
  }
  return scheme + text.substr(scheme.size());
}

}  // namespace tallyvane::core
