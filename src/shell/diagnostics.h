#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tallyvane::shell {

// `text` safe for one line of a terminal or log: C0 controls, DEL,
// backslashes and bytes that are not UTF-8 become \xNN, and C1 controls and
// the characters that break a line or reorder it (U+2028, U+2029, the bidi
// controls) become \u{NNNN}. A page's command name can then neither colour
// the terminal, start a line of its own nor cut one short with a NUL.
std::string escape_for_log(std::string_view text);

// Where the host's one-line diagnostics go.
using DiagnosticSink = std::function<void(std::string_view line)>;

// The one writer of the host's lines on standard error: "tallyvane: " and
// the line escaped, in one write.
void write_to_stderr(std::string_view line);

// The same without the prefix, for a start-up refusal that is the whole
// message a person reads.
void write_bare_to_stderr(std::string_view line);

// Lets the first `shown` lines of a kind through, then only how many more
// there have been, at 1, 10, 100, … of them: a page that repeats a refused
// call a million times costs the log a handful of lines.
class BoundedDiagnostic {
 public:
  // The count's words, for one and for more: "call dropped for its
  // invoke key", "calls dropped for their invoke key".
  BoundedDiagnostic(std::size_t shown, std::string one_more, std::string many_more);
  void note(const DiagnosticSink& sink, std::string_view line);

 private:
  std::size_t shown_;
  std::string one_more_;
  std::string many_more_;
  std::size_t seen_ = 0;
  std::size_t next_count_ = 1;
};

}  // namespace tallyvane::shell
