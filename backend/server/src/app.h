// What every request handler shares, and the shape of its answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "db.h"
#include "outbox.h"
#include "rest_query.h"

namespace tallyvane::backend {

struct App {
  Config config;
  Pool pool;
  rest::Catalog catalog;
  Outbox outbox;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

// Clients wait this long for a pooled database connection before a 503.
inline constexpr std::chrono::milliseconds pool_wait{10000};

}  // namespace tallyvane::backend
