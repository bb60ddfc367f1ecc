// The texts the auth endpoints check and build: e-mail addresses folded to
// one case, password lengths, and the parts of the links they hand out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyvane::backend::auth {

// `email` in lower case, every letter with an upper/lower pair mapped one
// code point to one, as the hosted service folds addresses, so that
// "Émile@…" and "émile@…" are one account. Text that is not UTF-8 is
// folded in ASCII only.
std::string fold_email_case(std::string_view email);

// The number of characters (code points) of UTF-8 `text`, which is what a
// person counts and what the length messages speak of.
std::size_t character_count(std::string_view text);

// `text` percent-encoded for a query value: only unreserved characters stay.
std::string url_encode(std::string_view text);

// Whether `url` may be sent to after a link is used: an http(s) address of
// exactly the origin of `site_url` (scheme, host and port, a missing port
// being the scheme's own), without user info or odd characters. Another port
// of the same host is another program, which must not get the session.
bool is_site_address(std::string_view url, std::string_view site_url);

}  // namespace tallyvane::backend::auth
