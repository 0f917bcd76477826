/*
 * Exercises the broker start-up steps against a stored broker table and a fake adapter whose
 * answer depends on the broker's name. Tests seed rows through the fixture, register the fake
 * under one or more types, run a step, then read the rows back from the store or ask the fake what
 * it was handed. Verification reaches the fake from several worker threads at once, so its
 * counters are atomic and its list of names sits behind a mutex.
 */
#include "libs/core/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "libs/store/repository/core.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A family whose check answers by the broker's name: "hang…" waits for its
// context, "bad…" is refused, anything else passes.
class CountingAdapter final : public BrokerAdapterService {
 public:
  explicit CountingAdapter(BrokerType type) : type_(type) {}
  BrokerType GetBrokerType() const override { return type_; }
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool) override {
    int now = ++running;
    int seen = peak.load();
    // A failed exchange reloads seen with the current peak, so the loop ends once this thread has
    // stored its count or another has stored one at least as high. A plain store could lower a
    // peak just set by another worker.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    Status r;
    if (row.Name.starts_with("hang")) {
      // The hour is far beyond the limits used here, so the sleep ends with the context; only then
      // does Err() hold the error dereferenced next.
      ctx.SleepFor(1h);
      r = Fail(*ctx.Err());
    } else if (row.Name.starts_with("bad")) {
      r = Fail("dial tcp 127.0.0.1:1: connection refused");
    }
    --running;
    RecordCheck(logger_, row, {.status = r, .warnings = {}});
  }
  void UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) override {
    std::lock_guard<std::mutex> g(mu_);
    // Each call replaces the list, so handed() shows the last call alone. Rows are kept whatever
    // their type, which lets a test see the list before a family picks its own.
    handed_.clear();
    for (const auto& r : rows) handed_.push_back(r.Name);
  }
  Result<std::vector<Queue>> GetAllQueues(const Context&, const store::model::Broker&) override {
    return std::vector<Queue>{};
  }
  void ClearCache(const std::vector<std::string>&) override {}

  std::vector<std::string> handed() {
    std::lock_guard<std::mutex> g(mu_);
    return handed_;
  }

  std::atomic<int> running{0}, peak{0};

 private:
  BrokerType type_;
  log::Logger logger_;
  std::mutex mu_;
  std::vector<std::string> handed_;
};

class ReverifyTest : public store::repository::testing::StoreTest {
 protected:
  store::repository::BrokerRepository Repo() { return {db_, *codec_, logger_}; }
  void Add(const std::string& name, bool enabled, bool verified = false, std::optional<std::string> err = {},
           std::string type = "NATS") {
    store::model::Broker b;
    b.Name = name;
    b.Type = type;
    b.Properties.Set("url", "nats://127.0.0.1:1");
    b.Enabled = enabled;
    b.Verified = verified;
    b.LastError = err;
    // ASSERT_TRUE returns from Add only; the calling test runs on after a failed insert.
    ASSERT_TRUE(Repo().Create(Context::Background(), b));
  }
  store::model::Broker Get(const std::string& name) {
    auto b = Repo().FindByName(Context::Background(), name);
    EXPECT_TRUE(b) << name;
    return b ? *b : store::model::Broker{};
  }
};

