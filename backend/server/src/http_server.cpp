#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "buffer_budget.h"
#include "text.h"
#include "worker_pool.h"

namespace tallyvane::backend::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t listener_id = 0;
constexpr std::uint64_t wake_id = 1;
constexpr auto sweep_interval = std::chrono::milliseconds(100);
// After an answer that ends the connection, the connection stays for a
// while before it is closed: closing with bytes unread resets it, and the
// client would lose the answer if it had not read it yet. Unread bytes are
// drained up to a bound; past it, reading stops and the client's sends
// stall until it reads the answer and goes, or the time is up.
constexpr auto linger_time = std::chrono::milliseconds(2000);
constexpr std::size_t linger_max_bytes = 4 * 1024 * 1024;
// Reads per readiness event, so that one fast sender cannot starve the rest.
constexpr int reads_per_event = 4;
// Answers up to this size go out even when the budget is spent: small
// requests stay answered while large ones wait their turn.
constexpr std::size_t small_answer_bytes = 64 * 1024;
// Heads up to this size (a client's usual one, its token included) are
// read even when the budget is spent, for the same reason; the connection
// limit bounds what they hold in all (40 MiB at 10,000).
constexpr std::size_t small_head_bytes = 4 * 1024;
constexpr const char* busy_reading =
    "The server is busy: request bodies wait for room; try again shortly";
constexpr const char* busy_answering =
    "The server is busy: answers wait for room; try again shortly";

// The client's address, without the port: anonymous requests are charged
// to it.
std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  } else if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  }
  return text;
}

enum class State { idle, reading, busy, writing, lingering };

struct Connection {
  Connection(int socket, std::uint64_t key, std::string address, const ReaderLimits& limits,
             Clock::time_point now)
      : fd(socket), id(key), peer(std::move(address)), reader(limits), since(now) {}
  int fd;
  std::uint64_t id;
  std::string peer;
  State state = State::idle;
  RequestReader reader;
  std::string out;
  std::size_t out_pos = 0;
  bool close_after_write = false;
  std::size_t drained = 0;
  std::uint32_t interest = 0;
  Clock::time_point since;  // entering idle, or the request's first byte
  Clock::time_point deadline;
  bool dead = false;
  std::size_t held = 0;  // bytes charged to the buffer budget
};

struct Finished {
  std::uint64_t id;
  std::string bytes;
  bool keep_alive;
  bool ran = true;  // false: dropped on stop before it started
  // For a large read answer: the 503 that replaces it when the budget is
  // spent (a read may be asked again; a write's answer always goes out).
  std::string busy;
  // The room its worker took for the answer, given back when the answer
  // itself is charged to its connection.
  std::size_t room = 0;
};

}  // namespace

struct Server::Impl {
  Impl(ServerLimits l, Handlers h)
      : limits(l),
        handlers(std::move(h)),
        budget(l.buffer_budget_bytes),
        workers(WorkerShares{l.workers, l.workers_per_caller, l.hashing_workers}) {}
  ~Impl();

  bool bind(const std::string& host, int port);
  bool run();
  void stop();

  void accept_all(Clock::time_point now);
  void evict_one();
  void on_event(Connection& c, std::uint32_t events, Clock::time_point now);
  void on_readable(Connection& c, Clock::time_point now);
  void drive(Connection& c, Clock::time_point now);
  bool step(Connection& c, Clock::time_point now);
  bool flush(Connection& c, Clock::time_point now);
  void answer(Connection& c, const Response& response, bool head_only, bool keep_alive,
              Clock::time_point now);
  void refuse(Connection& c, int status, const std::string& message, Clock::time_point now);
  void start_writing(Connection& c, std::string bytes, bool keep_alive, Clock::time_point now);
  void dispatch(Connection& c, Request request);
  void take_finished(Clock::time_point now);
  void sweep(Clock::time_point now);
  void set_interest(Connection& c, std::uint32_t events);
  void close(Connection& c);
  void bury_dead();
  bool hold(Connection& c, std::size_t bytes, bool force = false);
  void begin_drain(Clock::time_point now);
  bool drained(Clock::time_point now);

