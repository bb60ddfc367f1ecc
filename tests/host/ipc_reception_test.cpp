/*
 * Tests receive_ipc_request, which turns a custom-protocol request into either an IpcResponse to
 * send straight back or a CommandMessage to dispatch, and ipc_response, which encodes a command's
 * answer. Helpers build a valid set of headers and change one header at a time, so each refusal
 * case breaks a single rule. Refusals are checked for status, a plain-text reason and the
 * cross-origin headers. Accepted calls are checked field by field, and the payload is compared as
 * parsed JSON or as raw bytes depending on the content type.
 */
#include "shell/ipc_reception.h"

#include <gtest/gtest.h>

namespace tallyvane::shell {
namespace {

// These are all the headers a valid call needs. Host-Callback and Host-Error are decimal ids,
// which the message test expects back as 7 and 8.
Headers good_headers(std::string content_type = "application/json") {
  return {{"Content-Type", content_type},
          {"Host-Callback", "7"},
          {"Host-Error", "8"},
          {"Host-Invoke-Key", "k"},
          {"Origin", "webui://localhost"}};
}

// The headers are taken by value and the changed copy is returned, so each case derives from a
// fresh good_headers() and cannot alter another case's list.
Headers without(Headers headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& header) { return header.first == name; });
  return headers;
}

// Replaces the value of every header whose name equals `name` exactly, case included. If no name
// matches, the list comes back unchanged, so it is only called with names that good_headers()
// contains.
Headers with(Headers headers, std::string_view name, std::string value) {
  for (auto& header : headers) {
    if (header.first == name) header.second = std::move(value);
  }
  return headers;
}

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string text(const Bytes& body) { return {body.begin(), body.end()}; }

// Arrays inside arrays, `depth` levels, innermost empty.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Refusals and answers alike must let any origin read them and must expose Host-Response. `name`
// labels the failing case in the output.
void expect_answer_headers(const IpcResponse& response, const char* name) {
  EXPECT_EQ(*find_header(response.headers, "Access-Control-Allow-Origin"), "*") << name;
  EXPECT_EQ(*find_header(response.headers, "Access-Control-Expose-Headers"), "Host-Response")
      << name;
}

TEST(IpcReception, PreflightAllowsAnyHeaderAndOtherMethodsAreRefused) {
  // A preflight carries no headers and no body. OPTIONS alone yields an empty 200 that allows any
  // request header.
  const auto preflight = receive_ipc_request({"OPTIONS", "ipc://localhost/greet", {}, {}});
  const auto& answer = std::get<IpcResponse>(preflight);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.empty());
  EXPECT_EQ(*find_header(answer.headers, "Access-Control-Allow-Headers"), "*");
  expect_answer_headers(answer, "OPTIONS");

  // Methods are matched exactly: a lower-case post and an empty method get 405, just as GET does.
  for (const char* method : {"GET", "PUT", "DELETE", "post", ""}) {
    const auto refused = receive_ipc_request({method, "ipc://localhost/greet", good_headers(), {}});
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(refused)) << method;
    EXPECT_EQ(std::get<IpcResponse>(refused).status, 405) << method;
  }
}

