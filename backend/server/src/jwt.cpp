/*
 * Issues and checks HS256 tokens. sign_jwt joins the base64url header and claims with a dot and
 * appends the HMAC of that text. verify_jwt splits a token into exactly three parts and decodes
 * each. It then requires the HS256 header and compares the HMAC of the first two parts with
 * constant_time_equal. Only after that does it parse the claims and check their expiry and
 * not-before times against the given time.
 */
#include "jwt.h"

#include <chrono>

#include "crypto.h"

namespace tallyvane::backend {
namespace {

const std::string jwt_header = R"({"alg":"HS256","typ":"JWT"})";

Failure<JwtError> jwt_fail(JwtFault fault, std::string message) {
  return fail(JwtError{fault, std::move(message)});
}

}  // namespace

// These are whole seconds since the Unix epoch from the system clock, the unit that exp and nbf
// are compared in.
std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string sign_jwt(const nlohmann::json& claims, const std::string& secret) {
  std::string signing_input = base64url_encode(jwt_header) + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

Result<VerifiedToken, JwtError> verify_jwt(const std::string& token, const std::string& secret,
                                           std::int64_t now) {
  auto first = token.find('.');
  // With no first dot, second stays npos and the check below fails; for example, "a.b" gives first
  // 1 and second npos.
  auto second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    return jwt_fail(JwtFault::malformed, "Expected 3 parts in JWT");
  }
  auto header_text = base64url_decode(std::string_view(token).substr(0, first));
  auto payload_text =
      base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
  auto signature = base64url_decode(std::string_view(token).substr(second + 1));
  if (!header_text || !payload_text || !signature) {
    return jwt_fail(JwtFault::malformed, "JWT is not base64url encoded");
  }

  nlohmann::json header = nlohmann::json::parse(*header_text, nullptr, false);
  if (!header.is_object()) return jwt_fail(JwtFault::malformed, "JWT header is not JSON");
  // Only the one algorithm we issue: never "none", never a key-type switch.
  auto alg = header.find("alg");
  if (alg == header.end() || *alg != "HS256") {
    return jwt_fail(JwtFault::unsupported_algorithm, "JWT algorithm is not HS256");
  }

  // The signature covers the header and payload as sent, up to the second dot, not a re-encoding
  // of the decoded JSON.
  std::string expected = hmac_sha256(secret, std::string_view(token).substr(0, second));
  if (!constant_time_equal(expected, *signature)) {
    return jwt_fail(JwtFault::bad_signature, "JWT signature does not match");
  }

  nlohmann::json claims = nlohmann::json::parse(*payload_text, nullptr, false);
  if (!claims.is_object()) return jwt_fail(JwtFault::malformed, "JWT payload is not JSON");
  auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) {
    return jwt_fail(JwtFault::malformed, "JWT has no expiry");
  }
  // A token expiring exactly now is already expired: exp 100 with now 100 fails.
  if (exp->get<double>() <= static_cast<double>(now)) {
    return jwt_fail(JwtFault::expired, "JWT expired");
  }
  auto nbf = claims.find("nbf");
  // nbf is optional, but a non-number value rejects the token as not valid yet.
  if (nbf != claims.end() && (!nbf->is_number() || nbf->get<double>() > static_cast<double>(now))) {
    return jwt_fail(JwtFault::not_yet_valid, "JWT is not valid yet");
  }
  return VerifiedToken{std::move(claims), std::move(*payload_text)};
}

}  // namespace tallyvane::backend
