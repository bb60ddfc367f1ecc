// The HTTP/1.1 server: one thread owns every socket (non-blocking, epoll)
// and reads request heads and bodies under deadlines; only complete
// requests go to the worker threads. Slow, idle and stalled clients thus
// cost a file descriptor and a little memory, never a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http_message.h"
#include "http_reader.h"

namespace tallyvane::backend::http {

struct ServerLimits {
  ReaderLimits reader;
  // From a request's first byte to its last, and again for taking the answer.
  std::chrono::milliseconds request_timeout{15000};
  // How long a connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{30000};
  // At this many, the connection waiting longest for a request is dropped
  // to admit a new one.
  std::size_t max_connections = 10000;
  int workers = 16;
  // Of the workers: how many one caller's requests may hold at once, and
  // how many may be hashing passwords, whoever asked (see WorkerShares).
  int workers_per_caller = 4;
  int hashing_workers = 8;
  // Request heads and bodies being read and answers not yet taken, across
  // all connections. A head or body that does not fit is refused with 503
  // before it is read further; a large read answer that does not fit is
  // replaced by a 503, a write whose answer may not fit is refused unrun.
  // Small heads and answers always go out, so small requests keep being
  // answered.
  std::size_t buffer_budget_bytes = 256 << 20;
  // After stop(): how long the requests in hand have to be answered. Past
  // it, requests not yet started are dropped unanswered (nothing of them
  // ran), and the ones running are still answered.
  std::chrono::milliseconds stop_grace{5000};
};

// Whom a request's work is charged to, and what it may need.
struct Admission {
  // Requests of one caller share that caller's part of the workers.
  std::string caller;
  // It hashes a password: it runs on the hashing share of the workers.
  bool hashing = false;
  // The largest answer it may have that must go out whatever its size (a
  // write's rows): charged to the buffer budget when the request starts on
  // a worker (not while it waits for its caller's turn), and the request
  // refused with 503 unrun when that does not fit.
  std::size_t answer_bytes = 0;
};

struct Handlers {
  // On the loop thread, once a head is read: an answer refuses the request
  // before its body is read. Must not block.
  std::function<std::optional<Response>(const RequestHead&)> screen;
  // On the loop thread, for a complete request, with the client's address.
  // Must not block.
  std::function<Admission(const RequestHead&, const std::string& peer)> admit;
  // On a worker thread, with the complete request.
  std::function<Response(const Request&)> handle;
  // The answer for a request the server itself refuses (malformed, too
  // large, too slow); `head` is null when none was read.
  std::function<Response(int status, const std::string& message, const RequestHead* head)> refuse;
};

class Server {
 public:
  Server(ServerLimits limits, Handlers handlers);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds with SO_REUSEADDR alone: unlike SO_REUSEPORT, a second server
  // cannot bind the same port and silently take half of its requests.
  // Port 0 takes any free one.
  bool bind(const std::string& host, int port);
  // The port bound to, or 0.
  int port() const;
  // Serves until stop(); false when the loop could not run.
  bool run();
  // From any thread: run() stops taking connections and requests, and
  // returns once the requests in hand are answered (see stop_grace).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyvane::backend::http
