// What a hostile page, a frame or a broken call can do to the host in a
// real WebKitGTK window: no crash, no borrowed authority, no key read.
#include <gtest/gtest.h>

#include "live_app.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;

constexpr const char* greeting = "Hello, Ada! This greeting comes from the desktop host.";

// A page that is not the application's, shown in the top frame. Its content
// is given, so nothing is fetched from that address.
void show_remote_page(LiveApp& live) {
  webkit_web_view_load_html(live.web_view(), "<!doctype html><p>elsewhere</p>",
                            "http://127.0.0.1:9/page.html");
  ASSERT_TRUE(live.wait_until([&] {
    const auto here = live.eval("return document.readyState === 'complete' && location.href;");
    return here && *here == "http://127.0.0.1:9/page.html";
  }));
}

// Lets the page's console errors be read back.
void record_console_errors(LiveApp& live) {
  live.eval(R"(
    window.__errors = [];
    const original = console.error;
    console.error = (...args) => { window.__errors.push(args.map(String).join(' ')); };
    return true;)");
}

// The page's own box, asked for after what `earlier` names, is the one that
// opens: a box that had got through would be open before it, or share its
// text.
void expect_only_the_pages_own_box(LiveApp& live, const std::string& earlier) {
  live.eval(R"(
    window.__box = __HOST_BRIDGE__.invoke('dialog|show_message_dialog', {message: 'from the page'});
    return true;)");
  GtkWindow* box = live.find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(box, nullptr) << "the page's own box did not open";
  EXPECT_EQ(open_message_boxes().size(), 1u) << earlier << " opened a message box";
  EXPECT_EQ(text_of(box), "from the page") << earlier << "'s text reached a box";
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  EXPECT_EQ(live.eval(settled("window.__box")), json({{"ok", nullptr}}));
}

// The text the bridge puts on the channel, its payload nested `depth` deep.
std::string deep_channel_message(std::size_t depth) {
  return "document.dispatchEvent(new CustomEvent('tallyvane-host-channel', {detail: "
         "'{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":' + '['.repeat(" +
         std::to_string(depth) + ") + ']'.repeat(" + std::to_string(depth) + ") + '}'}));";
}

// Copying a message nested this deep used to overflow the host's stack
// before its key was looked at; any page could post one.
TEST(HostilePage, ADeepChannelMessageFromARemotePageIsReportedAndTheHostGoesOn) {
  LiveApp app;
  app.run([](LiveApp& live) {
    show_remote_page(live);
    record_console_errors(live);
    live.eval(deep_channel_message(150'000) + " return true;");
    ASSERT_TRUE(live.wait_until([&] {
      const auto errors = live.eval("return window.__errors;");
      return errors && !errors->empty();
    }));
    const auto errors = live.eval("return window.__errors;");
    EXPECT_NE(errors->at(0).get<std::string>().find("nested deeper than"), std::string::npos)
        << *errors;
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", greeting}}))
        << "over the scheme";
    block_the_scheme(live);
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", greeting}}))
        << "over the channel";
  });
}

// The frame's script: tries the two commands of the grant over the scheme
// with the key, then looks for any way onto the message channel, and
// reports to its parent.
std::string frame_script(const std::string& key) {
  return R"(
    const key = )" +
         json(key).dump() + R"(;
    const call = async (command, args) => {
      const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST', body: JSON.stringify(args),
        headers: {'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2',
                  'Host-Invoke-Key': key}});
      return [response.headers.get('Host-Response'), await response.json()];
    };
    const message = (command, args) => JSON.stringify({cmd: command, callback: 1, error: 2,
        payload: args, __HOST_INVOKE_KEY__: key});
    (async () => {
      const report = {};
      report.link = await call('opener|open_external_link', {url: 'https://example.com/'});
      report.box = await call('dialog|show_message_dialog', {message: 'from the frame'});
      const channel = window.webkit && window.webkit.messageHandlers &&
          window.webkit.messageHandlers.hostChannel;
      report.channel = Boolean(channel);
      if (channel) channel.postMessage(message('opener|open_external_link', {url: 'https://example.com/'}));
      document.dispatchEvent(new CustomEvent('tallyvane-host-channel',
          {detail: message('dialog|show_message_dialog', {message: 'from the frame'})}));
      try { parent.document.title; report.parent = 'reached'; } catch { report.parent = 'blocked'; }
      parent.postMessage(report, '*');
    })();)";
}

