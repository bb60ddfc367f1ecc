// Calls the host refuses for their key, in a real WebKitGTK window: what
// they cost and what they leave on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "live_app.h"
#include "shell/diagnostics.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;

constexpr const char* greeting = "Hello, Ada! This greeting comes from the desktop host.";
constexpr int calls_per_round = 20'000;

// Resident memory of this process, which is the host's, in MiB.
long resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// Sends `count` calls of greet with a key that is not this run's (every
// other one with no key at all, as a page that never had one would) and
// tells how they settled: {settled, statuses: {"<status>": n}, bodies}.
std::string wrong_key_calls(int count) {
  return R"(
    const calls = [];
    for (let i = 0; i < )" +
         std::to_string(count) + R"(; i++) {
      const headers = {'Content-Type': 'application/json', 'Host-Callback': '1',
                       'Host-Error': '2'};
      if (i % 2 === 0) headers['Host-Invoke-Key'] = 'guessed-key-' + i;
      calls.push(fetch('ipc://localhost/greet', {method: 'POST', headers,
                                                 body: JSON.stringify({name: 'Ada'})})
          .then(async (response) => [String(response.status), (await response.text()).length],
                () => ['failed', 0]));
    }
    const results = await Promise.all(calls);
    const statuses = {};
    let bodies = 0;
    for (const [status, length] of results) {
      statuses[status] = (statuses[status] || 0) + 1;
      bodies += length;
    }
    return {settled: results.length, statuses, bodies};)";
}

// The same calls from a sandboxed frame that holds no key, reported to the
// page.
std::string wrong_key_calls_from_frame(int count) {
  return R"(
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<script>(async () => { parent.postMessage(await (async () => {' + )" +
         json(wrong_key_calls(count)).dump() + R"( + '})(), "*"); })();</script>';
    const report = new Promise((resolve) => {
      window.addEventListener('message', (event) => resolve(event.data), {once: true});
    });
    document.body.append(frame);
    const result = await report;
    frame.remove();
    return result;)";
}

// 20,000 such calls used to leave 20,000 fetches pending for ever and take
// the host from 151 MB to 400, 650 and 895 MB over three rounds, writing a
// line to standard error for each.
TEST(RefusedCalls, WrongKeyCallsAreRefusedAtOnceAndHoldNothing) {
  LiveApp app;
  app.run([](LiveApp& live) {
    const long before = resident_mib();
    const json missing_or_wrong = {
        {"settled", calls_per_round},
        // Without the header the call is malformed; with another key it is
        // refused barely.
        {"statuses", {{"403", calls_per_round / 2}, {"500", calls_per_round / 2}}},
        {"bodies", calls_per_round / 2 * std::string("missing the invoke key header").size()}};
    for (int round = 1; round <= 3; ++round) {
      for (const bool from_frame : {false, true}) {
        const auto settled = live.eval(from_frame ? wrong_key_calls_from_frame(calls_per_round)
                                                  : wrong_key_calls(calls_per_round),
                                       std::chrono::seconds(120));
        ASSERT_TRUE(settled.has_value())
            << "round " << round << (from_frame ? ", frame" : ", page") << ": calls left pending";
        EXPECT_EQ(*settled, missing_or_wrong)
            << "round " << round << (from_frame ? ", frame" : ", page");
      }
      std::printf("after round %d: %ld MiB resident (%ld MiB before the first)\n", round,
                  resident_mib(), before);
    }
    // The old cost, about 12 KB a call, is some 1.4 GB over these 120,000.
    EXPECT_LT(resident_mib() - before, 150) << "the refused calls kept their memory";
    EXPECT_LE(live.diagnostics().size(), 10u) << "a line for each refused call";
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", greeting}}));
  });
}

// A command name with ESC, a line feed or a NUL reached the terminal raw:
// it coloured it, forged a line of the host's own, or cut the line short.
TEST(RefusedCalls, APagesCommandNameReachesStandardErrorEscaped) {
  ::testing::internal::CaptureStderr();
  LiveApp app(shell::write_to_stderr);
  app.run([](LiveApp& live) {
    const auto statuses = live.eval(R"(
      const names = ['%1b%5b31mred%0atallyvane%3a%20forged%20line', 'before%00after',
                     '%c2%9b31m%e2%80%a8'];
      const statuses = [];
      for (const name of names) {
        const response = await fetch('ipc://localhost/' + name, {method: 'POST',
            headers: {'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2',
                      'Host-Invoke-Key': 'guessed'},
            body: '{}'});
        statuses.push(response.status);
      }
      return statuses;)");
    EXPECT_EQ(statuses, json::array({403, 403, 403}));
  });
  const std::string text = ::testing::internal::GetCapturedStderr();
  for (const std::string expected :
       {R"(tallyvane: dropped the call of command "\x1b[31mred\x0atallyvane: forged line": )",
        R"(tallyvane: dropped the call of command "before\x00after": )",
        R"(tallyvane: dropped the call of command "\u{9b}31m\u{2028}": )"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << "missing " << expected << " in\n" << text;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\0'), std::string::npos) << text;
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  EXPECT_EQ(text.find("\ntallyvane: forged line"), std::string::npos) << text;
}

}  // namespace
}  // namespace tallyvane::testing
