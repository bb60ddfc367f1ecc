// The HTTP request reader on arbitrary bytes, split as the first byte says.
// However the bytes arrive, a decoded body never passes the limit, no target
// holds a blank or control byte, no header value holds a NUL, and the reader
// ends in one of its steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "http_reader.h"

using namespace tallyvane::backend::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  ReaderLimits limits;
  limits.max_head_bytes = 2048;
  limits.max_target_bytes = 512;
  limits.max_header_count = 16;
  limits.max_body_bytes = 256;
  RequestReader reader(limits);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.append(input.substr(at, piece));
    while (true) {
      auto step = reader.advance();
      if (step == RequestReader::Step::head) {
        const auto& head = reader.head();
        FUZZ_CHECK(!head.method.empty() && head.target.size() <= limits.max_target_bytes);
        FUZZ_CHECK(head.path.find('\0') == std::string::npos);
        for (unsigned char c : head.target) FUZZ_CHECK(c > 0x20 && c != 0x7F);
        for (const auto& [name, value] : head.headers.fields()) {
          FUZZ_CHECK(!name.empty() && value.find('\0') == std::string::npos);
        }
        FUZZ_CHECK(!(head.chunked && head.content_length > 0));
        FUZZ_CHECK(head.headers.count("Host") == 1 ||
                   (head.minor_version == 0 && head.headers.count("Host") == 0));
        continue;
      }
      if (step == RequestReader::Step::complete) {
        auto request = reader.take();
        FUZZ_CHECK(request.body.size() <= limits.max_body_bytes);
        FUZZ_CHECK(request.head.chunked || request.body.size() == request.head.content_length);
        continue;
      }
      if (step == RequestReader::Step::failed) {
        const auto& failure = reader.failure();
        FUZZ_CHECK(failure.status >= 400 && failure.status < 600 && !failure.message.empty());
        return 0;
      }
      break;
    }
  }
  return 0;
}