  ServerLimits limits;
  Handlers handlers;
  // Before the workers, which take room in it, so that it outlives them.
  BufferBudget budget;
  WorkerPool workers;
  int epoll_fd = -1;
  int listen_fd = -1;
  int wake_fd = -1;
  bool accepting = true;
  std::atomic<bool> stopping{false};
  // Stopping as the loop sees it: no new connections or requests.
  bool draining = false;
  Clock::time_point drain_deadline;
  // Past the grace time, queued requests are dropped without running.
  std::atomic<bool> abandoning{false};
  std::size_t in_flight = 0;  // requests handed to workers, not yet back
  std::uint64_t next_id = 2;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  std::vector<std::uint64_t> dead;
  std::array<char, 64 * 1024> scratch{};

  std::mutex finished_mutex;
  std::vector<Finished> finished;
};

Server::Impl::~Impl() {
  workers.stop();
  for (auto& [id, c] : connections) ::close(c->fd);
  for (int fd : {listen_fd, wake_fd, epoll_fd}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Server::Impl::bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, &freeaddrinfo);
  for (auto* address = found; address; address = address->ai_next) {
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      address->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      listen_fd = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

bool Server::Impl::run() {
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd < 0 || wake_fd < 0 || listen_fd < 0) return false;
  epoll_event listen_event{EPOLLIN, {.u64 = listener_id}};
  epoll_event wake_event{EPOLLIN, {.u64 = wake_id}};
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &listen_event) != 0 ||
      epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake_event) != 0) {
    return false;
  }

  std::array<epoll_event, 256> events{};
  auto next_sweep = Clock::now() + sweep_interval;
  while (true) {
    if (stopping && !draining) begin_drain(Clock::now());
    if (draining && drained(Clock::now())) break;
    int count = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                           static_cast<int>(sweep_interval.count()));
    if (count < 0 && errno != EINTR) {
      log_line(std::string("http: epoll_wait failed: ") + std::strerror(errno));
      return false;
    }
    auto now = Clock::now();
    for (int i = 0; i < count; ++i) {
      auto id = events[i].data.u64;
      if (id == listener_id) {
        accept_all(now);
      } else if (id == wake_id) {
        take_finished(now);
      } else if (auto found = connections.find(id); found != connections.end()) {
        on_event(*found->second, events[i].events, now);
      }
    }
    if (now >= next_sweep) {
      sweep(now);
      next_sweep = now + sweep_interval;
    }
    bury_dead();
  }
  return true;
}

// Stops taking connections and requests; what is in hand is answered.
void Server::Impl::begin_drain(Clock::time_point now) {
  draining = true;
  drain_deadline = now + limits.stop_grace;
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
  ::close(listen_fd);
  listen_fd = -1;
  for (auto& [id, c] : connections) {
    // A request not read in full has not reached a worker: nothing of it ran.
    if (c->state == State::idle || c->state == State::reading) close(*c);
  }
  bury_dead();
}

// Whether the loop may end: every request handed out came back and its
// answer went out, or the grace time is over. Past it, requests still
// queued are dropped, and the loop waits only for the ones running (the
// statement timeout bounds them), writing each answer once.
bool Server::Impl::drained(Clock::time_point now) {
  bool answering = false;  // an answer still to come or to go out
  bool lingering = false;
  for (auto& [id, c] : connections) {
    if (c->dead) continue;
    if (c->state == State::busy || c->state == State::writing) answering = true;
    if (c->state == State::lingering) lingering = true;
  }
  if (in_flight == 0 && !answering && !lingering) return true;
  if (now < drain_deadline) return false;
  if (!abandoning) {
    abandoning = true;
    for (auto& [id, c] : connections) {
      if (c->state != State::busy) close(*c);
    }
    bury_dead();
  }
  return (in_flight == 0 && !answering) || now >= drain_deadline + limits.stop_grace;
}

