// One health sweep of 200 stored brokers of which 50 hang (a loopback port
// that accepts and never answers), beside "/health" of an HTTP server polled
// throughout the sweep. Figures: the sweep's duration against the reference,
// one check time-out; the answers of "/health" during the sweep and the
// slowest one.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "libs/brokers/mapper/testing/program.h"
#include "libs/brokers/standins/testing/families.h"
#include "libs/brokers/standins/testing/loopback.h"
#include "libs/common/http/health.h"
#include "libs/common/http/server.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/sealing.h"
#include "libs/store/sqlite.h"
#include "tests/support/net.h"

using namespace zevu;
using namespace std::chrono_literals;

// Sets up the store, the brokers and the HTTP server in turn, then sweeps on a second thread while
// this one polls. The exit code depends on the broker counts and on failed polls; the sweep's
// duration is only printed.
int main() {
  constexpr int kBrokers = 200, kHanging = 50;
  const Context ctx = Context::Background();
  log::Logger logger;
  // The process id keeps runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("zevu-bench-registry-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = store::DB::Open("sqlite", (dir / "zevu.db").string());
  if (!db || !store::ConfigureSQLite(*db) || !store::migrate::Run(&*db, logger)) {
    std::fprintf(stderr, "cannot prepare the main store\n");
    return 1;
  }
  store::security::MasterKey key{};
  key.fill(1);
  auto codec = store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  store::repository::BrokerRepository repo(*db, *codec, logger);

  standins::testing::LoopbackServer answer(standins::testing::LoopbackServer::kAnswer);
  standins::testing::LoopbackServer silent(standins::testing::LoopbackServer::kSilent);
  for (int i = 0; i < kBrokers; ++i) {
    store::model::Broker b;
    b.Name = "redis-" + std::to_string(i);
    b.Type = "REDIS";
    b.Enabled = b.Verified = true;
    // 200 / 50 = 4, so brokers 0, 4, 8 up to 196 get the silent port: 50 of them, spread evenly
    // through the list. The division is integral, so kBrokers must stay a multiple of kHanging for
    // the final check to hold.
    uint16_t port = i % (kBrokers / kHanging) == 0 ? silent.port() : answer.port();
    b.Properties.map = store::model::StringMap{{"url", "127.0.0.1:" + std::to_string(port)}};
    if (!repo.Create(ctx, b)) return 1;
  }

  core::AdapterRegistry adapters;
  auto redis = standins::NewStandinFamily(core::BrokerType::kRedis, logger);
  adapters.Register(redis);
  mapper::ProgramBrokerMapper mapper;
  core::brokers::Service brokers(repo, adapters, mapper, logger);
  core::brokers::StatisticService stats(brokers, ctx, logger);
  // The same family object serves as adapter and as statistics builder.
  stats.RegisterBuilder(redis);
  if (!brokers.UpdateAllBrokers(ctx)) return 1;

  http::ServerOptions opts;
  // Port 0 lets the system pick a free one; server.port() is read for the polls after Start.
  opts.port = 0;
  http::Server server(opts);
  store::DB handle = *db;
  // The handler pings the store that holds the brokers, through its own captured handle, so a 200
  // also depends on that store answering during the sweep.
  server.Light().GET("/health", http::NewHealthHandler([handle](const Context& c) { return handle.Ping(c); }));
  if (!server.Start()) return 1;

  // Only this flag is shared while both threads run, hence atomic. sweep_s is a plain double: the
  // sweep thread writes it, and main reads it after join.
  std::atomic<bool> sweeping{true};
  double sweep_s = 0;
  std::thread sweep([&] {
    auto start = std::chrono::steady_clock::now();
    stats.SweepAfterChange();
    sweep_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sweeping = false;
  });
  int answers = 0, failures = 0;
  double slowest_ms = 0;
  // The flag is checked between polls, so the loop may outlast the sweep by one request and a 50
  // ms pause; sweep_s is measured in the other thread and does not include that.
  while (sweeping) {
    auto start = std::chrono::steady_clock::now();
    std::string resp = test::HttpGet(server.port(), "/health", 5s);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    (resp.starts_with("HTTP/1.1 200") ? answers : failures)++;
    // Failed polls count here too, so one that runs into its time-out shows up as the slowest.
    slowest_ms = std::max(slowest_ms, ms);
    std::this_thread::sleep_for(50ms);
  }
  sweep.join();
  (void)server.Shutdown();

  int running = 0, errors = 0;
  // Whatever is not RUNNING is counted as an error, whichever status it has.
  for (const auto& s : stats.GetStatistics()) (s.status == api::BrokerStatus("RUNNING") ? running : errors)++;
  // A ratio near 1 means the hanging checks waited side by side; one after another, 50 time-outs
  // would bring it to about 50.
  const double reference = static_cast<double>(core::brokers::kCheckTimeout.count());
  std::printf("sweep of %d brokers (%d hanging): %.2f s; reference (one check time-out): %.0f s; ratio %.3f\n",
              kBrokers, kHanging, sweep_s, reference, sweep_s / reference);
  std::printf("statistics: %d RUNNING, %d ERROR\n", running, errors);
  std::printf("/health during the sweep: %d answered 200, %d failed, slowest %.1f ms\n", answers, failures, slowest_ms);
  (void)db->Close();
  std::filesystem::remove_all(dir);
  // Success needs exactly 150 RUNNING, 50 others and no failed poll.
  return running == kBrokers - kHanging && errors == kHanging && failures == 0 ? 0 : 1;
}
