// The server's settings, all from environment variables: nothing secret is
// built in, and the JWT secret is read from a file so that it never appears
// in a process listing or an environment dump.
#pragma once

#include <string>

#include "result.h"

namespace tallyvane::backend {

struct Config {
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string publishable_key;
  std::string jwt_secret;
  int jwt_expiry_seconds = 3600;
  std::string database;  // libpq connection string
  int db_pool_size = 8;
  int http_threads = 16;  // run complete requests; sockets are the loop's
  std::size_t max_body_bytes = 1024 * 1024;
  int request_timeout_seconds = 15;  // a request's head and body, and taking its answer
  int idle_timeout_seconds = 30;     // a connection between requests
  int max_connections = 10000;
  // Any one statement, lock waits included.
  int statement_timeout_seconds = 8;
  // A read's rows, as JSON.
  std::size_t max_answer_bytes = 8 << 20;
  // Request bodies and unsent answers, across all connections.
  std::size_t buffer_budget_bytes = 256 << 20;
  // On stop, for the requests in hand.
  int stop_grace_seconds = 5;
  int refresh_reuse_seconds = 10;  // a spent refresh token still answers its successor
  bool confirm_email = false;
  int password_min_length = 6;
  std::string site_url = "http://127.0.0.1:4173/";
  int recovery_interval_seconds = 60;  // between two recovery mails to one address
  int recovery_expiry_seconds = 3600;  // a recovery link's life
  int sign_in_failures = 5;            // failed sign-ins of one address before it waits
  int sign_in_window_seconds = 300;    // the span those failures are counted in, and the wait
  std::string outbox_path;
};

// Reads TALLYVANE_BACKEND_* from the environment; the error names the
// setting that is missing or malformed.
Result<Config, std::string> load_config();

}  // namespace tallyvane::backend
