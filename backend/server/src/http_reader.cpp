/*
 * Turns one connection's byte stream into requests through a phase machine that advance() drives,
 * each call resuming where the last one stopped: the head, a Content-Length body, or the size,
 * data, end and trailer steps of a chunked body. The caller appends bytes, calls advance() until
 * it reports head, may refuse the request at that point, calls advance() again for the body and,
 * on complete, calls take(). Consumed bytes are erased after every step, so pos_ is only an offset
 * within one call. A failure records its status and message and latches the reader in the failed
 * phase.
 */
#include "http_reader.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace tallyvane::backend::http {
namespace {

// Longest chunk-size line, extensions included, accepted before the chunk is refused as malformed.
constexpr std::size_t max_chunk_line = 1024;
// An emptied buffer with more capacity than this is released rather than kept for the next
// request.
constexpr std::size_t idle_buffer_bytes = 4096;
// Together with letters and digits these are the characters a method or header name may use.
constexpr std::string_view tchar_symbols = "!#$%&'*+-.^_`|~";

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           tchar_symbols.find(c) != std::string_view::npos;
  });
}

// Only spaces and tabs: a CR left in a line makes it malformed.
std::string_view trim_blanks(std::string_view text) { return trim_view(text, " \t"); }

// Tab included: a request target holds none, a header value may.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Splits "a, b ,c" into its trimmed elements, dropping empty ones.
std::vector<std::string_view> list_elements(std::string_view value) {
  std::vector<std::string_view> out;
  while (true) {
    auto comma = value.find(',');
    auto element = trim_blanks(value.substr(0, comma));
    if (!element.empty()) out.push_back(element);
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

constexpr std::size_t too_large = static_cast<std::size_t>(-1);

// A Content-Length value: digits only; too_large for anything that would
// not fit, which every limit then refuses.
std::optional<std::size_t> read_length(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stops before value * 10 + 9 could pass the type's maximum; too_large then exceeds any
    // smaller body limit, so start_body answers 413.
    if (value > (too_large - 9) / 10) return too_large;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace

// True once the reader has moved past the head phase or holds any unread byte.
bool RequestReader::started() const { return phase_ != Phase::head || !unread().empty(); }

RequestReader::Step RequestReader::fail(int status, std::string message) {
  phase_ = Phase::failed;
  failure_ = {status, std::move(message)};
  return Step::failed;
}

// Moves pos_ past the newline; line points into buffer_, so it must be used before advance()
// erases the consumed bytes.
bool RequestReader::next_line(std::string_view& line) {
  auto rest = unread();
  auto end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  line = rest.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ += end + 1;
  return true;
}

// One call may cover several phases: from head_read, start_body goes straight into read_body or
// read_chunks and can reach complete in the same call.
RequestReader::Step RequestReader::advance() {
  Step step = Step::need_more;
  switch (phase_) {
    case Phase::head:
      step = read_head();
      break;
    case Phase::head_read:
      step = start_body();
      break;
    case Phase::body:
      step = read_body();
      break;
    case Phase::chunk_size:
    case Phase::chunk_data:
    case Phase::chunk_end:
    case Phase::trailers:
      step = read_chunks();
      break;
    case Phase::complete:
      step = Step::complete;
      break;
    case Phase::failed:
      step = Step::failed;
      break;
  }
  // Consumed bytes are dropped at once, so that the buffer holds only what
  // is still unread.
  buffer_.erase(0, pos_);
  // scanned_ counts from the start of buffer_, so it moves back with the erased bytes; min keeps
  // it from wrapping below zero.
  scanned_ -= std::min(scanned_, pos_);
  pos_ = 0;
  // A connection between requests keeps no read buffer's worth of memory.
  if (buffer_.empty() && buffer_.capacity() > idle_buffer_bytes) std::string().swap(buffer_);
  return step;
}

// Searches for the blank line that ends the head without rescanning bytes that earlier calls
// already searched, since scanned_ remembers how far they got.
RequestReader::Step RequestReader::read_head() {
  // Blank lines before a request line are ignored.
  while (unread().substr(0, 2) == "\r\n" || unread().substr(0, 1) == "\n") {
    pos_ += unread()[0] == '\r' ? 2 : 1;
  }
  // The blank lines just skipped are not searched again.
  scanned_ = std::max(scanned_, pos_);
  std::size_t end = std::string::npos;
  while (true) {
    auto newline = buffer_.find('\n', scanned_);
    if (newline == std::string::npos) {
      scanned_ = buffer_.size();
      break;
    }
    if (newline + 1 < buffer_.size() && buffer_[newline + 1] == '\n') {
      end = newline + 2;
      break;
    }
    // Example: in "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the newline after "a" is followed by "\r\n",
    // so end lands just past the final LF.
    if (newline + 2 < buffer_.size() && buffer_[newline + 1] == '\r' &&
        buffer_[newline + 2] == '\n') {
      end = newline + 3;
      break;
    }
    // A newline at or next to the buffer's end may still begin the blank line, so the scan resumes
    // from it once more bytes arrive.
    if (newline + 2 >= buffer_.size()) {
      scanned_ = newline;  // the next bytes decide
      break;
    }
    scanned_ = newline + 1;
  }
  // Without an end, all unread bytes count, so a head that never ends is refused as soon as it
  // passes the limit.
  std::size_t head_size = (end == std::string::npos ? buffer_.size() : end) - pos_;
  if (end == std::string::npos || head_size > limits_.max_head_bytes) {
    // While the first line has no newline, every byte so far belongs to the request line, so an
    // oversized target gets 414 rather than 431; with the default limits that happens past 8224
    // bytes.
    bool request_line_open = buffer_.find('\n', pos_) == std::string::npos;
    // Method and version take a few bytes besides the target.
    if (request_line_open && head_size > limits_.max_target_bytes + 32) {
      return fail(414, "The request target is too long");
    }
    if (head_size > limits_.max_head_bytes)
      return fail(431, "The request header fields are too large");
    return Step::need_more;
  }
  auto text = std::string_view(buffer_).substr(pos_, end - pos_);
  // pos_ moves past the head before parsing, so the body phases start at the first body byte.
  pos_ = end;
  return parse_head(text);
}

// Checks the head line by line and fills request_.head; any violation fails the whole request with
// the status the client is meant to see.
RequestReader::Step RequestReader::parse_head(std::string_view text) {
  RequestHead& head = request_.head;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto newline = text.find('\n');
    auto line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A CR anywhere but at the end of a line is refused rather than taken as a line break.
    if (line.find('\r') != std::string_view::npos) return fail(400, "Malformed request head");
    // The empty line that ended the head is dropped here.
    if (!line.empty()) lines.push_back(line);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }

  if (lines.empty()) return fail(400, "Malformed request line");
  auto request_line = lines.front();
  auto first_space = request_line.find(' ');
  auto last_space = request_line.rfind(' ');
  // "GET /" has a single space, so its first and last spaces coincide and it is refused; a target
  // holding spaces fails the target check below.
  if (first_space == std::string_view::npos || first_space == last_space) {
    return fail(400, "Malformed request line");
  }
  auto method = request_line.substr(0, first_space);
  auto target = request_line.substr(first_space + 1, last_space - first_space - 1);
  auto version = request_line.substr(last_space + 1);
  if (!is_token(method) || target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
        return c == ' ' || is_control(static_cast<unsigned char>(c));
      })) {
    return fail(400, "Malformed request line");
  }
  if (target.size() > limits_.max_target_bytes) return fail(414, "The request target is too long");
  if (version == "HTTP/1.1") {
    head.minor_version = 1;
  } else if (version == "HTTP/1.0") {
    head.minor_version = 0;
  } else if (version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
             std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
             std::isdigit(static_cast<unsigned char>(version[7]))) {
    // A well-formed version other than 1.0 or 1.1, such as HTTP/2.0, gets 505; anything else is a
    // malformed request line.
    return fail(505, "Only HTTP/1.0 and HTTP/1.1 are supported");
  } else {
    return fail(400, "Malformed request line");
  }
  // Apart from "*" for OPTIONS, a target that does not start with "/", such as an absolute URL, is
  // refused.
  if (target.front() != '/' && !(target == "*" && method == "OPTIONS")) {
    return fail(400, "The request target must be a path");
  }
  head.method = std::string(method);
  head.target = std::string(target);
  // Only the part before the first "?" is decoded; the query stays raw.
  auto mark = target.find('?');
  head.path = percent_decode(target.substr(0, mark), false);
  head.query = mark == std::string_view::npos ? "" : std::string(target.substr(mark + 1));
  // Checked after decoding, since the target check above already refused a raw NUL, so one can
  // only arrive here as %00.
  if (head.path.find('\0') != std::string::npos) {
    return fail(400, "The request path must not contain NUL characters");
  }

  // lines still holds the request line, hence the minus one.
  if (lines.size() - 1 > limits_.max_header_count) {
    return fail(431, "The request has too many header fields");
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = lines[i];
    // A line starting with a blank continues the previous one (obsolete folding).
    if (line.front() == ' ' || line.front() == '\t')
      return fail(400, "Folded header fields are not supported");
    auto colon = line.find(':');
    // An empty name, as in ": x", or a space before the colon fails the token check.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
      return fail(400, "Malformed header field");
    }
    // Spaces and tabs around the value are dropped; the name is stored as sent, since lookups
    // ignore case.
    auto value = trim_blanks(line.substr(colon + 1));
    if (value.find('\0') != std::string_view::npos) {
      return fail(400, "Header values must not contain NUL characters");
    }
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return c != '\t' && is_control(static_cast<unsigned char>(c)); })) {
      return fail(400, "Header values must not contain control characters");
    }
    head.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }

  // HTTP/1.1 names its host once; with two, a proxy and this server may
  // each take a different one.
  auto hosts = head.headers.count("Host");
  // Only HTTP/1.0 may leave Host out.
  if (hosts > 1 || (hosts == 0 && head.minor_version == 1)) {
    return fail(400, "A request must carry exactly one Host header");
  }

  // Persistence starts from the version's default, then Connection tokens override it; for 1.0,
  // when both close and keep-alive appear, the later one decides.
  head.keep_alive = head.minor_version == 1;
  // The joined texts are kept in locals: the elements point into them.
  const std::string connection = head.headers.joined("Connection");
  for (auto token : list_elements(connection)) {
    if (same_token(token, "close")) head.keep_alive = false;
    if (same_token(token, "keep-alive") && head.minor_version == 0) head.keep_alive = true;
  }

  bool has_length = head.headers.count("Content-Length") > 0;
  if (head.headers.count("Transfer-Encoding") > 0) {
    // HTTP/1.0 has no transfer codings: a proxy of that version would read
    // the body by another framing than ours (RFC 9112, 6.1).
    if (head.minor_version == 0) {
      return fail(400, "Transfer-Encoding is not defined in HTTP/1.0");
    }
    // Both framings at once is how requests are smuggled past proxies.
    if (has_length)
      return fail(400, "Content-Length and Transfer-Encoding must not be sent together");
    const std::string coding_list = head.headers.joined("Transfer-Encoding");
    auto codings = list_elements(coding_list);
    // Example: "gzip, chunked" and "chunked, chunked" each have two elements and get 501.
    if (codings.size() != 1 || !same_token(codings.front(), "chunked")) {
      return fail(501, "Only the chunked transfer coding is supported");
    }
    head.chunked = true;
  } else if (has_length) {
    std::optional<std::size_t> length;
    const std::string lengths = head.headers.joined("Content-Length");
    // Repeated or comma-listed lengths are accepted only when all agree: "5, 5" gives 5, "5, 6"
    // fails.
    for (auto element : list_elements(lengths)) {
      auto value = read_length(element);
      if (!value || (length && *length != *value)) return fail(400, "Invalid Content-Length");
      length = value;
    }
    // Reached when every element was empty, as with a blank Content-Length value.
    if (!length) return fail(400, "Invalid Content-Length");
    head.content_length = *length;
  }

  if (auto expect = head.headers.find("Expect")) {
    if (!same_token(trim_blanks(*expect), "100-continue"))
      return fail(417, "Unsupported expectation");
    // An HTTP/1.0 request with this header is accepted, but expects_continue stays false for it.
    head.expects_continue = head.minor_version == 1;
  }
  // The body is left unread until advance() is called again, so the caller can refuse the request
  // on its head alone.
  phase_ = Phase::head_read;
  return Step::head;
}

