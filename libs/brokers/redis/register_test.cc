// The family's registration through the Wiring, and the whole application
// serving a real redis-server's review on its routes.
#include "libs/brokers/redis/register.h"

#include <gtest/gtest.h>

#include "apps/zevu/testing/running_app.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/peers/redis.h"
#include "tests/support/net.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::register_test {
namespace {

// Runs Register on the fixture's own registries and then looks into them; no Redis server is
// needed, since registering does not connect.
TEST(RedisRegistration, FilesAdapterStatisticBuilderAndHandler) {
  core::testing::WiringFixture f;
  // The wiring refers to the registries in f, which is why the checks below read f and not w.
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(Register(w));
  auto adapter = f.adapters.Get(core::BrokerType::kRedis);
  ASSERT_TRUE(adapter);
  EXPECT_EQ((*adapter)->GetBrokerType(), core::BrokerType::kRedis);
  ASSERT_EQ(f.statistic_builders.size(), 1u);
  EXPECT_EQ(f.statistic_builders[0]->GetBrokerType(), core::BrokerType::kRedis);
  EXPECT_NE(f.operations.redis(), nullptr);
  // The one destination is the hub for channels; streams and messages file none.
  ASSERT_EQ(f.destinations.size(), 1u);
  EXPECT_EQ(f.destinations[0].Path, "/app/redis/channels");
}

// Makes an enabled broker row as it would be stored, and leaves Verified alone, so that the check
// at start-up decides it.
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
  // Starting a server and stopping it again yields a port on which nothing listens, so connecting
  // to it is refused at once instead of running into a timeout.
  const int stopped_port = stopped.port;
  stopped.Stop();

  test::RunningApp app("zevu-redis");
  // Both brokers are in the store before the application starts, so the start-up check meets a
  // good one and a bad one. The bad one must not make the start itself fail.
  Status up = app.Start({.settings = {{"redis.clientCacheEnabled", "true"}},
                         .brokers = {Row("cache", "127.0.0.1:" + std::to_string(redis.port)),
                                     Row("gone", "127.0.0.1:" + std::to_string(stopped_port))}});
  ASSERT_TRUE(up) << up.error().message();
  const int port = app.port();

  std::string review = test::HttpGet(port, "/core/redis/brokers/cache/review");
  EXPECT_NE(review.find("HTTP/1.1 200"), std::string::npos) << review;
  EXPECT_NE(review.find("\"redisMode\":\"standalone\""), std::string::npos) << review;
  std::string config = test::HttpGet(port, "/core/redis/brokers/cache/config");
  EXPECT_NE(config.find("HTTP/1.1 200"), std::string::npos) << config;
  // The config route passes on the server's own field names, such as redis_version, while the
  // review uses the interface's redisMode.
  EXPECT_NE(config.find("\"redis_version\""), std::string::npos) << config;
  // The broker whose server is down failed its check at start-up and is not
  // usable.
  std::string gone = test::HttpGet(port, "/core/redis/brokers/gone/review");
  // The row still exists in the store, but the routes treat an unusable broker like an unknown
  // one.
  EXPECT_NE(gone.find("\"BROKER_NOT_FOUND\""), std::string::npos) << gone;
  std::string keys = test::HttpGet(port, "/core/redis/keys/cache");
  EXPECT_NE(keys.find("HTTP/1.1 200"), std::string::npos) << keys;
  // Nothing was written to this new server, so the key listing succeeds with zero pages.
  EXPECT_NE(keys.find("\"pageCount\":0"), std::string::npos) << keys;

  // Stopped before the rows are read, so the checks below see what the run left in the store.
  Status result = app.Stop();
  ASSERT_TRUE(result) << result.error().message();
  {
    auto rows = app.Brokers();
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) {
      // Rows are picked by name, so the test does not depend on the order in which the store
      // returns them.
      if (r.Name == "gone") {
        EXPECT_FALSE(r.Verified);
        // This text shows that the check got as far as the TCP connection, and did not fail on the
        // URL or the settings.
        EXPECT_NE(r.LastError.value_or("").find("Connection refused"), std::string::npos) << r.LastError.value_or("");
      }
      if (r.Name == "cache") {
        EXPECT_TRUE(r.Verified);
      }
    }
  }
}

}  // namespace
}  // namespace zevu::redis::register_test
