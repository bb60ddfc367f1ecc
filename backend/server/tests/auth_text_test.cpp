#include "auth_text.h"

#include <gtest/gtest.h>

namespace tallyvane::backend::auth {
namespace {

// Addresses differing only in the case of a non-ASCII letter used to be two
// accounts: only ASCII was lower-cased.
TEST(FoldEmailCase, MapsEveryCasedLetterToItsLowerCase) {
  const struct {
    std::string_view email;
    std::string_view folded;
  } cases[] = {
      {"Someone@Example.COM", "someone@example.com"},
      {"\xC3\x89mile@exemple.fr", "\xC3\xA9mile@exemple.fr"},              // É
      {"\xC3\xA9mile@exemple.fr", "\xC3\xA9mile@exemple.fr"},              // é stays
      {"\xD0\x96\xD0\x95\xD0\x9D\xD0\xAF@\xD0\xBF.ru",                     // ЖЕНЯ
       "\xD0\xB6\xD0\xB5\xD0\xBD\xD1\x8F@\xD0\xBF.ru"},                    // женя
      {"\xCE\xA3\xCE\x91\xCE\xA3@x.gr", "\xCF\x83\xCE\xB1\xCF\x83@x.gr"},  // ΣΑΣ: σ, no final form
      {"\xC4\xB0z@x.tr", "iz@x.tr"},                                       // İ to a plain i
      {"\xE2\x84\xAA@x.org", "k@x.org"},                                   // Kelvin sign
      {"\xE1\xBA\x9E@x.de", "\xC3\x9F@x.de"},                              // ẞ to ß
      {"\xE1\x8E\xA0@x.us", "\xEA\xAD\xB0@x.us"},                          // Cherokee Ꭰ
      {"\xF0\x90\x90\x80@x.org", "\xF0\x90\x90\xA8@x.org"},                // Deseret 𐐀
      {"\xC3\x9F@x.de", "\xC3\x9F@x.de"},                                  // ß has no single upper
      {"\xE6\x97\xA5\xE6\x9C\xAC@x.jp", "\xE6\x97\xA5\xE6\x9C\xAC@x.jp"},  // uncased
  };
  for (const auto& c : cases) EXPECT_EQ(fold_email_case(c.email), c.folded) << c.email;
}

TEST(FoldEmailCase, FoldsOnlyAsciiInTextThatIsNotUtf8) {
  const struct {
    std::string_view email;
    std::string_view folded;
  } cases[] = {
      {"\xC3\x89\xFF@X.ORG", "\xC3\x89\xFF@x.org"},                  // not a lead byte
      {"\xC3\x89\xC3@X.ORG", "\xC3\x89\xC3@x.org"},                  // cut off
      {"\xC3\x89\xC0\x81@X.ORG", "\xC3\x89\xC0\x81@x.org"},          // overlong
      {"\xC3\x89\xED\xA0\x80@X.ORG", "\xC3\x89\xED\xA0\x80@x.org"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(fold_email_case(c.email), c.folded) << c.email;
}

// "Émile" with a composed É and with E and a combining accent were two
// accounts: addresses were folded but not normalised.
TEST(NormalEmail, ComposesThenFolds) {
  const struct {
    std::string_view email;
    std::string_view normal;
  } cases[] = {
      {"\xC3\x89mile@x.fr", "\xC3\xA9mile@x.fr"},              // É, composed
      {"E\xCC\x81mile@x.fr", "\xC3\xA9mile@x.fr"},             // E and U+0301
      {"e\xCC\x81mile@x.fr", "\xC3\xA9mile@x.fr"},             // e and U+0301
      {"\xE2\x84\xAB@x.se", "\xC3\xA5@x.se"},                  // Angstrom sign: Å, then å
      {"A\xCC\x8A\xCC\x81@x.se", "\xC7\xBB@x.se"},             // A, ring, acute: ǻ
      {"\xEA\xB0\x80@x.kr", "\xEA\xB0\x80@x.kr"},              // a Hangul syllable stays
      {"\xE1\x84\x80\xE1\x85\xA1@x.kr", "\xEA\xB0\x80@x.kr"},  // its jamo compose
      {"Someone@Example.COM", "someone@example.com"},
      {"\xEF\xAC\x81@x.org", "\xEF\xAC\x81@x.org"},    // the fi ligature: NFC, not NFKC
      {"E\xCC\x81\xFF@X.ORG", "e\xCC\x81\xFF@x.org"},  // not UTF-8: ASCII folded only
  };
  for (const auto& c : cases) EXPECT_EQ(normal_email(c.email), c.normal) << c.email;
}

// Such addresses were taken, and one then passed for another on screen.
TEST(HoldsInvisible, FindsInvisibleReorderingAndBreakingCharacters) {
  const struct {
    std::string_view text;
    bool found;
  } cases[] = {
      {"someone@example.com", false},
      {"\xC3\xA9mile@x.fr", false},
      {"e\xCC\x81mile@x.fr", false},  // a combining mark is visible
      {"\xD0\xB6\xD0\xB5\xD0\xBD\xD1\x8F@x.ru", false},
      {"a\tb@x.org", true},                   // C0
      {"a\x7F@x.org", true},                  // DEL
      {"a\xC2\x85@x.org", true},              // U+0085 next line (C1)
      {"a\xC2\x9B@x.org", true},              // U+009B (C1)
      {"a\xC2\xAD@x.org", true},              // U+00AD soft hyphen
      {"moc.\xE2\x80\xAE-live@x.org", true},  // U+202E right-to-left override
      {"a\xE2\x80\x8B@x.org", true},          // U+200B zero width space
      {"a\xE2\x80\x8F@x.org", true},          // U+200F right-to-left mark
      {"a\xE2\x81\xA6@x.org", true},          // U+2066 left-to-right isolate
      {"a\xE2\x81\xA9@x.org", true},          // U+2069 pop directional isolate
      {"a\xEF\xBB\xBF@x.org", true},          // U+FEFF byte order mark
      {"a\xE2\x80\xA8@x.org", true},          // U+2028 line separator
      {"a\xE2\x80\xA9@x.org", true},          // U+2029 paragraph separator
      {"a\xF3\xA0\x80\x81@x.org", true},      // U+E0001 language tag
      {"a\xFF@x.org", true},                  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(holds_invisible(c.text), c.found) << c.text;
}

TEST(CharacterCount, CountsCodePointsNotBytes) {
  const struct {
    std::string_view text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"secret", 6},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3},  // ééé: six bytes
      {"\xE2\x82\xAC"
       "12",
       3},                                      // €12
      {"\xF0\x9F\x94\x91\xF0\x9F\x94\x91", 2},  // two keys, eight bytes
  };
  for (const auto& c : cases) EXPECT_EQ(character_count(c.text), c.count) << c.text;
}

TEST(UrlEncode, KeepsOnlyUnreservedCharacters) {
  const struct {
    std::string_view text;
    std::string_view encoded;
  } cases[] = {
      {"http://127.0.0.1:4173/", "http%3A%2F%2F127.0.0.1%3A4173%2F"},
      {"a b&c=d#e", "a%20b%26c%3Dd%23e"},
      {"Az09-._~", "Az09-._~"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.text), c.encoded) << c.text;
}

// A recovery link's redirect_to was followed to any port of the site's host,
// where any local program could take the session from the address.
TEST(IsSiteAddress, AcceptsOnlyTheSitesOrigin) {
  const struct {
    std::string_view site;
    std::string_view url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:4173/", "http://127.0.0.1:4173/", true},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:4173/reset?x=1#a", true},
      {"http://127.0.0.1:4173/", "HTTP://127.0.0.1:4173", true},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:04173/", true},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:9999/steal", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1/", false},
      {"http://127.0.0.1:4173/", "https://127.0.0.1:4173/", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:41730/", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:4173x/", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:99999999999/", false},
      {"http://app.example/", "http://app.example:80/reset", true},
      {"http://app.example/", "http://APP.example:/reset", true},
      {"http://app.example/", "http://app.example:8080/", false},
      {"https://app.example/", "https://app.example:443/", true},
      {"https://app.example/", "http://app.example/", false},
      {"http://127.0.0.1:4173/", "http://evil.example/", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1.evil.example:4173/", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:4173@evil.example/", false},
      {"http://127.0.0.1:4173/", "http://evil.example\\@127.0.0.1:4173/", false},
      {"http://127.0.0.1:4173/", "//127.0.0.1:4173/", false},
      {"http://127.0.0.1:4173/", "javascript://127.0.0.1:4173/%0aalert(1)", false},
      {"http://127.0.0.1:4173/", "http://127.0.0.1 :4173/", false},
      {"http://127.0.0.1:4173/", "http:///127.0.0.1:4173/", false},
      {"http://127.0.0.1:4173/", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_site_address(c.url, c.site), c.accepted) << c.url << " for " << c.site;
  }
}

}  // namespace
}  // namespace tallyvane::backend::auth
