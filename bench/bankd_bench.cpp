// The bank-link service under load: sync requests per second for 1,000 installations with 2
// links each, the aggregator answering every call after a fixed latency. The service runs as its
// own process (the real pellory-bankd); this process is the load (many desktops at once, on
// loopback) and the aggregator's fake. It prints figures and never fails on a time.
//
//   bankd_bench PATH/TO/pellory-bankd
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aggregator_fake.h"
#include "keys.h"
#include "postgres.h"
#include "service_harness.h"
#include "store.h"

using namespace pellory;
using namespace pellory::bankd;
using namespace pellory::bankd::testing;

namespace {

// Each run seeds a fresh database and the fake with matching installations, links and
// transactions, starts the service on a free port and sends it two full rounds of syncs from a
// pool of threads. Two things tie the processes together: the key that seals the tokens, handed
// over in the child's environment, and the credentials, rebuilt from an installation's number on
// both sides. Seeding must end before the service starts, and the service must be reaped before
// the fake and the directory go. SQLite is run with 16 and then 64 workers, PostgreSQL with 64 if
// a server can be had.
constexpr int kInstallations = 1000;
constexpr int kLinksEach = 2;
constexpr int kLatencyMs = 50;
constexpr int kClients = 64;  // desktops asking at the same moment

// Pads to exactly 43 characters: 7 gives "bench7" and 37 x's. seed() stores the hash of this text
// and sync_all() sends the text itself, so both must get it from here. The text before the padding
// must not pass 43 characters, or the unsigned subtraction wraps.
std::string credential(int n) {
  std::string text = "bench" + std::to_string(n);
  return text + std::string(43 - text.size(), 'x');
}

std::string base64_key(const crypto::Key& key) { return crypto::base64_encode(key); }

// The installations and their links, straight into the database, and their items at the fake.
bool seed(const std::string& database, const Keys& keys, AggregatorFake& fake) {
  auto opened = open_store(database);
  if (!opened || !opened.value()->migrate()) return false;
  // A reference into `opened`, which therefore has to live until the seeding is over.
  Store& store = *opened.value();
  const json accounts = json::array({plaid_account("acc-1", "Checking", "depository", 1200), plaid_account("acc-2", "Card", "credit", 300)});
  for (int i = 0; i < kInstallations; ++i) {
    const std::string hash = credential_hash(credential(i));
    if (!store.ensure_installation(hash, "bench-" + std::to_string(i), 0)) return false;
    for (int l = 0; l < kLinksEach; ++l) {
      // Names are unique across the whole run: installation 7's second link is item-7-1, its token
      // access-item-7-1, its transactions item-7-1-t0 to item-7-1-t4.
      const std::string item = "item-" + std::to_string(i) + "-" + std::to_string(l);
      const std::string token = "access-" + item;
      fake.add_item(item, token, accounts);
      json updates = json::array();
      for (int t = 0; t < 5; ++t)
        updates.push_back(plaid_transaction(item + "-t" + std::to_string(t), "acc-1", 10 + t, "2026-03-01", "Corner Grocer", "FOOD_AND_DRINK",
                                            "FOOD_AND_DRINK_GROCERIES"));
      fake.add(item, updates);
      // The fake knows the token in plain text, the database holds it sealed. The service can use
      // it only with the same key, which run() passes on.
      auto sealed = keys.seal(token);
      if (!sealed || !store.add_link({item, hash, "Bench Bank", sealed.value(), "", std::nullopt}, "none", 0)) return false;
    }
  }
  return true;
}

// The result of one round. `ok` and the counts in `failed` add up to `requests`, and `ms` holds
// one time per request, sorted ascending by the end of sync_all().
struct Round {
  int requests = 0, ok = 0;
  std::map<unsigned, int> failed;  // status → how many (0: no answer)
  double seconds = 0;
  std::vector<double> ms;
};

// Every installation syncs once, `kClients` at a time.
Round sync_all(const std::string& url) {
  Round round;
  // Hands out installation numbers, each to one thread. Every thread stops at its first number
  // past the end, so a slow answer holds up only its own thread.
  std::atomic<int> next{0};
  // One slot per thread, so times and successes need no lock; only the map of failures is shared.
  std::vector<std::vector<double>> times(kClients);
  std::vector<int> oks(kClients, 0);
  std::mutex failures;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // `c` is copied because the loop changes it. The rest is captured by reference and stays valid
    // because the threads are joined before this function returns.
    clients.emplace_back([&, c] {
      Client client(url, 60);
      for (int i; (i = next++) < kInstallations;) {
        const auto at = std::chrono::steady_clock::now();
        const Answer answer = client.post("/api/plaid/desktop/sync", {{"localDate", "2026-03-02"}, {"tzOffset", 0}}, credential(i));
        times[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
        // A 200 that lacks one of the links counts as a failure too, so status 200 can show up in
        // `failed`. Its time is already recorded, so the percentiles cover failures as well.
        if (answer.status == 200 && answer.body["items"].size() == kLinksEach) {
          ++oks[c];
        } else {
          std::lock_guard guard(failures);
          ++round.failed[answer.status];
        }
      }
    });
  }
  // The slots may be read only after every thread has ended; the round's wall time also runs until
  // the last one has.
  for (auto& client : clients) client.join();
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int c = 0; c < kClients; ++c) {
    round.ms.insert(round.ms.end(), times[c].begin(), times[c].end());
    round.ok += oks[c];
  }
  round.requests = static_cast<int>(round.ms.size());
  std::sort(round.ms.begin(), round.ms.end());
  return round;
}

