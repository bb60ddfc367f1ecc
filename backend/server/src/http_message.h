// The HTTP/1.1 messages the server reads and writes: a request as read off
// the wire, and an answer that the server turns into bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyvane::backend::http {

// Header fields in the order received; names compare case-insensitively.
class Headers {
 public:
  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // The first value of `name`, or none.
  std::optional<std::string_view> find(std::string_view name) const;
  // The first value of `name`, or the empty text.
  std::string get(std::string_view name) const;
  // Every value of `name`, joined by ",", as a list-valued header means.
  std::string joined(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool same_token(std::string_view a, std::string_view b);

struct RequestHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded
  std::string query;   // raw, without "?"
  int minor_version = 1;
  Headers headers;
  bool keep_alive = true;  // what the client asked for
  bool chunked = false;
  std::size_t content_length = 0;
  bool expects_continue = false;

  bool has_body() const { return chunked || content_length > 0; }
};

struct Request {
  RequestHead head;
  std::string body;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type;  // empty: no Content-Type
};

// The status line, headers and (unless `head_only`) body of `response`.
// Content-Length is always sent; "Connection: close" when `keep_alive` is off.
std::string serialize(const Response& response, bool head_only, bool keep_alive);

}  // namespace tallyvane::backend::http
