// Small text helpers shared by the request parsers and the settings reader.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::backend {

// `text` without the characters of `blanks` at either end.
std::string_view trim_view(std::string_view text, std::string_view blanks = " \t\r\n");

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string trim(std::string_view text);

// The value of a hex digit, or -1 for any other character.
int hex_value(char c);

// `text` with every "%XY" (two hex digits) replaced by its byte; a "%" not
// followed by two hex digits stays as it is. Query strings are
// form-encoded, so there `+` stands for a blank; in a path it is itself.
std::string percent_decode(std::string_view text, bool plus_is_blank);

// Where the first byte that does not belong to well-formed UTF-8 is (an
// overlong form, a surrogate, a code point past U+10FFFF, a cut-off
// sequence), or npos when there is none.
std::size_t invalid_utf8_at(std::string_view text);

// `text` safe for one log line: control characters, backslashes and bytes
// that are not UTF-8 become \xNN escapes, so a caller cannot start a line
// of its own or smuggle terminal codes into the log.
std::string log_escape(std::string_view text);

// Writes `line` and a line break to stderr in one write, so that lines
// from several threads never mix.
void log_line(std::string line);

}  // namespace tallyvane::backend
