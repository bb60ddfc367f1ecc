/*
 * Checks sign_jwt and verify_jwt with one secret and a fixed clock value, so expiry is tested
 * without real time. A signed token verifies and gives its claims both parsed and as text, and
 * that text parses back to the same claims. Each altered, mis-shaped, unsigned or out-of-date
 * token is refused with its own JwtFault. base64url must round-trip and refuse padding, stray bits
 * and impossible lengths.
 */
#include "jwt.h"

#include <gtest/gtest.h>

#include "crypto.h"

namespace tallyvane::backend {
namespace {

const std::string test_secret = "a test secret that is long enough for HS256";
// Seconds passed to verify_jwt as now; exp and nbf are set relative to it.
constexpr std::int64_t test_now = 1'700'000'000;

std::string token_with(const nlohmann::json& claims) { return sign_jwt(claims, test_secret); }

TEST(Jwt, SignedTokenVerifiesAndKeepsItsClaims) {
  auto token = token_with({{"sub", "u1"}, {"role", "authenticated"}, {"exp", test_now + 60}});
  auto verified = verify_jwt(token, test_secret, test_now);
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  EXPECT_EQ(verified->claims["sub"], "u1");
  EXPECT_EQ(nlohmann::json::parse(verified->claims_text), verified->claims);
}

TEST(Jwt, RefusesEveryTamperedOrUnusableToken) {
  const auto good = token_with({{"sub", "u1"}, {"exp", test_now + 60}});
  // dot starts the signature part; payload is the text between the two dots, reused under a forged
  // header.
  const auto dot = good.rfind('.');
  const std::string unsigned_header = base64url_encode(R"({"alg":"none","typ":"JWT"})");
  const std::string payload = good.substr(good.find('.') + 1, dot - good.find('.') - 1);
  struct Case {
    const char* name;
    std::string token;
    std::int64_t now;
    JwtFault fault;
  };
  // "payload swapped" keeps the real header and signature around another payload, so only the
  // signature check can catch it. "alg none" has an empty signature. "signature cut" keeps four of
  // its characters. "expired" sets now equal to exp, so a token is refused from its exp second on.
  // A token without exp counts as malformed.
  const Case cases[] = {
      {"other secret",
       sign_jwt({{"sub", "u1"}, {"exp", test_now + 60}}, "another secret of the same kind"),
       test_now, JwtFault::bad_signature},
      {"payload swapped",
       good.substr(0, good.find('.') + 1) +
           base64url_encode(R"({"sub":"admin","exp":1800000000})") + good.substr(dot),
       test_now, JwtFault::bad_signature},
      {"alg none", unsigned_header + "." + payload + ".", test_now,
       JwtFault::unsupported_algorithm},
      {"signature cut", good.substr(0, dot + 5), test_now, JwtFault::bad_signature},
      {"two parts", good.substr(0, dot), test_now, JwtFault::malformed},
      {"four parts", good + ".x", test_now, JwtFault::malformed},
      {"not base64url", "a+b.c.d", test_now, JwtFault::malformed},
      {"expired", good, test_now + 60, JwtFault::expired},
      {"no expiry", token_with({{"sub", "u1"}}), test_now, JwtFault::malformed},
      {"not yet valid", token_with({{"exp", test_now + 60}, {"nbf", test_now + 30}}), test_now,
       JwtFault::not_yet_valid},
  };
  for (const auto& c : cases) {
    auto verified = verify_jwt(c.token, test_secret, c.now);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_EQ(verified.error().fault, c.fault) << c.name << ": " << verified.error().message;
  }
}

TEST(Base64url, RoundTripsAndRefusesOtherSpellings) {
  // Lengths 0 to 4 cover each remainder of a 3-byte group, plus bytes outside ASCII and a zero
  // byte.
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"),
                            std::string("foo"), std::string("\xff\xfe\x00\x01", 4)}) {
    auto decoded = base64url_decode(base64url_encode(bytes));
    ASSERT_TRUE(decoded) << bytes;
    EXPECT_EQ(*decoded, bytes);
  }
  EXPECT_FALSE(base64url_decode("Zm9=")) << "padding";
  // The second character leaves low bits set that no byte uses; a lone character holds only 6
  // bits, less than one byte.
  EXPECT_FALSE(base64url_decode("Zh")) << "non-zero leftover bits";
  EXPECT_FALSE(base64url_decode("a")) << "impossible length";
}

}  // namespace
}  // namespace tallyvane::backend