void Server::Impl::stop() {
  stopping = true;
  std::uint64_t one = 1;
  if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
}

void Server::Impl::accept_all(Clock::time_point now) {
  while (true) {
    sockaddr_storage address{};
    socklen_t address_size = sizeof address;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &address_size,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: stop listening until the next sweep rather
        // than spin on a socket that stays readable.
        epoll_event none{0, {.u64 = listener_id}};
        epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &none);
        accepting = false;
      }
      return;
    }
    if (connections.size() >= limits.max_connections) evict_one();
    if (connections.size() >= limits.max_connections) {
      ::close(fd);
      continue;
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto id = next_id++;
    auto c = std::make_unique<Connection>(fd, id, address_text(address), limits.reader, now);
    c->deadline = now + limits.idle_timeout;
    epoll_event event{EPOLLIN, {.u64 = id}};
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    c->interest = EPOLLIN;
    connections.emplace(id, std::move(c));
  }
}

// The connection that has waited longest for (or on) a request makes room:
// busy and answering ones are left alone.
void Server::Impl::evict_one() {
  Connection* oldest = nullptr;
  for (auto& [id, c] : connections) {
    if (c->dead || (c->state != State::idle && c->state != State::reading)) continue;
    if (!oldest || std::pair(c->since, c->id) < std::pair(oldest->since, oldest->id))
      oldest = c.get();
  }
  if (oldest) close(*oldest);
  bury_dead();
}

void Server::Impl::on_event(Connection& c, std::uint32_t events, Clock::time_point now) {
  if (c.dead) return;
  if (events & EPOLLERR) return close(c);
  if (events & EPOLLIN) on_readable(c, now);
  if (!c.dead && (events & EPOLLOUT) && c.state == State::writing) drive(c, now);
  if (!c.dead && (events & (EPOLLHUP | EPOLLRDHUP)) && c.state == State::lingering) close(c);
  if (!c.dead && (events & EPOLLHUP)) close(c);
}

void Server::Impl::on_readable(Connection& c, Clock::time_point now) {
  for (int i = 0; i < reads_per_event && !c.dead; ++i) {
    if (c.state != State::idle && c.state != State::reading && c.state != State::lingering) return;
    ssize_t n = ::recv(c.fd, scratch.data(), scratch.size(), 0);
    if (n == 0) return close(c);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close(c);
      return;
    }
    if (c.state == State::lingering) {
      c.drained += static_cast<std::size_t>(n);
      if (c.drained > linger_max_bytes) return set_interest(c, EPOLLRDHUP);
      continue;
    }
    c.reader.append(std::string_view(scratch.data(), static_cast<std::size_t>(n)));
    drive(c, now);
  }
}

// Moves a connection along as far as the bytes in hand allow: reading,
// answering from the loop, then the next pipelined request.
void Server::Impl::drive(Connection& c, Clock::time_point now) {
  while (!c.dead) {
    if (c.state == State::writing) {
      if (!flush(c, now)) return;
    } else if (c.state == State::idle || c.state == State::reading) {
      if (draining) return close(c);
      if (!step(c, now)) return;
    } else {
      return;
    }
  }
}

