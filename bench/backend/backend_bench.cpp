// Load figures for the local backend: requests per second and p50/p99/worst
// latency of the ledger read (50 rows) and of single inserts, with 16
// concurrent keep-alive clients on loopback, of a mixed load (reads,
// inserts and updates, 2:1:1) from 50 clients, and of the ledger read
// beside 200 connections trickling their heads and 3,000 saying nothing.
// Beside them, the same row-level-secured statements (built by the
// server's own planner) sent straight to PostgreSQL by pgbench, and the
// ratio. Run by `make bench` through scripts/with-local-backend.sh, which
// provides TALLYVANE_BACKEND_URL and TALLYVANE_BACKEND_DB. Each phase is
// bounded in time (TALLYVANE_BENCH_SECONDS, default 5).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crypto.h"
#include "rest_query.h"

namespace tallyvane::backend::bench {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int client_count = 16;
constexpr int mixed_client_count = 50;
constexpr int rows_per_user = 50;

struct Target {
  std::string host;
  int port = 0;
  std::string key;
};

std::string publishable_key() {
  if (const char* key = std::getenv("VITE_BACKEND_PUBLISHABLE_KEY"); key && *key) return key;
  std::ifstream env("config/.env");
  const std::string prefix = "VITE_BACKEND_PUBLISHABLE_KEY=";
  for (std::string line; std::getline(env, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

Target target() {
  const char* url = std::getenv("TALLYVANE_BACKEND_URL");
  std::smatch parts;
  std::string text = url ? url : "";
  if (!std::regex_match(text, parts, std::regex(R"(http://([^:/]+):(\d+)/?)"))) {
    throw std::runtime_error("TALLYVANE_BACKEND_URL must be http://host:port");
  }
  return {parts[1], std::stoi(parts[2]), publishable_key()};
}

struct User {
  std::string id;
  std::string email;
  std::string token;
  std::string claims;              // the token's payload, as the server sets it for the database
  std::vector<long long> row_ids;  // the seeded rows, for updates
};

httplib::Headers headers_for(const Target& t, const std::string& token) {
  return {{"apikey", t.key}, {"Authorization", "Bearer " + token}};
}

std::string bench_email(const char* kind, int index) {
  return std::string(kind) + "-" + std::to_string(index) + "-" +
         std::to_string(Clock::now().time_since_epoch().count()) + "@example.com";
}

User sign_up(httplib::Client& client, const Target& t, int index) {
  const std::string email = bench_email("bench", index);
  json body = {{"email", email}, {"password", "bench password 1"}};
  auto res = client.Post("/auth/v1/signup", headers_for(t, t.key), body.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("sign-up failed");
  json session = json::parse(res->body);
  std::string token = session["access_token"];
  auto first = token.find('.');
  auto payload = base64url_decode(token.substr(first + 1, token.rfind('.') - first - 1));
  if (!payload) throw std::runtime_error("the access token has no readable payload");
  return {session["user"]["id"], email, token, *payload, {}};
}

json ledger_row(const User& user, int i) {
  return {{"user_id", user.id},
          {"type", i % 3 ? "expense" : "income"},
          {"amount", 1.25 + i},
          {"category", "Office"},
          {"note", "bench row " + std::to_string(i)},
          {"date", "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)}};
}

// The ledger read's query string, for the server and for pgbench alike.
std::string ledger_query(const User& user) {
  return "select=id%2Cuser_id%2Ctype%2Camount%2Ccategory%2Cnote%2Cdate%2Ccreated_at"
         "&user_id=eq." +
         user.id + "&order=date.asc%2Cid.asc";
}

std::string ledger_path(const User& user) { return "/rest/v1/transactions?" + ledger_query(user); }

struct Figures {
  std::vector<double> latencies_ms;
  long errors = 0;
  double seconds = 0;
  int clients = 0;
};

// Each of `clients` clients runs `request` in a loop until the phase's time is up.
template <class Request>
Figures run_phase(const Target& t, const std::vector<User>& users, int clients, double seconds,
                  Request request) {
  std::vector<std::vector<double>> per_client(clients);
  std::atomic<long> errors{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client(t.host, t.port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // as browsers and Node do; else Nagle stalls POSTs
      const auto headers = headers_for(t, users[c].token);
      for (long n = 0; Clock::now() < end && n < 2'000'000; ++n) {
        auto sent = Clock::now();
        bool ok = request(client, headers, users[c], n);
        per_client[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (!ok) ++errors;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Figures figures;
  figures.clients = clients;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.errors = errors;
  for (auto& latencies : per_client) {
    figures.latencies_ms.insert(figures.latencies_ms.end(), latencies.begin(), latencies.end());
  }
  return figures;
}

double report(const char* name, Figures figures) {
  auto& l = figures.latencies_ms;
  std::sort(l.begin(), l.end());
  auto percentile = [&](double p) {
    return l.empty() ? 0.0 : l[static_cast<std::size_t>(p * (l.size() - 1))];
  };
  std::printf(
      "%-28s %8.0f req/s   p50 %6.2f ms   p99 %6.2f ms   worst %7.2f ms   (%zu requests, %ld "
      "errors, %d clients)\n",
      name, l.size() / figures.seconds, percentile(0.50), percentile(0.99),
      l.empty() ? 0.0 : l.back(), l.size(), figures.errors, figures.clients);
  return l.size() / figures.seconds;
}

// The ledger's table as the planner needs it: the columns the reads and
// writes name, the date column's type.
const rest::Catalog& ledger_catalog() {
  static const rest::Catalog catalog = {
      {"transactions",
       {"transactions",
        {"id", "user_id", "type", "amount", "category", "note", "date", "created_at"},
        {"id"},
        {{"id", "bigint"}, {"user_id", "uuid"}, {"amount", "numeric"}, {"date", "date"}}}}};
  return catalog;
}

// The statement the server runs for a request; its $n parameters become
// pgbench variables :p<n>, bound as parameters too (extended protocol).
rest::Statement server_statement(const std::string& method, const std::string& query,
                                 const std::string& body) {
  rest::RequestParts parts;
  parts.method = method;
  parts.table = "transactions";
  parts.query = query;
  parts.body = body;
  auto plan = rest::plan_request(ledger_catalog(), parts);
  if (!plan)
    throw std::runtime_error("the planner refused the bench request: " + plan.error().message);
  auto statement = rest::build_statement(*plan);
  if (method != "GET") return statement;
  // As the server reads: through a cursor, whose first batch holds all 50 rows.
  auto cursor = rest::read_cursor(std::move(statement));
  cursor.declare.sql += ";\n" + cursor.fetch;
  return cursor.declare;
}

// Runs `argv` and returns what it wrote to standard output; no shell.
std::string run_capture(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return out;
}

// One pgbench run of `statement` in the server's transaction frame: the
// role and the caller's claims set for the transaction, a statement timeout
// (and a write's id), then the statement. Returns transactions per second.
double pgbench(const char* name, const rest::Statement& statement, bool read_only, const User& user,
               double seconds) {
  std::string sql = statement.sql;
  std::vector<std::string> argv = {
      "pgbench", "-n",
      "-M",      "extended",
      "-c",      std::to_string(client_count),
      "-j",      "4",
      "-T",      std::to_string(static_cast<int>(std::max(1.0, seconds)))};
  for (std::size_t i = statement.params.size(); i >= 1; --i) {
    const std::string from = "$" + std::to_string(i), to = ":p" + std::to_string(i);
    for (auto at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
      sql.replace(at, from.size(), to);
    argv.push_back("-D");
    argv.push_back("p" + std::to_string(i) + "=" + statement.params[i - 1]);
  }
  argv.insert(argv.end(),
              {"-D", "role=authenticated", "-D", "claims=" + user.claims, "-D", "timeout=8000"});
  char script_path[] = "/tmp/backend-bench-XXXXXX";
  int fd = mkstemp(script_path);
  if (fd < 0) throw std::runtime_error("cannot write the pgbench script");
  std::string script = std::string(read_only ? "BEGIN READ ONLY;\n" : "BEGIN;\n") +
                       "SELECT set_config('role', :role, true) AS role, "
                       "set_config('request.jwt.claims', :claims, true) AS claims, "
                       "set_config('statement_timeout', :timeout, true) AS statement_timeout" +
                       // A write's id and start, for a commit whose answer is lost.
                       (read_only ? ""
                                  : ", txid_current()::text AS txid, "
                                    "extract(epoch FROM now())::text AS began_at") +
                       ";\n" + sql + ";\nCOMMIT;\n";
  (void)!write(fd, script.data(), script.size());
  close(fd);
  argv.insert(argv.end(), {"-f", script_path, std::getenv("TALLYVANE_BACKEND_DB")});
  std::string out;
  try {
    out = run_capture(argv);
  } catch (...) {
    unlink(script_path);
    throw;
  }
  unlink(script_path);
  std::smatch tps, latency;
  std::regex_search(out, tps, std::regex(R"(tps = ([0-9.]+))"));
  std::regex_search(out, latency, std::regex(R"(latency average = ([0-9.]+) ms)"));
  double rate = tps.empty() ? 0.0 : std::stod(tps[1]);
  std::printf("%-28s %8.0f tx/s    mean %6.2f ms   (pgbench, same statements, %d clients)\n", name,
              rate, latency.empty() ? 0.0 : std::stod(latency[1]), client_count);
  return rate;
}

int open_socket(const Target& t) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(t.port));
  inet_pton(AF_INET, t.host == "localhost" ? "127.0.0.1" : t.host.c_str(), &address.sin_addr);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot open a connection to the server");
  }
  return fd;
}

// 3,000 connections that say nothing and 200 that send a request head a
// byte every 50 ms, for as long as the returned holder lives.
struct SlowClients {
  SlowClients(const Target& t) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int i = 0; i < 3000; ++i) idle.push_back(open_socket(t));
    for (int i = 0; i < 200; ++i) trickling.push_back(open_socket(t));
    head = "GET /rest/v1/transactions?select=id HTTP/1.1\r\nHost: localhost\r\nX-Padding: " +
           std::string(4000, 'p') + "\r\n";
    trickler = std::thread([this] {
      for (std::size_t sent = 0; !done; ++sent) {
        for (int fd : trickling) (void)!send(fd, &head[sent % head.size()], 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~SlowClients() {
    done = true;
    trickler.join();
    for (int fd : idle) close(fd);
    for (int fd : trickling) close(fd);
  }
  std::vector<int> idle, trickling;
  std::string head;
  std::atomic<bool> done{false};
  std::thread trickler;
};

// One sign-in with a wrong password, in milliseconds; refused as it must be.
double wrong_sign_in_ms(httplib::Client& client, const Target& t, const std::string& email) {
  json body = {{"email", email}, {"password", "not the password"}};
  const auto started = Clock::now();
  auto res = client.Post("/auth/v1/token?grant_type=password", headers_for(t, t.key), body.dump(),
                         "application/json");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!res || res->status != 400) throw std::runtime_error("a wrong password was not refused");
  return ms;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wrong passwords for addresses with and without an account, turn about,
// each address fewer times than the sign-in limit allows.
void report_sign_in_timing(httplib::Client& client, const Target& t,
                           const std::vector<User>& users) {
  std::vector<double> known, unknown;
  for (int i = 0; i < 12; ++i) {
    known.push_back(wrong_sign_in_ms(client, t, users[static_cast<std::size_t>(i) % 6].email));
    unknown.push_back(wrong_sign_in_ms(client, t, bench_email("nobody", i)));
  }
  const double with_account = median_of(known), without = median_of(unknown);
  std::printf(
      "%-28s %6.1f ms without an account, %6.1f ms with one: %.2f (1.00: the time says "
      "nothing)\n",
      "sign-in, wrong password", without, with_account,
      with_account > 0 ? without / with_account : 0.0);
}

}  // namespace
}  // namespace tallyvane::backend::bench

int main() {
  using namespace tallyvane::backend::bench;
  try {
    const Target t = target();
    const char* seconds_text = std::getenv("TALLYVANE_BENCH_SECONDS");
    const double seconds = std::clamp(seconds_text ? std::atof(seconds_text) : 5.0, 0.5, 60.0);

    httplib::Client setup(t.host, t.port);
    std::vector<User> users;
    for (int c = 0; c < mixed_client_count; ++c) {
      users.push_back(sign_up(setup, t, c));
      User& user = users.back();
      json rows = json::array();
      for (int i = 0; i < rows_per_user; ++i) rows.push_back(ledger_row(user, i));
      auto res = setup.Post(
          "/rest/v1/"
          "transactions?columns=%22user_id%22%2C%22type%22%2C%22amount%22%2C%22category%22%2C%"
          "22note%22%2C%22date%22",
          headers_for(t, user.token), rows.dump(), "application/json");
      if (!res || res->status != 201) throw std::runtime_error("seeding the ledger failed");
      auto check = setup.Get(ledger_path(user).c_str(), headers_for(t, user.token));
      if (!check || check->status != 200) throw std::runtime_error("the ledger read failed");
      for (const auto& row : json::parse(check->body))
        user.row_ids.push_back(row["id"].get<long long>());
      if (user.row_ids.size() != rows_per_user)
        throw std::runtime_error("the ledger read does not return 50 rows");
    }

    auto select = [](httplib::Client& client, const httplib::Headers& headers, const User& user,
                     long) {
      auto res = client.Get(ledger_path(user).c_str(), headers);
      return res && res->status == 200 && res->body.size() > 1000;
    };
    auto insert = [](httplib::Client& client, const httplib::Headers& headers, const User& user,
                     long n) {
      auto res = client.Post("/rest/v1/transactions", headers,
                             ledger_row(user, static_cast<int>(n)).dump(), "application/json");
      return res && res->status == 201;
    };

    auto update = [](httplib::Client& client, const httplib::Headers& headers, const User& user,
                     long n) {
      long long id = user.row_ids[static_cast<std::size_t>(n) % user.row_ids.size()];
      json fields = {{"type", "expense"},
                     {"amount", 2.5 + static_cast<double>(n % 100)},
                     {"category", "Office"},
                     {"note", "edited " + std::to_string(n)},
                     {"date", "2024-03-15"}};
      auto path = "/rest/v1/transactions?id=eq." + std::to_string(id) + "&user_id=eq." + user.id;
      auto res = client.Patch(path.c_str(), headers, fields.dump(), "application/json");
      return res && res->status == 204;
    };
    // Reads, inserts and updates, 2:1:1, each client on its own ledger.
    auto mixed = [&](httplib::Client& client, const httplib::Headers& headers, const User& user,
                     long n) {
      switch (n % 4) {
        case 1:
          return insert(client, headers, user, n);
        case 3:
          return update(client, headers, user, n);
        default:
          return select(client, headers, user, n);
      }
    };

    run_phase(t, users, client_count, 0.5, select);  // warm-up: connections, plans, caches
    cpu_set_t cpus;
    int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf(
        "local backend, %d usable CPUs (server, database and this client), %.1f s per phase\n",
        usable, seconds);
    // Each pgbench run right after the server's, on the same rows.
    const User& one = users.front();
    double served_select =
        report("select 50 rows", run_phase(t, users, client_count, seconds, select));
    double direct_select =
        pgbench("pgbench: select 50 rows", server_statement("GET", ledger_query(one), ""), true,
                one, seconds);
    {
      SlowClients slow(t);
      report("select 50 rows beside slow", run_phase(t, users, client_count, seconds, select));
      std::printf("%-28s (200 connections trickling a head, 3,000 saying nothing)\n", "");
    }
    double served_insert =
        report("single-row insert", run_phase(t, users, client_count, seconds, insert));
    // pgbench's rows go to a ledger of their own: tens of thousands more on
    // a ledger that the mixed phase reads would pass the answer's bound there.
    const User inserter = sign_up(setup, t, mixed_client_count);
    double direct_insert = pgbench("pgbench: single-row insert",
                                   server_statement("POST", "", ledger_row(inserter, 7).dump()),
                                   false, inserter, seconds);
    std::printf("server / pgbench: select %.2f, insert %.2f (1.00: no cost beyond the database)\n",
                direct_select > 0 ? served_select / direct_select : 0.0,
                direct_insert > 0 ? served_insert / direct_insert : 0.0);
    report("mixed read/insert/update", run_phase(t, users, mixed_client_count, seconds, mixed));
    report_sign_in_timing(setup, t, users);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "backend_bench: " << e.what() << "\n";
    return 1;
  }
}
