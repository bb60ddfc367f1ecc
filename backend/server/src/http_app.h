// Routing, CORS and the API-key gate in front of the auth and REST handlers.
#pragma once

#include <httplib.h>

#include "app.h"

namespace tallyvane::backend {

void install_routes(httplib::Server& server, App& app);

}  // namespace tallyvane::backend
