/*
 * Drives RequestReader the way a connection loop would: bytes are appended, advance() is called
 * until it needs more or fails, and each complete request is taken. The tests check that the
 * result does not depend on how the input is split, and how keep_alive is decided. They check
 * which malformed or oversized inputs are refused and with which status, and that the head is
 * reported before any body is judged. They also check that after discard() the reader refuses what
 * follows.
 */
#include "http_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyvane::backend::http {
namespace {

using namespace std::string_literals;

// What read_all saw: the requests completed, in order, and the first failure, after which it reads
// no more.
struct Outcome {
  std::vector<Request> requests;
  std::optional<ReadFailure> failure;
};

// A 64-byte body limit lets short inputs reach 413; every other limit keeps the value ReaderLimits
// gives it.
ReaderLimits small_limits() {
  ReaderLimits limits;
  limits.max_body_bytes = 64;
  return limits;
}

// Feeds `input` in pieces of `piece` bytes, as a socket might deliver it.
Outcome read_all(const std::string& input, std::size_t piece,
                 ReaderLimits limits = small_limits()) {
  RequestReader reader(limits);
  Outcome outcome;
  // Stops at the end of input or at the first failure; the last piece may be shorter than `piece`,
  // since substr clamps at the end.
  for (std::size_t at = 0; at < input.size() && !outcome.failure; at += piece) {
    reader.append(std::string_view(input).substr(at, piece));
    // One append can complete several requests or none, so advance() runs until it needs more or
    // fails; complete is followed by take(), and any other step, such as head, just loops.
    while (true) {
      auto step = reader.advance();
      if (step == RequestReader::Step::complete) {
        outcome.requests.push_back(reader.take());
      } else if (step == RequestReader::Step::failed) {
        outcome.failure = reader.failure();
        break;
      } else if (step == RequestReader::Step::need_more) {
        break;
      }
    }
  }
  return outcome;
}

TEST(RequestReader, ReadsTheSameRequestsWhateverTheSplit) {
  // Three pipelined requests: a GET with an encoded query and repeated, oddly spaced headers, a
  // POST with a 7-byte body, and a chunked PATCH with a chunk extension, a zero-padded size and a
  // trailer; 3 plus 4 chunk bytes give abcdefg.
  const std::string input =
      "GET /rest/v1/transactions?select=id%2Cnote&note=eq.a HTTP/1.1\r\n"
      "Host: localhost\r\napikey:  key-1 \r\nPrefer: return=minimal\r\nprefer: count=exact\r\n"
      "X-Tabbed: a\tb\r\n\r\n"
      "POST /auth/v1/signup HTTP/1.1\r\nHost: h\r\nContent-Length: 7\r\n\r\n{\"a\":1}"
      "PATCH /rest/v1/t%20x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;name=value\r\nabc\r\n0004\r\ndefg\r\n0\r\nX-Trailer: dropped\r\n\r\n";
  // Whole, byte by byte, and in pieces of 2, 7 and 64 bytes, so splits fall inside request lines,
  // CRLFs and chunk sizes.
  for (std::size_t piece :
       {input.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    auto outcome = read_all(input, piece);
    ASSERT_FALSE(outcome.failure) << "piece " << piece << ": " << outcome.failure->message;
    ASSERT_EQ(outcome.requests.size(), 3u) << "piece " << piece;
    const auto& get = outcome.requests[0].head;
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/rest/v1/transactions");
    EXPECT_EQ(get.query, "select=id%2Cnote&note=eq.a");
    // Lookup ignores case, and the blanks around a value are dropped: "  key-1 " reads as key-1.
    EXPECT_EQ(get.headers.get("APIKEY"), "key-1");
    // joined() gives every Prefer value in arrival order, comma separated, whatever the case of
    // each name.
    EXPECT_EQ(get.headers.joined("Prefer"), "return=minimal,count=exact");
    EXPECT_EQ(get.headers.get("X-Tabbed"), "a\tb");  // a value may hold a tab
    EXPECT_TRUE(get.keep_alive);
    EXPECT_EQ(outcome.requests[1].body, "{\"a\":1}");
    // The path is percent-decoded, %20 becoming a space, while the query of the first request
    // stays encoded.
    EXPECT_EQ(outcome.requests[2].head.path, "/rest/v1/t x");
    EXPECT_EQ(outcome.requests[2].body, "abcdefg") << "piece " << piece;
  }
}

// HTTP/1.1 keeps the connection unless a Connection token, in any case and anywhere in a list, is
// close; HTTP/1.0 keeps it only on keep-alive.
TEST(RequestReader, KeepAliveFollowsTheVersionAndConnectionHeader) {
  const struct {
    const char* head;
    bool keep_alive;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Upgrade, CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    // 1000 is longer than any case, so each head arrives in one piece.
    auto outcome = read_all(c.head, 1000);
    ASSERT_EQ(outcome.requests.size(), 1u) << c.head;
    EXPECT_EQ(outcome.requests[0].head.keep_alive, c.keep_alive) << c.head;
  }
}

TEST(RequestReader, RefusesWhatItCannotReadSafely) {
  const std::string ok_head = "POST / HTTP/1.1\r\nHost: h\r\n";
  // Each case names the input, its bytes and the status: 400 for bad syntax or framing, 413 for a
  // body past 64 bytes or a length past 64 bits, 414 for a long target, 431 for a long head or too
  // many fields, 417, 501 and 505 for an unknown expectation, coding or version.
  const struct {
    const char* name;
    std::string input;
    int status;
  } cases[] = {
      {"NUL in a header value", "GET / HTTP/1.1\r\nHost: h\r\nPrefer: a\0b\r\n\r\n"s, 400},
      {"NUL in the path", "GET /rest/v1/a%00b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"a control character in a header value",
       "GET / HTTP/1.1\r\nHost: h\r\nX: a\x01"
       "b\r\n\r\n",
       400},
      {"a bare CR", "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", 400},
      {"a folded header", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", 400},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost: h\r\nnonsense\r\n\r\n", 400},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost: h\r\nX : a\r\n\r\n", 400},
      // Was read as part of the path, and answered 404.
      {"a tab ending the target", "GET /auth/v1/health\t HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"a tab inside the target", "GET /a\tb HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"an absolute target", "GET http://x/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"a request line without a version", "GET /\r\n\r\n", 400},
      {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"both framings", ok_head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"an unknown coding", ok_head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      // Was read as chunked, while an HTTP/1.0 peer reads it to the close.
      {"chunked in HTTP/1.0",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"chunked and a length in HTTP/1.0",
       "POST / HTTP/1.0\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400},
      {"two lengths", ok_head + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"a length list", ok_head + "Content-Length: 3, 4\r\n\r\nabcd", 400},
      {"a signed length", ok_head + "Content-Length: +3\r\n\r\nabc", 400},
      {"a length over the limit", ok_head + "Content-Length: 65\r\n\r\n", 413},
      {"a length past 64 bits", ok_head + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"chunks past the limit",
       ok_head + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') + "\r\n21\r\n",
       413},
      {"a chunk size past 64 bits",
       ok_head + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", 413},
      {"a chunk size that is no number", ok_head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"chunk data without its CRLF", ok_head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n",
       400},
      {"an endless chunk size line",
       ok_head + "Transfer-Encoding: chunked\r\n\r\n" + std::string(2000, '0'), 400},
      {"an unknown expectation", ok_head + "Expect: 200-ok\r\n\r\n", 417},
      {"a target past 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
       414},
      {"a target past 8 KiB still arriving", "GET /" + std::string(9000, 'a'), 414},
      {"a head past 64 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"no Host header", "GET / HTTP/1.1\r\nX: a\r\n\r\n", 400},
      {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400},
      {"two Host headers in HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"101 header fields",
       "GET / HTTP/1.1\r\nHost: h\r\n" +
           [] {
             // Fields X-0 to X-100, each with value v; with Host the head holds 102 fields.
             std::string fields;
             for (int i = 0; i < 101; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
             return fields;
           }() +
           "\r\n",
       431},
  };
  for (const auto& c : cases) {
    // Each case must fail with the same status whether it arrives whole or byte by byte, and
    // before any request is completed.
    for (std::size_t piece : {c.input.size(), std::size_t{1}}) {
      auto outcome = read_all(c.input, piece);
      ASSERT_TRUE(outcome.failure) << c.name << ", piece " << piece;
      EXPECT_EQ(outcome.failure->status, c.status)
          << c.name << ", piece " << piece << ": " << outcome.failure->message;
      EXPECT_TRUE(outcome.requests.empty()) << c.name;
    }
  }
}

// The head comes back before any of the body is taken, so that a request
// can be refused unread.
TEST(RequestReader, StopsAtTheHeadFirst) {
  RequestReader reader(small_limits());
  reader.append(
      "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 500\r\nExpect: 100-continue\r\n\r\nab");
  // Content-Length 500 is past the 64-byte limit, yet advance() first reports the head, with its
  // expectation and length.
  ASSERT_EQ(reader.advance(), RequestReader::Step::head);
  EXPECT_TRUE(reader.head().expects_continue);
  EXPECT_EQ(reader.head().content_length, 500u);
  // Only the next advance() turns the length into 413, though two body bytes are already buffered.
  EXPECT_EQ(reader.advance(), RequestReader::Step::failed);
  EXPECT_EQ(reader.failure().status, 413);
}

// A refused connection gives back the body read so far, and whatever it
// sends next is never read as a request.
TEST(RequestReader, DiscardsWhatItHeldAndReadsNoMore) {
  RequestReader reader(small_limits());
  // Half of a 40-byte body arrives with the head.
  reader.append("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 40\r\n\r\n" + std::string(20, 'a'));
  ASSERT_EQ(reader.advance(), RequestReader::Step::head);
  // With 20 of 40 bytes in hand, the reader asks for more and counts what it holds.
  ASSERT_EQ(reader.advance(), RequestReader::Step::need_more);
  ASSERT_EQ(reader.body_bytes(), 20u);

  // discard() drops the body held so far, so body_bytes() falls to 0.
  reader.discard();

  EXPECT_EQ(reader.body_bytes(), 0u);
  // The rest of the body and a well-formed GET after it still fail, and keep failing on each
  // advance(), so nothing after a refusal is read as a request.
  reader.append(std::string(20, 'a') + "GET /y HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(reader.advance(), RequestReader::Step::failed);
  EXPECT_EQ(reader.advance(), RequestReader::Step::failed);
}

}  // namespace
}  // namespace tallyvane::backend::http
