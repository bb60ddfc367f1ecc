// The token parser on arbitrary text: the Authorization header, base64url
// and the JWT check. Input: a header line and a payload line, signed with
// the secret here so that the checks behind the signature are reached,
// then the whole input as a token as sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto.h"
#include "fuzz_check.h"
#include "http_auth.h"
#include "jwt.h"

using namespace tallyvane::backend;

namespace {

const std::string secret = "a fuzzing secret of at least thirty-two characters";
constexpr std::int64_t now = 1'700'000'000;

void check_verified(const std::string& token) {
  auto verified = verify_jwt(token, secret, now);
  if (!verified) return;
  // Accepted only when signed by us, unexpired and an object.
  FUZZ_CHECK(verified->claims.is_object());
  FUZZ_CHECK(verified->claims.contains("exp") && verified->claims["exp"].is_number());
  FUZZ_CHECK(verified->claims["exp"].get<double>() > static_cast<double>(now));
  FUZZ_CHECK(!verify_jwt(token, secret + "x", now));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto token = bearer_token(input)) {
    FUZZ_CHECK(!token->empty() && token->front() != ' ');
    FUZZ_CHECK(input.size() > token->size());
  }

  if (auto decoded = base64url_decode(input)) {
    // One spelling per byte string: decoding then encoding gives the text back.
    FUZZ_CHECK(base64url_encode(*decoded) == input);
  }
  FUZZ_CHECK(base64url_decode(base64url_encode(input)) == std::string(input));

  check_verified(std::string(input));

  auto newline = input.find('\n');
  if (newline != std::string_view::npos) {
    std::string signing_input = base64url_encode(input.substr(0, newline)) + "." +
                                base64url_encode(input.substr(newline + 1));
    check_verified(signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input)));
  }
  return 0;
}
