/*
 * Decompresses one whole Brotli stream held in memory with the streaming decoder. It feeds at most
 * 4,096 input bytes at a time and appends each 4,096-byte output window to a growing buffer. The
 * result is an error unless the stream ends exactly at the last input byte.
 */
#include "core/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tallyvane::core {
namespace {

constexpr std::size_t window_size = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::vector<std::uint8_t>, DecodeError> brotli_decode(
    std::span<const std::uint8_t> compressed) {
  // The deleter frees the decoder on every return path, error returns included.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail(DecodeError::out_of_memory, "cannot create a Brotli decoder");

  std::vector<std::uint8_t> plain;
  plain.reserve(compressed.size());
  std::array<std::uint8_t, window_size> out_window;

  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    // A new input slice is taken only after the decoder has used all of the previous one; consumed
    // counts bytes handed over, not bytes decoded. Example: 10,000 bytes go in as 4,096, 4,096 and
    // 1,808.
    if (avail_in == 0 && consumed < compressed.size()) {
      next_in = compressed.data() + consumed;
      avail_in = std::min(window_size, compressed.size() - consumed);
      consumed += avail_in;
    }
    std::size_t avail_out = out_window.size();
    std::uint8_t* next_out = out_window.data();
    const BrotliDecoderResult status = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // next_out has moved past what this call wrote, so only the new bytes are copied.
    plain.insert(plain.end(), out_window.data(), next_out);

    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored data is not what
        // the generator wrote.
        if (avail_in != 0 || consumed != compressed.size()) {
          return fail(DecodeError::trailing_data, "data after the end of the Brotli stream");
        }
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // A request for more input after every byte has been handed over means the stream stops
        // short.
        if (consumed == compressed.size()) {
          return fail(DecodeError::truncated, "the Brotli stream ends early");
        }
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return fail(DecodeError::corrupt,
                    std::string("corrupt Brotli stream: ") +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace tallyvane::core
