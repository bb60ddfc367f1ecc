/*
 * Checks how content types are picked: sniff_content_type inspects the leading bytes for an HTML
 * marker, and choose_content_type combines that result with the path's extension.
 */
#include "core/content_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyvane::core {
namespace {

struct SniffCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> expected;
};

TEST(SniffContentType, RecognisesHtmlByItsLeadingMarker) {
  // A marker needs a closing '>' or a space after its name, so "<html" and "<bodyx>" are plain
  // text. Empty input is plain text, and bytes that look binary give no answer at all.
  const std::vector<SniffCase> cases = {
      {"the page document", "<!doctype html>\n<html lang=\"en\">", "text/html"},
      {"leading white space", " \t\r\n\f<HTML>", "text/html"},
      {"marker then space", "<div class=x>", "text/html"},
      {"comment", "<!-- built --> <p>", "text/html"},
      {"single-letter tag", "<b>bold</b>", "text/html"},
      {"mixed case", "<ScRiPt>", "text/html"},
      {"marker without terminator", "<html", "text/plain"},
      {"marker followed by another letter", "<bodyx>", "text/plain"},
      {"unknown tag", "<svg xmlns=\"http://www.w3.org/2000/svg\">", "text/plain"},
      {"script bundle", "(function(){const a=1;})();\n", "text/plain"},
      {"stylesheet", "body{margin:0}\n", "text/plain"},
      {"empty", "", "text/plain"},
      {"binary bytes", std::string("\x00\x00\x01\x00\x01\x00", 6), std::nullopt},
  };
  for (const SniffCase& c : cases) EXPECT_EQ(sniff_content_type(c.bytes), c.expected) << c.name;
}

struct TypeCase {
  const char* name;
  std::string path;
  std::string bytes;
  std::string_view expected;
};

TEST(ChooseContentType, SniffedHtmlWinsAndPlainTextDefersToTheExtension) {
  const std::string script = "export const a = 1;\n";
  const std::string binary("\x00\x01\x02", 3);
  // Sniffed HTML overrides the extension, except for svg. Otherwise the type comes from the text
  // after the last dot, matched case-sensitively, and an unknown extension yields text/html.
  // Without a dot the whole path is looked up, so "txt" maps to text/plain.
  const std::vector<TypeCase> cases = {
      {"script", "assets/index-mCq3Seuf.js", script, "text/javascript"},
      {"module script", "worker.mjs", script, "text/javascript"},
      {"stylesheet", "assets/index-U9HKmi3O.css", "body{}", "text/css"},
      {"less, sass and styl are styles", "theme.styl", "a{}", "text/css"},
      {"csv", "export.csv", "id,type\n", "text/csv"},
      {"json", "data.json", "{}", "application/json"},
      {"json-ld", "data.jsonld", "{}", "application/ld+json"},
      {"text file", "notes.txt", "plain words", "text/plain"},
      {"rtf", "letter.rtf", "{\\rtf1}", "application/rtf"},
      {"icon, binary", "favicon.ico", binary, "image/vnd.microsoft.icon"},
      {"video, binary", "intro.mp4", binary, "video/mp4"},
      {"bin, binary", "blob.bin", binary, "application/octet-stream"},
      {"page document answering another path", "assets/missing.js", "<!doctype html>", "text/html"},
      {"text file whose content is HTML", "notes.txt", "<p>hello</p>", "text/html"},
      {"svg is never sniffed", "logo.svg", "<!-- logo --><svg/>", "image/svg+xml"},
      {"unknown extension", "font.woff2", binary, "text/html"},
      {"no dot: the whole path is the extension", "LICENSE", "MIT", "text/html"},
      {"no dot, and the path names a known type", "txt", "words", "text/plain"},
      {"extensions are case-sensitive", "APP.JS", script, "text/html"},
      {"only the last dot counts", "archive.json.txt", "{}", "text/plain"},
  };
  for (const TypeCase& c : cases) {
    // A page document served for a missing script path is typed text/html from its bytes, matching
    // what the asset tests expect of the page fallback.
    EXPECT_EQ(choose_content_type(c.path, c.bytes), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tallyvane::core
