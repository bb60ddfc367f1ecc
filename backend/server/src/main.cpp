// tallyvane-backend: the local stand-in for the hosted auth and REST
// services, on 127.0.0.1:54321 by default. Settings: see config.h.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "http_app.h"
#include "rest_api.h"
#include "text.h"

using namespace tallyvane::backend;

namespace {

// Every open connection is a descriptor, and the usual soft limit (1024)
// is far below the connections the server keeps; the hard limit is not.
rlim_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? (1 << 20) : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

}  // namespace

int main() {
  // Signals go to one waiting thread, which stops the server cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto config = load_config();
  if (!config) {
    std::cerr << "tallyvane-backend: " << config.error() << "\n";
    return 1;
  }

  std::unique_ptr<App> app;
  try {
    Connection probe(config->database);
    probe.statement_timeout = std::chrono::seconds(config->statement_timeout_seconds);
    auto catalog = rest::load_catalog(probe);
    if (!catalog) {
      std::cerr << "tallyvane-backend: cannot read the schema: " << catalog.error().message << "\n";
      return 1;
    }
    app.reset(new App{*config,
                      Pool(config->database, config->db_pool_size,
                           std::chrono::seconds(config->statement_timeout_seconds)),
                      std::move(*catalog), Outbox(config->outbox_path)});
  } catch (const std::exception& e) {
    std::cerr << "tallyvane-backend: " << e.what() << "\n";
    return 1;
  }

  // Room for the database connections, the outbox and the loop's own.
  const rlim_t descriptors = raise_descriptor_limit();
  const rlim_t reserved = static_cast<rlim_t>(config->db_pool_size) + 64;
  http::ServerLimits limits;
  limits.reader.max_body_bytes = config->max_body_bytes;
  limits.request_timeout = std::chrono::seconds(config->request_timeout_seconds);
  limits.idle_timeout = std::chrono::seconds(config->idle_timeout_seconds);
  limits.max_connections = static_cast<std::size_t>(
      std::min<rlim_t>(static_cast<rlim_t>(config->max_connections),
                       descriptors > reserved + 16 ? descriptors - reserved : 16));
  limits.workers = config->http_threads;
  // A caller may hold a quarter of the workers or the database connections,
  // whichever are fewer, and password hashing half of them.
  const int shared = std::min(config->http_threads, config->db_pool_size);
  limits.workers_per_caller = std::max(1, shared / 4);
  limits.hashing_workers = std::max(1, shared / 2);
  limits.buffer_budget_bytes = config->buffer_budget_bytes;
  limits.stop_grace = std::chrono::seconds(config->stop_grace_seconds);

  http::Server server(limits, app_handlers(*app));
  if (!server.bind(config->host, config->port)) {
    std::cerr << "tallyvane-backend: cannot listen on " << config->host << ":" << config->port
              << " (is the port in use?)\n";
    return 2;
  }
  // Links and token issuers name the port actually taken (settings may say 0).
  app->config.port = server.port();

  std::thread stopper([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  });
  stopper.detach();

  // Whoever watches the log must never see half of this line.
  log_line("tallyvane-backend: listening on http://" + config->host + ":" +
           std::to_string(server.port()) + " with " + std::to_string(app->catalog.size()) +
           " tables, up to " + std::to_string(limits.max_connections) + " connections");
  bool clean = server.run();
  log_line("tallyvane-backend: stopped");
  return clean ? 0 : 1;
}
