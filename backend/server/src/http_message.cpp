/*
 * Looks up request header fields by name without regard to case and turns an answer into HTTP/1.1
 * text. Headers keeps fields in arrival order, so find and get return the first match, joined
 * merges repeats into one comma-separated list, and count tells how many were sent. serialize
 * writes the status line with a phrase from a fixed table, then the caller's headers, Content-Type
 * and Content-Length, and appends the body unless the request was HEAD.
 */
#include "http_message.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tallyvane::backend::http {
namespace {

struct Reason {
  int status;
  std::string_view text;
};

// Searched in order by reason_phrase; a status missing from this table still gets a generic
// phrase.
constexpr std::array<Reason, 24> reasons{{
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {303, "See Other"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {411, "Length Required"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {417, "Expectation Failed"},
    {422, "Unprocessable Entity"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
}};

std::string_view reason_phrase(int status) {
  for (const auto& reason : reasons) {
    if (reason.status == status) return reason.text;
  }
  // Unlisted codes fall back by class: 418 gives "Request Failed", 507 gives "Server Error".
  return status < 500 ? "Request Failed" : "Server Error";
}

}  // namespace

bool same_token(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast to unsigned char comes first because passing a negative char to tolower is
           // undefined.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (same_token(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string Headers::get(std::string_view name) const {
  auto value = find(name);
  // A missing field and a field sent with an empty value both give the empty string here; only
  // find tells them apart.
  return value ? std::string(*value) : std::string();
}

std::string Headers::joined(std::string_view name) const {
  std::string out;
  bool first = true;
  for (const auto& [key, value] : fields_) {
    if (!same_token(key, name)) continue;
    if (!first) out += ",";
    out += value;
    first = false;
  }
  return out;
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(),
                    [&](const auto& field) { return same_token(field.first, name); }));
}

std::string serialize(const Response& response, bool head_only, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (!response.content_type.empty()) out += "Content-Type: " + response.content_type + "\r\n";
  // 204 and 1xx answers carry no body and no length.
  if (response.status != 204) {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  // Without this line an HTTP/1.1 client keeps the connection open, which is its default.
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  // For HEAD the Content-Length above still gives the size of the body that a GET would carry.
  if (!head_only && response.status != 204) out += response.body;
  return out;
}

}  // namespace tallyvane::backend::http
