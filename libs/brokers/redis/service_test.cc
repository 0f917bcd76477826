// The service, adapter, statistic builder and handler over a fake client.
#include "libs/brokers/redis/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/gen/redis/types.h"
#include "libs/brokers/redis/adapter.h"
#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/errors.h"
#include "libs/brokers/redis/handler.h"
#include "libs/common/errors/apierror.h"

namespace zevu::redis {
namespace {

// One INFO reply with the quirks the parser has to handle: CRLF line ends, blank lines between
// sections, a module line beside one without a colon, and values that contain commas and equals
// signs. It has no Replication section on purpose of the null check in the RedisInfo test.
constexpr char kInfo[] =
    "# Server\r\nredis_version:7.0.15\r\nredis_mode:standalone\r\nredis_build_id:abc\r\nuptime_in_seconds:42\r\n"
    "\r\n# Clients\r\nconnected_clients:3\r\nmaxclients:10000\r\n\r\n# Memory\r\nused_memory:1024\r\n"
    "total_system_memory:2048\r\nused_memory_dataset:10\r\nused_memory_dataset_perc:1.5%\r\n\r\n"
    "# CPU\r\nused_cpu_sys:0.1\r\nused_cpu_user:0.2\r\n\r\n# Cluster\r\ncluster_enabled:0\r\n\r\n"
    "# Modules\r\nmodule:name=search,ver=20803,api=1\r\nnot a module line\r\n\r\n"
    "# Errorstats\r\nerrorstat_ERR:count=4\r\n\r\n# Keyspace\r\ndb0:keys=1,expires=0,avg_ttl=0\r\n";

// What the fake servers answer, by host; shared by every fake client.
struct FakeNet {
  // Guards the maps and counters here and also the closed_ flag of each FakeClient.
  std::mutex mu;
  std::map<std::string, std::string> info;  // host -> INFO text; a host not here refuses
  int made = 0;
  // Counts answered pings only; a ping to a refusing host returns before the increment.
  int pings = 0;
};

class FakeClient final : public Client {
 public:
  FakeClient(std::shared_ptr<FakeNet> net, ClientOptions o) : net_(std::move(net)), options_(std::move(o)) {}
  // The checks run in order: a closed client fails first, then an unknown host, and only then is
  // the command looked at. Both early failures carry kErrConnection, while an unknown command
  // carries kErrServerReply, so tests can tell a lost connection from a server's answer.
  Result<Reply> Do(const Context&, const std::vector<std::string>& args) override {
    std::lock_guard lock(net_->mu);
    if (closed_) return Fail(Error("redis: client closed", Error(kErrConnection)));
    auto it = net_->info.find(options_.host);
    if (it == net_->info.end()) {
      // This text travels unchanged into the messages that later tests compare, so changing it
      // breaks them.
      return Fail(Error("redis connect " + options_.host + ": Connection refused", Error(kErrConnection)));
    }
    if (args[0] == "PING") {
      ++net_->pings;
      return Reply{.kind = Reply::Kind::kStatus, .text = "PONG"};
    }
    if (args[0] == "INFO") return Reply{.kind = Reply::Kind::kBulk, .text = it->second};
    return Fail(Error("ERR unknown command", Error(kErrServerReply)));
  }
  void Close() override {
    std::lock_guard lock(net_->mu);
    closed_ = true;
  }
  bool closed() {
    std::lock_guard lock(net_->mu);
    return closed_;
  }
  const ClientOptions& options() const { return options_; }

 private:
  std::shared_ptr<FakeNet> net_;
  ClientOptions options_;
  bool closed_ = false;
};

// Gives an enabled and verified broker, so that two calls with equal arguments differ in nothing
// UpdateBrokers compares.
RedisBroker Broker(std::string name, std::string url, std::string password = "") {
  RedisBroker b;
  b.Name = std::move(name);
  b.Type = store::model::BrokerType("REDIS");
  b.Enabled = b.Verified = true;
  b.Url = std::move(url);
  b.Password = std::move(password);
  return b;
}

// Member order matters: the service's initializer copies net into the client factory, so net has
// to be built before it. The cache setting is read through this on each GetClient, which lets a
// test flip it midway, and ties the service to the life of the fixture.
struct Fixture : ::testing::Test {
  std::shared_ptr<FakeNet> net = std::make_shared<FakeNet>();
  std::atomic<bool> cache{true};
  std::shared_ptr<Service> service = std::make_shared<Service>(
      NewRedisBrokerStorage(),
      [net = net](const ClientOptions& o) {
        std::lock_guard lock(net->mu);
        ++net->made;
        return std::make_shared<FakeClient>(net, o);
      },
      [this] { return cache.load(); }, log::Logger());

