/*
 * Checks two log helpers: escape_for_log, which rewrites anything that could alter a log line, and
 * BoundedDiagnostic, which limits repeated messages.
 */
#include "shell/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyvane::shell {
namespace {

TEST(EscapeForLog, LeavesTextAsItIsAndEscapesWhatCouldChangeTheLine) {
  const struct {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain text", "dropped the call of command \"greet\"",
       "dropped the call of command \"greet\""},
      {"letters beyond ASCII", "Zoë – 東京 🧾", "Zoë – 東京 🧾"},
      {"a colour and a forged line", "\x1b[31mred\ntallyvane: forged",
       R"(\x1b[31mred\x0atallyvane: forged)"},
      {"a carriage return and a tab", "a\rb\tc", R"(a\x0db\x09c)"},
      {"a NUL keeps what follows", std::string("before\0after", 12), R"(before\x00after)"},
      {"DEL", "a\x7f", R"(a\x7f)"},
      {"a backslash, so an escape cannot be typed", R"(\x1b)", R"(\x5cx1b)"},
      {"a C1 control, which terminals read as CSI", "\xc2\x9b[31m", R"(\u{9b}[31m)"},
      {"the first and last C1 control", "\xc2\x80\xc2\x9f", R"(\u{80}\u{9f})"},
      {"the first character past C1", "\xc2\xa0", "\xc2\xa0"},
      {"the line and paragraph separators", "a\u2028b\u2029c", R"(a\u{2028}b\u{2029}c)"},
      {"a bidi override and an isolate", "\u202egnp.exe\u2066", R"(\u{202e}gnp.exe\u{2066})"},
      {"the bidi marks", "\u200fa\u200e\u061c", R"(\u{200f}a\u{200e}\u{61c})"},
      {"a lone continuation byte", "a\x9bz", R"(a\x9bz)"},
      {"a cut-off sequence", "a\xe2\x80", R"(a\xe2\x80)"},
      {"an overlong slash", "\xc0\xaf", R"(\xc0\xaf)"},
      {"an encoded surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_log(c.text), c.escaped) << c.name;
}

TEST(BoundedDiagnostic, ShowsTheFirstLinesThenOnlyHowManyMore) {
  std::vector<std::string> lines;
  const DiagnosticSink sink = [&](std::string_view line) { lines.emplace_back(line); };
  BoundedDiagnostic dropped(3, "call dropped", "calls dropped");
  // Three full lines come first, then a count line whenever the drops past the limit reach 1, 10,
  // 100 and 1000. Call 4 gives "1 more", call 13 gives 10, call 103 gives 100 and call 1003 gives
  // 1000, each with the singular or plural noun.
  for (int i = 1; i <= 1003; ++i) dropped.note(sink, "call " + std::to_string(i));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "call 1", "call 2", "call 3", "… and 1 more call dropped so far",
                       "… and 10 more calls dropped so far", "… and 100 more calls dropped so far",
                       "… and 1000 more calls dropped so far"}));
}

}  // namespace
}  // namespace tallyvane::shell
