// Health sweeps over a real main store (in memory), fake family adapters
// and a scripted statistic builder: the retry count and its notifications,
// the three-failure disable (also while the row changes under it), checks
// cut short by the end of the sweep, a live subscriber that never reads,
// the scheduler and the connection overview.
#include "libs/core/brokers/statistics.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <thread>

#include "libs/brokers/mapper/testing/program.h"
#include "libs/common/hub/status.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/testing/fake_adapter.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/sealing.h"
#include "tests/support/thread_starts.h"
#include "tests/support/wait.h"

namespace zevu::core::brokers {
namespace {

using namespace std::chrono_literals;
using store::model::Broker;
using testing::FakeAdapter;

// Answers each broker's checks from its script ("RUNNING", "ERROR", "HANG"
// waits for the context; an empty script answers "RUNNING"). `before` runs
// first in every check.
class ScriptedBuilder final : public BrokerStatisticBuilder {
 public:
  // Has to match the KAFKA type that the fixture's Add gives each broker, since the service files
  // builders by family.
  BrokerType GetBrokerType() const override { return BrokerType::kKafka; }
  api::BrokerStatistic BuildStatistic(const Context& ctx, const Broker& row) override {
    // Runs before the lock is taken, so the hook may take its time or call the broker service. If
    // it throws, the check ends here and the script keeps its next step.
    if (before) before(row);
    std::string next = "RUNNING";
    {
      // Guards only the script lookup. Checks of one sweep run at the same time, so holding the
      // lock through a "HANG" would stall the checks of all other brokers. With {"ERROR", "HANG"}
      // the first check gets "ERROR", the second "HANG", and a third would find the script empty
      // and answer "RUNNING".
      std::lock_guard<std::mutex> g(mu);
      auto& s = scripts[row.Name];
      if (!s.empty()) {
        next = s.front();
        s.pop_front();
      }
    }
    api::BrokerStatistic st{.name = row.Name, .type = api::BrokerType(row.Type)};
    // A hanging check comes back as an ordinary "ERROR" once its context ends. The statistic alone
    // therefore doesn't tell a cut-short check from a failed one; the sweep has to look at the
    // context.
    if (next == "HANG") {
      (void)ctx.SleepFor(1h);
      next = "ERROR";
    }
    st.status = api::BrokerStatus(next);
    // A status other than the two usual ones, such as "STARTED", gives running false but no error
    // message.
    st.running = next == "RUNNING";
    if (next == "ERROR") st.errorMessage = "unreachable";
    return st;
  }

  std::mutex mu;
  std::map<std::string, std::deque<std::string>> scripts;
  std::function<void(const Broker&)> before;
};

// Keeps the changes in the order they arrive. The lock is needed because checks running in
// parallel may report at the same time.
class RecordingSink final : public BrokerStatusSink {
 public:
  void BrokerStatusChanged(const Context&, const BrokerStatusChange& c) override {
    std::lock_guard<std::mutex> g(mu);
    changes.push_back(c);
  }
  std::vector<BrokerStatusChange> Take() {
    std::lock_guard<std::mutex> g(mu);
    // Empties the list while handing it over, so each Take returns just the changes since the
    // previous one.
    return std::exchange(changes, {});
  }
  std::mutex mu;
  std::vector<BrokerStatusChange> changes;
};

// Wires a broker service over an in-memory database to the statistic service under test. The
// scheduler is left out, so a sweep happens only when a test asks for it, and each test decides
// which check gets which answer.
class StatisticsTest : public ::testing::Test {
 protected:
  StatisticsTest()
      : db_(*store::DB::Open("sqlite", ":memory:")),
        codec_(MakeCodec()),
        repo_(db_, *codec_, logger_),
        service_(repo_, adapters_, mapper_, logger_),
        stats_(service_, Context::Background(), logger_) {
    // The repository and services are already built at this point but have not queried anything
    // yet; the tables must exist before the first Add.
    EXPECT_TRUE(store::migrate::Run(&db_, logger_));
    adapters_.Register(kafka_);
    stats_.RegisterBuilder(builder_);
    stats_.SetStatusSink(sink_);
  }
  ~StatisticsTest() override {
    // Stopped before the database closes, so that a later sweep does nothing instead of querying a
    // closed store.
    stats_.Stop();
    (void)db_.Close();
  }
  static std::shared_ptr<const store::security::EncryptedJSONCodec> MakeCodec() {
    store::security::MasterKey key{};
    key.fill(3);
    return store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  }

