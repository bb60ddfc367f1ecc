// tallyvane-backend: the local stand-in for the hosted auth and REST
// services, on 127.0.0.1:54321 by default. Settings: see config.h.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <iostream>
#include <thread>

#include "http_app.h"
#include "rest_api.h"

using namespace tallyvane::backend;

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
    auto catalog = rest::load_catalog(probe);
    if (!catalog) {
      std::cerr << "tallyvane-backend: cannot read the schema: " << catalog.error().message << "\n";
      return 1;
    }
    app.reset(new App{*config, Pool(config->database, config->db_pool_size),
                      std::move(*catalog), Outbox(config->outbox_path)});
  } catch (const std::exception& e) {
    std::cerr << "tallyvane-backend: " << e.what() << "\n";
    return 1;
  }

  httplib::Server server;
  const int threads = config->http_threads;
  // Each keep-alive connection holds a worker, so there are plenty of them.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_tcp_nodelay(true);
  // SO_REUSEADDR alone: restarts are not blocked by closed connections, and
  // unlike the library's default SO_REUSEPORT, a second server cannot bind
  // the same port and silently take half of its requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_max_count(1000);
  server.set_payload_max_length(config->max_body_bytes);
  install_routes(server, *app);

  if (!server.bind_to_port(config->host, config->port)) {
    std::cerr << "tallyvane-backend: cannot listen on " << config->host << ":" << config->port
              << " (is the port in use?)\n";
    return 2;
  }

  std::thread stopper([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  });
  stopper.detach();

  std::cerr << "tallyvane-backend: listening on http://" << config->host << ":" << config->port
            << " with " << app->catalog.size() << " tables\n";
  bool clean = server.listen_after_bind();
  std::cerr << "tallyvane-backend: stopped\n";
  return clean ? 0 : 1;
}
