/*
 * Lists shared link cases. Each row gives an address, what is handed on (same() when nothing
 * changes, nullopt when it is refused) and whether its scheme lies outside what the opener takes.
 * Accepted addresses change only by lower-casing the scheme. Whitespace, invisible or
 * direction-changing characters, user info before the host, an empty host or label, over-long
 * addresses, and mailto fields outside the allowed few are all refused. Those mailto fields are
 * refused even when reached through a percent-encoded ?, & or =, in either case.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyvane::shell::fixtures {

// Addresses a page may ask the link opener to open, and what the system's
// handler is then given (none: refused with "Not allowed to open url …").
struct LinkCase {
  std::string name;
  std::string url;
  // Where this holds a value, it differs from url only by a lower-cased scheme, and only in the
  // case rows.
  std::optional<std::string> opened;
  bool scheme_out_of_scope = false;  // well formed, but no scheme the opener takes
};

// The last four rows set the fourth field to true: they are well formed, but their scheme is not
// one the opener takes. Every other row leaves it false.
inline std::vector<LinkCase> link_cases() {
  // Wraps an address as its own expected result, for rows that are opened unchanged.
  const auto same = [](const std::string& url) { return std::optional<std::string>(url); };
  return {
      {"https with a bare %", "https://example.com/?q=50%off",
       same("https://example.com/?q=50%off")},
      {"http", "http://example.com/", same("http://example.com/")},
      {"capital scheme", "HTTP://example.com", same("http://example.com")},
      {"mixed-case https", "HtTpS://example.com/a", same("https://example.com/a")},
      {"IPv6 host with a port", "http://[::1]:8080/x", same("http://[::1]:8080/x")},
      {"mailto", "mailto:owner@example.com", same("mailto:owner@example.com")},
      {"mailto with subject and body", "mailto:a@b.example?subject=Invoice%2012&Body=Hi",
       same("mailto:a@b.example?subject=Invoice%2012&Body=Hi")},
      {"tel", "tel:+441632960000", same("tel:+441632960000")},
      {"a trailing newline", "https://example.com/\n", std::nullopt},
      {"a space", "https://example.com/a b", std::nullopt},
      {"a tab", "https://example.com/\tb", std::nullopt},
      {"a no-break space", "https://example.com/a\u00a0b", std::nullopt},
      {"a line separator", "https://example.com/a\u2028b", std::nullopt},
      {"a right-to-left override", "https://example.com/\u202etxt.exe", std::nullopt},
      {"a zero-width space", "https://exa\u200bmple.com/", std::nullopt},
      {"a C1 control", "https://example.com/\u0085", std::nullopt},
      {"no host", "https://", std::nullopt},
      {"no authority", "http:example.com", std::nullopt},
      {"a wildcard host", "http://*", std::nullopt},
      {"an empty label", "https://example..com/", std::nullopt},
      {"a user and password before the host", "http://user:pw@evil.example/", std::nullopt},
      {"a user before the host", "https://bank.example@evil.example/", std::nullopt},
      {"an empty user before the host", "https://@evil.example/", std::nullopt},
      {"past 8 KiB", "https://example.com/" + std::string(8 * 1024, 'a'), std::nullopt},
      {"an attachment", "mailto:a@b.example?attach=/etc/passwd", std::nullopt},
      {"a second attachment field", "mailto:a@b.example?subject=x&Attachment=/etc/passwd",
       std::nullopt},
      {"an encoded attachment field", "mailto:a@b.example?%61ttach=/etc/passwd", std::nullopt},
      {"an unknown mailto field", "mailto:a@b.example?x-mailer=evil", std::nullopt},
      {"an encoded ? before an attachment", "mailto:a@b.example%3Fattach=/etc/passwd",
       std::nullopt},
      {"an encoded & before an attachment", "mailto:a@b.example?subject=x%26attach=/etc/passwd",
       std::nullopt},
      {"an encoded & and = before an attachment",
       "mailto:a@b.example?body=x%26attach%3D/etc/passwd", std::nullopt},
      {"a lower-case encoded ?", "mailto:a@b.example%3fcc=c@d.example%26attach=/etc/passwd",
       std::nullopt},
      {"encoded fields that are allowed", "mailto:a@b.example%3Fcc%3Dc@d.example%26subject%3Dhi",
       same("mailto:a@b.example%3Fcc%3Dc@d.example%26subject%3Dhi")},
      {"javascript", "javascript:alert(1)", std::nullopt, true},
      {"a local file", "file:///etc/passwd", std::nullopt, true},
      {"a local file in capitals", "FILE:///etc/passwd", std::nullopt, true},
      {"the app's own page", "webui://localhost/index.html", std::nullopt, true},
  };
}

}  // namespace tallyvane::shell::fixtures