// Reads what it can of the current request; true when an answer is now
// being written.
bool Server::Impl::step(Connection& c, Clock::time_point now) {
  while (true) {
    auto result = c.reader.advance();
    if (c.state == State::idle && c.reader.started()) {
      c.state = State::reading;
      c.since = now;
      c.deadline = now + limits.request_timeout;
    }
    switch (result) {
      case RequestReader::Step::need_more: {
        // A head in progress and a chunked body are charged as they grow.
        const std::size_t held = c.reader.held_bytes();
        if (c.state == State::reading &&
            !hold(c, std::max(c.held, held), held <= small_head_bytes)) {
          refuse(c, 503, busy_reading, now);
          return true;
        }
        return false;
      }
      case RequestReader::Step::head: {
        const auto& head = c.reader.head();
        bool head_only = head.method == "HEAD";
        if (auto refusal = handlers.screen(head)) {
          // Without a body the connection can go on; with one left unread
          // it must end.
          bool keep_alive = head.keep_alive && !head.has_body() && !stopping;
          if (!head.has_body()) {
            c.reader.advance();
            c.reader.take();
          }
          answer(c, *refusal, head_only, keep_alive, now);
          return true;
        }
        // The whole declared body is charged before it is read.
        if (head.has_body() && head.content_length <= limits.reader.max_body_bytes &&
            !hold(c, head.content_length)) {
          refuse(c, 503, busy_reading, now);
          return true;
        }
        if (head.expects_continue && head.has_body() &&
            head.content_length <= limits.reader.max_body_bytes) {
          constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
          if (::send(c.fd, go_on.data(), go_on.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(go_on.size())) {
            close(c);
            return false;
          }
        }
        continue;
      }
      case RequestReader::Step::complete:
        dispatch(c, c.reader.take());
        return false;
      case RequestReader::Step::failed:
        refuse(c, c.reader.failure().status, c.reader.failure().message, now);
        return true;
    }
  }
}

void Server::Impl::answer(Connection& c, const Response& response, bool head_only, bool keep_alive,
                          Clock::time_point now) {
  start_writing(c, serialize(response, head_only, keep_alive), keep_alive, now);
}

// Answers a request the server itself refuses, with what of its head was
// read, and ends the connection.
void Server::Impl::refuse(Connection& c, int status, const std::string& message,
                          Clock::time_point now) {
  const auto& head = c.reader.head();
  answer(c, handlers.refuse(status, message, head.method.empty() ? nullptr : &head), false, false,
         now);
  // Nothing more is read from this connection: what it had sent goes now,
  // not when it closes.
  c.reader.discard();
}

void Server::Impl::start_writing(Connection& c, std::string bytes, bool keep_alive,
                                 Clock::time_point now) {
  c.out = std::move(bytes);
  c.out_pos = 0;
  c.close_after_write = !keep_alive;
  c.state = State::writing;
  c.deadline = now + limits.request_timeout;
}

// Writes what the socket takes; true once the answer is out and the
// connection has moved on.
bool Server::Impl::flush(Connection& c, Clock::time_point now) {
  while (c.out_pos < c.out.size()) {
    ssize_t n = ::send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        set_interest(c, EPOLLOUT);
      } else if (errno != EINTR) {
        close(c);
      }
      if (errno == EINTR) continue;
      return false;
    }
    c.out_pos += static_cast<std::size_t>(n);
  }
  std::string().swap(c.out);
  c.out_pos = 0;
  hold(c, 0);
  if (draining) c.close_after_write = true;
  set_interest(c, c.close_after_write ? EPOLLIN | EPOLLRDHUP : EPOLLIN);
  if (c.close_after_write) {
    ::shutdown(c.fd, SHUT_WR);
    c.state = State::lingering;
    c.deadline = now + linger_time;
    return false;
  }
  c.state = State::idle;
  c.since = now;
  c.deadline = now + limits.idle_timeout;
  return true;
}

