/*
 * Escapes text for one log line, writes it to standard error, and rations repeated diagnostics.
 * escape_for_log walks the text one UTF-8 sequence at a time and keeps each well-formed character
 * unless it falls in the control, separator or bidi ranges. write_to_stderr adds the prefix and
 * goes through the bare writer, so every line is escaped exactly once.
 */
#include "shell/diagnostics.h"

#include <cstdio>

#include "core/utf8.h"

namespace tallyvane::shell {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Well-formed characters that still change how a line reads: C1 controls
// (U+009B starts a terminal sequence too), the line and paragraph
// separators, and the bidi controls: the marks, embeddings, overrides and
// isolates.
constexpr CodePointRange escaped_characters[] = {{0x80, 0x9F},     {0x61C, 0x61C},
                                                 {0x200E, 0x200F}, {0x2028, 0x2029},
                                                 {0x202A, 0x202E}, {0x2066, 0x2069}};

// For an n-byte sequence the lead byte keeps its low 7-n bits, and each continuation byte adds 6.
// For example, C2 9B gives (0xC2 & 0x1F) = 2, and 2 << 6 | 0x1B = 0x9B.
char32_t code_point(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t value = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return value;
}

bool is_escaped(char32_t c) {
  if (c < 0x20 || c == 0x7F || c == '\\') return true;
  for (const auto& range : escaped_characters) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// Pads with zeros up to min_digits and otherwise uses only the digits the value needs. 0x1B with 2
// gives "1b", 0x202E with 1 gives "202e", and zero with 1 gives "0".
void append_hex(std::string& out, char32_t value, std::size_t min_digits) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  while (value != 0 || hex.size() < min_digits) {
    hex.insert(hex.begin(), digits[value & 0xF]);
    value >>= 4;
  }
  out += hex;
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const int length = core::utf8_sequence_length(text.substr(i));
    // A negative length is the number of bytes in the ill-formed run.
    if (length < 0) {
      // Each byte of an ill-formed run stands for itself.
      for (int k = 0; k < -length; ++k) {
        out += "\\x";
        append_hex(out, static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]), 2);
      }
      i += static_cast<std::size_t>(-length);
      continue;
    }
    const std::string_view sequence = text.substr(i, static_cast<std::size_t>(length));
    i += sequence.size();
    const char32_t c = code_point(sequence);
    if (!is_escaped(c)) {
      out += sequence;
    } else if (c < 0x80) {
      out += "\\x";
      append_hex(out, c, 2);
    } else {
      out += "\\u{";
      append_hex(out, c, 1);
      out += '}';
    }
  }
  return out;
}

void write_bare_to_stderr(std::string_view line) {
  std::string text = escape_for_log(line) + "\n";
  // The line and its newline go out in a single write, then stderr is flushed.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void write_to_stderr(std::string_view line) {
  write_bare_to_stderr("tallyvane: " + std::string(line));
}

BoundedDiagnostic::BoundedDiagnostic(std::size_t shown, std::string one_more, std::string many_more)
    : shown_(shown), one_more_(std::move(one_more)), many_more_(std::move(many_more)) {}

void BoundedDiagnostic::note(const DiagnosticSink& sink, std::string_view line) {
  ++seen_;
  // With shown 3, calls 1 to 3 pass through unchanged.
  if (seen_ <= shown_) {
    sink(line);
    return;
  }
  const std::size_t more = seen_ - shown_;
  // Only overflow counts of 1, 10, 100 and so on are reported. With shown 3, the 4th call reports
  // "… and 1 more …", the 13th "… and 10 more …", and the 103rd "… and 100 more …".
  if (more != next_count_) return;
  next_count_ *= 10;
  sink("… and " + std::to_string(more) + " more " + (more == 1 ? one_more_ : many_more_) +
       " so far");
}

}  // namespace tallyvane::shell