TEST(IpcReception, MalformedCallsGetAShortReasonAndAreNotDispatched) {
  // Callback ids must be plain non-negative decimals that fit in 32 bits. "4294967296" is 2^32,
  // one past the largest id, while "7a" and "-1" fail to parse at all. Depth is refused one level
  // past max_json_depth, and it is refused whether or not the brackets ever close.
  const struct {
    const char* name;
    std::string url;
    Headers headers;
    std::string body;
  } cases[] = {
      {"no command", "ipc://localhost/", good_headers(), "{}"},
      {"no path at all", "ipc://localhost", good_headers(), "{}"},
      {"not a URL", "greet", good_headers(), "{}"},
      {"no key", "ipc://localhost/greet", without(good_headers(), "Host-Invoke-Key"), "{}"},
      {"no callback", "ipc://localhost/greet", without(good_headers(), "Host-Callback"), "{}"},
      {"no error id", "ipc://localhost/greet", without(good_headers(), "Host-Error"), "{}"},
      {"callback not a number", "ipc://localhost/greet",
       with(good_headers(), "Host-Callback", "7a"), "{}"},
      {"negative callback", "ipc://localhost/greet", with(good_headers(), "Host-Callback", "-1"),
       "{}"},
      {"callback above 32 bits", "ipc://localhost/greet",
       with(good_headers(), "Host-Callback", "4294967296"), "{}"},
      {"empty error id", "ipc://localhost/greet", with(good_headers(), "Host-Error", ""), "{}"},
      {"no origin", "ipc://localhost/greet", without(good_headers(), "Origin"), "{}"},
      {"other content type", "ipc://localhost/greet", good_headers("text/plain"), "{}"},
      {"body is not JSON", "ipc://localhost/greet", good_headers(), "{\"name\":"},
      {"body is not UTF-8", "ipc://localhost/greet", good_headers(), "\"\xff\""},
      // Copying such a value used to overflow the stack.
      {"body nested past the bound", "ipc://localhost/greet", good_headers(),
       nested(max_json_depth + 1)},
      {"body nested 150,000 deep", "ipc://localhost/greet", good_headers(), nested(150'000)},
      {"unclosed nesting past the bound", "ipc://localhost/greet", good_headers(),
       std::string(200'000, '{')},
      {"surrogate escape cut short", "ipc://localhost/greet", good_headers(), R"(["\ud83d\ude0"])"},
  };
  for (const auto& c : cases) {
    // The body goes in as raw bytes, so the invalid UTF-8 case reaches the reader byte for byte.
    const auto received = receive_ipc_request({"POST", c.url, c.headers, bytes(c.body)});
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(received)) << c.name;
    const auto& answer = std::get<IpcResponse>(received);
    // Every malformed call is answered with a 500 carrying a non-empty text/plain reason, and none
    // of them becomes a CommandMessage.
    EXPECT_EQ(answer.status, 500) << c.name;
    EXPECT_EQ(*find_header(answer.headers, "Content-Type"), "text/plain") << c.name;
    EXPECT_FALSE(answer.body.empty()) << c.name;
    expect_answer_headers(answer, c.name);
  }
}

TEST(IpcReception, BuildsTheMessageFromPathHeadersAndBody) {
  // A charset parameter after the media type still selects JSON.
  Headers headers = good_headers("application/json; charset=utf-8");
  headers.emplace_back("path", "%2Ftmp%2Fa.csv");
  // The command is the percent-decoded path after the leading slash, so %7C becomes '|'. The query
  // after '?' plays no part in the command.
  const auto received = receive_ipc_request(
      {"POST", "ipc://localhost/dialog%7Cpick_save_path?ignored", headers, bytes(R"({"a":[1]})")});
  const auto& message = std::get<CommandMessage>(received);
  EXPECT_EQ(message.command, "dialog|pick_save_path");
  EXPECT_EQ(message.callback, 7u);
  EXPECT_EQ(message.error, 8u);
  EXPECT_EQ(message.key, "k");
  EXPECT_EQ(message.origin, "webui://localhost");
  EXPECT_EQ(std::get<Json>(message.payload), Json::parse(R"({"a":[1]})"));
  // The header is stored as "path" but found as "PATH", and its value stays percent-encoded.
  EXPECT_EQ(*find_header(message.headers, "PATH"), "%2Ftmp%2Fa.csv") << "header names ignore case";

  // The content type picks the payload's kind. JSON is parsed, and an empty JSON body reads as an
  // empty object. Octet-stream, or no content type at all, keeps the bytes exactly, and media
  // types match in any case. A lone surrogate escape is replaced rather than refusing the whole
  // body, while a real pair and an escaped backslash before u are kept as written. Duplicate keys
  // below the top level are accepted, and the last value wins: {"k":1,"k":2} gives k = 2.
  const struct {
    const char* name;
    std::optional<std::string> content_type;
    std::string body;
    Payload payload;
  } bodies[] = {
      {"empty JSON body", "application/json", "", Json::object()},
      {"raw bytes", "application/octet-stream", "\xef\xbb\xbfid", bytes("\xef\xbb\xbfid")},
      {"no content type", std::nullopt, "abc", bytes("abc")},
      {"media type in capitals", "Application/JSON", R"({"a":1})", Json{{"a", 1}}},
      {"octet stream in capitals", "Application/Octet-Stream", "ab", bytes("ab")},
      {"nested to the bound", "application/json", nested(max_json_depth),
       Json::parse(nested(max_json_depth))},
      {"brackets inside strings do not nest", "application/json",
       "[\"" + std::string(200, '[') + "\"]", Json::array({std::string(200, '[')})},
      // A lone surrogate used to make the whole body "not JSON".
      {"lone high surrogate", "application/json", R"({"name":"A\ud800B"})",
       Json{{"name",
             "A\xEF\xBF\xBD"
             "B"}}},
      {"lone low surrogate at the end", "application/json", R"(["\uDC00"])",
       Json::array({"\xEF\xBF\xBD"})},
      {"high surrogate before a plain escape", "application/json", R"(["\ud800\u0041"])",
       Json::array({"\xEF\xBF\xBD"
                    "A"})},
      {"two high surrogates", "application/json", R"(["\ud800\ud800\udc00"])",
       Json::array({"\xEF\xBF\xBD\xF0\x90\x80\x80"})},
      {"surrogate pair kept", "application/json", R"(["\ud83d\ude00"])",
       Json::array({"\xF0\x9F\x98\x80"})},
      {"escaped backslash before u", "application/json", R"(["\\ud800"])",
       Json::array({"\\ud800"})},
      // Only the top level holds the call's fields.
      {"one key in two objects, and as a value", "application/json",
       R"({"a":{"k":1},"b":{"k":"a"},"k":"{\"k\":1,"})",
       Json{{"a", {{"k", 1}}}, {"b", {{"k", "a"}}}, {"k", "{\"k\":1,"}}},
      {"a key twice further down", "application/json", R"({"a":{"k":1,"k":2}})",
       Json{{"a", {{"k", 2}}}}},
      {"objects in an array", "application/json", R"([{"k":1},{"k":1,"k":2}])",
       Json::array({{{"k", 1}}, {{"k", 2}}})},
  };
  for (const auto& b : bodies) {
    // Content-Type is removed and, when the row gives one, added back under a lower-case name.
    // Each row therefore sets its own media type, and header-name case is exercised as well.
    Headers h = without(good_headers(), "Content-Type");
    if (b.content_type) h.emplace_back("content-type", *b.content_type);
    const auto read = receive_ipc_request({"POST", "ipc://localhost/greet", h, bytes(b.body)});
    ASSERT_TRUE(std::holds_alternative<CommandMessage>(read)) << b.name;
    // Payload is a variant, so equality also requires the same alternative. JSON text does not
    // equal the same text held as Bytes.
    EXPECT_EQ(std::get<CommandMessage>(read).payload, b.payload) << b.name;
  }
}

// The argument reader took the last of two, while a reader that stops at
// the first would take the other.
TEST(IpcReception, ABodyThatGivesAFieldTwiceIsRefusedNamingIt) {
  const struct {
    const char* name;
    std::string body;
    std::string field;
  } cases[] = {
      {"plain", R"({"message":"a","message":"b"})", "message"},
      {"one of them escaped", R"({"message":"a","m\u0065ssage":"b"})", "message"},
      {"the command's name", R"({"cmd":"fs|write_text_to_file","payload":"x","cmd":"dialog"})",
       "cmd"},
      {"blanks around", "{ \"message\" : \"a\" ,\n\t\"message\" : \"b\" }", "message"},
      {"a quote in the name", R"({"a\"b":1,"x":"a\"b","a\"b":2})", "a\"b"},
      {"after a nested object", R"({"k":{"k":{}},"j":[{"k":1}],"k":2})", "k"},
      {"a long name", "{\"" + std::string(3000, 'k') + "\":1,\"" + std::string(3000, 'k') + "\":2}",
       std::string(64, 'k') + "\u2026"},
  };
  for (const auto& c : cases) {
    const auto received = receive_ipc_request(
        {"POST", "ipc://localhost/dialog%7Cshow_message_dialog", good_headers(), bytes(c.body)});
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(received)) << c.name;
    const auto& answer = std::get<IpcResponse>(received);
    EXPECT_EQ(answer.status, 500) << c.name;
    // The reason quotes the field by name. A name longer than the limit is cut: 3000 'k's appear
    // as 64 'k's followed by an ellipsis character.
    EXPECT_EQ(text(answer.body), "the body is refused: its field \"" + c.field + "\" is given twice")
        << c.name;
  }
}

TEST(IpcReception, AnswersCarryTheirKindInHostResponse) {
  const struct {
    const char* name;
    CommandAnswer answer;
    std::string content_type;
    std::string kind;
    std::string body;
  } cases[] = {
      {"JSON", CommandAnswer::ok("Hello"), "application/json", "ok", "\"Hello\""},
      {"null", CommandAnswer::ok(nullptr), "application/json", "ok", "null"},
      {"bytes", CommandAnswer::ok_bytes({0, 255}), "application/octet-stream", "ok",
       std::string("\0\xff", 2)},
      {"error", CommandAnswer::error("Command x not found"), "application/json", "error",
       "\"Command x not found\""},
  };
  for (const auto& c : cases) {
    // Even an error answer is sent as a 200. The kind travels in Host-Response, and the body is
    // JSON text, or the raw bytes under octet-stream.
    const IpcResponse response = ipc_response(c.answer);
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(*find_header(response.headers, "Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(*find_header(response.headers, "Host-Response"), c.kind) << c.name;
    EXPECT_EQ(text(response.body), c.body) << c.name;
    expect_answer_headers(response, c.name);
  }
}

}  // namespace
}  // namespace tallyvane::shell
