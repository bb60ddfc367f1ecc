// HS256 JSON Web Tokens: the access tokens that the auth endpoints issue and
// that every request is checked against.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "result.h"

namespace tallyvane::backend {

enum class JwtFault { malformed, unsupported_algorithm, bad_signature, expired, not_yet_valid };

struct JwtError {
  JwtFault fault;
  std::string message;
};

struct VerifiedToken {
  nlohmann::json claims;
  std::string claims_text;  // the payload as signed
};

std::string sign_jwt(const nlohmann::json& claims, const std::string& secret);

// Checks the signature with constant-time comparison, then "exp" (required)
// and "nbf" (when present) against `now` in seconds since 1970.
Result<VerifiedToken, JwtError> verify_jwt(const std::string& token, const std::string& secret,
                                           std::int64_t now);

std::int64_t unix_now();

}  // namespace tallyvane::backend