TEST_F(ReverifyTest, ManyHangingBrokersShareOneBound) {
  // With the two rows below this makes 22 jobs, fewer than the 64 slots, so bad-1 and ok-1 need
  // not queue behind the hanging ones.
  for (int i = 0; i < 20; ++i) Add("hang-" + std::to_string(i), true);
  Add("bad-1", true, true);
  Add("ok-1", true, false, "old failure");
  auto adapter = std::make_shared<CountingAdapter>(BrokerType::kNats);
  AdapterRegistry registry;
  registry.Register(adapter);

  auto begin = Clock::now();
  ASSERT_TRUE(ReverifyEnabledBrokersAtStartup(Context::Background(), Repo(), registry, logger_, 300ms));
  auto took = Clock::now() - begin;
  EXPECT_GE(took, 300ms);
  // One after another they would take 6 s; the rest is room for a busy
  // machine.
  EXPECT_LT(took, 5s) << "twenty brokers that never answer cost one bound, not twenty";
  EXPECT_LE(adapter->peak.load(), static_cast<int>(kStartupVerifyParallel));

  // The text is the same whether the worker recorded its own context error just in time or the run
  // was abandoned and the caller recorded it.
  EXPECT_EQ(Get("hang-7").LastError.value_or(""), "context deadline exceeded");
  EXPECT_FALSE(Get("hang-7").Verified);
  EXPECT_FALSE(Get("hang-7").Enabled) << "a broker that no longer answers is stored disabled";
  EXPECT_FALSE(Get("bad-1").Verified);
  EXPECT_FALSE(Get("bad-1").Enabled);
  EXPECT_EQ(Get("bad-1").LastError.value_or(""), "dial tcp 127.0.0.1:1: connection refused");
  EXPECT_TRUE(Get("ok-1").Verified);
  EXPECT_TRUE(Get("ok-1").Enabled);
  EXPECT_FALSE(Get("ok-1").LastError.has_value());
}

TEST_F(ReverifyTest, UnchangedRowsAreNotWrittenAndOthersAreLeftAlone) {
  Add("ok-same", true, true);
  Add("off", false);
  // No adapter is registered for this type. A passing check would clear the seeded error, so its
  // survival shows that the row was skipped.
  Add("other-family", true, true, "kept", "KAFKA");
  Add("no-family", true, true, "kept too", "SOMETHING");
  const std::string stamp = Text("SELECT updated_at FROM brokers WHERE name = 'ok-same'");
  AdapterRegistry registry;
  registry.Register(std::make_shared<CountingAdapter>(BrokerType::kNats));
  auto begin = Clock::now();
  ASSERT_TRUE(ReverifyEnabledBrokersAtStartup(Context::Background(), Repo(), registry, logger_, 5s));
  EXPECT_LT(Clock::now() - begin, 4s) << "the check waited for its bound";
  EXPECT_EQ(Text("SELECT updated_at FROM brokers WHERE name = 'ok-same'"), stamp)
      << "a check that changes nothing writes nothing";
  EXPECT_FALSE(Get("off").Verified) << "a disabled broker is not verified";
  EXPECT_EQ(Get("other-family").LastError.value_or(""), "kept");
  EXPECT_EQ(Get("no-family").LastError.value_or(""), "kept too");
}

TEST_F(ReverifyTest, UnreadableBrokersFailTheStep) {
  auto repo = Repo();
  ASSERT_TRUE(db_.Close());
  AdapterRegistry registry;
  // The registry can stay empty because the read fails before an adapter is looked up.
  auto r = ReverifyEnabledBrokersAtStartup(Context::Background(), repo, registry, logger_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("startup broker reverify: ")) << r.error().message();
  db_ = {};
}

TEST_F(ReverifyTest, EveryAdapterGetsTheUsableBrokersOfEveryFamily) {
  Add("k", true, true, {}, "KAFKA");
  Add("n", true, true);
  // This row and the next each lack one of the two flags, so neither may appear in the lists
  // below.
  Add("n-unverified", true, false);
  Add("n-off", false, true);
  auto kafka = std::make_shared<CountingAdapter>(BrokerType::kKafka);
  auto nats = std::make_shared<CountingAdapter>(BrokerType::kNats);
  AdapterRegistry registry;
  registry.Register(kafka);
  registry.Register(nats);
  ASSERT_TRUE(UpdateAllBrokers(Context::Background(), Repo(), registry));
  EXPECT_EQ(kafka->handed(), (std::vector<std::string>{"k", "n"}));
  EXPECT_EQ(nats->handed(), (std::vector<std::string>{"k", "n"}));
}

}  // namespace
}  // namespace zevu::core