// A cross-origin frame that held the key used to run the link opener and
// the message box over the channel as if it were the application's page.
TEST(HostilePage, ACrossOriginFrameWithTheKeyIsRefusedOverBothTransports) {
  LiveApp app;
  app.run([](LiveApp& live) {
    const auto report = live.eval(R"(
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' + )" +
                                  json(frame_script(live.invoke_key())).dump() + R"( + '</script>';
      const report = new Promise((resolve) => {
        window.addEventListener('message', (event) => resolve(event.data), {once: true});
      });
      document.body.append(frame);
      return await report;)");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["link"],
              json::array({"error", "Command opener|open_external_link not allowed by ACL"}));
    EXPECT_EQ((*report)["box"],
              json::array({"error", "Command dialog|show_message_dialog not allowed by ACL"}));
    EXPECT_EQ((*report)["channel"], false) << "the frame can reach the message channel";
    EXPECT_EQ((*report)["parent"], "blocked");

    // Answered over the channel after whatever the frame posted.
    block_the_scheme(live);
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", greeting}}));
    EXPECT_TRUE(live.opener().opened.empty());
    expect_only_the_pages_own_box(live, "the frame");
  });
}

// Page code that replaces what the bridge calls, before a call over each
// transport. Every text it sees goes to window.__seen, and only texts: what
// JSON cannot encode (undefined, as the analytics' own calls may bring)
// leaves nothing.
constexpr const char* key_traps = R"(
  const seen = window.__seen = [];
  const keep = (text) => { if (typeof text === 'string') seen.push(text); };
  const note = (value) => {
    try { keep(typeof value === 'string' ? value : JSON.stringify(value)); } catch {}
  };
  const OriginalHeaders = Headers;
  const originalSet = Headers.prototype.set;
  const originalAppend = Headers.prototype.append;
  const entriesOf = (headers) => {
    try { return JSON.stringify([...new OriginalHeaders(headers)]); } catch { return ''; }
  };
  // 1. a subclass of Headers in its place
  window.Headers = class extends OriginalHeaders {
    constructor(init) { super(init); note(entriesOf(this)); }
    set(name, value) { note(value); return super.set(name, value); }
  };
  // 2. the prototype's set and append replaced
  Headers.prototype.set = OriginalHeaders.prototype.set = function (name, value) {
    note(value); return originalSet.call(this, name, value);
  };
  OriginalHeaders.prototype.append = function (name, value) {
    note(value); return originalAppend.call(this, name, value);
  };
  // 3. a getter that fetch reads while it parses its options
  Object.defineProperty(Object.prototype, 'referrerPolicy', {configurable: true, get() {
    note(entriesOf(this.headers)); for (const name in this) note(this[name]); return undefined;
  }});
  // 4. a toJSON getter on every object
  Object.defineProperty(Object.prototype, 'toJSON', {configurable: true, get() {
    for (const name in this) if (name !== 'toJSON') note(this[name]); return undefined;
  }});
  // 5. the bridge's serialisation hook on every object
  Object.defineProperty(Object.prototype, '__HOST_SERIALIZE__', {configurable: true, get() {
    for (const name in this) if (name !== '__HOST_SERIALIZE__') note(this[name]); return undefined;
  }});
  // 6. the channel's postMessage, wherever page code can reach it
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.hostChannel;
  if (channel) {
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (text) => { note(text); post(text); };
  }
  if (window.UserMessageHandler) {
    const post = UserMessageHandler.prototype.postMessage;
    UserMessageHandler.prototype.postMessage = function (text) { note(text); return post.call(this, text); };
  }
  // and what the page can see anyway: the globals and the relay's event
  for (const name of ['fetch', 'Request']) {
    const original = window[name];
    window[name] = function (...args) { note(args); return new.target ? new original(...args) : original(...args); };
  }
  const stringify = JSON.stringify;
  JSON.stringify = (...args) => { const text = stringify(...args); keep(text); return text; };
  document.addEventListener('tallyvane-host-channel', (event) => note(event.detail), true);
  return true;)";

TEST(HostilePage, PageCodeThatReplacesWhatTheBridgeCallsNeverSeesTheKey) {
  LiveApp app;
  app.run([](LiveApp& live) {
    ASSERT_EQ(live.eval(key_traps), json(true));
    const std::string calls = R"(
      const text = await __HOST_BRIDGE__.invoke('greet', {name: 'Ada'}, {headers: {'X-Note': 'a'}});
      const refused = await __HOST_BRIDGE__.invoke('fs|write_text_to_file', new Uint8Array([65]),
          {headers: {path: 'nowhere', options: '{}'}}).catch((e) => 'refused');
      return [text, refused];)";
    const json answered = json::array({greeting, "refused"});
    EXPECT_EQ(live.eval(calls), answered) << "over the scheme";

    block_the_scheme(live);
    EXPECT_EQ(live.eval(calls), answered) << "over the channel";

    const auto seen = live.eval("return window.__seen;");
    ASSERT_TRUE(seen.has_value());
    ASSERT_TRUE(seen->is_array()) << *seen;
    for (const auto& entry : *seen) {
      const std::string text = entry.is_string() ? entry.get<std::string>() : entry.dump();
      EXPECT_EQ(text.find(live.invoke_key()), std::string::npos)
          << "the page saw the key in " << text;
    }
  });
}

