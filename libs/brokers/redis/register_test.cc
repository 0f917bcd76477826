// The family's registration through the Wiring, and the whole application
// serving a real redis-server's review on its routes.
#include "libs/brokers/redis/register.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "apps/zevu/compose/compose.h"
#include "libs/common/config/config.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/testing/wiring_fixture.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"
#include "tests/peers/redis.h"
#include "tests/support/net.h"

namespace zevu::redis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RedisRegistration, FilesAdapterStatisticBuilderAndHandler) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(RegisterRedis(w));
  auto adapter = f.adapters.Get(core::BrokerType::kRedis);
  ASSERT_TRUE(adapter);
  EXPECT_EQ((*adapter)->GetBrokerType(), core::BrokerType::kRedis);
  ASSERT_EQ(f.statistic_builders.size(), 1u);
  EXPECT_EQ(f.statistic_builders[0]->GetBrokerType(), core::BrokerType::kRedis);
  EXPECT_NE(f.operations.redis(), nullptr);
  ASSERT_EQ(f.destinations.size(), 1u);
  EXPECT_EQ(f.destinations[0].Path, "/app/redis/channels");
}

store::model::Broker Row(std::string name, std::string url) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "REDIS";
  b.Properties.map.emplace();
  b.Properties.Set("url", std::move(url));
  b.Enabled = true;
  return b;
}

TEST(RedisRegistration, TheApplicationServesARealServersReview) {
  peers::Redis redis = peers::StartRedis();
  peers::Redis stopped = peers::StartRedis();
  const int stopped_port = stopped.port;
  stopped.Stop();

  static std::atomic<int> n{0};
  fs::path dir = fs::temp_directory_path() / ("zevu-redis-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  fs::remove_all(dir);
  fs::create_directories(dir / "db");
  const std::string main_path = (dir / "db" / "zevu.db").string();
  log::Logger logger;
  auto db = *store::DB::Open("sqlite", main_path);
  ASSERT_TRUE(store::ConfigureSQLite(db));
  ASSERT_TRUE(store::migrate::Run(&db, logger));
  {
    auto codec = store::migrate::PreparePropertySealing(Context::Background(), db, main_path, logger);
    ASSERT_TRUE(codec);
    store::repository::BrokerRepository repo(db, **codec, logger);
    for (auto b : {Row("cache", "127.0.0.1:" + std::to_string(redis.port)),
                   Row("gone", "127.0.0.1:" + std::to_string(stopped_port))}) {
      ASSERT_TRUE(repo.Create(Context::Background(), b)) << b.Name;
    }
  }

  config::Store cfg([](const std::string&) { return std::optional<std::string>(); });
  cfg.Set("server.host", "127.0.0.1");
  cfg.Set("server.port", "0");
  cfg.Set("database.dsn", main_path);
  cfg.Set("workflow.db", (dir / "db" / "workflow.db").string());
  cfg.Set("resources.root", (dir / "resources").string());
  cfg.Set("redis.clientCacheEnabled", "true");

  compose::Extensions ext;
  std::promise<void> up;
  int port = 0;
  ext.listening = [&up, &port](uint16_t p) {
    port = p;
    up.set_value();
  };
  Context ctx = Context::Background().WithCancel();
  Status result;
  std::thread run(
      [&] { result = compose::Run(ctx, {.logger = logger, .config = cfg, .main_store = db}, "1", "t", ext); });
  ASSERT_EQ(up.get_future().wait_for(60s), std::future_status::ready);

  std::string review = test::HttpGet(port, "/core/redis/brokers/cache/review");
  EXPECT_NE(review.find("HTTP/1.1 200"), std::string::npos) << review;
  EXPECT_NE(review.find("\"redisMode\":\"standalone\""), std::string::npos) << review;
  std::string config = test::HttpGet(port, "/core/redis/brokers/cache/config");
  EXPECT_NE(config.find("HTTP/1.1 200"), std::string::npos) << config;
  EXPECT_NE(config.find("\"redis_version\""), std::string::npos) << config;
  // The broker whose server is down failed its check at start-up and is not
  // usable.
  std::string gone = test::HttpGet(port, "/core/redis/brokers/gone/review");
  EXPECT_NE(gone.find("\"BROKER_NOT_FOUND\""), std::string::npos) << gone;
  std::string keys = test::HttpGet(port, "/core/redis/keys/cache");
  EXPECT_NE(keys.find("HTTP/1.1 200"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"pageCount\":0"), std::string::npos) << keys;

  ctx.Cancel();
  run.join();
  ASSERT_TRUE(result) << result.error().message();
  {
    auto codec = store::migrate::PreparePropertySealing(Context::Background(), db, main_path, logger);
    ASSERT_TRUE(codec);
    store::repository::BrokerRepository repo(db, **codec, logger);
    auto rows = repo.FindAll(Context::Background());
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) {
      if (r.Name == "gone") {
        EXPECT_FALSE(r.Verified);
        EXPECT_NE(r.LastError.value_or("").find("Connection refused"), std::string::npos) << r.LastError.value_or("");
      }
      if (r.Name == "cache") {
        EXPECT_TRUE(r.Verified);
      }
    }
  }
  (void)db.Close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zevu::redis
