/*
 * Tests the channel path, where the bridge posts a JSON text. read_channel_message parses that
 * text, together with the page origin passed in, into a CommandMessage or an error.
 * channel_answer_script and channel_error_script turn results into JavaScript that runs in the
 * page. The fields are the same as on the custom-protocol path but travel inside the JSON, and
 * payloadBytes marks a payload sent as an array of byte values.
 */
#include "shell/message_channel.h"

#include <gtest/gtest.h>

namespace tallyvane::shell {
namespace {

TEST(MessageChannel, ReadsWhatTheBridgePosts) {
  // callback and error are 32-bit ids, so 4294967295 (2^32 − 1) is accepted. payloadBytes turns
  // the number array into Bytes, and options.headers becomes the message's headers.
  const auto read = read_channel_message(
      R"({"cmd":"fs|write_text_to_file","callback":1,"error":4294967295,
          "options":{"headers":{"path":"%2Ftmp%2Fx"},"customProtocolIpcBlocked":true},
          "payload":[239,187,191,65],"payloadBytes":true,"__HOST_INVOKE_KEY__":"key"})",
      "webui://localhost/index.html");
  ASSERT_TRUE(read.ok()) << read.error().message;
  const CommandMessage& message = read.value();
  EXPECT_EQ(message.command, "fs|write_text_to_file");
  EXPECT_EQ(message.callback, 1u);
  EXPECT_EQ(message.error, 4294967295u);
  EXPECT_EQ(message.key, "key");
  // The origin comes from the second argument and not from the JSON, and the second read passes an
  // empty one.
  EXPECT_EQ(message.origin, "webui://localhost/index.html");
  EXPECT_EQ(std::get<Bytes>(message.payload), (Bytes{239, 187, 191, 65}));
  EXPECT_EQ(*find_header(message.headers, "path"), "%2Ftmp%2Fx");