// A Content-Length body over max_body_bytes is refused before any of it is read; a chunked body is
// checked chunk by chunk instead.
RequestReader::Step RequestReader::start_body() {
  const auto& head = request_.head;
  if (head.chunked) {
    phase_ = Phase::chunk_size;
    return read_chunks();
  }
  if (head.content_length > limits_.max_body_bytes) return fail(413, "Request body is too large");
  if (head.content_length == 0) {
    phase_ = Phase::complete;
    return Step::complete;
  }
  // The reservation is bounded by the limit checked just above.
  request_.body.reserve(head.content_length);
  phase_ = Phase::body;
  return read_body();
}

RequestReader::Step RequestReader::read_body() {
  auto& body = request_.body;
  // Takes no more than the declared length, leaving any following bytes for the next request.
  auto take = std::min(unread().size(), request_.head.content_length - body.size());
  body.append(unread().substr(0, take));
  pos_ += take;
  if (body.size() < request_.head.content_length) return Step::need_more;
  phase_ = Phase::complete;
  return Step::complete;
}

RequestReader::Step RequestReader::read_chunks() {
  auto& body = request_.body;
  while (true) {
    switch (phase_) {
      case Phase::chunk_size: {
        std::string_view line;
        if (!next_line(line)) {
          // A size line that grows past the limit without a newline is refused rather than
          // buffered without end.
          if (unread().size() > max_chunk_line) return fail(400, "Malformed chunk");
          return Step::need_more;
        }
        if (line.size() > max_chunk_line) return fail(400, "Malformed chunk");
        // Chunk extensions after ";" are ignored.
        auto digits = trim_blanks(line.substr(0, line.find(';')));
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
              return std::isxdigit(static_cast<unsigned char>(c));
            })) {
          return fail(400, "Malformed chunk");
        }
        // Leading zeros are stripped first, so "000001a" counts as two digits.
        auto significant = digits.find_first_not_of('0');
        digits.remove_prefix(significant == std::string_view::npos ? digits.size() : significant);
        // Fifteen hex digits stay below 2^60: no overflow below.
        if (digits.size() > 15) return fail(413, "Request body is too large");
        std::size_t size = 0;
        for (char c : digits) size = size * 16 + static_cast<std::size_t>(hex_value(c));
        // Compared against the remaining room so that body.size() plus size cannot overflow;
        // body.size() never passes the limit, so the subtraction cannot wrap.
        if (size > limits_.max_body_bytes - body.size())
          return fail(413, "Request body is too large");
        chunk_left_ = size;
        // A zero-size chunk ends the data; trailer lines and the final blank line follow.
        phase_ = size == 0 ? Phase::trailers : Phase::chunk_data;
        break;
      }
      case Phase::chunk_data: {
        auto take = std::min(unread().size(), chunk_left_);
        body.append(unread().substr(0, take));
        pos_ += take;
        chunk_left_ -= take;
        if (chunk_left_ > 0) return Step::need_more;
        phase_ = Phase::chunk_end;
        break;
      }
      case Phase::chunk_end: {
        auto rest = unread();
        // A lone CR may be the start of CRLF, so more bytes are awaited before judging it.
        if (rest.empty() || rest == "\r") return Step::need_more;
        if (rest.substr(0, 2) == "\r\n") {
          pos_ += 2;
        } else if (rest.front() == '\n') {
          pos_ += 1;
        } else {
          return fail(400, "Malformed chunk");
        }
        phase_ = Phase::chunk_size;
        break;
      }
      case Phase::trailers: {
        // Trailer fields are read and dropped; they count against the head's limit.
        std::string_view line;
        if (!next_line(line)) {
          if (trailer_bytes_ + unread().size() > limits_.max_head_bytes) {
            return fail(431, "The request header fields are too large");
          }
          return Step::need_more;
        }
        // Each line is charged two bytes for its terminator, even one that ended in a bare LF.
        trailer_bytes_ += line.size() + 2;
        if (trailer_bytes_ > limits_.max_head_bytes)
          return fail(431, "The request header fields are too large");
        if (line.empty()) {
          phase_ = Phase::complete;
          return Step::complete;
        }
        break;
      }
      // Only chunk phases reach this loop, since advance() and start_body call it in one of them.
      default:
        return Step::need_more;
    }
  }
}

// Leaves the reader failed, so any later advance() reports failed without looking at appended
// bytes.
void RequestReader::discard() {
  // Swapped with empty strings, which (unlike clear or shrink_to_fit) is
  // sure to give their buffers back.
  std::string().swap(buffer_);
  std::string().swap(request_.body);
  pos_ = 0;
  scanned_ = 0;
  phase_ = Phase::failed;
}

// The unread bytes stay in buffer_, so a pipelined next request is parsed on the next advance();
// failure_ keeps its old value.
Request RequestReader::take() {
  Request out = std::move(request_);
  request_ = Request{};
  phase_ = Phase::head;
  scanned_ = 0;
  chunk_left_ = 0;
  trailer_bytes_ = 0;
  return out;
}

}  // namespace tallyvane::backend::http