// Hands a complete request to the workers.
void Server::Impl::dispatch(Connection& c, Request request) {
  bool keep_alive = request.head.keep_alive;
  bool head_only = request.head.method == "HEAD";
  bool is_read = head_only || request.head.method == "GET";
  Admission admission = handlers.admit(request.head, c.peer);
  // The room for the answer is taken when the request starts, not while it
  // waits for its caller's turn: a caller's queued flood holds only its
  // bodies. The body, charged so far, is part of that room.
  std::size_t answer_room = admission.answer_bytes > c.held ? admission.answer_bytes - c.held : 0;
  c.state = State::busy;
  // Nothing more is read until this request is answered.
  set_interest(c, 0);
  auto id = c.id;
  ++in_flight;
  workers.post(admission.caller, admission.hashing, [this, id, keep_alive, head_only, is_read,
                                                     answer_room, request = std::move(request)] {
    auto deliver = [this](Finished done) {
      {
        std::lock_guard lock(finished_mutex);
        finished.push_back(std::move(done));
      }
      std::uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    };
    if (abandoning) return deliver(Finished{id, "", false, false, ""});
    std::size_t room = 0;
    Response response;
    if (!budget.change(room, answer_room)) {
      response = handlers.refuse(503, busy_answering, &request.head);
    } else {
      try {
        response = handlers.handle(request);
      } catch (const std::exception& e) {
        log_line("http: " + log_escape(request.head.method) + " " +
                 log_escape(request.head.path) + ": " + log_escape(e.what()));
        response = handlers.refuse(500, "Internal server error", &request.head);
      }
    }
    bool still_open = keep_alive && !stopping;
    Finished done{id, serialize(response, head_only, still_open), still_open, true, "", room};
    if (is_read && done.bytes.size() > small_answer_bytes) {
      done.busy = serialize(handlers.refuse(503, busy_answering, &request.head), head_only,
                            still_open);
    }
    deliver(std::move(done));
  });
}

void Server::Impl::take_finished(Clock::time_point now) {
  std::uint64_t count = 0;
  (void)!::read(wake_fd, &count, sizeof count);
  std::vector<Finished> batch;
  {
    std::lock_guard lock(finished_mutex);
    batch.swap(finished);
  }
  for (auto& done : batch) {
    --in_flight;
    // The connection's hold below takes the answer's own size in its place.
    budget.change(done.room, 0);
    auto found = connections.find(done.id);
    if (found == connections.end() || found->second->dead || found->second->state != State::busy)
      continue;
    Connection& c = *found->second;
    if (!done.ran) {
      close(c);
      continue;
    }
    // The body is gone with the worker's task; the answer takes its place.
    if (!hold(c, done.bytes.size(), done.busy.empty())) {
      done.bytes = std::move(done.busy);
      hold(c, done.bytes.size(), true);
    }
    start_writing(c, std::move(done.bytes), done.keep_alive, now);
    drive(c, now);
  }
}

void Server::Impl::sweep(Clock::time_point now) {
  if (!accepting && !draining) {
    epoll_event listen_event{EPOLLIN, {.u64 = listener_id}};
    accepting = epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &listen_event) == 0;
  }
  for (auto& [id, c] : connections) {
    if (c->dead || c->state == State::busy || now < c->deadline) continue;
    if (c->state == State::reading) {
      // Too slow: answered once, then the connection ends.
      refuse(*c, 408, "The request was not received in time", now);
      drive(*c, now);
    } else {
      close(*c);
    }
  }
}

void Server::Impl::set_interest(Connection& c, std::uint32_t events) {
  if (c.interest == events) return;
  epoll_event event{events, {.u64 = c.id}};
  if (epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &event) == 0) c.interest = events;
}

// Charges `bytes` to the budget in place of what `c` held; false, and
// nothing changed, when they do not fit (unless forced).
bool Server::Impl::hold(Connection& c, std::size_t bytes, bool force) {
  return budget.change(c.held, bytes, force);
}

void Server::Impl::close(Connection& c) {
  if (c.dead) return;
  hold(c, 0);
  c.dead = true;
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  dead.push_back(c.id);
}

void Server::Impl::bury_dead() {
  for (auto id : dead) connections.erase(id);
  dead.clear();
}

Server::Server(ServerLimits limits, Handlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

Server::~Server() = default;

bool Server::bind(const std::string& host, int port) { return impl_->bind(host, port); }

int Server::port() const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (impl_->listen_fd < 0 ||
      getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

bool Server::run() { return impl_->run(); }

void Server::stop() { impl_->stop(); }

}  // namespace tallyvane::backend::http
