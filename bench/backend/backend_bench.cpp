// Load figures for the local backend: requests per second and p50/p99/worst
// latency of the ledger read (50 rows) and of single inserts, with 16
// concurrent keep-alive clients on loopback, and of a mixed load (reads,
// inserts and updates, 2:1:1) from 50 clients. Run by `make bench` through
// scripts/with-local-backend.sh, which provides TALLYVANE_BACKEND_URL.
// Each phase is bounded in time (TALLYVANE_BENCH_SECONDS, default 5).
#include <httplib.h>
#include <sched.h>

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
  std::string token;
  std::vector<long long> row_ids;  // the seeded rows, for updates
};

httplib::Headers headers_for(const Target& t, const std::string& token) {
  return {{"apikey", t.key}, {"Authorization", "Bearer " + token}};
}

User sign_up(httplib::Client& client, const Target& t, int index) {
  json body = {
      {"email", "bench-" + std::to_string(index) + "-" +
                    std::to_string(Clock::now().time_since_epoch().count()) + "@example.com"},
      {"password", "bench password 1"}};
  auto res = client.Post("/auth/v1/signup", headers_for(t, t.key), body.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("sign-up failed");
  json session = json::parse(res->body);
  return {session["user"]["id"], session["access_token"], {}};
}

json ledger_row(const User& user, int i) {
  return {{"user_id", user.id},
          {"type", i % 3 ? "expense" : "income"},
          {"amount", 1.25 + i},
          {"category", "Office"},
          {"note", "bench row " + std::to_string(i)},
          {"date", "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)}};
}

std::string ledger_path(const User& user) {
  return "/rest/v1/"
         "transactions?select=id%2Cuser_id%2Ctype%2Camount%2Ccategory%2Cnote%2Cdate%2Ccreated_at"
         "&user_id=eq." +
         user.id + "&order=date.asc%2Cid.asc";
}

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

void report(const char* name, Figures figures) {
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
    report("select 50 rows", run_phase(t, users, client_count, seconds, select));
    report("single-row insert", run_phase(t, users, client_count, seconds, insert));
    report("mixed read/insert/update", run_phase(t, users, mixed_client_count, seconds, mixed));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "backend_bench: " << e.what() << "\n";
    return 1;
  }
}
