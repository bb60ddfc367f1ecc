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

// `email` in Unicode's composed form (NFC), then folded as above, so that
// "Émile" typed with one code point for "É" or with "E" and a combining
// accent is one address. Text that is not UTF-8 is only folded.
std::string normal_email(std::string_view email);

// Whether UTF-8 `text` holds a control character (C0, C1 such as U+0085), a
// format character (bidirectional controls such as U+202E, zero-width ones
// such as U+200B) or a line or paragraph separator (U+2028, U+2029):
// invisible, reordering or breaking the line, they let one address pass for
// another on screen.
bool holds_invisible(std::string_view text);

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
