// Reads HTTP/1.1 requests from the bytes of one connection as they arrive,
// in any split: the head first, so that the caller can refuse a request
// before its body is read, then the body, by Content-Length or chunked.
// Every limit holds while reading: the head, the target, the header count
// and the decoded body never grow past theirs in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http_message.h"

namespace tallyvane::backend::http {

struct ReaderLimits {
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_target_bytes = 8 * 1024;
  std::size_t max_header_count = 100;
  std::size_t max_body_bytes = 1024 * 1024;
};

struct ReadFailure {
  int status = 400;
  std::string message;
};

class RequestReader {
 public:
  enum class Step {
    need_more,  // feed more bytes
    head,       // the head is read: inspect head(), then advance() for the body
    complete,   // the whole request is read: take() it
    failed,     // the request is refused: see failure(); the connection must close
  };

  explicit RequestReader(ReaderLimits limits) : limits_(limits) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }
  Step advance();

  // Whether any byte of the current request has arrived.
  bool started() const;
  const RequestHead& head() const { return request_.head; }
  const ReadFailure& failure() const { return failure_; }
  // The bytes of the current request's body read so far.
  std::size_t body_bytes() const { return request_.body.size(); }
  // The memory the reader holds for the request being read: its head so
  // far and its body.
  std::size_t held_bytes() const { return buffer_.capacity() + request_.body.capacity(); }
  // The complete request; the reader then waits for the next one, starting
  // with the bytes that followed this one.
  Request take();
  // Gives back the memory of unread bytes and of a body read in part, for
  // a connection that reads no more; the reader then stays failed.
  void discard();

 private:
  enum class Phase {
    head,
    head_read,
    body,
    chunk_size,
    chunk_data,
    chunk_end,
    trailers,
    complete,
    failed
  };

  Step fail(int status, std::string message);
  Step read_head();
  Step parse_head(std::string_view text);
  Step start_body();
  Step read_body();
  Step read_chunks();
  // One line from the unread bytes, without its CRLF or LF; false while
  // it is incomplete.
  bool next_line(std::string_view& line);
  std::string_view unread() const { return std::string_view(buffer_).substr(pos_); }

  ReaderLimits limits_;
  std::string buffer_;
  std::size_t pos_ = 0;      // bytes of buffer_ already consumed
  std::size_t scanned_ = 0;  // head bytes already searched for the blank line
  std::size_t chunk_left_ = 0;
  std::size_t trailer_bytes_ = 0;
  Phase phase_ = Phase::head;
  Request request_;
  ReadFailure failure_;
};

}  // namespace tallyvane::backend::http