  // Stores a Kafka broker through the service and returns a copy of the row. The copy does not
  // follow later sweeps, so tests use its ID to read the current row again. The name goes into the
  // JSON unescaped and must not contain quotes or backslashes.
  Broker Add(const std::string& name) {
    auto dto =
        store::model::UnmarshalBrokerDTO(R"({"type":"KAFKA","name":")" + name + R"(","bootstrapServers":"h:9092"})", mapper::ProgramBrokerMapper());
    auto b = service_.AddBroker(ctx_, **dto, false);
    EXPECT_TRUE(b && b->Verified);
    return *b;
  }
  // Replaces what is left of the broker's script rather than adding to it. An empty or used-up
  // script means healthy.
  void Script(const std::string& name, std::deque<std::string> steps) {
    std::lock_guard<std::mutex> g(builder_->mu);
    builder_->scripts[name] = std::move(steps);
  }
  // Throws when the broker has no cache entry, so it is meant for a broker that has been checked
  // and not evicted. An empty result means the entry exists but carries no failure count.
  std::optional<int64_t> Retries(const std::string& name) { return stats_.cache().Get(name).value().retries; }

  Context ctx_ = Context::Background();
  log::Logger logger_;
  store::DB db_;
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec_;
  store::repository::BrokerRepository repo_;
  AdapterRegistry adapters_;
  mapper::ProgramBrokerMapper mapper_;
  std::shared_ptr<FakeAdapter> kafka_ = std::make_shared<FakeAdapter>(BrokerType::kKafka);
  std::shared_ptr<ScriptedBuilder> builder_ = std::make_shared<ScriptedBuilder>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  Service service_;
  // Declared after service_, which it holds by reference: members are destroyed in reverse order,
  // so the broker service outlives it.
  StatisticService stats_;
};

// Runs one sweep per row of the table. A change is reported only when the status differs from the
// previous one, so the second "ERROR" raises the count from 1 to 2 silently. The failures never
// reach three in a row, which keeps the broker enabled throughout.
TEST_F(StatisticsTest, RetriesAndNotifications) {
  Add("k");
  struct Step {
    const char* status;
    std::optional<int64_t> retries;
    bool notified;
  } steps[] = {
      {"RUNNING", std::nullopt, true},  // first check: no previous status
      {"RUNNING", std::nullopt, false},
      {"ERROR", 1, true},
      {"ERROR", 2, false},
      {"RUNNING", std::nullopt, true},  // a healthy check resets the count
      {"ERROR", 1, true},
      {"STARTED", 1, true},  // another status: the count as the builder left it
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Script("k", {s.status});
    // Returns only after the check has ended, so the sink and the cache can be read straight away
    // without polling.
    stats_.SweepAfterChange();
    auto changes = sink_->Take();
    EXPECT_EQ(!changes.empty(), s.notified);
    if (s.status != std::string("STARTED")) EXPECT_EQ(Retries("k"), s.retries);
    if (!changes.empty()) {
      EXPECT_EQ(changes[0].status, s.status);
      EXPECT_FALSE(changes[0].auto_disabled);
      EXPECT_EQ(changes[0].error_message, s.status == std::string("ERROR") ? "unreachable" : "");
    }
  }
}

// Two failures in a row are tolerated (kMaxRetries), so the third sweep disables "k". The second
// broker has no script and stays healthy, which shows that the disable touches only the failing
// one.
TEST_F(StatisticsTest, ThirdFailureInARowDisables) {
  Broker b = Add("k");
  Add("healthy");
  Script("k", {"ERROR", "ERROR", "ERROR"});
  for (int i = 0; i < 3; ++i) stats_.SweepAfterChange();
  auto stored = repo_.FindByID(ctx_, b.ID);
  EXPECT_FALSE(stored->Enabled);
  EXPECT_TRUE(stored->Verified) << "only the flag changes";
  EXPECT_FALSE(stats_.cache().Get("k"));
  EXPECT_TRUE(stats_.cache().Get("healthy"));
  EXPECT_EQ(kafka_->disabled(), (std::vector<std::string>{"k"}));
  EXPECT_EQ(kafka_->usable(), (std::set<std::string>{"healthy"})) << "the family lets go at once";
  // Holds the changes of all three sweeps. In the first, both brokers report in either order; in
  // the third only "k" changes, so its disable is the last entry.
  auto changes = sink_->Take();
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(changes.back().auto_disabled);
  EXPECT_EQ(changes.back().broker_name, "k");
  EXPECT_EQ(changes.back().error_message, "broker disabled after reaching backoff retries limit");
}

// The sweep read its row before the check began. A disable that saved that whole row would undo an
// update made meanwhile, so it may change only the enabled flag of the row as stored now.
TEST_F(StatisticsTest, DisableKeepsAChangeWrittenDuringTheSweep) {
  Broker b = Add("k");
  Script("k", {"ERROR", "ERROR", "ERROR"});
  stats_.SweepAfterChange();
  stats_.SweepAfterChange();
  // While the third check runs, a request changes the row.
  builder_->before = [&](const Broker&) {
    builder_->before = nullptr;
    // Starts from the row as it is stored now, so that the update differs from it only in the
    // server address.
    auto dto = mapper_.MapEntityToDTO(*repo_.FindByID(ctx_, b.ID));
    auto* k = dynamic_cast<store::model::KafkaBrokerDTO*>(dto->get());
    k->BootstrapServers = "moved:9092";
    ASSERT_TRUE(service_.UpdateBroker(ctx_, *k, false));
  };
  stats_.SweepAfterChange();
  auto stored = repo_.FindByID(ctx_, b.ID);
  EXPECT_FALSE(stored->Enabled);
  EXPECT_EQ(stored->Properties.Get("bootstrap.servers"), "moved:9092") << "no stale write-back";
}

TEST_F(StatisticsTest, ConcurrentUpdatesAndSweeps) {
  Broker b = Add("k");
  // Four threads with three sweeps each, plus three sweeps at the end, use at most 15 steps. The
  // script therefore never runs dry, which would answer "RUNNING" and reset the count.
  Script("k", std::deque<std::string>(30, "ERROR"));
  std::atomic<bool> done{false};
  std::thread updater([&] {
    for (int i = 0; !done; ++i) {
      auto row = repo_.FindByID(ctx_, b.ID);
      if (!row) continue;
      auto dto = mapper_.MapEntityToDTO(*row);
      auto* k = dynamic_cast<store::model::KafkaBrokerDTO*>(dto->get());
      k->BootstrapServers = "h" + std::to_string(i);
      // Writes back the flag as it was read. If a sweep disables the broker between the read and
      // this write, the update enables it again.
      k->Enabled = row->Enabled;
      (void)service_.UpdateBroker(ctx_, *k, false);
    }
  });
  std::vector<std::thread> sweeps;
  for (int i = 0; i < 4; ++i) {
    sweeps.emplace_back([&] {
      for (int j = 0; j < 3; ++j) stats_.SweepAfterChange();
    });
  }
  for (auto& t : sweeps) t.join();
  // Set after the sweep threads have ended, so updates go on for as long as they sweep. The
  // updater is joined before the final sweeps because it could otherwise enable the broker once
  // more.
  done = true;
  updater.join();
  // An update may have enabled it again after a disable; three more failed
  // checks in a row end it.
  for (int i = 0; i < 3; ++i) stats_.SweepAfterChange();
  auto stored = repo_.FindByID(ctx_, b.ID);
  EXPECT_FALSE(stored->Enabled);
  EXPECT_TRUE(stored->Properties.Get("bootstrap.servers").starts_with("h")) << "the updater's last write stays";
  int auto_disabled = 0;
  for (const auto& c : sink_->Take()) auto_disabled += c.auto_disabled;
  // Only a lower bound: how often the broker is enabled again and then disabled anew depends on
  // timing.
  EXPECT_GE(auto_disabled, 1);
}

TEST_F(StatisticsTest, FailedDisableSendsNothing) {
  Broker b = Add("k");
  Script("k", {"ERROR", "ERROR", "ERROR"});
  stats_.SweepAfterChange();
  stats_.SweepAfterChange();
  // The row goes away during the third check: the disable cannot be written.
  builder_->before = [&](const Broker&) {
    builder_->before = nullptr;
    ASSERT_TRUE(repo_.Delete(ctx_, b.ID));
  };
  // Discards the changes of the first two sweeps, leaving only what the third one reports.
  sink_->Take();
  stats_.SweepAfterChange();
  for (const auto& c : sink_->Take()) EXPECT_FALSE(c.auto_disabled);
  // The family adapter must not be told either: it is asked to let go of a broker only when the
  // disable was stored.
  EXPECT_TRUE(kafka_->disabled().empty());
}

TEST_F(StatisticsTest, ChecksCutShortBySweepEndCountForNothing) {
  Add("k");
  Script("k", {"ERROR", "HANG"});
  stats_.SweepAfterChange();
  sink_->Take();
  Context sweep = Context::Background().WithCancel();
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    sweep.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // Uses a context of its own, which the test can cancel without stopping the service. The check
  // is then hanging in its second step.
  stats_.ResetStatistics(sweep);
  t.join();
  // Well below the 15 seconds of kCheckTimeout, so passing means that the cancel ended the sweep
  // and not the check's own deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(Retries("k"), 1) << "the cancelled check is not a failure";
  EXPECT_TRUE(sink_->Take().empty());
}

// A live subscriber whose queue never drains.
class StuckQueue final : public hub::MessageQueue {
 public:
  // Blocks until the context ends, or for an hour, while TryPush refuses at once. A sink that used
  // Push would hold up the sweep long enough to break the test's time limit.
  bool Push(const Context& ctx, hub::BusMessage) override { return ctx.SleepFor(1h); }
  bool Push(const Context& ctx, std::shared_ptr<const hub::BusMessage>) override { return ctx.SleepFor(1h); }
  bool TryPush(std::shared_ptr<const hub::BusMessage>) override { return false; }
  bool closed() const override { return false; }
};
class OneUser final : public hub::StompContext {
 public:
  Status Broadcast(std::string_view, hub::BusMessage) override { return {}; }
  Status RegisterTopic(std::string_view, std::shared_ptr<const hub::CommandHandlers>) override { return {}; }
  Status SendToUser(std::string_view, hub::BusMessage) override { return {}; }
  void UnregisterTopic(std::string_view) override {}
  std::string UserId() const override { return "1"; }
};

TEST_F(StatisticsTest, SubscriberThatNeverReadsCannotHoldASweep) {
  hub::WSNotificationHandler live;
  ASSERT_TRUE(live.OnSubscribeToBrokersTopic(ctx_, std::make_shared<OneUser>(), std::make_shared<StuckQueue>()));
  auto hub_sink = NewHubStatusSink(live);
  // Atomic because the checks of one sweep may report from several threads at once.
  std::atomic<int> events{0};
  stats_.SetStatusSink(NewStatusSink([&](const Context& c, const BrokerStatusChange& change) {
    ++events;
    hub_sink->BrokerStatusChanged(c, change);
  }));
  for (int i = 0; i < 20; ++i) Add("b" + std::to_string(i));
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 6; ++round) {
    // Alternates the answer so that no broker fails twice in a row and none is disabled. Round 0
    // counts as a change because it is the first check, which gives 6 rounds of 20 events, 120 in
    // all.
    for (int i = 0; i < 20; ++i) Script("b" + std::to_string(i), {round % 2 ? "ERROR" : "RUNNING"});
    stats_.SweepAfterChange();  // every broker changes status: 20 events a sweep
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(stats_.GetStatistics().size(), 20u);
  EXPECT_EQ(events, 120);
}

TEST_F(StatisticsTest, SweepEvictsBrokersNoLongerUsable) {
  Broker a = Add("a");
  Add("b");
  stats_.SweepAfterChange();
  EXPECT_EQ(stats_.GetStatistics().size(), 2u);
  ASSERT_TRUE(service_.DisableBroker(ctx_, a.ID));
  // The cached entry of "a" goes because the sweep keeps only brokers that are still usable, not
  // because a check failed.
  stats_.SweepAfterChange();
  auto all = stats_.GetStatistics();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "b");
}

TEST_F(StatisticsTest, SchedulerSweepsOnItsTimerUntilStopped) {
  Add("k");
  StatisticScheduler zero(stats_, 0ms, logger_);
  EXPECT_EQ(zero.interval(), 10s);
  StatisticScheduler scheduler(stats_, 50ms, logger_);
  // Start runs the loop in the calling thread, so it needs a thread of its own.
  std::thread t([&] { scheduler.Start(ctx_); });
  for (int i = 0; i < 200 && stats_.GetStatistics().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(stats_.GetStatistics().size(), 1u);
  // Must come before the join: the context never ends here, so only Stop makes Start return.
  scheduler.Stop();
  t.join();
}

// A sweep that cannot make its worker threads checks every broker on its
// own thread; a check that throws is logged and the broker is checked again
// on the scheduler's next round.
TEST_F(StatisticsTest, SweepsGoOnWhenThreadsCannotBeMadeOrARoundFails) {
  for (const char* name : {"a", "b", "c"}) {
    Add(name);
    Script(name, {"ERROR"});
  }
  {
    // Thread starts are refused only within this block; the scheduler's thread further down has to
    // start normally.
    test::FailThreadStarts refused;
    stats_.SweepAfterChange();
  }
  // Proves that the sweep did try to start threads and was refused. Without this the statuses
  // below could come from ordinary workers.
  EXPECT_GT(test::FailThreadStarts::refused(), 0);
  for (const char* name : {"a", "b", "c"}) {
    auto st = stats_.cache().Get(name);
    ASSERT_TRUE(st && st->status) << name;
    EXPECT_EQ(st->status->str(), "ERROR") << name;
  }

  // The next rounds: the first check of "a" throws, then "a" is up.
  std::atomic<int> thrown = 0;
  builder_->before = [&](const Broker& row) {
    // fetch_add returns the old value, so only the first check of "a" throws and later ones pass.
    // The name is tested first, so "b" and "c" don't count.
    if (row.Name == "a" && thrown.fetch_add(1) == 0) throw std::runtime_error("store busy");
  };
  Script("a", {"RUNNING"});
  StatisticScheduler scheduler(stats_, 20ms, logger_);
  std::thread t([&] { scheduler.Start(ctx_); });
  // The entry of "a" still says "ERROR" from the sweep above, so "RUNNING" can only come from a
  // check after the one that threw.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        auto st = stats_.cache().Get("a");
        return st && st->status && st->status->str() == "RUNNING";
      },
      60s, 5ms));
  EXPECT_GE(thrown.load(), 2);
  scheduler.Stop();
  t.join();
}