  void SetUp() override {
    // Only these two hosts answer; any other, such as "down", refuses until a test adds it.
    net->info["up"] = kInfo;
    net->info["up2"] = kInfo;
  }
  std::shared_ptr<FakeClient> Get(const RedisBroker& b) {
    auto c = service->GetClient(b);
    EXPECT_TRUE(c.has_value()) << c.error().message();
    // The cast holds because the fixture's factory makes nothing but FakeClient.
    return std::static_pointer_cast<FakeClient>(*c);
  }
};

TEST(RedisOptions, ReadsUrlsAndBareAddresses) {
  struct Case {
    std::string url, user, password;
    ClientOptions want;
  };
  // The table covers trimmed blanks, the default port 6379, a bracketed IPv6 host,
  // percent-decoding ("s%40cret" gives "s@cret"), the database number from the path, a separate
  // password winning over the one in the URL, and TLS with and without certificate checks.
  const Case cases[] = {
      {"127.0.0.1:6380", "", "", {.host = "127.0.0.1", .port = 6380}},
      {"  cache.local  ", "", "", {.host = "cache.local", .port = 6379}},
      {"[::1]:7000", "u", "p", {.host = "::1", .port = 7000, .username = "u", .password = "p"}},
      {"redis://bob:s%40cret@h:1/2",
       "",
       "",
       {.host = "h", .port = 1, .username = "bob", .password = "s@cret", .db = 2}},
      {"redis://bob:old@h:1", "", "new", {.host = "h", .port = 1, .username = "bob", .password = "new"}},
      {"rediss://h:6390", "", "", {.host = "h", .port = 6390, .tls = true}},
      {"rediss://h:6390/0?skip_verify=true", "", "", {.host = "h", .port = 6390, .tls = true, .tls_verify = false}},
  };
  for (const auto& c : cases) {
    auto got = OptionsFor(c.url, c.user, c.password);
    ASSERT_TRUE(got.has_value()) << c.url << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.url;
  }
  // Each of these must fail with kErrBadUrl: no text, a port that is no number or exceeds 65535, a
  // database that is no number, and URLs without a host.
  for (const char* bad : {"", "h:port", "h:70000", "redis://h:1/db", "rediss://", "rediss://u@:1"}) {
    auto got = OptionsFor(bad, "", "");
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_TRUE(got.error().Is(kErrBadUrl)) << bad;
  }
}

TEST_F(Fixture, CacheOffGivesANewClientEachTimeAndKeepsNone) {
  cache = false;
  auto b = Broker("a", "up:1");
  // Both pointers are alive during the comparison, so different addresses prove different clients.
  EXPECT_NE(Get(b), Get(b));
  // Warming still pings and asks for a client, but with the cache off that client is dropped at
  // once.
  service->UpdateBrokers(Context::Background(), {b});
  EXPECT_TRUE(service->CachedBrokers().empty());
}

TEST_F(Fixture, CacheOnKeepsOneClientPerBrokerAndReplacesItWhenCredentialsChange) {
  auto a = Broker("a", "up:1", "old");
  // Holding the first client keeps it alive after the cache lets go of it, so its closed state can
  // still be read.
  auto first = Get(a);
  EXPECT_EQ(Get(a), first);

  auto changed = Broker("a", "up:1", "new");
  auto second = Get(changed);
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->closed()) << "the client with the old password is closed";
  EXPECT_EQ(second->options().password, "new");
  EXPECT_EQ(Get(changed), second);
}

TEST_F(Fixture, ClearingOneBrokerNeverClearsAnother) {
  // "a" is a prefix of "a:b" followed by ":" — the names are still apart.
  auto a = Get(Broker("a", "up:1"));
  auto ab = Get(Broker("a:b", "up:1"));
  auto other = Get(Broker("b", "up2:1"));
  // Must match the whole name: a clear by prefix or by a joined "name:" key would take "a:b"
  // along.
  service->ClearCacheForBrokerName("a");
  EXPECT_TRUE(a->closed());
  EXPECT_FALSE(ab->closed());
  EXPECT_FALSE(other->closed());
  EXPECT_EQ(service->CachedBrokers(), (std::vector<std::string>{"a:b", "b"}));

  Adapter adapter(service, log::Logger());
  // An empty list means no broker, not all of them, so both remaining clients stay.
  adapter.ClearCache({});
  EXPECT_EQ(service->CachedBrokers().size(), 2u) << "the call without names clears nothing";
}

TEST_F(Fixture, FailedVerificationClosesTheCachedClient) {
  auto b = Broker("a", "up:1");
  auto client = Get(b);
  // Ping works on a client of its own, so a successful check leaves the cached one open.
  ASSERT_TRUE(service->Verify(Context::Background(), b).has_value());
  EXPECT_FALSE(client->closed());
  // Taking the host away makes the next connection refuse, which is how the check is made to fail.
  net->info.erase("up");
  auto st = service->Verify(Context::Background(), b);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(kErrConnection));
  EXPECT_TRUE(client->closed());
  EXPECT_TRUE(service->CachedBrokers().empty());
}

