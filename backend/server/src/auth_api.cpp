#include "auth_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "auth_text.h"
#include "body_json.h"
#include "crypto.h"
#include "http_auth.h"
#include "http_reader.h"
#include "jwt.h"
#include "sqlstate.h"
#include "text.h"

namespace tallyvane::backend::auth {
namespace {

using json = nlohmann::json;

constexpr const char* auth_role = "tallyvane_auth";
constexpr const char* current_api_version = "2024-01-01";
constexpr std::size_t max_password_bytes = 72;  // bcrypt ignores the rest
// An address is a key of indexed rows (accounts, sign-in counts).
constexpr std::size_t max_email_bytes = 255;

// The access token carries the user's data and comes back in the
// Authorization header of every request, so the data must leave the token
// room in a request head: the head limit, less a request line with the
// longest target and the client's other headers, is the token's; base64url
// takes 4 bytes for 3, and the token's other claims (two addresses at their
// longest, escaped, among them) stay under 4 KiB.
constexpr http::ReaderLimits reader_limits{};
constexpr std::size_t other_header_bytes = 8 * 1024;
constexpr std::size_t token_bytes =
    reader_limits.max_head_bytes - reader_limits.max_target_bytes - other_header_bytes;
constexpr std::size_t other_claim_bytes = 4 * 1024;
constexpr std::size_t max_user_data_bytes = token_bytes / 4 * 3 - other_claim_bytes;

struct AuthFailure {
  int status;
  std::string code;
  std::string message;
  std::optional<std::vector<std::string>> weak_password_reasons;
  // The database aborted the transaction to let another one through.
  bool conflict = false;
};

struct Answer {
  int status = 200;
  json body;  // null: no body
};

using Outcome = Result<Answer, AuthFailure>;

Failure<AuthFailure> auth_fail(int status, std::string code, std::string message) {
  return fail(AuthFailure{status, std::move(code), std::move(message), std::nullopt});
}

// Callers that announce a dated API version of 2024-01-01 or later get the
// current error shape ({code, message}) and the version header back; others
// get the older one ({code: status, error_code, msg}).
bool wants_current_errors(const std::string& version) {
  if (version.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? version[i] != '-' : !std::isdigit(static_cast<unsigned char>(version[i]))) {
      return false;
    }
  }
  return version >= current_api_version;
}

Reply finish(const AuthRequest& request, int status, const json& body) {
  Reply reply;
  reply.status = status;
  if (!body.is_null()) reply.body = body.dump();
  if (wants_current_errors(request.api_version)) {
    reply.headers.emplace_back("X-Supabase-Api-Version", current_api_version);
  }
  return reply;
}

Reply render_failure(const AuthRequest& request, const AuthFailure& failure) {
  json body = json::object();
  if (wants_current_errors(request.api_version)) {
    body["code"] = failure.code;
    body["message"] = failure.message;
  } else {
    body["code"] = failure.status;
    body["error_code"] = failure.code;
    body["msg"] = failure.message;
  }
  if (failure.weak_password_reasons) {
    body["weak_password"] = {{"reasons", *failure.weak_password_reasons}};
  }
  return finish(request, failure.status, body);
}

Reply render(const AuthRequest& request, const Outcome& outcome) {
  if (!outcome) return render_failure(request, outcome.error());
  return finish(request, outcome->status, outcome->body);
}

// An unreachable or restarting database is a 503, which the client retries
// and which keeps its session; a 500 on refresh would sign the user out.
AuthFailure database_failure(const DbError& error) {
  if (conflict_sqlstate(error.sqlstate)) {
    log_line("auth: transaction aborted " + log_escape(error.sqlstate) + ": " +
             log_escape(error.message));
    return AuthFailure{503, "unexpected_failure", "Database unavailable, try again shortly",
                       std::nullopt, true};
  }
  if (database_unavailable(error)) {
    log_line("auth: database unavailable " + log_escape(error.sqlstate) + ": " +
             log_escape(error.message));
    return AuthFailure{503, "unexpected_failure", "Database unavailable, try again shortly",
                       std::nullopt};
  }
  log_line("auth: database error " + log_escape(error.sqlstate) + ": " + log_escape(error.message));
  return AuthFailure{500, "unexpected_failure", "Database error", std::nullopt};
}

// How often one endpoint's transaction runs when the database aborts it
// for a conflict (a deadlock, a serialization failure) before the caller
// gets a 503; another run begins only within the statement timeout.
constexpr int max_transaction_runs = 3;

// Runs one endpoint in a transaction as the auth role. What the endpoint did
// is committed even when it answers with a refusal (a detected token reuse
// revokes its session); a failure of the server's own (5xx) keeps nothing:
// a failed statement has aborted the transaction, and work whose part
// outside the database failed (a mail not written) is rolled back. One
// that only reads says so, and has no commit to look up. One that the
// database aborted for a conflict is run again from the start: the
// endpoints take their locks in one order, so that only a transaction of
// someone else's can still close a circle, which the abort broke.
template <class Body>
Outcome in_transaction(App& app, Body&& body, bool read_only = false) {
  auto lease = app.pool.acquire(pool_wait);
  if (!lease) return auth_fail(503, "unexpected_failure", "No database connection available");
  const auto started = std::chrono::steady_clock::now();
  for (int run = 1;; ++run) {
    Outcome outcome = [&]() -> Outcome {
      auto tx = Transaction::begin(**lease, auth_role, "{}", read_only);
      if (!tx) return fail(database_failure(tx.error()));
      Outcome done = body(*tx);
      if (!done && done.error().status >= 500) return done;
      auto committed = tx->commit();
      if (!committed) return fail(database_failure(committed.error()));
      return done;
    }();
    const auto bound = (*lease)->statement_timeout;
    bool in_time = bound.count() == 0 || std::chrono::steady_clock::now() - started < bound;
    if (outcome || !outcome.error().conflict || run == max_transaction_runs || !in_time) {
      return outcome;
    }
    log_line("auth: running the transaction again (" + std::to_string(run + 1) + " of " +
             std::to_string(max_transaction_runs) + ")");
  }
}

Result<json, AuthFailure> parse_body(const std::string& text) {
  auto body = parse_json_body<json>(text);
  if (!body) {
    switch (body.error()) {
      case BodyFault::too_deep:
        return auth_fail(400, "bad_json",
                         "Could not parse request body as JSON: nested too deeply");
      case BodyFault::nul_character:
        // The database would cut a password or an address at the NUL.
        return auth_fail(400, "validation_failed", "Text values must not contain NUL characters");
      case BodyFault::malformed:
        break;
    }
    return auth_fail(400, "bad_json", "Could not parse request body as JSON");
  }
  if (!body->is_object()) return auth_fail(400, "bad_json", "Could not parse request body as JSON");
  return std::move(*body);
}

std::string string_field(const json& body, const char* key) {
  auto found = body.find(key);
  return (found != body.end() && found->is_string()) ? found->get<std::string>() : "";
}

bool plausible_email(const std::string& email) {
  if (email.size() > max_email_bytes) return false;
  if (std::any_of(email.begin(), email.end(),
                  [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); })) {
    return false;
  }
  auto at = email.find('@');
  if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  auto dot = email.rfind('.');
  return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

bool is_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string iso_time(const char* column) {
  return std::string("to_char(u.") + column +
         " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') AS " + column;
}

const std::string& user_columns() {
  static const std::string columns =
      "u.id::text AS id, u.aud, u.role, u.email, u.identity_id::text AS identity_id, "
      "u.raw_app_meta_data::text AS app_metadata, u.raw_user_meta_data::text AS user_metadata, " +
      iso_time("email_confirmed_at") + ", " + iso_time("confirmation_sent_at") + ", " +
      iso_time("recovery_sent_at") + ", " + iso_time("last_sign_in_at") + ", " +
      iso_time("created_at") + ", " + iso_time("updated_at");
  return columns;
}

// The user record as the auth service answers it.
json user_json(const PgResult& rows, int row) {
  auto optional_time = [&](const char* column) {
    auto value = rows.optional_text(row, column);
    return value ? json(*value) : json(nullptr);
  };
  std::string id = rows.text(row, "id");
  std::string email = rows.text(row, "email");
  json user_metadata = json::parse(rows.text(row, "user_metadata"));
  json confirmed = optional_time("email_confirmed_at");

  json user = json::object();
  user["id"] = id;
  user["aud"] = rows.text(row, "aud");
  user["role"] = rows.text(row, "role");
  user["email"] = email;
  if (!confirmed.is_null()) user["email_confirmed_at"] = confirmed;
  user["phone"] = "";
  for (const char* column : {"confirmation_sent_at", "recovery_sent_at"}) {
    json value = optional_time(column);
    if (!value.is_null()) user[column] = value;
  }
  if (!confirmed.is_null()) user["confirmed_at"] = confirmed;
  json last_sign_in = optional_time("last_sign_in_at");
  if (!last_sign_in.is_null()) user["last_sign_in_at"] = last_sign_in;
  user["app_metadata"] = json::parse(rows.text(row, "app_metadata"));
  user["user_metadata"] = user_metadata;
  user["identities"] = json::array({{
      {"identity_id", rows.text(row, "identity_id")},
      {"id", id},
      {"user_id", id},
      {"identity_data", user_metadata},
      {"provider", "email"},
      {"last_sign_in_at", last_sign_in},
      {"created_at", rows.text(row, "created_at")},
      {"updated_at", rows.text(row, "updated_at")},
      {"email", email},
  }});
  user["created_at"] = rows.text(row, "created_at");
  user["updated_at"] = rows.text(row, "updated_at");
  user["is_anonymous"] = false;
  return user;
}

std::string issuer(const App& app) {
  return "http://" + app.config.host + ":" + std::to_string(app.config.port) + "/auth/v1";
}

// The session answer the client stores: a signed access token issued at
// `issued_at` (seconds since 1970) and the refresh token.
json session_json(const App& app, const json& user, const std::string& session_id,
                  const char* method, const std::string& refresh_token, std::int64_t issued_at) {
  std::int64_t expires_at = issued_at + app.config.jwt_expiry_seconds;
  json claims = {
      {"iss", issuer(app)},
      {"sub", user["id"]},
      {"aud", "authenticated"},
      {"exp", expires_at},
      {"iat", issued_at},
      {"email", user["email"]},
      {"phone", ""},
      {"app_metadata", user["app_metadata"]},
      {"user_metadata", user["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", json::array({{{"method", method}, {"timestamp", issued_at}}})},
      {"session_id", session_id},
      {"is_anonymous", false},
  };
  return json{
      {"access_token", sign_jwt(claims, app.config.jwt_secret)},
      {"token_type", "bearer"},
      {"expires_in", app.config.jwt_expiry_seconds},
      {"expires_at", expires_at},
      {"refresh_token", refresh_token},
      {"user", user},
  };
}

// Stores `refresh_token` for `session_id` and answers the session. The
// issue time is the database's, so that the same answer can be rebuilt
// from the stored row.
Result<json, DbError> issue_session(App& app, Transaction& tx, const json& user,
                                    const std::string& session_id, const char* method,
                                    const std::string& refresh_token,
                                    const Param& parent_token_id) {
  auto stored = tx.exec(
      "INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) "
      "VALUES ($1, $2::uuid, $3::uuid, $4::bigint) "
      "RETURNING floor(extract(epoch FROM created_at))::bigint AS issued_at",
      {sha256_hex(refresh_token), user["id"].get<std::string>(), session_id, parent_token_id});
  if (!stored) return fail(stored.error());
  return session_json(app, user, session_id, method, refresh_token,
                      std::stoll(stored->text(0, "issued_at")));
}

// The token that replaces `refresh_token` when it is exchanged. Derived
// rather than random, so that a second exchange of the same token within
// the reuse interval can answer the very session the first one got, while
// only digests are stored.
std::string successor_token(const App& app, const std::string& refresh_token) {
  return base64url_encode(
      hmac_sha256(app.config.jwt_secret, "refresh-token-successor:" + refresh_token));
}

// A new session and its first token are rows that nobody else can hold
// yet, so sign-up, sign-in and recovery close no circle with a refresh or a
// sign-out, which lock existing ones.
Result<json, DbError> start_session(App& app, Transaction& tx, const json& user,
                                    const char* method) {
  auto session =
      tx.exec("INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id::text AS id",
              {user["id"].get<std::string>()});
  if (!session) return fail(session.error());
  return issue_session(app, tx, user, session->text(0, "id"), method, random_token(32),
                       std::nullopt);
}

Outcome session_answer(Result<json, DbError> session) {
  if (!session) return fail(database_failure(session.error()));
  return Answer{200, std::move(*session)};
}

// An address as the endpoints look it up: its normal form, under which new
// accounts are stored, and the form it had before addresses were normalised
// (folded only), under which an account from then may still be stored.
struct Address {
  std::string normal;
  std::string folded;
};

Address address_of(const std::string& email) {
  return Address{normal_email(email), fold_email_case(email)};
}

// The account an address names, as SQL over the parameters `normal` and
// `folded`: the one stored under the address as it was folded before, if
// any, so that two accounts from then whose addresses normalise to one stay
// apart and each is reached as it was; else the one under its normal form.
std::string account_named(const char* normal, const char* folded) {
  return std::string("(SELECT a.id FROM auth.users a WHERE a.email IN (") + normal + "::text, " +
         folded + "::text) ORDER BY a.email = " + folded + "::text DESC LIMIT 1)";
}

Failure<AuthFailure> invalid_email_format() {
  return auth_fail(400, "validation_failed", "Unable to validate email address: invalid format");
}

Result<Address, AuthFailure> checked_email(const json& body, const char* missing_message) {
  Address email = address_of(string_field(body, "email"));
  if (email.normal.empty()) return auth_fail(422, "validation_failed", missing_message);
  if (!plausible_email(email.normal)) return invalid_email_format();
  return email;
}

Result<Done, AuthFailure> checked_password(const App& app, const std::string& password) {
  if (password.empty())
    return auth_fail(422, "validation_failed", "Signup requires a valid password");
  if (password.size() > max_password_bytes) {
    return auth_fail(422, "validation_failed",
                     "Password cannot be longer than 72 bytes (a letter outside plain ASCII "
                     "takes 2 to 4)");
  }
  if (character_count(password) < static_cast<std::size_t>(app.config.password_min_length)) {
    return fail(AuthFailure{422, "weak_password",
                            "Password should be at least " +
                                std::to_string(app.config.password_min_length) + " characters.",
                            std::vector<std::string>{"length"}});
  }
  return Done{};
}

struct BearerClaims {
  std::string user_id;
  std::string session_id;
};

Result<BearerClaims, AuthFailure> authenticate(const App& app, const AuthRequest& request) {
  auto bearer = bearer_token(request.authorization);
  if (!bearer) {
    return auth_fail(401, "no_authorization", "This endpoint requires a valid Bearer token");
  }
  auto token = verify_jwt(std::string(*bearer), app.config.jwt_secret, unix_now());
  if (!token) {
    std::string reason = token.error().fault == JwtFault::expired
                             ? "token has invalid claims: token is expired"
                             : token.error().message;
    return auth_fail(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, " + reason);
  }
  const json& claims = token->claims;
  BearerClaims out;
  if (claims.contains("sub") && claims["sub"].is_string()) out.user_id = claims["sub"];
  if (claims.contains("session_id") && claims["session_id"].is_string()) {
    out.session_id = claims["session_id"];
  }
  if (!is_uuid(out.user_id) || !is_uuid(out.session_id)) {
    return auth_fail(403, "bad_jwt", "invalid claim: missing sub or session_id claim");
  }
  return out;
}

// The signed-in user's row, refused when the token's session has ended.
Result<json, AuthFailure> load_session_user(Transaction& tx, const BearerClaims& claims) {
  auto rows = tx.exec("SELECT " + user_columns() +
                          ", EXISTS (SELECT 1 FROM auth.sessions s WHERE s.id = $2::uuid "
                          "AND s.user_id = u.id) AS has_session "
                          "FROM auth.users u WHERE u.id = $1::uuid",
                      {claims.user_id, claims.session_id});
  if (!rows) return fail(database_failure(rows.error()));
  if (rows->rows() == 0) {
    return auth_fail(403, "user_not_found", "User from sub claim in JWT does not exist");
  }
  if (!rows->boolean(0, "has_session")) {
    return auth_fail(403, "session_not_found",
                     "Session from session_id claim in JWT does not exist");
  }
  return user_json(*rows, 0);
}

struct Hit {
  bool refused;
  std::int64_t retry_after_seconds;
};

// Counts one request of `kind` for `email` in the address's current window
// of `window_seconds`, and says whether it went past `limit`. An ended
// window starts afresh. The sweep of other ended windows comes after the
// count and skips locked rows, so that it never waits for anyone.
Result<Hit, DbError> count_hit(Transaction& tx, const char* kind, const std::string& email,
                               int limit, int window_seconds) {
  auto counted = tx.exec(
      "INSERT INTO auth.rate_limits AS r (kind, email, hits, window_ends_at) "
      "VALUES ($1, $2, 1, now() + make_interval(secs => $3::int)) "
      "ON CONFLICT (kind, email) DO UPDATE SET "
      "hits = CASE WHEN r.window_ends_at <= now() THEN 1 ELSE r.hits + 1 END, "
      "window_ends_at = CASE WHEN r.window_ends_at <= now() THEN excluded.window_ends_at "
      "ELSE r.window_ends_at END "
      "RETURNING r.hits > $4::int AS refused, "
      "greatest(1, ceil(extract(epoch FROM r.window_ends_at - now())))::bigint AS retry_after",
      {std::string(kind), email, std::to_string(window_seconds), std::to_string(limit)});
  if (!counted) return fail(counted.error());
  auto swept = tx.exec(
      "DELETE FROM auth.rate_limits WHERE (kind, email) IN (SELECT kind, email "
      "FROM auth.rate_limits WHERE window_ends_at <= now() AND NOT (kind = $1 AND email = $2) "
      "ORDER BY window_ends_at LIMIT 16 FOR UPDATE SKIP LOCKED)",
      {std::string(kind), email});
  if (!swept) return fail(swept.error());
  return Hit{counted->boolean(0, "refused"), std::stoll(counted->text(0, "retry_after"))};
}

Outcome invalid_credentials() {
  return auth_fail(400, "invalid_credentials", "Invalid login credentials");
}

// Every attempt is counted before the password is looked at, in a
// transaction of its own: parallel guesses each take a count at once, and
// none waits for another's hash. A sign-in with the right password clears
// the count.
Outcome password_grant(App& app, const json& body) {
  const Address address = address_of(string_field(body, "email"));
  const std::string& email = address.normal;
  std::string password = string_field(body, "password");
  if (email.empty()) return auth_fail(400, "validation_failed", "missing email or phone");
  // Sign-up takes no longer address, and the count's key must fit its index.
  if (email.size() > max_email_bytes) return invalid_email_format();
  auto admitted = in_transaction(app, [&](Transaction& tx) -> Outcome {
    auto hit = count_hit(tx, "sign_in", email, app.config.sign_in_failures,
                         app.config.sign_in_window_seconds);
    if (!hit) return fail(database_failure(hit.error()));
    if (hit->refused) {
      return auth_fail(429, "over_request_rate_limit",
                       "For security purposes, you can only sign in again after " +
                           std::to_string(hit->retry_after_seconds) + " seconds.");
    }
    return Answer{};
  });
  if (!admitted) return admitted;
  // The hash reads 72 bytes: a longer password would sign in with any tail.
  if (password.empty() || password.size() > max_password_bytes) return invalid_credentials();
  // An unknown address costs a hash as well (against a fresh salt of the
  // same cost), so the time of the answer does not say who has an account.
  return in_transaction(app, [&](Transaction& tx) -> Outcome {
    auto rows =
        tx.exec("SELECT " + user_columns() +
                    ", coalesce(u.encrypted_password = extensions.crypt($2::text, "
                    "coalesce(u.encrypted_password, extensions.gen_salt('bf', 10))), false) "
                    "AS password_matches "
                    "FROM (VALUES (1)) AS probe (one) LEFT JOIN auth.users u ON u.id = " +
                    account_named("$1", "$3"),
                {email, password, address.folded});
    if (!rows) return fail(database_failure(rows.error()));
    if (rows->is_null(0, "id") || !rows->boolean(0, "password_matches")) {
      return invalid_credentials();
    }
    auto cleared =
        tx.exec("DELETE FROM auth.rate_limits WHERE kind = 'sign_in' AND email = $1", {email});
    if (!cleared) return fail(database_failure(cleared.error()));
    if (rows->is_null(0, "email_confirmed_at")) {
      return auth_fail(400, "email_not_confirmed", "Email not confirmed");
    }
    auto signed_in = tx.exec(
        "UPDATE auth.users u SET last_sign_in_at = now(), updated_at = now() "
        "WHERE u.id = $1::uuid RETURNING " +
            user_columns(),
        {rows->text(0, "id")});
    if (!signed_in) return fail(database_failure(signed_in.error()));
    return session_answer(start_session(app, tx, user_json(*signed_in, 0), "password"));
  });
}

Result<json, DbError> user_by_id(Transaction& tx, const std::string& user_id) {
  auto user =
      tx.exec("SELECT " + user_columns() + " FROM auth.users u WHERE u.id = $1::uuid", {user_id});
  if (!user) return fail(user.error());
  return user_json(*user, 0);
}

// Refresh tokens rotate: each is good for one exchange. A second exchange
// within the reuse interval (two tabs refreshing at once) answers the
// session the first one issued. Later, it means the token leaked or was
// replayed, so the whole session ends.
Outcome refresh_grant(App& app, const json& body) {
  std::string refresh_token = string_field(body, "refresh_token");
  auto not_found = [] {
    return auth_fail(400, "refresh_token_not_found",
                     "Invalid Refresh Token: Refresh Token Not Found");
  };
  if (refresh_token.empty()) return not_found();
  const std::string token_hash = sha256_hex(refresh_token);
  return in_transaction(app, [&](Transaction& tx) -> Outcome {
    // The session first, then its token, as a sign-out takes them (its
    // delete locks the session, the cascade then its tokens): the other way
    // round, a refresh and a sign-out of one session each held what the
    // other waited for. Parallel exchanges of the session's tokens take
    // turns on it, and the later one sees the first one's rotation. A
    // session gone meanwhile was signed out, its tokens with it. A token
    // never moves to another session, so the look-up needs no lock.
    auto session = tx.exec(
        "SELECT s.id FROM auth.sessions s WHERE s.id = "
        "(SELECT t.session_id FROM auth.refresh_tokens t WHERE t.token_hash = $1) FOR UPDATE",
        {token_hash});
    if (!session) return fail(database_failure(session.error()));
    if (session->rows() == 0) return not_found();
    auto found = tx.exec(
        "SELECT t.id::text AS id, t.user_id::text AS user_id, t.session_id::text AS session_id, "
        "t.revoked, $2::int > 0 AND now() - t.updated_at <= make_interval(secs => $2::int) AS "
        "reusable "
        "FROM auth.refresh_tokens t WHERE t.token_hash = $1 FOR UPDATE",
        {token_hash, std::to_string(app.config.refresh_reuse_seconds)});
    if (!found) return fail(database_failure(found.error()));
    if (found->rows() == 0) return not_found();
    const std::string token_id = found->text(0, "id");
    const std::string session_id = found->text(0, "session_id");
    const std::string successor = successor_token(app, refresh_token);
    if (found->boolean(0, "revoked")) {
      if (found->boolean(0, "reusable")) {
        auto issued = tx.exec(
            "SELECT floor(extract(epoch FROM c.created_at))::bigint AS issued_at "
            "FROM auth.refresh_tokens c WHERE c.parent_id = $1::bigint AND c.token_hash = $2",
            {token_id, sha256_hex(successor)});
        if (!issued) return fail(database_failure(issued.error()));
        if (issued->rows() == 1) {
          auto user = user_by_id(tx, found->text(0, "user_id"));
          if (!user) return fail(database_failure(user.error()));
          return Answer{200, session_json(app, *user, session_id, "password", successor,
                                          std::stoll(issued->text(0, "issued_at")))};
        }
      }
      auto ended = tx.exec("DELETE FROM auth.sessions WHERE id = $1::uuid", {session_id});
      if (!ended) return fail(database_failure(ended.error()));
      return auth_fail(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    auto rotated = tx.exec(
        "UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1::bigint",
        {token_id});
    if (!rotated) return fail(database_failure(rotated.error()));
    auto touched =
        tx.exec("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1::uuid", {session_id});
    if (!touched) return fail(database_failure(touched.error()));
    auto user = user_by_id(tx, found->text(0, "user_id"));
    if (!user) return fail(database_failure(user.error()));
    return session_answer(
        issue_session(app, tx, *user, session_id, "password", successor, token_id));
  });
}

// Where a used link sends the browser: the caller's redirect_to when it is
// on the site's own origin, else the site itself; never anywhere else.
std::string redirect_target(const App& app, const AuthRequest& request) {
  auto asked = request.query.find("redirect_to");
  if (asked != request.query.end() && is_site_address(asked->second, app.config.site_url)) {
    return asked->second.substr(0, asked->second.find('#'));
  }
  return app.config.site_url;
}

// A recovery token, good once and within the link's life, for a session.
// Using it proves the address, so an unconfirmed one is confirmed.
Outcome redeem_recovery(App& app, const std::string& token) {
  if (token.empty()) return auth_fail(403, "otp_expired", "Token has expired or is invalid");
  return in_transaction(app, [&](Transaction& tx) -> Outcome {
    auto rows = tx.exec(
        "UPDATE auth.users u SET recovery_token_hash = NULL, "
        "email_confirmed_at = coalesce(u.email_confirmed_at, now()), last_sign_in_at = now(), "
        "updated_at = now() WHERE u.recovery_token_hash = $1 "
        "AND u.recovery_sent_at > now() - make_interval(secs => $2::int) RETURNING " +
            user_columns(),
        {sha256_hex(token), std::to_string(app.config.recovery_expiry_seconds)});
    if (!rows) return fail(database_failure(rows.error()));
    if (rows->rows() == 0) return auth_fail(403, "otp_expired", "Token has expired or is invalid");
    return session_answer(start_session(app, tx, user_json(*rows, 0), "recovery"));
  });
}

}  // namespace

Reply error_reply(const AuthRequest& request, int status, const std::string& code,
                  const std::string& message) {
  return render_failure(request, AuthFailure{status, code, message, std::nullopt});
}

Reply signup(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    if (string_field(*body, "email").empty()) {
      if (!string_field(*body, "phone").empty()) {
        return auth_fail(422, "phone_provider_disabled", "Phone signups are disabled");
      }
      return auth_fail(422, "anonymous_provider_disabled", "Anonymous sign-ins are disabled");
    }
    auto address = checked_email(*body, "To signup, please provide your email");
    if (!address) return fail(address.error());
    // Accounts from before may hold such characters and still sign in.
    if (holds_invisible(address->normal)) return invalid_email_format();
    const std::string& email = address->normal;
    std::string password = string_field(*body, "password");
    auto password_ok = checked_password(app, password);
    if (!password_ok) return fail(password_ok.error());
    json data = body->value("data", json::object());
    if (data.is_null()) data = json::object();
    if (!data.is_object()) return auth_fail(400, "validation_failed", "data must be an object");
    const std::string data_json = data.dump();
    if (data_json.size() > max_user_data_bytes) {
      return auth_fail(400, "validation_failed",
                       "data is too large: at most " + std::to_string(max_user_data_bytes) +
                           " bytes as JSON, so that the access token fits in a request");
    }

    bool confirmed = !app.config.confirm_email;
    return in_transaction(app, [&](Transaction& tx) -> Outcome {
      auto created = tx.exec(
          "WITH fresh AS (SELECT gen_random_uuid() AS id) "
          "INSERT INTO auth.users AS u (id, email, encrypted_password, email_confirmed_at, "
          "confirmation_sent_at, raw_app_meta_data, raw_user_meta_data) "
          "SELECT fresh.id, $1::text, extensions.crypt($2::text, extensions.gen_salt('bf', 10)), "
          "CASE WHEN $3::boolean THEN now() END, CASE WHEN $3::boolean THEN NULL ELSE now() END, "
          "'{\"provider\": \"email\", \"providers\": [\"email\"]}', "
          "$4::jsonb || jsonb_build_object('sub', fresh.id::text, 'email', $1::text, "
          "'email_verified', $3::boolean, 'phone_verified', false) "
          "FROM fresh ON CONFLICT (email) DO NOTHING RETURNING " +
              user_columns(),
          {email, password, confirmed ? "true" : "false", data_json});
      if (!created) return fail(database_failure(created.error()));
      if (created->rows() == 0) {
        return auth_fail(422, "user_already_exists", "User already registered");
      }
      json user = user_json(*created, 0);
      // With confirmation on, the new account gets no session: the answer
      // is the user record itself.
      if (!confirmed) return Answer{200, user};
      auto signed_in = tx.exec(
          "UPDATE auth.users u SET last_sign_in_at = now() "
          "WHERE u.id = $1::uuid RETURNING " +
              user_columns(),
          {user["id"].get<std::string>()});
      if (!signed_in) return fail(database_failure(signed_in.error()));
      return session_answer(start_session(app, tx, user_json(*signed_in, 0), "password"));
    });
  }();
  return render(request, outcome);
}

Reply token(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    auto grant = request.query.find("grant_type");
    std::string grant_type = grant == request.query.end() ? "" : grant->second;
    if (grant_type == "password") return password_grant(app, *body);
    if (grant_type == "refresh_token") return refresh_grant(app, *body);
    return auth_fail(400, "validation_failed", "unsupported_grant_type");
  }();
  return render(request, outcome);
}

// The mail holds a link with a one-time token, not a session: only the
// token's digest is stored, and the link becomes a session when it is used
// (verify). One mail per address and interval, known address or not.
Reply recover(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    auto address = checked_email(*body, "Password recovery requires an email");
    if (!address) return fail(address.error());
    const std::string& email = address->normal;
    std::string redirect = redirect_target(app, request);

    return in_transaction(app, [&](Transaction& tx) -> Outcome {
      auto hit = count_hit(tx, "recovery", email, 1, app.config.recovery_interval_seconds);
      if (!hit) return fail(database_failure(hit.error()));
      if (hit->refused) {
        return auth_fail(429, "over_email_send_rate_limit",
                         "For security purposes, you can only request this after " +
                             std::to_string(hit->retry_after_seconds) + " seconds.");
      }
      std::string token = random_token(32);
      auto rows = tx.exec(
          "UPDATE auth.users u SET recovery_sent_at = now(), recovery_token_hash = $2, "
          "updated_at = now() WHERE u.id = " +
              account_named("$1", "$3") + " RETURNING u.id::text AS id, u.email, " +
              iso_time("recovery_sent_at"),
          {email, sha256_hex(token), address->folded});
      if (!rows) return fail(database_failure(rows.error()));
      // An unknown address gets the same answer, so that nobody can probe
      // which addresses have accounts.
      if (rows->rows() == 0) return Answer{200, json::object()};
      // Written before the new token is committed: when the mail fails, the
      // token, and the count of this send, are rolled back, and the link of
      // the mail before keeps working. It goes to the address stored for the
      // account the link opens: two accounts from before may share the
      // request's normal form.
      json message{{"type", "recovery"},
                   {"email", rows->text(0, "email")},
                   {"user_id", rows->text(0, "id")},
                   {"sent_at", rows->text(0, "recovery_sent_at")},
                   {"link", issuer(app) + "/verify?token=" + token +
                                "&type=recovery&redirect_to=" + url_encode(redirect)}};
      if (!app.outbox.append(message)) {
        log_line("auth: cannot write the recovery message to the outbox");
        return auth_fail(500, "unexpected_failure", "Error sending recovery email");
      }
      return Answer{200, json::object()};
    });
  }();
  return render(request, outcome);
}

// The recovery link, opened in a browser: a session handed to the site in
// the address fragment, as the client reads it, or the reason it failed.
Reply verify_link(App& app, const AuthRequest& request) {
  // Only an opened link uses the token up; a HEAD (a mail scanner's look) does not.
  if (request.method != "GET") {
    return render_failure(request, AuthFailure{405, "validation_failed",
                                               "Recovery links are opened with GET", std::nullopt});
  }
  auto type = request.query.find("type");
  if (type == request.query.end() || type->second != "recovery") {
    return render_failure(request, AuthFailure{400, "validation_failed",
                                               "Unsupported verification type", std::nullopt});
  }
  auto token = request.query.find("token");
  auto outcome = redeem_recovery(app, token == request.query.end() ? "" : token->second);
  std::string fragment;
  if (outcome) {
    const json& s = outcome->body;
    fragment = "access_token=" + s["access_token"].get<std::string>() +
               "&expires_at=" + std::to_string(s["expires_at"].get<std::int64_t>()) +
               "&expires_in=" + std::to_string(s["expires_in"].get<int>()) +
               "&refresh_token=" + s["refresh_token"].get<std::string>() +
               "&token_type=bearer&type=recovery";
  } else if (outcome.error().code == "otp_expired") {
    fragment =
        "error=access_denied&error_code=otp_expired"
        "&error_description=Email+link+is+invalid+or+has+expired";
  } else {
    return render_failure(request, outcome.error());
  }
  Reply reply = finish(request, 303, nullptr);
  reply.headers.emplace_back("Location", redirect_target(app, request) + "#" + fragment);
  return reply;
}

// The client's verifyOtp with the link's token: the session as JSON.
Reply verify(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto body = parse_body(request.body);
    if (!body) return fail(body.error());
    if (string_field(*body, "type") != "recovery") {
      return auth_fail(400, "validation_failed", "Unsupported verification type");
    }
    return redeem_recovery(app, string_field(*body, "token_hash"));
  }();
  return render(request, outcome);
}

