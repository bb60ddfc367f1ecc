// Routing, CORS and the API-key gate in front of the auth and REST handlers.
#pragma once

#include "app.h"
#include "http_server.h"

namespace tallyvane::backend {

// The server's handlers for `app`: requests without the project's key, to
// unknown paths and CORS preflights are answered from the head alone.
http::Handlers app_handlers(App& app);

}  // namespace tallyvane::backend
