/*
 * Table-driven tests for the text helpers. trim drops whitespace from both ends, and trim_view
 * drops only the characters it is given. invalid_utf8_at gives the offset of the first ill-formed
 * byte. log_escape rewrites bytes so that logged text stays on one line. On failure, each case
 * prints its input in quotes.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace tallyvane::backend {
namespace {

TEST(Trim, DropsBlanksAtTheEndsOnly) {
  const struct {
    std::string_view text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"id", "id"},
      {"  return=minimal ", "return=minimal"},
      {"secret\n", "secret"},
      {"\tcount=exact\r\n", "count=exact"},
      {" a b ", "a b"},
  };
  // The quotes around the failing input make leading or trailing blanks visible in the message.
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(Trim, DropsOnlyTheBlanksItIsGiven) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    // Here the result is a view, which is compared directly with what trim_view returns.
    std::string_view trimmed;
  } cases[] = {
      {" \t", " \t", ""},
      {"\tchunked ", " \t", "chunked"},
      {" 5\r", " \t", "5\r"},
      {"\r\nclose\r\n", " \t", "\r\nclose\r\n"},
      {"\r\nclose\r\n", "\r\n", "close"},
  };
  // In " 5\r" trimmed with " \t", the \r survives because only the listed characters are dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(trim_view(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
  }
}

TEST(Utf8, FindsTheFirstByteThatIsNotWellFormed) {
  // npos means the whole text is well formed. Otherwise the result is where the bad sequence
  // starts: "ok\xe2\x82" gives 2, not the offset of its last byte.
  constexpr auto none = std::string_view::npos;
  const struct {
    std::string_view text;
    std::size_t at;
  } cases[] = {
      {"", none},
      {"plain", none},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa7\xbe", none},
      {"\xf4\x8f\xbf\xbf", none},  // U+10FFFF, the last code point
      {"caf\xe9", 3},              // Latin-1
      {"\xc0\xaf", 0},             // overlong "/"
      {"\xe0\x80\xaf", 0},         // overlong, three bytes
      {"ab\xed\xa0\x80", 2},       // a surrogate
      {"\xf4\x90\x80\x80", 0},     // past U+10FFFF
      {"ok\xe2\x82", 2},           // cut off
      {"\x80", 0},                 // a lone continuation byte
      {"\xc3\xa9\xff", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_utf8_at(c.text), c.at) << '"' << c.text << '"';
}

// Each escaped byte becomes \x and two lowercase hex digits. A backslash itself becomes \x5c, so
// input cannot pass off a fake escape.
TEST(LogEscape, KeepsACallersTextOnOneInertLine) {
  const struct {
    std::string_view text;
    std::string_view logged;
  } cases[] = {
      {"/rest/v1/transactions", "/rest/v1/transactions"},
      {"/x\ntallyvane-backend: stopped", "/x\\x0atallyvane-backend: stopped"},
      {"/x\r\n", "/x\\x0d\\x0a"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\\x0a", "a\\x5cx0a"},  // a backslash cannot forge an escape
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xe9", "caf\\xe9"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
  };
  // Well-formed UTF-8 passes through unchanged, while a lone Latin-1 byte, NUL and DEL are
  // escaped.
  for (const auto& c : cases) EXPECT_EQ(log_escape(c.text), c.logged) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tallyvane::backend