Reply user(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto claims = authenticate(app, request);
    if (!claims) return fail(claims.error());
    return in_transaction(
        app,
        [&](Transaction& tx) -> Outcome {
          auto user = load_session_user(tx, *claims);
          if (!user) return fail(user.error());
          return Answer{200, *user};
        },
        true);
  }();
  return render(request, outcome);
}

Reply logout(App& app, const AuthRequest& request) {
  auto outcome = [&]() -> Outcome {
    auto claims = authenticate(app, request);
    if (!claims) return fail(claims.error());
    auto scope_param = request.query.find("scope");
    std::string scope = scope_param == request.query.end() ? "global" : scope_param->second;
    std::string ending;
    if (scope == "global") {
      ending = "$2::uuid IS NOT NULL";
    } else if (scope == "local") {
      ending = "id = $2::uuid";
    } else if (scope == "others") {
      ending = "id <> $2::uuid";
    } else {
      return auth_fail(400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
    }
    // Deleting the sessions deletes their refresh tokens with them. The
    // sessions are locked first, in the order of their ids, so that two
    // sign-outs of one user, or one and a refresh (which also takes the
    // session before its token), never wait on each other in a circle.
    const std::string sql =
        "WITH ended AS (SELECT id FROM auth.sessions WHERE user_id = $1::uuid AND " + ending +
        " ORDER BY id FOR UPDATE) DELETE FROM auth.sessions s USING ended WHERE s.id = ended.id";
    return in_transaction(app, [&](Transaction& tx) -> Outcome {
      auto user = load_session_user(tx, *claims);
      if (!user) return fail(user.error());
      auto ended = tx.exec(sql, {claims->user_id, claims->session_id});
      if (!ended) return fail(database_failure(ended.error()));
      return Answer{204, nullptr};
    });
  }();
  return render(request, outcome);
}

}  // namespace tallyvane::backend::auth
