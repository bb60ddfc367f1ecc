// Small OpenSSL wrappers: base64url, HMAC-SHA256, SHA-256 and random tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::backend {

std::string base64url_encode(std::string_view bytes);
// None for text that is not unpadded base64url.
std::optional<std::string> base64url_decode(std::string_view text);

std::string hmac_sha256(std::string_view key, std::string_view data);
std::string sha256_hex(std::string_view data);
bool constant_time_equal(std::string_view a, std::string_view b);

// base64url text of `bytes` random bytes from the system's generator.
std::string random_token(std::size_t bytes);

}  // namespace tallyvane::backend