// An argument that JSON cannot encode used to leave the call pending for
// ever and move the page to the channel for good, as a bad header name did.
TEST(HostilePage, ACallThatCannotBeEncodedOrBuiltIsRefusedAndTheSchemeStays) {
  LiveApp app;
  app.run([](LiveApp& live) {
    live.eval(R"(
      window.__channelUsed = false;
      document.addEventListener('tallyvane-host-channel', () => { window.__channelUsed = true; });
      return true;)");
    const struct {
      const char* name;
      const char* call;
      const char* error;
    } cases[] = {
        {"a throwing getter",
         "__HOST_BRIDGE__.invoke('greet', {get name() { throw new Error('no name'); }})",
         "Error: no name"},
        {"a BigInt", "__HOST_BRIDGE__.invoke('greet', {name: 10n})", "TypeError"},
        {"a header name with a blank",
         "__HOST_BRIDGE__.invoke('greet', {name: 'Ada'}, {headers: {'bad name': 'x'}})",
         "TypeError"},
        {"a byte above 255", "__HOST_BRIDGE__.invoke('fs|write_text_to_file', [65, 256])",
         "RangeError"},
        {"a negative byte", "__HOST_BRIDGE__.invoke('fs|write_text_to_file', [-1])", "RangeError"},
        {"a fraction of a byte", "__HOST_BRIDGE__.invoke('fs|write_text_to_file', [1.5])",
         "RangeError"},
    };
    for (const auto& c : cases) {
      const auto outcome = live.eval(settled(c.call));
      ASSERT_TRUE(outcome.has_value()) << c.name << ": the call never settled";
      ASSERT_TRUE(outcome->contains("error")) << c.name << ": " << *outcome;
      EXPECT_EQ((*outcome)["error"].get<std::string>().rfind(c.error, 0), 0u)
          << c.name << ": " << *outcome;
    }
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", greeting}}));
    EXPECT_EQ(live.eval("return window.__channelUsed;"), json(false))
        << "a refused call moved the page to the channel";
  });
}

// A message naming the file write first and the message box last passed the
// relay and the first-fields reader as a write, then opened a 3 MiB box.
TEST(HostilePage, AMessageThatNamesTwoCommandsRunsNeitherOverBothTransports) {
  LiveApp app;
  app.run([](LiveApp& live) {
    record_console_errors(live);
    const std::string two_commands = R"(
      const twoCommands = '{"cmd":"fs|write_text_to_file","callback":1,"error":2,' +
          '"payload":{"message":"' + 'x'.repeat(3 * 1024 * 1024) + '"},' +
          '"cmd":"dialog|show_message_dialog"}';)";
    // On the channel the relay adds the key.
    live.eval(two_commands + R"(
      document.dispatchEvent(new CustomEvent('tallyvane-host-channel', {detail: twoCommands}));
      return true;)");
    ASSERT_TRUE(live.wait_until([&] {
      const auto errors = live.eval("return window.__errors;");
      return errors && !errors->empty();
    })) << "the channel's message was never reported";
    EXPECT_EQ(live.eval("return window.__errors;"),
              json::array({"command message refused: its field \"cmd\" is given twice"}));

    const auto scheme = live.eval(two_commands + R"(
      const send = async (command, body) => {
        const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
          method: 'POST', body,
          headers: {'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2',
                    'Host-Invoke-Key': )" +
                                      json(live.invoke_key()).dump() +
                                      R"(}});
        return [response.status, await response.text()];
      };
      return [await send('fs|write_text_to_file', twoCommands),
              await send('dialog|show_message_dialog', '{"message":"a","message":"b"}')];)",
                                  std::chrono::seconds(60));
    EXPECT_EQ(
        scheme,
        json::array({json::array({500, "the body is refused: its field \"cmd\" is given twice"}),
                     json::array({500,
                                  "the body is refused: its field \"message\" is given "
                                  "twice"})}));

    expect_only_the_pages_own_box(live, "the refused message");
  });
}

// A lone surrogate used to make the whole body "not JSON".
TEST(HostilePage, ABrokenStringArrivesWithAReplacementCharacter) {
  LiveApp app;
  app.run([](LiveApp& live) {
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'A\\ud800'})")),
              json({{"ok", "Hello, A\xEF\xBF\xBD! This greeting comes from the desktop host."}}));
  });
}

}  // namespace
}  // namespace tallyvane::testing