// The rows arrive unsorted: ETCD, KAFKA and REDIS must come out in that order, and "a" before "b"
// although "b" was given first. Broker 2 is disabled and must still be listed.
TEST(ConnectionsTest, GroupsByFamilyAndName) {
  auto row = [](int64_t id, std::string name, std::string type, bool enabled) {
    Broker b;
    b.ID = id;
    b.Name = std::move(name);
    b.Type = std::move(type);
    b.Enabled = enabled;
    return b;
  };
  EXPECT_TRUE(BuildBrokerConnectionsResponse({}).empty());
  auto groups = BuildBrokerConnectionsResponse(
      {row(1, "z", "REDIS", true), row(2, "b", "KAFKA", false), row(3, "a", "KAFKA", true), row(4, "m", "ETCD", true)});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].type, api::BrokerType("ETCD"));
  EXPECT_EQ(groups[1].type, api::BrokerType("KAFKA"));
  ASSERT_EQ(groups[1].brokers->size(), 2u);
  EXPECT_EQ((*groups[1].brokers)[0].name, "a");
  EXPECT_EQ((*groups[1].brokers)[1].enabled, false);
  EXPECT_EQ((*groups[1].brokers)[1].id, 2);
  EXPECT_EQ(groups[2].type, api::BrokerType("REDIS"));
}

}  // namespace
}  // namespace zevu::core::brokers
