#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge_key.h"
#include "core/asset_serving.h"
#include "core/embedded_assets.h"
#include "fake_window_loop.h"
#include "lib/app_manifest.h"
#include "lib/run.h"
#include "shell/app.h"

namespace tallyvane::shell::fixtures {

// A script expression for posting on the channel; tests search the generated scripts for this
// exact text to see which of them can post.
inline constexpr std::string_view fake_channel_post = "(text) => window.__fakeChannel(text)";

// The application as the host builds it, on a loop without windows; calls go
// in through the web view's ipc callback, as the page's would.
class AppHarness {
 public:
  AppHarness() {
    AppBuilder builder = lib::make_app_builder(fake_channel_post);
    // Every diagnostic line the app reports is copied into `diagnostics` for tests to inspect.
    builder.set_diagnostics([this](std::string_view line) { diagnostics.emplace_back(line); });
    auto built =
        std::move(builder).build(lib::build_app_manifest(core::embedded_asset_table()),
                                 [this]() -> Result<std::unique_ptr<WindowLoop>, PlatformError> {
                                   auto owned = std::make_unique<FakeWindowLoop>();
                                   // The factory is the only place the fake loop's address is
                                   // known; the App owns the loop afterwards, so this pointer
                                   // stays valid only while `app` lives.
                                   loop = owned.get();
                                   return std::unique_ptr<WindowLoop>(std::move(owned));
                                 });
    EXPECT_TRUE(built.ok());
    app = std::move(built).value();
    // Running the app creates the window, and setup() and invoke_key() depend on it.
    app->run();
  }

  // at(0) throws if the app created no window.
  WebViewSetup& setup() { return loop->windows.at(0).setup; }

  // This run's key, read back from the bridge the pages get.
  std::string invoke_key() {
    // The key is read from the first page script, the bridge; when it is missing the test fails
    // and an empty key is used.
    const auto key = key_in_bridge(setup().page_scripts.at(0));
    EXPECT_TRUE(key.has_value());
    return key.value_or("");
  }

  struct Call {
    std::string command;
    std::string body = "{}";
    std::string content_type = "application/json";
    Headers extra_headers = {};
    std::string origin = std::string(core::page_origin);
    std::optional<std::string> key = std::nullopt;  // none: this run's
  };

  IpcRequest request(const Call& call) {
    IpcRequest request{"POST", "ipc://localhost/" + call.command, call.extra_headers,
                       Bytes(call.body.begin(), call.body.end())};
    // These headers go after extra_headers, so a name repeated in extra_headers appears earlier in
    // the list.
    request.headers.emplace_back("Content-Type", call.content_type);
    // Fixed callback and error ids, 11 and 22, that a test can look for in the reply.
    request.headers.emplace_back("Host-Callback", "11");
    request.headers.emplace_back("Host-Error", "22");
    // A Call without a key sends this run's key, read from the bridge.
    request.headers.emplace_back("Host-Invoke-Key", call.key.value_or(invoke_key()));
    request.headers.emplace_back("Origin", call.origin);
    return request;
  }

  // The answer, once the posted work is done; none if the call never settles.
  std::optional<IpcResponse> send(IpcRequest request, const std::function<void()>& meanwhile = {}) {
    // Shared ownership lets the reply callback keep its slot alive even if it runs after this call
    // has returned.
    auto answer = std::make_shared<std::optional<IpcResponse>>();
    setup().callbacks.ipc(std::move(request), Caller{"main", "main"},
                          [answer](IpcResponse response) { *answer = std::move(response); });
    if (meanwhile) meanwhile();
    // `meanwhile` runs before the first pump, so it can act while the call is still in flight.
    loop->pump_until([&] { return answer->has_value(); });
    // Stays empty when pump_until returns before the reply callback has fired.
    return *answer;
  }

  std::optional<IpcResponse> call(const Call& call) { return send(request(call)); }

  FakeWindowLoop* loop = nullptr;
  std::unique_ptr<App> app;
  std::vector<std::string> diagnostics;
};

inline std::string header_of(const IpcResponse& response, std::string_view name) {
  const std::string* value = find_header(response.headers, name);
  return value ? *value : "";
}

inline std::string body_of(const IpcResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// "ok" or "error", and the answer's JSON value.
inline std::pair<std::string, Json> outcome(const std::optional<IpcResponse>& response) {
  if (!response) return {"none", nullptr};
  // Parsing with exceptions off gives a discarded value for a body that is not JSON instead of
  // throwing.
  return {header_of(*response, "Host-Response"), Json::parse(body_of(*response), nullptr, false)};
}

}  // namespace tallyvane::shell::fixtures
