/*
 * Builds the server's Config from environment variables: it starts from Config's defaults,
 * overrides each variable that is set, and stops at the first bad or missing one with a message
 * naming it. Whole numbers are range-checked, sizes are given in KiB or MiB and stored in bytes,
 * and the publishable key, the JWT secret file, the database and the outbox path are required. The
 * JWT secret is read from a file rather than from the environment.
 */
#include "config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text.h"

namespace tallyvane::backend {
namespace {

// An empty variable counts as unset, so it keeps a default or fails a required setting.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

// An unset variable returns true and leaves out unchanged; only a set, bad value fills error and
// returns false.
bool read_int(const char* name, int min, int max, int& out, std::string& error) {
  const char* text = env(name);
  if (!text) return true;
  char* end = nullptr;
  // strtol skips leading blanks, so " 80" passes, while the *end check refuses trailing text such
  // as "80x" and text with no digits such as "abc". A number too large for long is clamped to
  // LONG_MAX, which then fails the max check.
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < min || value > max) {
    error = std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
            std::to_string(max);
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

bool read_flag(const char* name, bool& out, std::string& error) {
  const char* text = env(name);
  if (!text) return true;
  std::string value = text;
  // Only these exact lower-case spellings are accepted; "TRUE" is refused.
  if (value == "1" || value == "true" || value == "on") {
    out = true;
  } else if (value == "0" || value == "false" || value == "off") {
    out = false;
  } else {
    error = std::string(name) + " must be 1/true/on or 0/false/off";
    return false;
  }
  return true;
}

}  // namespace

Result<Config, std::string> load_config() {
  Config config;
  std::string error;

  if (const char* host = env("TALLYVANE_BACKEND_HOST")) config.host = host;
  // The || chain stops at the first failure, so error holds just that variable's message.
  if (!read_int("TALLYVANE_BACKEND_PORT", 0, 65535, config.port, error) ||
      !read_int("TALLYVANE_BACKEND_JWT_EXPIRY", 60, 7 * 24 * 3600, config.jwt_expiry_seconds,
                error) ||
      !read_int("TALLYVANE_BACKEND_DB_POOL", 1, 200, config.db_pool_size, error) ||
      !read_int("TALLYVANE_BACKEND_THREADS", 2, 1024, config.http_threads, error) ||
      !read_int("TALLYVANE_BACKEND_REQUEST_TIMEOUT", 1, 3600, config.request_timeout_seconds,
                error) ||
      !read_int("TALLYVANE_BACKEND_IDLE_TIMEOUT", 1, 3600, config.idle_timeout_seconds, error) ||
      !read_int("TALLYVANE_BACKEND_MAX_CONNECTIONS", 16, 1000000, config.max_connections, error) ||
      !read_int("TALLYVANE_BACKEND_REFRESH_REUSE_SECONDS", 0, 3600, config.refresh_reuse_seconds,
                error) ||
      !read_int("TALLYVANE_BACKEND_PASSWORD_MIN_LENGTH", 1, 72, config.password_min_length,
                error) ||
      !read_int("TALLYVANE_BACKEND_RECOVERY_INTERVAL", 0, 24 * 3600,
                config.recovery_interval_seconds, error) ||
      !read_int("TALLYVANE_BACKEND_RECOVERY_EXPIRY", 60, 7 * 24 * 3600,
                config.recovery_expiry_seconds, error) ||
      !read_int("TALLYVANE_BACKEND_SIGN_IN_FAILURES", 1, 1000, config.sign_in_failures, error) ||
      !read_int("TALLYVANE_BACKEND_SIGN_IN_WINDOW", 1, 24 * 3600, config.sign_in_window_seconds,
                error) ||
      !read_flag("TALLYVANE_BACKEND_CONFIRM_EMAIL", config.confirm_email, error)) {
    return fail(error);
  }
  // The default is turned into whole KiB so an unset variable keeps it, rounded down to a multiple
  // of 1024: 1500 bytes would become 1 KiB, i.e. 1024 bytes.
  int max_body_kib = static_cast<int>(config.max_body_bytes / 1024);
  if (!read_int("TALLYVANE_BACKEND_MAX_BODY_KIB", 1, 1024 * 1024, max_body_kib, error)) {
    return fail(error);
  }
  config.max_body_bytes = static_cast<std::size_t>(max_body_kib) * 1024;
  int max_answer_kib = static_cast<int>(config.max_answer_bytes / 1024);
  int budget_mib = static_cast<int>(config.buffer_budget_bytes >> 20);
  if (!read_int("TALLYVANE_BACKEND_STATEMENT_TIMEOUT", 1, 3600, config.statement_timeout_seconds,
                error) ||
      !read_int("TALLYVANE_BACKEND_MAX_ANSWER_KIB", 1, 1024 * 1024, max_answer_kib, error) ||
      !read_int("TALLYVANE_BACKEND_BUFFER_BUDGET_MIB", 1, 1024 * 1024, budget_mib, error) ||
      !read_int("TALLYVANE_BACKEND_STOP_GRACE", 0, 600, config.stop_grace_seconds, error)) {
    return fail(error);
  }
  config.max_answer_bytes = static_cast<std::size_t>(max_answer_kib) * 1024;
  // The shift is done in size_t because the largest budget, 1048576 MiB, is 2^40 bytes, which does
  // not fit in an int.
  config.buffer_budget_bytes = static_cast<std::size_t>(budget_mib) << 20;

  const char* key = env("TALLYVANE_BACKEND_PUBLISHABLE_KEY");
  if (!key) return fail(std::string("TALLYVANE_BACKEND_PUBLISHABLE_KEY is not set"));
  config.publishable_key = key;

  const char* secret_file = env("TALLYVANE_BACKEND_JWT_SECRET_FILE");
  if (!secret_file) return fail(std::string("TALLYVANE_BACKEND_JWT_SECRET_FILE is not set"));
  // Binary mode with rdbuf reads the whole file unchanged.
  std::ifstream in(secret_file, std::ios::binary);
  if (!in) return fail(std::string("cannot read TALLYVANE_BACKEND_JWT_SECRET_FILE"));
  std::ostringstream secret;
  secret << in.rdbuf();
  config.jwt_secret = trim(secret.str());
  // The length check counts bytes of the value after trim.
  if (config.jwt_secret.size() < 32) {
    return fail(std::string("the JWT secret must be at least 32 characters"));
  }

  const char* database = env("TALLYVANE_BACKEND_DB");
  if (!database) return fail(std::string("TALLYVANE_BACKEND_DB is not set"));
  config.database = database;

  // The site URL is optional and keeps Config's default when unset.
  if (const char* site = env("TALLYVANE_BACKEND_SITE_URL")) config.site_url = site;
  const char* outbox = env("TALLYVANE_BACKEND_OUTBOX");
  if (!outbox) return fail(std::string("TALLYVANE_BACKEND_OUTBOX is not set"));
  config.outbox_path = outbox;
  return config;
}

}  // namespace tallyvane::backend