  const auto json = read_channel_message(
      R"({"cmd":"greet","callback":1,"error":2,"payload":{"name":"Ada"},"__HOST_INVOKE_KEY__":"k"})",
      "");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(std::get<Json>(json.value().payload), Json::parse(R"({"name":"Ada"})"));
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Puts the payload last in an otherwise valid message, so that nesting is the only fault.
std::string with_payload(const std::string& payload) {
  return R"({"cmd":"greet","callback":1,"error":2,"__HOST_INVOKE_KEY__":"k","payload":)" + payload +
         "}";
}

TEST(MessageChannel, PayloadsNestUpToTheBoundOfTheScheme) {
  const auto deepest = read_channel_message(with_payload(nested(max_json_depth)), "");
  ASSERT_TRUE(deepest.ok()) << deepest.error().message;
  EXPECT_EQ(std::get<Json>(deepest.value().payload), Json::parse(nested(max_json_depth)));
  // Copying these used to overflow the stack before the key was looked at.
  for (const std::size_t depth : {max_json_depth + 1, std::size_t{150'000}}) {
    const auto read = read_channel_message(with_payload(nested(depth)), "");
    ASSERT_FALSE(read.ok()) << depth;
    // The reason always names max_json_depth + 1 levels, so 150,000 levels report the same text as
    // one level past the bound.
    EXPECT_EQ(read.error().message, "unreadable command message: nested deeper than " +
                                        std::to_string(max_json_depth + 1) + " levels")
        << depth;
  }
}

TEST(MessageChannel, RefusesMessagesItCannotRead) {
  // Each text breaks one rule: it is empty, not an object or not JSON; cmd is missing or empty;
  // callback is negative, 2^32 or fractional; the key is missing or a number; a byte value is
  // above 255; or a header value is not a string.
  for (
      const char* text : {
          "",
          "[]",
          "not json",
          R"({"callback":1,"error":2,"__HOST_INVOKE_KEY__":"k"})",
          R"({"cmd":"","callback":1,"error":2,"__HOST_INVOKE_KEY__":"k"})",
          R"({"cmd":"greet","callback":-1,"error":2,"__HOST_INVOKE_KEY__":"k"})",
          R"({"cmd":"greet","callback":4294967296,"error":2,"__HOST_INVOKE_KEY__":"k"})",
          R"({"cmd":"greet","callback":1.5,"error":2,"__HOST_INVOKE_KEY__":"k"})",
          R"({"cmd":"greet","callback":1,"error":2})",
          R"({"cmd":"greet","callback":1,"error":2,"__HOST_INVOKE_KEY__":7})",
          R"({"cmd":"w","callback":1,"error":2,"__HOST_INVOKE_KEY__":"k","payload":[256],"payloadBytes":true})",
          R"({"cmd":"w","callback":1,"error":2,"__HOST_INVOKE_KEY__":"k","options":{"headers":{"a":1}}})",
      }) {
    EXPECT_FALSE(read_channel_message(text, "").ok()) << text;
  }
}

// The first-fields reader took the first "cmd", the full read the last: a
// message box passed as a file write, with no bound on its text.
TEST(MessageChannel, AMessageThatGivesAFieldTwiceIsRefusedNamingIt) {
  // head fixes the key and a command. Each case then adds a second copy of one field, at the top
  // level or inside payload or options, and the reason names it with a dotted path such as
  // payload.message.
  const std::string head = R"({"__HOST_INVOKE_KEY__":"k","cmd":"fs|write_text_to_file",)";
  // 3 MiB of text lies between the two cmd fields, so the second cmd must be found far past the
  // first.
  const std::string big(3 * 1024 * 1024, 'x');
  const struct {
    const char* name;
    std::string text;
    std::string field;
  } cases[] = {
      {"the command, with 3 MiB between",
       head + R"("callback":1,"error":2,"payload":")" + big +
           R"(","cmd":"dialog|show_message_dialog"})",
       "cmd"},
      {"the command, small", head + R"("callback":1,"error":2,"cmd":"greet"})", "cmd"},
      {"the command, escaped", head + R"("callback":1,"error":2,"\u0063md":"greet"})", "cmd"},
      {"the key", head + R"("callback":1,"error":2,"__HOST_INVOKE_KEY__":"k2"})",
       "__HOST_INVOKE_KEY__"},
      {"a callback id", head + R"("callback":1,"error":2,"callback":3})", "callback"},
      {"an argument", head + R"("callback":1,"error":2,"payload":{"message":"a","message":"b"}})",
       "payload.message"},
      {"an option", head + R"("callback":1,"error":2,"options":{"headers":{},"headers":{}}})",
       "options.headers"},
  };
  for (const auto& c : cases) {
    const auto read = read_channel_message(c.text, "webui://localhost/index.html");
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().message,
              "command message refused: its field \"" + c.field + "\" is given twice")
        << c.name;
  }
}

TEST(MessageChannel, AnswersThroughTheWaitingCallback) {
  // The ok id (1) or the error id (2) chooses which page callback runs. Bytes arrive as the buffer
  // of a Uint8Array.
  EXPECT_EQ(channel_answer_script(1, 2, CommandAnswer::ok("Hello")),
            "window.__HOST_BRIDGE__.runCallback(1, \"Hello\");");
  EXPECT_EQ(channel_answer_script(1, 2, CommandAnswer::error("no")),
            "window.__HOST_BRIDGE__.runCallback(2, \"no\");");
  EXPECT_EQ(channel_answer_script(1, 2, CommandAnswer::ok_bytes({1, 2})),
            "window.__HOST_BRIDGE__.runCallback(1, new Uint8Array([1,2]).buffer);");
  // A text that would end the script early stays inside its string literal.
  EXPECT_EQ(channel_error_script("x\");alert(1);//"), "console.error(\"x\\\");alert(1);//\");");
}

}  // namespace
}  // namespace tallyvane::shell
