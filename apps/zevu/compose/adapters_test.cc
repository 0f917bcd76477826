/*
 * Checks the start-up re-verification against brokers in a test store, and the registry's
 * replacement of an adapter by type, with a fake adapter in place of real broker clients. The
 * stored name decides how a check ends: a name starting with "hang" waits for the context, one
 * starting with "bad" fails at once, and other names pass. The store tests write records, run the
 * step and read the records back, so they judge what was saved.
 */
#include "apps/zevu/compose/adapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "libs/store/repository/core.h"
#include "libs/store/repository/test_store.h"

namespace zevu::compose {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CountingAdapter final : public BrokerAdapterService {
 public:
  explicit CountingAdapter(std::string type) : type_(std::move(type)) {}
  std::string GetBrokerType() const override { return type_; }
  Status VerifyBroker(const Context& ctx, const store::model::Broker& b) override {
    // running_ counts the checks in progress and peak_ keeps the highest count seen, which the
    // test reads after the run.
    int now = ++running_;
    int seen = peak_.load();
    // A failed exchange reloads `seen`, so the loop ends once this count is stored or another
    // thread has stored one at least as high.
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    Status r;
    if (b.Name.starts_with("hang")) {
      // The hour outlasts the 300 ms limit, so the context ends the sleep and its error becomes
      // the failure.
      ctx.SleepFor(1h);
      r = Fail(*ctx.Err());
    } else if (b.Name.starts_with("bad")) {
      r = Fail("dial tcp 127.0.0.1:1: connection refused");
    }
    --running_;
    return r;
  }
  Status UpdateBrokers(const Context&, const std::vector<store::model::Broker>&) override { return {}; }
  void ClearCache(const std::vector<std::string>&) override {}

  std::atomic<int> running_{0}, peak_{0};

 private:
  std::string type_;
};

class ReverifyTest : public store::repository::testing::StoreTest {
 protected:
  void Add(const std::string& name, bool enabled, bool verified = false, std::optional<std::string> err = {}) {
    store::repository::BrokerRepository repo(db_, *codec_, logger_);
    store::model::Broker b;
    b.Name = name;
    // The records are all NATS, so the registry alone decides whether they have an adapter.
    b.Type = "NATS";
    b.Properties.Set("url", "nats://127.0.0.1:1");
    b.Enabled = enabled;
    b.Verified = verified;
    b.LastError = err;
    ASSERT_TRUE(repo.Create(Context::Background(), b));
  }
  store::model::Broker Get(const std::string& name) {
    auto b = store::repository::BrokerRepository(db_, *codec_, logger_).FindByName(Context::Background(), name);
    EXPECT_TRUE(b) << name;
    return b ? *b : store::model::Broker{};
  }
};

TEST_F(ReverifyTest, ManyHangingBrokersShareOneBound) {
  // With bad-1 and ok-1 this makes 22 brokers, below the 64 slots, so the hanging ones cannot keep
  // the other two waiting. One after another they would take 20 x 300 ms = 6 s.
  for (int i = 0; i < 20; ++i) Add("hang-" + std::to_string(i), true);
  Add("bad-1", true, true);
  Add("ok-1", true, false, "old failure");
  auto adapter = std::make_shared<CountingAdapter>("NATS");
  AdapterRegistry registry;
  registry.Register(adapter);

  auto begin = Clock::now();
  store::repository::BrokerRepository repo(db_, *codec_, logger_);
  ASSERT_TRUE(ReverifyEnabledBrokersAtStartup(Context::Background(), repo, registry, logger_, 300ms));
  auto took = Clock::now() - begin;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s) << "twenty brokers that never answer cost one bound, not twenty";
  EXPECT_LE(adapter->peak_.load(), static_cast<int>(kStartupVerifyParallel));

  EXPECT_EQ(Get("hang-7").LastError.value_or(""), "context deadline exceeded");
  EXPECT_FALSE(Get("hang-7").Verified);
  EXPECT_FALSE(Get("bad-1").Verified);
  EXPECT_EQ(Get("bad-1").LastError.value_or(""), "dial tcp 127.0.0.1:1: connection refused");
  EXPECT_TRUE(Get("ok-1").Verified);
  EXPECT_FALSE(Get("ok-1").LastError.has_value());
}

TEST_F(ReverifyTest, NothingToVerifyReturnsAtOnceAndUnknownFamiliesStayAsTheyAre) {
  Add("off", false);
  // Verified together with an error text: a check that ran would change one of the two.
  Add("other-family", true, true, "kept");
  AdapterRegistry registry;
  registry.Register(std::make_shared<CountingAdapter>("KAFKA"));
  auto begin = Clock::now();
  store::repository::BrokerRepository repo(db_, *codec_, logger_);
  ASSERT_TRUE(ReverifyEnabledBrokersAtStartup(Context::Background(), repo, registry, logger_, 5s));
  EXPECT_LT(Clock::now() - begin, 1s);
  EXPECT_EQ(Get("other-family").LastError.value_or(""), "kept");
  EXPECT_TRUE(Get("other-family").Verified);
}

TEST_F(ReverifyTest, UnreadableBrokersFailTheStep) {
  store::repository::BrokerRepository repo(db_, *codec_, logger_);
  ASSERT_TRUE(db_.Close());
  AdapterRegistry registry;
  auto r = ReverifyEnabledBrokersAtStartup(Context::Background(), repo, registry, logger_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("startup broker reverify: ")) << r.error().message();
  db_ = {};
}

TEST(AdapterRegistryTest, ALaterAdapterOfTheSameTypeReplacesTheEarlier) {
  AdapterRegistry registry;
  auto first = std::make_shared<CountingAdapter>("REDIS");
  auto second = std::make_shared<CountingAdapter>("REDIS");
  registry.Register(first);
  registry.Register(std::make_shared<CountingAdapter>("ETCD"));
  // The second REDIS adapter takes the first one's place, which leaves two entries, REDIS and
  // ETCD.
  registry.Register(second);
  EXPECT_EQ(registry.Get("REDIS"), second);
  EXPECT_EQ(registry.GetAll().size(), 2u);
  EXPECT_EQ(registry.Get("KAFKA"), nullptr);
}

}  // namespace
}  // namespace zevu::compose