TEST_F(Fixture, UpdateBrokersClearsTheRemovedAndWarmsTheChanged) {
  Adapter adapter(service, log::Logger());
  auto row = [](std::string name, std::string url, std::string type = "REDIS") {
    store::model::Broker r;
    r.Name = std::move(name);
    r.Type = store::model::BrokerType(type);
    r.Enabled = r.Verified = true;
    r.Properties.map.emplace();
    r.Properties.Set("url", std::move(url));
    return r;
  };
  // Three fates in one call: "a" is stored and cached, "b" is stored but has no client since its
  // ping fails, and the KAFKA row never reaches this family's storage.
  adapter.UpdateBrokers(Context::Background(), {row("a", "up:1"), row("b", "down:1"), row("k", "x:1", "KAFKA")});
  EXPECT_EQ(service->CachedBrokers(), (std::vector<std::string>{"a"})) << "the unreachable one is skipped";
  EXPECT_TRUE(service->storage()->Contains("b"));
  EXPECT_FALSE(service->storage()->Contains("k"));

  int pings = net->pings;
  adapter.UpdateBrokers(Context::Background(), {row("a", "up:1"), row("b", "down:1")});
  // Both brokers are tried again, but the refused "b" is not counted, so the total grows by one.
  EXPECT_EQ(net->pings, pings + 1) << "nothing changed: every broker is pinged again";

  // Now "a" is removed and "b" is unchanged, so the client of "a" goes and no warming follows.
  adapter.UpdateBrokers(Context::Background(), {row("b", "down:1")});
  EXPECT_TRUE(service->CachedBrokers().empty());
  EXPECT_FALSE(service->storage()->Contains("a"));
}

TEST_F(Fixture, VerifyBrokerRecordsTheOutcomeInTheRow) {
  Adapter adapter(service, log::Logger());
  store::model::Broker r;
  r.Name = "a";
  r.Type = store::model::BrokerType("REDIS");
  r.Enabled = true;
  r.Properties.map.emplace();
  r.Properties.Set("url", "up:1");
  // The outcome is written into the row passed in, which is why the same row is checked before and
  // after.
  adapter.VerifyBroker(Context::Background(), r, false);
  EXPECT_TRUE(r.Verified);
  EXPECT_TRUE(r.Enabled);
  r.Properties.Set("url", "down:1");
  adapter.VerifyBroker(Context::Background(), r, false);
  // A failure clears Enabled along with Verified and keeps the error text for display.
  EXPECT_FALSE(r.Verified);
  EXPECT_FALSE(r.Enabled);
  ASSERT_TRUE(r.LastError.has_value());
  EXPECT_EQ(*r.LastError, "redis connect down: Connection refused");
}

TEST(RedisInfo, SectionsConfigurationAndReview) {
  InfoSections info = ParseInfo(kInfo);
  EXPECT_EQ(info["Server"]["redis_version"], "7.0.15");
  // The line without a colon is skipped, and the module's name becomes the key for the rest of its
  // line.
  EXPECT_EQ(info["Modules"], (std::map<std::string, std::string>{{"search", "ver=20803,api=1"}}));
  EXPECT_EQ(info["Keyspace"]["db0"], "keys=1,expires=0,avg_ttl=0");

  auto c = ConfigFromInfo(info);
  ASSERT_TRUE(c.base && c.server && c.keySpace);
  EXPECT_EQ(c.base->at("used_memory"), "1024");
  EXPECT_FALSE(c.replication.has_value()) << "a section the server did not send is null";

  auto r = ReviewFromInfo("cache", info);
  EXPECT_EQ(r.name, "cache");
  EXPECT_EQ(r.errorStat, "4");
  EXPECT_EQ(r.clusterEnabled, false);
  EXPECT_EQ(r.usedMemoryDataSetPerc, "1.5%");
  // The same parser accepts bare newlines, and "1" is the one value that reads as enabled.
  EXPECT_EQ(ReviewFromInfo("c", ParseInfo("# Cluster\ncluster_enabled:1\n")).clusterEnabled, true);
  // With no sections at all the review still comes back, its text fields empty.
  auto empty = ReviewFromInfo("c", {});
  EXPECT_EQ(empty.errorStat, "");
  EXPECT_EQ(empty.redisMode, "");
}

