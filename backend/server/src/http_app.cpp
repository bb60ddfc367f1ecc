/*
 * Turns HTTP requests into calls on the auth and REST handlers through four callbacks. screen sees
 * only the request head: it answers preflights, health checks, unknown paths and requests without
 * a valid apikey, or lets the request go on. admit names the caller for accounting, flags requests
 * that hash a password and widens the answer budget for writes that return rows. handle routes the
 * same head again, runs the endpoint and converts its Reply, and refuse shapes errors like the
 * service the path belongs to. Every answer carries the CORS headers added in to_response.
 */
#include "http_app.h"

#include <array>

#include "auth_api.h"
#include "crypto.h"
#include "http_auth.h"
#include "jwt.h"
#include "rest_api.h"
#include "text.h"

namespace tallyvane::backend {
namespace {

// Pages on other origins (the desktop host's webui://localhost, a test
// server's http origin) call us with these headers; the client reads the
// exposed ones.
constexpr const char* allowed_headers =
    "apikey, authorization, x-client-info, x-supabase-api-version, content-type, accept, "
    "prefer, accept-profile, content-profile, x-retry-count";
// Sent only in preflight answers.
constexpr const char* allowed_methods = "GET, HEAD, POST, PATCH, DELETE, OPTIONS";
constexpr const char* exposed_headers = "Content-Range, X-Supabase-Api-Version";
// A table is exactly one non-empty path segment after this prefix.
constexpr std::string_view rest_prefix = "/rest/v1/";
// Room for an answer's status line and headers beside its body.
constexpr std::size_t answer_head_bytes = 4096;

using AuthEndpoint = Reply (*)(App&, const auth::AuthRequest&);

// Defaults to none, which screen answers with 404.
struct Route {
  enum class Kind { none, preflight, health, auth, rest } kind = Kind::none;
  AuthEndpoint endpoint = nullptr;  // for Kind::auth
  bool keyless = false;  // a link opened from a mail carries no key
};

struct AuthRoute {
  std::string_view method;
  std::string_view path;
  Route route;
};

// Searched in order with exact matches on method and path; query strings play no part.
constexpr std::array<AuthRoute, 8> auth_routes{{
    {"GET", "/auth/v1/health", {Route::Kind::health}},
    {"POST", "/auth/v1/signup", {Route::Kind::auth, auth::signup}},
    {"POST", "/auth/v1/token", {Route::Kind::auth, auth::token}},
    {"POST", "/auth/v1/recover", {Route::Kind::auth, auth::recover}},
    {"GET", "/auth/v1/verify", {Route::Kind::auth, auth::verify_link, true}},
    {"POST", "/auth/v1/verify", {Route::Kind::auth, auth::verify, true}},
    {"GET", "/auth/v1/user", {Route::Kind::auth, auth::user}},
    {"POST", "/auth/v1/logout", {Route::Kind::auth, auth::logout}},
}};

// Any OPTIONS request is a preflight whatever its path, and it is answered before any key check.
Route route_of(const http::RequestHead& head) {
  if (head.method == "OPTIONS") return {Route::Kind::preflight};
  // Both arms views: a std::string arm would make the result a temporary.
  std::string_view method =
      head.method == "HEAD" ? std::string_view("GET") : std::string_view(head.method);
  // A HEAD request is looked up as GET, so it reaches the same endpoint.
  for (const auto& entry : auth_routes) {
    if (entry.method == method && entry.path == head.path) return entry.route;
  }
  std::string_view path = head.path;
  // "/rest/v1/items" is REST; "/rest/v1/" (nothing after the prefix) and "/rest/v1/a/b" (a second
  // segment) fall through to none.
  if (path.substr(0, rest_prefix.size()) == rest_prefix && path.size() > rest_prefix.size() &&
      path.find('/', rest_prefix.size()) == std::string_view::npos) {
    return {Route::Kind::rest};
  }
  return {};
}

// Broader than route_of: "/rest/v1/a/b" still counts, so its 404 takes the REST error shape.
bool is_rest_path(const std::string& path) { return path.rfind(rest_prefix, 0) == 0; }

// The content type is set only with a body, so a 204 carries none.
http::Response to_response(Reply reply) {
  http::Response response;
  response.status = reply.status;
  response.headers = {{"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", exposed_headers}};
  for (auto& header : reply.headers) response.headers.push_back(std::move(header));
  response.body = std::move(reply.body);
  if (!response.body.empty()) response.content_type = std::move(reply.content_type);
  return response;
}

Reply gateway_refusal(const char* message, const char* hint) {
  Reply reply;
  reply.status = 401;
  reply.body = nlohmann::json{{"message", message}, {"hint", hint}}.dump();
  return reply;
}

// Like the hosted gateway, every API call must carry the project's key.
std::optional<Reply> refuse_without_key(const http::RequestHead& head, const Config& config) {
  // A missing header and a wrong value get different messages; the value is compared in constant
  // time.
  auto key = head.headers.find("apikey");
  if (!key) {
    return gateway_refusal("No API key found in request",
                           "No `apikey` request header or url param was found.");
  }
  if (!constant_time_equal(*key, config.publishable_key)) {
    return gateway_refusal("Invalid API key",
                           "Double check your Supabase `anon` or `service_role` API key.");
  }
  return std::nullopt;
}

http::Response preflight() {
  http::Response response = to_response(Reply{204, "", "", {}});
  response.headers.emplace_back("Access-Control-Allow-Methods", allowed_methods);
  response.headers.emplace_back("Access-Control-Allow-Headers", allowed_headers);
  // Lets clients cache the preflight for one day (86400 seconds).
  response.headers.emplace_back("Access-Control-Max-Age", "86400");
  return response;
}

http::Response health() {
  Reply reply;
  reply.body = R"({"name":"tallyvane-backend","description":"local auth and REST stand-in"})";
  return to_response(std::move(reply));
}

// A refusal in the error shape of the service the path belongs to.
http::Response refusal(int status, const std::string& code, const std::string& message,
                       const http::RequestHead* head) {
  // head can be null; the refusal then takes the auth shape with no API version.
  if (head && is_rest_path(head->path)) {
    return to_response(rest::error_reply({status, code, message, std::nullopt, std::nullopt}));
  }
  auth::AuthRequest request;
  if (head) request.api_version = head->headers.get("X-Supabase-Api-Version");
  return to_response(auth::error_reply(request, status, code, message));
}

// Other statuses become their number as text, for example 404 gives "404".
std::string code_for(int status) {
  switch (status) {
    case 408:
      return "request_timeout";
    case 413:
      return "request_too_large";
    case 500:
      return "unexpected_failure";
    default:
      return std::to_string(status);
  }
}

auth::AuthRequest auth_request(const http::Request& req) {
  auth::AuthRequest request;
  request.method = req.head.method;
  request.body = req.body;
  for (const auto& [key, value] : rest::parse_query_string(req.head.query)) {
    request.query.emplace(key, value);
  }
  request.authorization = req.head.headers.get("Authorization");
  request.api_version = req.head.headers.get("X-Supabase-Api-Version");
  return request;
}

// The table is everything after the prefix, which route_of has checked is one segment. Reads take
// the schema from Accept-Profile and writes from Content-Profile; repeated Prefer headers are
// joined.
rest::RestRequest rest_request(const http::Request& req) {
  const auto& head = req.head;
  rest::RestRequest request;
  request.parts.method = head.method;
  request.parts.table = head.path.substr(rest_prefix.size());
  request.parts.query = head.query;
  request.parts.prefer = head.headers.joined("Prefer");
  request.parts.accept = head.headers.get("Accept");
  bool reading = head.method == "GET" || head.method == "HEAD";
  request.parts.profile = head.headers.get(reading ? "Accept-Profile" : "Content-Profile");
  request.parts.body = req.body;
  request.authorization = head.headers.get("Authorization");
  return request;
}

// A signed-in user is one caller wherever it calls from; anyone else is
// the address it calls from.
std::string caller_of(const App& app, const http::RequestHead& head, const std::string& peer) {
  // Only a token that verifies against the secret at the current time and has a string "sub"
  // counts as a user; an invalid or expired token falls back to the peer address.
  const std::string authorization = head.headers.get("Authorization");
  if (auto bearer = bearer_token(authorization)) {
    auto verified = verify_jwt(std::string(*bearer), app.config.jwt_secret, unix_now());
    if (verified) {
      auto subject = verified->claims.find("sub");
      if (subject != verified->claims.end() && subject->is_string()) {
        return "user " + subject->get<std::string>();
      }
    }
  }
  return "address " + peer;
}

// Sign-up and the password grant each run a deliberately slow hash.
bool hashes_password(const http::RequestHead& head) {
  // Sign-up always hashes; the token endpoint hashes only when its query has grant_type=password.
  if (head.path == "/auth/v1/signup") return true;
  if (head.path != "/auth/v1/token") return false;
  for (const auto& [key, value] : rest::parse_query_string(head.query)) {
    if (key == "grant_type" && value == "password") return true;
  }
  return false;
}

// screen has already answered the other kinds, so only auth and REST routes should arrive here.
Reply dispatch(App& app, const Route& route, const http::Request& req) {
  if (route.kind == Route::Kind::auth) return route.endpoint(app, auth_request(req));
  if (route.kind == Route::Kind::rest) return rest::handle(app, rest_request(req));
  throw std::logic_error("request reached a worker without a handler");
}

}  // namespace

http::Handlers app_handlers(App& app) {
  http::Handlers handlers;
  // A response returned here is sent at once; none lets the request go on to admit and handle.
  handlers.screen = [&app](const http::RequestHead& head) -> std::optional<http::Response> {
    Route route = route_of(head);
    switch (route.kind) {
      case Route::Kind::none:
        return refusal(404, "404", "Not Found", &head);
      case Route::Kind::preflight:
        return preflight();
      case Route::Kind::health:
        return health();
      case Route::Kind::auth:
      case Route::Kind::rest:
        break;
    }
    // Mail links carry no key, so keyless routes skip the check.
    if (route.keyless) return std::nullopt;
    if (auto refused = refuse_without_key(head, app.config))
      return to_response(std::move(*refused));
    return std::nullopt;
  };
  handlers.admit = [&app](const http::RequestHead& head, const std::string& peer) {
    http::Admission admission;
    admission.caller = caller_of(app, head, peer);
    admission.hashing = hashes_password(head);
    bool reading = head.method == "GET" || head.method == "HEAD";
    // A write whose Prefer asks for the rows back may answer with as many bytes as a read. With
    // the defaults that is 8388608 + 4096 = 8392704.
    if (route_of(head).kind == Route::Kind::rest && !reading &&
        rest::asks_for_rows(head.headers.joined("Prefer"))) {
      admission.answer_bytes = app.config.max_answer_bytes + answer_head_bytes;
    }
    return admission;
  };
  // The route is worked out again from the head, since screen's result is not passed along.
  handlers.handle = [&app](const http::Request& req) {
    http::Response response = to_response(dispatch(app, route_of(req.head), req));
    // Paths only: query strings carry filter values and stay out of the log.
    if (response.status >= 500) {
      log_line(log_escape(req.head.method) + " " + log_escape(req.head.path) + " " +
               std::to_string(response.status));
    }
    return response;
  };
  // Unlike screen, this refusal uses a word code for 408, 413 and 500.
  handlers.refuse = [](int status, const std::string& message, const http::RequestHead* head) {
    return refusal(status, code_for(status), message, head);
  };
  return handlers;
}

}  // namespace tallyvane::backend
