/*
 * Checks and rewrites request text for the auth endpoints: e-mail addresses are composed with
 * utf8proc and lower-cased one code point at a time through the C.UTF-8 locale, text is scanned
 * for invisible characters by Unicode category, code points are counted, query values are
 * percent-encoded, and two URLs are compared by origin. The private decoder reads well-formed
 * UTF-8 without bounds checks, so every public function that walks code points first asks
 * invalid_utf8_at and takes an ASCII-only or refusing path when it reports a bad byte. The locale
 * is made once on first use and kept for the life of the process.
 */
#include "auth_text.h"

#include <locale.h>
#include <utf8proc.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "text.h"

namespace tallyvane::backend::auth {
namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// glibc's C.UTF-8 carries Unicode's simple case mappings, whatever the
// process locale is; it is part of every Debian system.
locale_t unicode_ctype() {
  // The static is initialised once, even across threads; if newlocale fails the exception leaves
  // it uninitialised, so the next call tries again.
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!made) throw std::runtime_error("the C.UTF-8 locale is missing");
    return made;
  }();
  return locale;
}

// The code point at `i` of well-formed UTF-8, and the bytes it takes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  // Worked through for "é", bytes C3 A9: lead 0xC3 gives length 2, the lead keeps 0xC3 & 0x1F =
  // 0x03, and (0x03 << 6) | 0x29 gives 0xE9, U+00E9.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return {code_point, length};
}

// The inverse of decode_at: 0xE9 is below 0x800, so it becomes 0xC0 | 0x03 = C3 and 0x80 | 0x29 =
// A9.
void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string fold_email_case(std::string_view email) {
  // JSON bodies are UTF-8 already; anything else is folded in ASCII only.
  if (invalid_utf8_at(email) != std::string_view::npos) return lower_ascii(email);
  std::string out;
  out.reserve(email.size());
  for (std::size_t i = 0; i < email.size();) {
    auto [code_point, length] = decode_at(email, i);
    // towlower_l maps one code point to one and returns any code point without a lower-case pair
    // unchanged, e.g. U+00C9 "É" becomes U+00E9 and "@" stays.
    encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(code_point), unicode_ctype())),
           out);
    i += length;
  }
  return out;
}

std::string normal_email(std::string_view email) {
  if (invalid_utf8_at(email) != std::string_view::npos) return fold_email_case(email);
  // utf8proc_map allocates its result with malloc; handing it to the unique_ptr before length is
  // checked means it is freed on every path, the throw included.
  utf8proc_uint8_t* composed = nullptr;
  auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(email.data()),
                             static_cast<utf8proc_ssize_t>(email.size()), &composed,
                             static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (length < 0) throw std::bad_alloc();  // valid UTF-8 fails only for want of memory
  // Composing comes before folding so that "E" plus U+0301 first becomes the single U+00C9, which
  // towlower_l can then map to U+00E9.
  return fold_email_case(std::string_view(reinterpret_cast<const char*>(owned.get()),
                                          static_cast<std::size_t>(length)));
}

bool holds_invisible(std::string_view text) {
  // No JSON body holds such text; it is refused all the same.
  if (invalid_utf8_at(text) != std::string_view::npos) return true;
  for (std::size_t i = 0; i < text.size();) {
    auto [code_point, length] = decode_at(text, i);
    // Cc, Cf, Zl and Zp are the control, format, line-separator and paragraph-separator
    // categories.
    auto category = utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
    if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF ||
        category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP) {
      return true;
    }
    i += length;
  }
  return false;
}

std::size_t character_count(std::string_view text) {
  // Only UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
  // points: "é" (C3 A9) counts 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string url_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each other byte becomes two upper-case hex digits: "@" (0x40) gives "%40", a space gives
      // "%20".
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  // The defaulted comparison compares scheme, host and port member by member.
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http(s) URL, scheme and host lower-cased; none
// for anything else, and for forms that browsers and parsers read
// differently (user info, backslashes, blanks, control characters).
std::optional<Origin> origin_of(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7F || c == '\\' || c >= 0x80;
      })) {
    return std::nullopt;
  }
  // The scheme is everything before the first "://".
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = lower_ascii(url.substr(0, colon));
  if (origin.scheme == "http") {
    origin.port = 80;
  } else if (origin.scheme == "https") {
    origin.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An "@" marks user info; a leading "[" is a bracketed IPv6 host, whose colons the split on the
  // first ":" below would misread.
  if (authority.find('@') != std::string_view::npos || authority.find('[') == 0) {
    return std::nullopt;
  }
  auto port_mark = authority.find(':');
  origin.host = lower_ascii(authority.substr(0, port_mark));
  if (origin.host.empty()) return std::nullopt;
  if (port_mark != std::string_view::npos && port_mark + 1 < authority.size()) {
    std::string_view digits = authority.substr(port_mark + 1);
    int port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
      // Checking after every digit keeps the int from overflowing: "99999" is refused at its fifth
      // digit.
      if (port > 65535) return std::nullopt;
    }
    origin.port = port;
  }
  return origin;
}

}  // namespace

bool is_site_address(std::string_view url, std::string_view site_url) {
  auto target = origin_of(url);
  auto site = origin_of(site_url);
  // If site_url itself does not parse as an origin, every url is refused.
  return target && site && *target == *site;
}

}  // namespace tallyvane::backend::auth
