// The REST tables under /rest/v1: each request runs as one transaction in
// the caller's database role, so that row-level security decides what it
// may read and write.
#pragma once

#include <string>

#include "app.h"

namespace tallyvane::backend::rest {

struct RestRequest {
  RequestParts parts;
  std::string authorization;  // the Authorization header, as sent
};

Reply handle(App& app, const RestRequest& request);

Reply error_reply(const ApiError& error);

// The exposed schema's tables, columns and primary keys, read once at start.
Result<Catalog, DbError> load_catalog(Connection& conn);

}  // namespace tallyvane::backend::rest