// Takes the value at index p × size, rounded down: of 1,000 times, 0.95 picks index 950. The cap
// keeps p = 1 inside the vector, and an empty vector gives 0. The input must be sorted already.
double percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Starts the service and waits until it answers its health.
pid_t start_service(const std::string& binary, const std::string& database, const std::string& aggregator, const crypto::Key& key,
                    int port, int workers) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The environment is set after the fork, so it reaches the service through execl and leaves
    // this process's own untouched.
    setenv("PELLORY_BANKD_LISTEN", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("PELLORY_BANKD_DATABASE", database.c_str(), 1);
    setenv("PELLORY_BANKD_AGGREGATOR_URL", aggregator.c_str(), 1);
    setenv("PELLORY_BANKD_CLIENT_ID", AggregatorFake::kClientId, 1);
    setenv("PELLORY_BANKD_SECRET", AggregatorFake::kSecret, 1);
    setenv("PELLORY_BANKD_TOKEN_KEY", base64_key(key).c_str(), 1);
    setenv("PELLORY_BANKD_WORKERS", std::to_string(workers).c_str(), 1);
    setenv("PELLORY_BANKD_RATE_PER_MINUTE", "1000", 1);
    // (Its request log is not what is measured.)
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    execl(binary.c_str(), binary.c_str(), nullptr);
    // Reached only if execl failed. _exit skips the exit handlers and does not flush the copy of
    // stdout's buffer inherited from the parent, which would print its text twice.
    _exit(127);
  }
  Client probe("http://127.0.0.1:" + std::to_string(port), 1);
  // Up to 200 tries with 50 ms between them: at least ten seconds before giving up, more if the
  // probes themselves take time.
  for (int i = 0; i < 200; ++i) {
    if (probe.send("GET", "/health", "", "").status == 200) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // It never answered: end it and reap it, so that no process is left behind, and tell the caller
  // with -1.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

int free_port() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel choose; the number it chose is read back from the bound socket.
  // Dropping the socket's last reference closes it, which leaves the port for the service to bind.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, TRUE, nullptr);
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_object_unref(socket);
  return port;
}

void run(const std::string& binary, const char* kind, const std::string& database, int workers) {
  AggregatorFake fake;
  fake.forget_calls();
  crypto::Key key{};
  (void)crypto::random_bytes(key);
  const Keys keys(key, {});
  if (!seed(database, keys, fake)) {
    std::printf("bankd %s: the database could not be prepared\n", kind);
    return;
  }
  fake.set_latency_ms(kLatencyMs);
  const int port = free_port();
  const pid_t service = start_service(binary, database, fake.url(), key, port, workers);
  if (service < 0) {
    std::printf("bankd %s: pellory-bankd did not start\n", kind);
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  const Round first = sync_all(url);  // each link's five transactions, in one page
  const Round steady = sync_all(url);  // nothing new: the daily sync of a quiet day
  // Waiting matters: the fake is destroyed when this function returns, and main() later deletes
  // the directory holding the SQLite files.
  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  // The rate counts every request, answered in full or not: 1,000 requests in 4 seconds print as
  // 250.0. Read it together with the count of full answers.
  for (const auto& [name, round] : {std::pair{"first sync", first}, std::pair{"next sync", steady}}) {
    std::printf(
        "bankd %s, %d workers, %s: %d installations x %d links, aggregator latency %d ms, %d desktops at once: "
        "%.1f sync requests/s (%d of %d answered in full); latency p50 %.0f ms, p95 %.0f ms, p99 %.0f ms\n",
        kind, workers, name, kInstallations, kLinksEach, kLatencyMs, kClients, round.requests / round.seconds, round.ok, round.requests,
        percentile(round.ms, 0.5), percentile(round.ms, 0.95), percentile(round.ms, 0.99));
    for (const auto& [status, count] : round.failed) std::printf("  %d answered %u\n", count, status);
  }
  std::printf("  (load average after the run: %s)\n", load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bankd_bench PATH/TO/pellory-bankd\n");
    return 2;
  }
  std::printf("(load average before: %s; %u cores)\n", load_average().c_str(), std::thread::hardware_concurrency());
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "pellory-bankd-bench.XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  // Each worker count gets its own database file, so the second run does not meet the first one's
  // installations and already synced links.
  for (const int workers : {16, 64}) run(argv[1], "sqlite", dir + "/bench-" + std::to_string(workers) + ".db", workers);
  std::string why;
  // A null pointer means no server could be had; `why` then holds the reason that is printed.
  if (TempPostgres* postgres = TempPostgres::shared(why)) {
    const std::string database = postgres->fresh_database(why);
    if (!database.empty()) run(argv[1], "postgresql", database, 64);
  } else {
    std::printf("bankd postgresql: skipped (%s)\n", why.c_str());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
