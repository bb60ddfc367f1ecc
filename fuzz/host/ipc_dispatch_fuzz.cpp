// What a page can send the host, over either transport, through reception
// and the dispatcher to the services.
//
// Input: a transport line ("ipc" or "channel"), then for "ipc" an HTTP-like
// request: the method, the URL, "Name: value" header lines, an empty line
// and the body; for "channel" the posted text. "@key" anywhere stands for
// this run's invoke key, so calls get past the key check.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_app.h"

namespace {

using namespace tallyvane;

std::string with_key(std::string_view text, const std::string& key) {
  std::string out(text);
  for (std::size_t at = out.find("@key"); at != std::string::npos;
       at = out.find("@key", at + key.size())) {
    out.replace(at, 4, key);
  }
  return out;
}

std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzApp fuzz;
  const std::string input = with_key({reinterpret_cast<const char*>(data), size}, fuzz.key);
  std::string_view rest = input;
  const std::string_view transport = next_line(rest);
  auto& callbacks = fuzz.loop->setup().callbacks;

  int answers = 0;
  if (transport == "channel") {
    callbacks.channel(rest, "webui://localhost/index.html", {"main", "main"},
                      [&](std::string) { ++answers; });
  } else {
    shell::IpcRequest request;
    request.method = next_line(rest);
    request.url = next_line(rest);
    for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest)) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    request.body.assign(rest.begin(), rest.end());
    const bool caller_known = transport != "gone";
    callbacks.ipc(std::move(request),
                  caller_known ? std::optional<shell::Caller>({"main", "main"}) : std::nullopt,
                  [&](shell::IpcResponse response) {
                    ++answers;
                    if (response.status != 200 && response.status != 403 &&
                        response.status != 405 && response.status != 500) {
                      __builtin_trap();
                    }
                  });
  }
  fuzz.loop->drain();
  if (answers > 1) __builtin_trap();  // a call is answered at most once
  return 0;
}
