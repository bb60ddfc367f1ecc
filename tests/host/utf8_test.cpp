/*
 * Checks two decoders with table-driven cases. utf8_lossy replaces ill-formed UTF-8 with U+FFFD.
 * percent_decode turns %XX escapes into bytes, and decoded bytes that are not UTF-8 also come out
 * as U+FFFD. Each row's name is printed when its expectation fails.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyvane::core {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character expected for each ill-formed run.
const std::string fffd = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// A truncated sequence whose bytes so far could still be valid becomes one U+FFFD. A lead byte
// that never starts a valid sequence (C0), or a second byte outside its lead's range (ED A0, F4
// 90), ends the run at once, so each remaining byte gets its own U+FFFD.
TEST(Utf8Lossy, ReplacesEachIllFormedRunOnce) {
  const std::vector<Case> cases = {
      {"ASCII", "index.html", "index.html"},
      {"valid multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a" + fffd + "b"},
      {"invalid lead byte", "\xFF", fffd},
      {"overlong two-byte form", "\xC0\xAF", fffd + fffd},
      {"truncated three-byte form",
       "\xE2\x82"
       "x",
       fffd + "x"},
      {"truncated four-byte form at the end", "x\xF0\x9F\x98", "x" + fffd},
      {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
}

// Decoding happens once, so %2541 becomes %41 and stops. A percent sign without two hex digits
// after it is copied unchanged.
TEST(PercentDecode, DecodesEscapesAndKeepsTheRest) {
  const std::vector<Case> cases = {
      {"hyphen", "index%2DmCq3Seuf.js", "index-mCq3Seuf.js"},
      {"lower-case hex", "a%2fb", "a/b"},
      {"backslash", "assets%5Cindex.css", "assets\\index.css"},
      {"UTF-8 sequence", "caf%C3%A9", "caf\xC3\xA9"},
      {"bytes that are not UTF-8", "%FFx", fffd + "x"},
      {"percent without digits", "100%", "100%"},
      {"percent with one digit", "%4", "%4"},
      {"percent with non-hex digits", "%ZZ", "%ZZ"},
      {"plus stays plus", "a+b", "a+b"},
      {"escaped percent is not decoded twice", "%2541", "%41"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace tallyvane::core
