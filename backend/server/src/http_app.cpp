#include "http_app.h"

#include <iostream>

#include "auth_api.h"
#include "crypto.h"
#include "rest_api.h"

namespace tallyvane::backend {
namespace {

// Pages on other origins (the desktop host's webui://localhost, a test
// server's http origin) call us with these headers; the client reads the
// exposed ones.
constexpr const char* allowed_headers =
    "apikey, authorization, x-client-info, x-supabase-api-version, content-type, accept, "
    "prefer, accept-profile, content-profile, x-retry-count";
constexpr const char* allowed_methods = "GET, HEAD, POST, PATCH, DELETE, OPTIONS";
constexpr const char* exposed_headers = "Content-Range, X-Supabase-Api-Version";

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
}

Reply gateway_refusal(const char* message, const char* hint) {
  Reply reply;
  reply.status = 401;
  reply.body = nlohmann::json{{"message", message}, {"hint", hint}}.dump();
  return reply;
}

// Like the hosted gateway, every API call must carry the project's key.
std::optional<Reply> refuse_without_key(const httplib::Request& req, const Config& config) {
  if (!req.has_header("apikey")) {
    return gateway_refusal("No API key found in request",
                           "No `apikey` request header or url param was found.");
  }
  if (!constant_time_equal(req.get_header_value("apikey"), config.publishable_key)) {
    return gateway_refusal("Invalid API key",
                           "Double check your Supabase `anon` or `service_role` API key.");
  }
  return std::nullopt;
}

std::string query_of(const httplib::Request& req) {
  auto mark = req.target.find('?');
  return mark == std::string::npos ? "" : req.target.substr(mark + 1);
}

auth::AuthRequest auth_request(const httplib::Request& req) {
  auth::AuthRequest request;
  request.body = req.body;
  for (const auto& [key, value] : rest::parse_query_string(query_of(req))) {
    request.query.emplace(key, value);
  }
  request.authorization = req.get_header_value("Authorization");
  request.api_version = req.get_header_value("X-Supabase-Api-Version");
  return request;
}

std::string all_values(const httplib::Request& req, const char* header) {
  std::string joined;
  for (std::size_t i = 0; i < req.get_header_value_count(header); ++i) {
    if (i) joined += ",";
    joined += req.get_header_value(header, i);
  }
  return joined;
}

rest::RestRequest rest_request(const httplib::Request& req) {
  rest::RestRequest request;
  request.parts.method = req.method;
  request.parts.table = req.matches[1];
  request.parts.query = query_of(req);
  request.parts.prefer = all_values(req, "Prefer");
  request.parts.accept = req.get_header_value("Accept");
  bool reading = req.method == "GET" || req.method == "HEAD";
  request.parts.profile = req.get_header_value(reading ? "Accept-Profile" : "Content-Profile");
  request.parts.body = req.body;
  request.authorization = req.get_header_value("Authorization");
  return request;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Request failed";
  }
}

bool is_rest_path(const std::string& path) { return path.rfind("/rest/v1/", 0) == 0; }

using AuthEndpoint = Reply (*)(App&, const auth::AuthRequest&);

httplib::Server::Handler auth_route(App& app, AuthEndpoint endpoint) {
  return [&app, endpoint](const httplib::Request& req, httplib::Response& res) {
    if (auto refusal = refuse_without_key(req, app.config)) return send(res, *refusal);
    send(res, endpoint(app, auth_request(req)));
  };
}

}  // namespace

void install_routes(httplib::Server& server, App& app) {
  server.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                              {"Access-Control-Expose-Headers", exposed_headers}});

  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", allowed_methods);
    res.set_header("Access-Control-Allow-Headers", allowed_headers);
    res.set_header("Access-Control-Max-Age", "86400");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"tallyvane-backend","description":"local auth and REST stand-in"})",
                    "application/json; charset=utf-8");
  });
  server.Post("/auth/v1/signup", auth_route(app, auth::signup));
  server.Post("/auth/v1/token", auth_route(app, auth::token));
  server.Post("/auth/v1/recover", auth_route(app, auth::recover));
  server.Get("/auth/v1/user", auth_route(app, auth::user));
  server.Post("/auth/v1/logout", auth_route(app, auth::logout));

  auto rest_route = [&app](const httplib::Request& req, httplib::Response& res) {
    if (auto refusal = refuse_without_key(req, app.config)) return send(res, *refusal);
    send(res, rest::handle(app, rest_request(req)));
  };
  const std::string table = R"(/rest/v1/([^/]+))";
  server.Get(table, rest_route);
  server.Post(table, rest_route);
  server.Patch(table, rest_route);
  server.Delete(table, rest_route);

  // Unknown paths, oversized bodies and the like reach here without a body.
  // Form-encoded bodies have a smaller cap of the library's, so the limit is not quoted.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        bool too_large = res.status == 413;
        std::string message = too_large ? "Request body is too large" : reason_phrase(res.status);
        std::string code = too_large ? "request_too_large" : std::to_string(res.status);
        if (is_rest_path(req.path)) {
          send(res, rest::error_reply({res.status, code, message, std::nullopt, std::nullopt}));
        } else {
          auth::AuthRequest request;
          request.api_version = req.get_header_value("X-Supabase-Api-Version");
          send(res, auth::error_reply(request, res.status, code, message));
        }
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr thrown) {
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(thrown);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::cerr << "error: " << req.method << " " << req.path << ": " << what << "\n";
        res.status = 500;
        res.set_content(R"({"code":"unexpected_failure","message":"Internal server error"})",
                        "application/json; charset=utf-8");
      });

  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Paths only: query strings carry filter values and stay out of the log.
    if (res.status >= 500) std::cerr << req.method << " " << req.path << " " << res.status << "\n";
  });
}

}  // namespace tallyvane::backend