TEST_F(Fixture, StatisticsOfUpUnknownDownAndModelessBrokers) {
  // Filling the storage directly skips the warming in Service::UpdateBrokers, so no client is
  // cached when the statistics are asked for.
  service->storage()->UpdateBrokers({Broker("up", "up:1"), Broker("down", "down:1"), Broker("odd", "odd:1")});
  // This server answers, but its INFO has neither redis_mode nor an uptime.
  net->info["odd"] = "# Server\r\nredis_version:1\r\n";
  StatisticBuilder stats(service);
  auto row = [](std::string name) {
    store::model::Broker r;
    r.Name = std::move(name);
    r.Type = store::model::BrokerType("REDIS");
    return r;
  };
  auto up = stats.BuildStatistic(Context::Background(), row("up"));
  EXPECT_EQ(up.running, true);
  EXPECT_EQ(up.status, api::BrokerStatus(api::BrokerStatus::kRunning));
  // The server's 42 seconds are reported as 42000 milliseconds.
  EXPECT_EQ(up.uptimeInMillis, 42000);
  EXPECT_EQ(up.memUsed, 1024);

  // "nope" was never stored, so the error is the storage's lookup message and no client is
  // involved.
  auto unknown = stats.BuildStatistic(Context::Background(), row("nope"));
  EXPECT_EQ(unknown.status, api::BrokerStatus(api::BrokerStatus::kError));
  EXPECT_EQ(unknown.errorMessage, "redis broker not found: nope");

  auto down = stats.BuildStatistic(Context::Background(), row("down"));
  EXPECT_EQ(down.running, false);
  EXPECT_EQ(down.errorMessage, "redis connect down: Connection refused");

  auto odd = stats.BuildStatistic(Context::Background(), row("odd"));
  EXPECT_EQ(odd.status, api::BrokerStatus(api::BrokerStatus::kError));
  EXPECT_EQ(odd.running, false);
  // Here the call itself succeeded, so the error status comes without a message, unlike the two
  // cases above.
  EXPECT_FALSE(odd.errorMessage.has_value());
}

TEST_F(Fixture, HandlerAnswersThroughTheFamilyErrorTable) {
  service->storage()->UpdateBrokers({Broker("up", "up:1"), Broker("down", "down:1")});
  Handler h(Handler::Deps{.service = service});
  Context ctx = Context::Background();

  auto review = h.GetRedisBrokerReview(ctx, {.BrokerName = "up"});
  ASSERT_TRUE(review.has_value()) << review.error().message();
  // The answer is a variant; get_if gives null when it holds another response type.
  auto* body = std::get_if<api::GetRedisBrokerReview200JSONResponse>(&*review);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->redisVersion, "7.0.15");
  auto config = h.GetRedisBrokerConfig(ctx, {.BrokerName = "up"});
  ASSERT_TRUE(config.has_value());

  struct Case {
    std::string broker, code;
    int status;
  };
  // An unknown name and an unreachable server take different rows of the table: 404 for the first,
  // 500 for the second, each naming the broker in its details.
  for (const Case& c : {Case{"nope", "BROKER_NOT_FOUND", 404}, Case{"down", "REDIS_INTERNAL_ERROR", 500}}) {
    auto r = h.GetRedisBrokerConfig(ctx, {.BrokerName = c.broker});
    ASSERT_FALSE(r.has_value()) << c.broker;
    const apierror::APIError* e = apierror::FromError(r.error());
    ASSERT_NE(e, nullptr) << c.broker;
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->status, c.status);
    EXPECT_EQ(std::get<std::string>(e->details.at("brokerName")), c.broker);
  }
  auto down = h.GetRedisBrokerReview(ctx, {.BrokerName = "down"});
  ASSERT_FALSE(down.has_value());
  const apierror::APIError* internal = apierror::FromError(down.error());
  ASSERT_NE(internal, nullptr);
  // The cause's own text is kept behind the table's prefix.
  EXPECT_EQ(internal->message, "Redis internal error: redis connect down: Connection refused");
}

}  // namespace
}  // namespace zevu::redis
