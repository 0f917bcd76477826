// The topic catalogue over a cluster in memory: the list's filters, sort,
// favourites and pages; the cold, ready and stale states; concurrent loads
// of one cluster shared; partitions without a leader and failed requests;
// the interface's answers.
#include "libs/brokers/kafka/topics/topics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/gen/topics/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/testing/fake_cluster.h"
#include "libs/brokers/kafka/topics/handler_topics.h"
#include "libs/common/errors/http_error.h"
#include "tests/support/thread_starts.h"
#include "tests/support/wait.h"

namespace zevu::kafka::topics_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeCluster;
using testing::FakePartition;
using testing::FakeTopic;

// The error of a call expected to fail.
template <class R>
Error ErrorOf(const R& r) {
  // A call that succeeded against expectation becomes an error with a text of its own, so the
  // caller's checks fail with a readable reason instead of reading an error that is not there.
  return r ? Error("the call succeeded") : r.error();
}

// Finds the APIError that e carries. When there is none the failure is recorded and an empty
// APIError returned, so the checks that follow compare plain fields and meet no null pointer.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// Turns one detail into text for comparison. A missing key and a value of another type give marker
// texts instead of a throw, so they appear as a plain mismatch in the test's output.
std::string Text(const apierror::Details& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return "(none)";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* r = std::get_if<apierror::RawJSON>(&it->second)) return r->text;
  return "(not a text)";
}

// A list query, set field by field.
struct Q : TopicListQuery {
  // Each setter returns the query itself, so calls can be chained. Q adds no fields, and passing
  // it where a TopicListQuery is taken by value loses nothing.
  Q& Page(int64_t v) { page = v; return *this; }
  Q& PerPage(int64_t v) { per_page = v; return *this; }
  Q& Search(std::string v) { search = std::move(v); return *this; }
  Q& Internal() { show_internal = true; return *this; }
  Q& OrderBy(std::string v) { order_by = std::move(v); return *this; }
  Q& Sort(std::string v) { sort_order = std::move(v); return *this; }
  Q& OnlyFavorites() { only_favorites = true; return *this; }
};

// A partition holding `count` records from offset `from`.
FakePartition Records(int64_t from, int64_t count) {
  // latest is the offset after the last record: Records(10, 5) holds offsets 10 to 14 and ends at
  // 15, and its message count is 15 - 10 = 5.
  FakePartition p;
  p.earliest = from;
  p.latest = from + count;
  return p;
}

// A catalogue over one cluster "k" with a clock the test moves.
struct Fixture {
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
  // The service's clock in milliseconds. It moves only when a test adds to it, so a catalogue can
  // age 30 s without waiting; atomic because the service may read it from threads of its own.
  std::atomic<int64_t> now_ms{1'000'000};
  // Guards the favourites, which listings on several threads read through the callback.
  std::mutex fav_mu;
  std::vector<api::Favorite> favorites;
  std::optional<std::string> favorites_fail;
  std::shared_ptr<TopicService> topics;
  std::unique_ptr<TopicsHandler> handler;

  explicit Fixture(TopicService::Timing timing = {}) {
    // No own_admin is given, so pages and full loads reach the same fake cluster, and its call
    // counters cover both.
    topics = std::make_shared<TopicService>(TopicService::Deps{
        .admin = [this](const std::string& broker) -> Result<std::shared_ptr<Admin>> {
          // Any other name fails with the text that Deps::admin promises for an unregistered
          // cluster, which lets the tests ask for an unknown one.
          if (broker != "k") return Fail("kafka cluster not found: " + broker);
          return std::shared_ptr<Admin>(cluster);
        },
        .favorites = [this](const Context&) -> Result<std::vector<api::Favorite>> {
          std::lock_guard lock(fav_mu);
          if (favorites_fail) return Fail(*favorites_fail);
          return favorites;
        },
        .logger = log::Logger(),
        .now = [this] { return TopicService::Clock::time_point(std::chrono::milliseconds(now_ms.load())); },
        .timing = timing,
    });
    handler = std::make_unique<TopicsHandler>(TopicsHandler::Deps{.topics = topics});
  }
  // The callbacks refer to this fixture. Stop waits for the background loads, so none of them asks
  // for the clock or the cluster while the members are being destroyed.
  ~Fixture() { topics->Stop(); }

  // `n` topics "t00" … with i records in partition 0 of topic i.
  void Topics(int n) {
    // Topic i holds i records, so a message count tells which topic it belongs to: t19 shows 19
    // and t00 shows 0.
    std::lock_guard lock(cluster->mu);
    for (int i = 0; i < n; ++i) {
      char name[16];
      // Two digits keep the order by bytes the same as the order by number, t02 before t10, for up
      // to 100 topics.
      std::snprintf(name, sizeof name, "t%02d", i);
      cluster->topics[name] = FakeTopic{.partitions = {Records(0, i)}, .settings = {}, .error = ""};
    }
  }
  Result<api::TopicResponseDto> List(TopicListQuery q = Q()) {
    return topics->GetTopicsPaged(Context::Background(), "k", std::move(q));
  }
  // The favourite carries the two types the service looks for, KAFKA and TOPIC; the broker's name
  // is a parameter so that a test can also add one of another cluster.
  void Favorite(const std::string& broker, const std::string& topic) {
    std::lock_guard lock(fav_mu);
    api::Favorite f;
    f.brokerName = broker;
    f.brokerType = api::BrokerType("KAFKA");
    f.resourceName = topic;
    f.type = api::FavoriteType("TOPIC");
    favorites.push_back(f);
  }
  bool WaitReady() { return test::WaitFor([&] { return topics->ready("k"); }, 10s); }
};

// A favourite's name gets a star, so comparing the lists of texts checks order and mark together:
// "audit*" differs from "audit".
std::vector<std::string> Names(const api::TopicResponseDto& page) {
  std::vector<std::string> out;
  // An absent list reads as an empty one here, so a test that must tell the two apart checks
  // has_value itself.
  for (const api::Topic& t : page.topics.value_or(std::vector<api::Topic>{})) {
    out.push_back(t.name + (t.isFavorite.value_or(false) ? "*" : ""));
  }
  return out;
}

// replicas and in_sync are totals over all partitions: 3 partitions with 3 replicas make 9. Their
// difference is what the sort by replicas out of sync uses, 8 - 6 = 2 for order-dlq.
api::Topic Summary(std::string name, int64_t partitions, int64_t rf, int64_t replicas, int64_t in_sync,
                   bool internal = false) {
  api::Topic t;
  t.name = std::move(name);
  t.partitionCount = partitions;
  t.replicationFactor = rf;
  t.replicas = replicas;
  t.inSyncReplicas = in_sync;
  t.internal = internal;
  return t;
}

TEST(KafkaTopicList, FiltersSortsPutsFavouritesFirstAndPages) {
  // The figures give each sort key an order of its own. By partitions it is Billing 1, order-dlq
  // 2, orders 3, audit 6; by replication factor from the top it is order-dlq 4, orders 3, Billing
  // 2, audit 1. Billing has the one capital letter, which puts it before the lower-case names when
  // bytes are compared.
  const std::vector<api::Topic> all = {
      Summary("orders", 3, 3, 9, 9),     Summary("Billing", 1, 2, 2, 1), Summary("audit", 6, 1, 6, 6),
      Summary("order-dlq", 2, 4, 8, 6), Summary("__consumer_offsets", 50, 3, 150, 150, true),
  };
  // With these two, a descending list still opens with audit and orders in ascending order; the
  // direction asked for applies to the rest, order-dlq before Billing.
  const std::vector<std::string> fav = {"audit", "orders"};
  struct Case {
    const char* name;
    TopicListQuery q;
    // An empty list and nullopt differ: when only favourites are asked for, the first leaves no
    // topic, while the second (they could not be read) drops that filter and gives the whole list.
    FavoriteTopicNames favorites;
    std::vector<std::string> names;
    // Pages of the filtered list, rounded up: 4 topics at 3 a page make 2, and no topics make 0.
    // The page asked for does not change it, so page 9 of 2 is empty and still reports 2.
    int64_t pages;
  } cases[] = {
      {"by name, bytes order, internal left out", Q(), std::vector<std::string>{},
       {"Billing", "audit", "order-dlq", "orders"}, 1},
      {"internal shown when asked", Q().Internal(), std::vector<std::string>{},
       {"Billing", "__consumer_offsets", "audit", "order-dlq", "orders"}, 1},
      {"search ignores letter case", Q().Search("ORDER"), std::vector<std::string>{}, {"order-dlq", "orders"}, 1},
      {"descending in any case", Q().Sort("desc"), std::vector<std::string>{},
       {"orders", "order-dlq", "audit", "Billing"}, 1},
      {"SIZE and unknown keys sort by name", Q().OrderBy("SIZE"), std::vector<std::string>{},
       {"Billing", "audit", "order-dlq", "orders"}, 1},
      {"unknown key", Q().OrderBy("bogus").Sort("DESC"), std::vector<std::string>{},
       {"orders", "order-dlq", "audit", "Billing"}, 1},
      {"by partitions", Q().OrderBy("total_partitions"), std::vector<std::string>{},
       {"Billing", "order-dlq", "orders", "audit"}, 1},
      {"by replication factor, descending", Q().OrderBy("REPLICATION_FACTOR").Sort("DESC"),
       std::vector<std::string>{}, {"order-dlq", "orders", "Billing", "audit"}, 1},
      // orders 0, Billing 1, audit 0, order-dlq 2 out of sync.
      {"by replicas out of sync", Q().OrderBy("OUT_OF_SYNC_REPLICAS").Search("o"), std::vector<std::string>{},
       {"orders", "order-dlq"}, 1},
      {"pages of two", Q().Page(2).PerPage(2), std::vector<std::string>{}, {"order-dlq", "orders"}, 2},
      {"page below 1 is page 1", Q().Page(-3).PerPage(3), std::vector<std::string>{},
       {"Billing", "audit", "order-dlq"}, 2},
      {"page size below 1 is 25", Q().Page(1).PerPage(0), std::vector<std::string>{},
       {"Billing", "audit", "order-dlq", "orders"}, 1},
      {"a page past the end is empty", Q().Page(9).PerPage(2), std::vector<std::string>{}, {}, 2},
      {"nothing left after the search", Q().Search("nope"), std::vector<std::string>{}, {}, 0},
      {"favourites first, ascending even when descending was asked", Q().Sort("DESC"), fav,
       {"audit*", "orders*", "order-dlq", "Billing"}, 1},
      {"only favourites", Q().OnlyFavorites(), fav, {"audit*", "orders*"}, 1},
      {"only favourites, none on this cluster", Q().OnlyFavorites(), std::vector<std::string>{}, {}, 0},
      {"favourites unreadable: the whole list", Q().OnlyFavorites(), std::nullopt,
       {"Billing", "audit", "order-dlq", "orders"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::TopicResponseDto page = PageTopics(all, c.q, c.favorites);
    EXPECT_EQ(Names(page), c.names);
    EXPECT_EQ(page.pageCount, c.pages);
    ASSERT_TRUE(page.topics.has_value()) << "the list is [] when empty, never absent";
  }
}

TEST(KafkaTopicCatalogue, ColdThenReadyThenStale) {
  Fixture f;
  f.Topics(30);
  std::vector<size_t> described;  // topics named by each DescribeConfigs
  {
    std::lock_guard lock(f.cluster->mu);
    // The gate is told the name and the arguments of a request, here the topics whose settings are
    // asked for, so the length tells a page's request from that of the full load.
    f.cluster->gate = [&](std::string_view call, const std::vector<std::string>& args) {
      if (call == "DescribeTopicConfigs") {
        // The page's request and the load's can come from different threads, so the list needs a
        // lock; the fixture's favourites mutex serves for it.
        std::lock_guard l(f.fav_mu);
        described.push_back(args.size());
      }
    };
  }
  // Cold: the page comes from the cluster with its message counts.
  auto page = f.List(Q().Page(2).PerPage(10).Sort("DESC"));
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->topics->size(), 10u);
  // Descending, page 1 is t29 to t20, so page 2 opens with t19 and its 19 records; 30 topics at 10
  // a page make 3 pages.
  EXPECT_EQ(page->topics->front().name, "t19");
  EXPECT_EQ(page->topics->front().messageCount, 19);
  EXPECT_EQ(page->pageCount, 3);
  // ... and the whole catalogue fills in the background.
  ASSERT_TRUE(f.WaitReady());
  EXPECT_EQ(f.topics->full_loads(), 1);
  {
    std::lock_guard l(f.fav_mu);
    // One request is the page's and another the full load's. The page's comes first because a load
    // holds its requests for every topic back while a page of that cluster is being served.
    ASSERT_GE(described.size(), 2u);
    EXPECT_EQ(described.front(), 10u) << "the cold page describes only its own topics";
  }

  // Ready: answered from memory; of the cluster only the page's offsets
  // are asked again (no metadata, no settings).
  auto calls = [&] { return std::make_pair(f.cluster->AllCalls(), f.cluster->Calls("ListOffsets")); };
  // The catalogue is ready by now, so the differences taken below belong to the two warm listings
  // alone.
  const auto before = calls();
  auto warm = f.List(Q().Page(3).PerPage(10));
  ASSERT_TRUE(warm);
  EXPECT_EQ(Names(*warm).front(), "t20");
  EXPECT_EQ(warm->topics->back().messageCount, 29);
  // One millisecond short of the 30 s limit: the catalogue still counts as fresh, and the listing
  // starts no refresh.
  f.now_ms += 29'999;
  ASSERT_TRUE(f.List());
  const auto after = calls();
  // A page asks once for the earliest and once for the latest offsets, so two listings make 2 × 2
  // = 4. The same difference in the total of all calls rules out metadata and settings requests.
  EXPECT_EQ(after.second - before.second, 4) << "two offset requests for each page";
  EXPECT_EQ(after.first - before.first, 4) << "nothing else";
  EXPECT_EQ(f.topics->full_loads(), 1);

  // A topic filled since the load shows its new count on the next listing
  // (and keeps it: the fresh offsets are stored); while the cluster does
  // not answer the offsets, the catalogue's count stands.
  {
    std::lock_guard lock(f.cluster->mu);
    // The load saw t03 with 3 records. The clock stands still and no load follows, so a count of
    // 13 can only come from the offsets read for this page.
    f.cluster->topics["t03"].partitions[0].latest = 13;
  }
  auto filled = f.List(Q().Search("t03"));
  ASSERT_TRUE(filled);
  ASSERT_EQ(filled->topics->size(), 1u);
  EXPECT_EQ(filled->topics->front().messageCount, 13);
  {
    std::lock_guard lock(f.cluster->mu);
    // The end moves on at the same moment as the offsets begin to fail. The three possible answers
    // are then distinct: 20 would be a fresh reading, 3 the count of the full load, and 13 the
    // count stored by the listing before.
    f.cluster->topics["t03"].partitions[0].latest = 20;
    f.cluster->fail_offsets = "Local: Timed out";
  }
  auto unanswered = f.List(Q().Search("t03"));
  ASSERT_TRUE(unanswered);
  EXPECT_EQ(unanswered->topics->front().messageCount, 13) << "the last count read stands";
  {
    std::lock_guard lock(f.cluster->mu);
    // The refresh below has to read the offsets of t99; while they fail, its count would be 0 and
    // not 7.
    f.cluster->fail_offsets.reset();
  }

  // Stale at 30 s: still answered from memory, refreshed in the background.
  {
    std::lock_guard lock(f.cluster->mu);
    // Offsets 5 to 11 with the end at 12: the expected count is 12 - 5 = 7, which an end offset
    // taken for the count would miss.
    f.cluster->topics["t99"] = FakeTopic{.partitions = {Records(5, 7)}, .settings = {}, .error = ""};
  }
  // 29,999 + 1 = 30,000 ms since the load: the limit itself already counts as stale.
  f.now_ms += 1;
  auto stale = f.List(Q().Search("t99"));
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->topics->empty()) << "the stale catalogue answers before the refresh";
  // full_loads counts loads begun, so 2 shows that the refresh has started; its result is waited
  // for separately in the next step.
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->full_loads() == 2; }, 10s));
  // Polling lists again and again. As long as the refresh runs, such a listing joins it instead of
  // starting one more load.
  ASSERT_TRUE(test::WaitFor([&] { return f.List(Q().Search("t99"))->topics->size() == 1; }, 10s));
  EXPECT_EQ(f.List(Q().Search("t99"))->topics->front().messageCount, 7);
}

// Holds back every full load (a DescribeConfigs of more than `page` topics)
// until released.
struct FullLoadGate {
  // Guards open and held; the one condition variable wakes both the held loads and a test in
  // WaitHeld.
  std::mutex mu;
  std::condition_variable cv;
  // Stays true once set, so a load that comes after Open passes without stopping.
  bool open = false;
  int held = 0;  // loads that have reached the gate
  size_t page;
  explicit FullLoadGate(size_t p) : page(p) {}
  FakeCluster::Gate Gate() {
    // The function refers to this object, which must therefore outlive the requests that pass
    // through it.
    return [this](std::string_view call, const std::vector<std::string>& args) {
      // Settings requests are the only ones held, and a page of up to `page` topics goes through:
      // with 5, a page of 5 passes and a load of 40 stops. A load held here has its metadata but
      // has stored nothing.
      if (call != "DescribeTopicConfigs" || args.size() <= page) return;
      std::unique_lock lock(mu);
      // Counted before the wait, so that a test can see a load arrive while the gate is still
      // shut.
      ++held;
      cv.notify_all();
      // The wait gives mu up, which lets other loads be counted and lets Open take the lock.
      cv.wait(lock, [&] { return open; });
    };
  }
  // Whether `n` loads have reached the gate within `limit`.
  bool WaitHeld(int n, std::chrono::seconds limit) {
    std::unique_lock lock(mu);
    // Returns false when the limit passes first, so a load that never arrives fails the test
    // instead of hanging it.
    return cv.wait_for(lock, limit, [&] { return held >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(KafkaTopicCatalogue, OverlappingLoadsOfOneClusterAreOne) {
  Fixture f;
  f.Topics(40);
  FullLoadGate gate(5);
  {
    // The cluster's lock is taken because requests use the gate on other threads; it is in place
    // before the first listing, so no load can slip past it.
    std::lock_guard lock(f.cluster->mu);
    f.cluster->gate = gate.Gate();
  }
  // Ten first listings at once: each answers its page, one full load.
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      // i % 4 + 1 asks for pages 1 to 4. With 40 topics at 5 a page there are 8 pages, so all four
      // are full and each answer must have 5 topics.
      auto page = f.List(Q().Page(i % 4 + 1).PerPage(5));
      if (page && page->topics->size() == 5) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 10);
  // The load begun by the listings counts itself once it has the metadata
  // and the pages are served, on its own thread: it is held at the gate
  // by then.
  ASSERT_TRUE(gate.WaitHeld(1, 60s));
  EXPECT_EQ(f.topics->full_loads(), 1);
  // The load is held in its settings request and has stored nothing, so the ten pages were all
  // answered from the cluster.
  EXPECT_FALSE(f.topics->ready("k"));

  // Callers who wait for the catalogue share the same load and its result.
  threads.clear();
  std::atomic<int> whole{0};
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&] {
      // The catalogue is not ready, so GetTopics has to wait for a full load; it joins the held
      // one.
      auto all = f.topics->GetTopics(Context::Background(), "k");
      if (all && all->size() == 40) ++whole;
    });
  }
  // The gate may open only after all five are waiting. A caller arriving later could find the
  // catalogue filled and get its 40 topics without having shared the load.
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->load_waiters("k") == 5; }, 60s))
      << f.topics->load_waiters("k") << " callers wait for the held load";
  gate.Open();
  for (auto& t : threads) t.join();
  EXPECT_EQ(whole.load(), 5);
  EXPECT_EQ(f.topics->full_loads(), 1);
  // Neither the ten listings nor the five waiting callers sent another settings request for all 40
  // topics.
  EXPECT_EQ(gate.held, 1);
  ASSERT_TRUE(f.WaitReady());

  // Ten listings of a stale catalogue: one background refresh.
  FullLoadGate again(5);
  {
    std::lock_guard lock(f.cluster->mu);
    // The first gate is open for good and would let the refresh run through, so a fresh one takes
    // its place.
    f.cluster->gate = again.Gate();
  }
  f.now_ms += 30'000;
  threads.clear();
  for (int i = 0; i < 10; ++i) threads.emplace_back([&] { EXPECT_TRUE(f.List()); });
  for (auto& t : threads) t.join();
  // The refresh cannot end while the gate is shut. That it still runs after all ten listings have
  // returned shows that they were answered from the old catalogue without waiting.
  EXPECT_TRUE(f.topics->loading("k"));
  again.Open();
  ASSERT_TRUE(test::WaitFor([&] { return !f.topics->loading("k"); }, 60s));
  // One load filled the catalogue and one refreshed it; ten stale listings added no more than that
  // one.
  EXPECT_EQ(f.topics->full_loads(), 2);
  EXPECT_EQ(again.held, 1);
}

// One connection to the cluster, as a broker serves one: its requests are
// answered one at a time, in the order they come.
class Connection final : public Admin {
 public:
  // Several connections can share one cluster, yet each has its own lock: a request held up on one
  // does not stop the requests of another.
  explicit Connection(std::shared_ptr<FakeCluster> cluster) : c_(std::move(cluster)) {}

 private:
  // Runs the request with the connection's lock held until its answer is there. A request stopped
  // at the cluster's gate thus keeps every later one on this connection waiting, which is what the
  // next test would notice if page and load shared a connection.
  template <class Fn>
  auto In(Fn&& fn) -> decltype(fn()) {
    std::lock_guard lock(serial_);
    return fn();
  }
  std::shared_ptr<FakeCluster> c_;
  std::mutex serial_;

 public:
  // This and the overrides below pass their arguments on unchanged through In; the order of the
  // requests is all the wrapper adds.
  Result<ClusterMetadata> Metadata(const Context& ctx) override { return In([&] { return c_->Metadata(ctx); }); }
  Result<std::vector<TopicConfigs>> DescribeTopicConfigs(const Context& ctx,
                                                         const std::vector<std::string>& topics) override {
    return In([&] { return c_->DescribeTopicConfigs(ctx, topics); });
  }
  Result<std::vector<PartitionOffset>> ListOffsets(const Context& ctx, const std::vector<TopicPartition>& partitions,
                                                   int64_t timestamp) override {
    return In([&] { return c_->ListOffsets(ctx, partitions, timestamp); });
  }
  Result<std::vector<NamedResult>> CreateTopics(const Context& ctx, const std::vector<NewTopic>& topics) override {
    return In([&] { return c_->CreateTopics(ctx, topics); });
  }
  Result<std::vector<NamedResult>> DeleteTopics(const Context& ctx, const std::vector<std::string>& topics) override {
    return In([&] { return c_->DeleteTopics(ctx, topics); });
  }
  Result<std::vector<NamedResult>> CreatePartitions(const Context& ctx, const std::string& topic,
                                                    int32_t total) override {
    return In([&] { return c_->CreatePartitions(ctx, topic, total); });
  }
  Result<std::vector<NamedResult>> AlterTopicConfigs(
      const Context& ctx, const std::string& topic,
      const std::vector<std::pair<std::string, std::string>>& configs) override {
    return In([&] { return c_->AlterTopicConfigs(ctx, topic, configs); });
  }
  Result<std::vector<GroupListing>> ListGroups(const Context& ctx) override {
    return In([&] { return c_->ListGroups(ctx); });
  }
  Result<std::vector<GroupDescription>> DescribeGroups(const Context& ctx,
                                                       const std::vector<std::string>& ids) override {
    return In([&] { return c_->DescribeGroups(ctx, ids); });
  }
  Result<GroupOffsets> FetchOffsets(const Context& ctx, const std::string& group,
                                    const std::vector<TopicPartition>& partitions) override {
    return In([&] { return c_->FetchOffsets(ctx, group, partitions); });
  }
  Result<std::vector<PartitionOffset>> CommitOffsets(const Context& ctx, const std::string& group,
                                                     const std::vector<PartitionOffset>& offsets) override {
    return In([&] { return c_->CommitOffsets(ctx, group, offsets); });
  }
  Result<std::vector<NamedResult>> DeleteGroups(const Context& ctx, const std::vector<std::string>& ids) override {
    return In([&] { return c_->DeleteGroups(ctx, ids); });
  }
};

// A first listing while the full load begun when the cluster was enabled
// is reading the configuration of every topic: the page takes the load's
// metadata and is answered while the load's request is still unanswered
// (the load has a connection of its own).
TEST(KafkaTopicCatalogue, AColdPageSharesTheRunningLoadsMetadataAndNeverWaitsForItsRequests) {
  Fixture f;
  f.Topics(40);
  // Pages share this one connection, while own_admin makes a new one at each call, so the load's
  // held request blocks nothing but its own connection.
  auto live = std::make_shared<Connection>(f.cluster);
  // Replaces the fixture's service. List and the fixture's destructor go through f.topics and so
  // use the new one; the clock is left at its default, the real one.
  f.topics = std::make_shared<TopicService>(TopicService::Deps{
      .admin = [live](const std::string&) -> Result<std::shared_ptr<Admin>> { return std::shared_ptr<Admin>(live); },
      .own_admin = [&f](const std::string&) -> Result<std::shared_ptr<Admin>> {
        return std::shared_ptr<Admin>(std::make_shared<Connection>(f.cluster));
      },
      .favorites = nullptr,
      .logger = log::Logger(),
  });
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, released = false;
  std::vector<size_t> described;  // the names of each DescribeTopicConfigs, in order
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->gate = [&](std::string_view call, const std::vector<std::string>& args) {
      if (call != "DescribeTopicConfigs") return;
      std::unique_lock lock(mu);
      // Noted before the hold, so the load's 40 stands first in the list although the page's
      // request for 5 is answered earlier.
      described.push_back(args.size());
      // Only a request for all 40 topics is the load's; the page's 5 go straight through.
      if (args.size() != 40) return;
      // The load's request for every topic is held until the page is answered.
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    };
  }
  // Returns at once; the load runs on a background thread and stops at the gate above.
  f.topics->UpdateCache(Context::Background(), "k");
  {
    std::unique_lock lock(mu);
    // The listing must start after the load has read its metadata and is stuck on the settings.
    // Begun earlier, the page could be the one to ask for metadata first, and the test would prove
    // nothing.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return held; })) << "the full load never asked for every topic";
  }
  std::atomic<bool> answered{false};
  std::optional<Result<api::TopicResponseDto>> page;
  std::thread lister([&] {
    // The page is assigned before the flag is set, so whoever sees the flag finds the answer
    // complete.
    page = f.List(Q().PerPage(5));
    answered = true;
  });
  // Kept in a variable and checked after the join: an ASSERT here would return with the thread
  // still joinable, which ends the whole process, and with the load still held.
  const bool in_time = test::WaitFor([&] { return answered.load(); }, 10s);
  {
    std::lock_guard lock(mu);
    // Released whether or not the page came in time, so that both the lister and the load can
    // finish.
    released = true;
  }
  cv.notify_all();
  lister.join();
  EXPECT_TRUE(in_time) << "the page waited for the full load's request";
  // Two layers are checked: the optional, which says that the thread stored something, and the
  // Result inside it, which says that the listing succeeded.
  ASSERT_TRUE(page.has_value() && page->has_value());
  EXPECT_EQ(Names(**page), (std::vector<std::string>{"t00", "t01", "t02", "t03", "t04"}));
  // 40 topics at 5 a page make 8: the count covers the whole cluster although the catalogue is
  // still empty.
  EXPECT_EQ((*page)->pageCount, 8);
  EXPECT_EQ((**page).topics->at(4).messageCount, 4) << "the page's own offsets were read";
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->ready("k"); }, 10s));
  {
    std::lock_guard lock(f.cluster->mu);
    // The load and the page together sent one metadata request; a second would mean that the page
    // had read its own.
    EXPECT_EQ(f.cluster->calls["Metadata"], 1) << "the page took the load's metadata";
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(described, (std::vector<size_t>{40, 5}));
  // The gate refers to mu, cv and the flags, which are destroyed before f because they were
  // declared after it. Stopping here ends the background work while they still exist.
  f.topics->Stop();
}

// A catalogue of many topics keeps one copy of the settings they share:
// the topics with the cluster's defaults share one list, and a topic with a
// setting of its own has a list of its own that still reads its settings.
TEST(KafkaTopicCatalogue, TopicsWithTheSameSettingsShareOneList) {
  Fixture f;
  f.Topics(30);
  {
    std::lock_guard lock(f.cluster->mu);
    // The one topic that differs; the other 29 keep the cluster's defaults.
    f.cluster->topics["t07"].settings = {{"cleanup.policy", "compact"}};
  }
  // Lists are shared within one load, so a single full load has to read all 30 topics for the
  // comparison below to hold.
  f.topics->UpdateCache(Context::Background(), "k");
  ASSERT_TRUE(f.WaitReady());
  auto all = f.topics->GetTopics(Context::Background(), "k");
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 30u);
  // GetTopics promises no order, so the topics are looked up by name.
  std::map<std::string, TopicInfoPtr> by_name;
  for (const TopicInfoPtr& t : *all) by_name[t->Name] = t;
  const ConfigList& plain = by_name["t00"]->Configs;
  // SharesWith is false for a list without entries, so settings that could not be read are caught
  // here instead of showing up below as copies.
  ASSERT_FALSE(plain.empty());
  for (const auto& [name, t] : by_name) {
    if (name == "t07") continue;
    // Compares whether both point to the same list, not whether the contents are equal; two equal
    // copies would fail.
    EXPECT_TRUE(t->Configs.SharesWith(plain)) << name << " keeps a copy of the default settings";
  }
  const ConfigList& own = by_name["t07"]->Configs;
  EXPECT_FALSE(own.SharesWith(plain));
  // The cluster describes a setting whether or not the topic overrides it, so the topic's own
  // value replaces an entry and the length stays the same.
  EXPECT_EQ(own.size(), plain.size());
  EXPECT_EQ(TopicInfoToSummary(*by_name["t07"]).cleanUpPolicy, api::CleanUpPolicy(api::CleanUpPolicy::kCompact));
  EXPECT_EQ(TopicInfoToSummary(*by_name["t00"]).cleanUpPolicy, api::CleanUpPolicy(api::CleanUpPolicy::kDelete));
}

TEST(KafkaTopicCatalogue, LeaderlessPartitionsAndFailedRequests) {
  Fixture f;
  {
    std::lock_guard lock(f.cluster->mu);
    // Its 40 records would make the total 45 if they were counted; the expected 5 comes from the
    // other partition alone.
    FakePartition leaderless = Records(0, 40);
    // -1 is how the metadata says that there is no leader; the catalogue turns it into an absent
    // one.
    leaderless.leader = -1;
    leaderless.isr = {};
    FakePartition replicated = Records(10, 5);
    replicated.replicas = {1, 2, 3};
    // Listed in another order than the replicas: the in-sync mark has to come from membership, not
    // from the position in the list.
    replicated.isr = {2, 1};
    replicated.leader = 2;
    f.cluster->topics["mixed"] = FakeTopic{.partitions = {replicated, leaderless}, .settings = {}, .error = ""};
    f.cluster->topics["broken"] = FakeTopic{.partitions = {Records(0, 1)}, .settings = {}, .error = "Leader not available"};
  }
  auto details = f.topics->GetTopicDetails(Context::Background(), "k", "mixed");
  ASSERT_TRUE(details) << details.error().message();
  api::TopicDetails d = TopicInfoToDetails(**details);
  EXPECT_EQ(d.messageCount, 5) << "the partition without a leader adds nothing";
  // The largest replica count of any partition, here the 3 of partition 0.
  EXPECT_EQ(d.replicationFactor, 3);
  // Partition 0 has two brokers in sync and partition 1 none: 2 + 0.
  EXPECT_EQ(d.inSyncReplicas, 2);
  EXPECT_FALSE(d.replicas.has_value()) << "the details carry no replica total";
  ASSERT_EQ(d.partitions->size(), 2u);
  const api::Partition& p0 = (*d.partitions)[0];
  EXPECT_EQ(p0.leader, 2);
  EXPECT_EQ(p0.offsetMin, 10);
  EXPECT_EQ(p0.offsetMax, 15);
  ASSERT_EQ(p0.replicas->size(), 3u);
  // The replicas keep the order 1, 2, 3 of the metadata. Brokers 1 and 2 are in the in-sync set
  // {2, 1}, broker 2 leads, and broker 3 lags behind.
  EXPECT_EQ((*p0.replicas)[0], (api::Replica{.broker = 1, .inSync = true, .leader = false}));
  EXPECT_EQ((*p0.replicas)[1], (api::Replica{.broker = 2, .inSync = true, .leader = true}));
  EXPECT_EQ((*p0.replicas)[2], (api::Replica{.broker = 3, .inSync = false, .leader = false}));
  const api::Partition& p1 = (*d.partitions)[1];
  EXPECT_FALSE(p1.leader.has_value());
  // -1 stands for an offset that is not known. Zero would say that the partition is empty, though
  // it holds 40 records.
  EXPECT_EQ(p1.offsetMin, -1);
  EXPECT_EQ(p1.offsetMax, -1);
  EXPECT_FALSE((*details)->Configs.empty());

  // A topic the metadata reports with an error is in no listing and has no
  // details.
  auto listed = f.List();
  ASSERT_TRUE(listed);
  EXPECT_EQ(Names(*listed), std::vector<std::string>{"mixed"});
  auto broken = f.topics->GetTopicDetails(Context::Background(), "k", "broken");
  ASSERT_FALSE(broken);
  // The error reported for the topic is folded into "not found", the same answer as for a name the
  // cluster does not have.
  EXPECT_TRUE(broken.error().Is(kErrTopicNotFound));

  // Settings and offsets that cannot be read leave the topic without them.
  {
    std::lock_guard lock(f.cluster->mu);
    // Details are read from the cluster at every call, so these failures reach the next one even
    // though the topic was stored with settings and offsets before.
    f.cluster->fail_describe = "Broker: Cluster authorization failed";
    f.cluster->fail_offsets = "Local: Timed out";
  }
  auto bare = f.topics->GetTopicDetails(Context::Background(), "k", "mixed");
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_TRUE((*bare)->Configs.empty());
  // Unknown offsets add nothing to the count, so it is 0 and not a figure made from two -1 values.
  EXPECT_EQ(TopicInfoToSummary(**bare).messageCount, 0);
  EXPECT_EQ((*bare)->Partitions.at(0).OffsetMax, -1);
}

// Without a thread to spare (the process is out of them), a cold page and
// a topic's details still come whole: the requests that would run side by
// side run one after the other on the caller's thread.
TEST(KafkaTopicCatalogue, WithoutThreadsAPageAndTheDetailsAreAnsweredWhole) {
  Fixture f;
  f.Topics(12);
  // Thread starts fail for as long as this object lives. The page's background load cannot start
  // either, and the page has to come whole without it.
  test::FailThreadStarts none;
  auto page = f.List(Q().PerPage(5).Sort("DESC"));
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->topics->size(), 5u);
  // 12 topics are t00 to t11, so the descending page opens with t11 and its 11 records.
  EXPECT_EQ(page->topics->front().name, "t11");
  EXPECT_EQ(page->topics->front().messageCount, 11);
  EXPECT_GE(f.cluster->Calls("DescribeTopicConfigs"), 1) << "the page's settings were read";
  auto details = f.topics->GetTopicDetails(Context::Background(), "k", "t07");
  ASSERT_TRUE(details) << details.error().message();
  EXPECT_EQ(TopicInfoToSummary(**details).messageCount, 7);
  EXPECT_EQ((*details)->Partitions.at(0).OffsetMin, 0);
  EXPECT_EQ((*details)->Partitions.at(0).OffsetMax, 7);
  // Shows that thread starts were attempted and refused, so the answers above came by the fallback
  // and not by a path that needs no threads.
  EXPECT_GE(test::FailThreadStarts::refused(), 2);
}

TEST(KafkaTopicCatalogue, EvictionDropsTheCatalogueAndALoadBegunBefore) {
  Fixture f;
  f.Topics(8);
  ASSERT_TRUE(f.List());
  // The first load has to be over before the eviction, or it would be the load dropped here and
  // the counts below would be off.
  ASSERT_TRUE(f.WaitReady());
  f.topics->EvictCacheForBroker("k");
  EXPECT_FALSE(f.topics->ready("k"));

  // A load that was under way when the broker left stores nothing.
  FullLoadGate gate(0);
  {
    // The limit is 0, so a settings request for even one topic is held, and with it the full load
    // of 8.
    std::lock_guard lock(f.cluster->mu);
    f.cluster->gate = gate.Gate();
  }
  f.topics->UpdateCache(Context::Background(), "k");
  // The cold page and its load made the first two settings requests; the third belongs to the load
  // just started, which now stands at the gate with its metadata read.
  ASSERT_TRUE(test::WaitFor([&] { return f.cluster->Calls("DescribeTopicConfigs") >= 3; }, 10s));
  // The eviction raises the cluster's epoch. The held load carries the older one, and when it
  // comes to store its topics they are dropped.
  f.topics->EvictCacheForBroker("k");
  gate.Open();
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->full_loads() == 2; }, 10s));
  // A dropped result gives no signal to wait for, so the load gets a moment to run to its end
  // before the catalogue is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(f.topics->ready("k"));
}

TEST(KafkaTopicsHandler, AnswersAndRefusals) {
  Fixture f;
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->topics["orders"] = FakeTopic{.partitions = {Records(0, 3)}, .settings = {{"cleanup.policy", "compact"}},
                                            .error = ""};
    // Hides the value of retention.ms, which the settings part of this test needs.
    f.cluster->sensitive = {"retention.ms"};
  }
  Context ctx = Context::Background();
  struct Refusal {
    const char* name;
    // Kept as a function, so the call runs inside the loop under the trace that names its case.
    std::function<Error()> call;
    std::string code;
    int status;
    std::string message;
    std::map<std::string, std::string> details;
  } refusals[] = {
      {"list without a cluster name",
       [&] { return ErrorOf(f.handler->GetTopics(ctx, {.ClusterName = "", .Params = {}})); }, "VALIDATION_ERROR", 400,
       "Exception thrown due to validation. clusterName is required", {{"field", "clusterName"}}},
      {"list of an unknown cluster",
       [&] { return ErrorOf(f.handler->GetTopics(ctx, {.ClusterName = "nope", .Params = {}})); }, "BROKER_NOT_FOUND",
       404, "Broker not found", {{"brokerName", "nope"}}},
      {"details of an unknown topic",
       [&] { return ErrorOf(f.handler->GetTopicDetails(ctx, {.ClusterName = "k", .TopicName = "gone"})); },
       "TOPIC_NOT_FOUND", 404, "Topic not found", {{"brokerName", "k"}, {"topicName", "gone"}}},
      {"settings of an unknown topic",
       [&] { return ErrorOf(f.handler->GetTopicConfigs(ctx, {.ClusterName = "k", .TopicName = "gone"})); },
       "TOPIC_NOT_FOUND", 404, "Topic not found", {{"brokerName", "k"}, {"topicName", "gone"}}},
      {"creation without a body",
       [&] { return ErrorOf(f.handler->CreateTopic(ctx, {.ClusterName = "k", .Body = std::nullopt})); },
       "VALIDATION_ERROR", 400, "Exception thrown due to validation. invalid request body", {{"field", "body"}}},
      {"creation without a name",
       [&] {
         // A body with an empty name is refused as bad arguments of the topic, along with the
         // cluster's name; a missing body, in the case before, is a validation error of the field
         // body.
         return ErrorOf(f.handler->CreateTopic(ctx, {.ClusterName = "k", .Body = api::TopicCreation{.name = "", .partitions = 1}}));
       },
       "TOPIC_BAD_ARGS", 400, "Topic in request body had bad args", {{"brokerName", "k"}}},
      {"clone without a new name",
       [&] {
         return ErrorOf(f.handler->CloneTopic(ctx, {.ClusterName = "k", .TopicName = "orders", .Params = {.NewTopicName = ""}}));
       },
       "VALIDATION_ERROR", 400, "Exception thrown due to validation. newTopicName is required",
       {{"field", "newTopicName"}}},
      {"update without a body",
       [&] { return ErrorOf(f.handler->UpdateTopic(ctx, {.ClusterName = "k", .TopicName = "orders", .Body = {}})); },
       "VALIDATION_ERROR", 400, "Exception thrown due to validation. invalid request body", {{"field", "body"}}},
      {"partitions without a body",
       [&] {
         return ErrorOf(f.handler->IncreaseTopicPartitions(ctx, {.ClusterName = "k", .TopicName = "orders", .Body = {}}));
       },
       "VALIDATION_ERROR", 400, "Exception thrown due to validation. invalid request body", {{"field", "body"}}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    apierror::APIError a = Api(r.call());
    EXPECT_EQ(a.code, r.code);
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.message, r.message);
    std::map<std::string, std::string> details;
    for (const auto& [k, v] : a.details) details[k] = Text(a.details, k);
    // The whole maps are compared, so a detail too many fails as surely as a missing one.
    EXPECT_EQ(details, r.details);
  }

  // The settings in the cluster's order, hidden values as empty text.
  auto configs = f.handler->GetTopicConfigs(ctx, {.ClusterName = "k", .TopicName = "orders"});
  ASSERT_TRUE(configs) << configs.error().message();
  const auto& list = *std::get<api::GetTopicConfigs200JSONResponse>(*configs).body;
  // All the settings the cluster describes are listed, not just the one the topic sets itself.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, "name.read.only");
  EXPECT_EQ(list[0].isReadOnly, true);
  EXPECT_EQ(list[0].source->str(), "STATIC_BROKER_CONFIG");
  EXPECT_EQ(list[1].name, "cleanup.policy");
  EXPECT_EQ(list[1].value, "compact");
  // The source tells the topic's own value from an inherited one: cleanup.policy was set on
  // orders, while name.read.only comes from the broker's static configuration.
  EXPECT_EQ(list[1].source->str(), "DYNAMIC_TOPIC_CONFIG");
  EXPECT_EQ(list[3].name, "retention.ms");
  EXPECT_EQ(list[3].value, "");
  EXPECT_EQ(list[3].isSensitive, true);
  EXPECT_EQ(list[3].source->str(), "DEFAULT_CONFIG");
  // For an entry at DEFAULT_CONFIG the value itself would be the default; as the setting is
  // sensitive, none is shown.
  EXPECT_FALSE(list[3].defaultValue.has_value());

  // A list entry carries the favourite mark only when it is one.
  f.Favorite("k", "orders");
  // A favourite of another cluster: the list of "k" must neither show it nor fail over it.
  f.Favorite("other", "orders2");
  auto page = f.handler->GetTopics(ctx, {.ClusterName = "k", .Params = {}});
  ASSERT_TRUE(page);
  const auto& topics = *std::get<api::GetTopics200JSONResponse>(*page).topics;
  ASSERT_EQ(topics.size(), 1u);
  EXPECT_EQ(topics[0].isFavorite, true);
  EXPECT_EQ(topics[0].messageCount, 3);
  EXPECT_EQ(topics[0].internal, false);
  // A list entry carries totals; the partitions belong to the topic's details.
  EXPECT_FALSE(topics[0].partitions.has_value());
}

// What a setting is without the topic's own value: the first synonym
// below the topic's, in the topic setting's unit.
TEST(KafkaTopicConfig, DefaultValueIsTheFirstSettingBelowTheTopicsOwn) {
  using K = ConfigSourceKind;
  auto syn = [](std::string name, std::optional<std::string> value, K source) {
    return ConfigSynonym{.name = std::move(name), .value = std::move(value), .source = source};
  };
  struct Case {
    const char* name;
    // The synonyms stand in the order in which the cluster applies them, the topic's own value
    // first, so the first one after it is what would hold without the topic's setting.
    ConfigEntry entry;
    // Absent when the cluster gave no default: no synonyms for a topic's own value, none besides
    // the topic's own, or a hidden value in the first one below it.
    std::optional<std::string> want;
  };
  // Conversion follows the names: an hours setting behind one in .ms is multiplied by 3,600,000,
  // so 168 gives 604800000 and 2 gives 7200000; minutes are multiplied by 60,000, so 30 gives
  // 1800000. -1 means no limit and stays -1, and a text that is no number stays as it is. x.hours
  // is not in milliseconds, so its 3 is left alone.
  const Case cases[] = {
      {"hours for milliseconds",
       {.name = "retention.ms", .value = "86400000", .source = K::kDynamicTopic,
        .synonyms = {syn("retention.ms", "86400000", K::kDynamicTopic), syn("log.retention.hours", "168", K::kDefault)}},
       "604800000"},
      {"the broker's minutes before the built-in hours",
       {.name = "retention.ms", .value = "1", .source = K::kDynamicTopic,
        .synonyms = {syn("retention.ms", "1", K::kDynamicTopic), syn("log.retention.minutes", "30", K::kStaticBroker),
                     syn("log.retention.hours", "168", K::kDefault)}},
       "1800000"},
      {"no limit in hours", {.name = "retention.ms", .value = "5", .source = K::kDynamicTopic,
        .synonyms = {syn("retention.ms", "5", K::kDynamicTopic), syn("log.retention.hours", "-1", K::kStaticBroker)}},
       "-1"},
      {"jitter hours", {.name = "segment.jitter.ms", .value = "5", .source = K::kDynamicTopic,
        .synonyms = {syn("segment.jitter.ms", "5", K::kDynamicTopic), syn("log.roll.jitter.hours", "2", K::kDynamicBroker)}},
       "7200000"},
      {"another name, the same unit", {.name = "max.message.bytes", .value = "2000000", .source = K::kDynamicTopic,
        .synonyms = {syn("max.message.bytes", "2000000", K::kDynamicTopic), syn("message.max.bytes", "1048588", K::kDefault)}},
       "1048588"},
      {"hours for a setting not in milliseconds", {.name = "x.hours", .value = "1", .source = K::kDynamicTopic,
        .synonyms = {syn("x.hours", "1", K::kDynamicTopic), syn("log.x.hours", "3", K::kDefault)}},
       "3"},
      {"a figure that is no number stays as it is", {.name = "retention.ms", .value = "5", .source = K::kDynamicTopic,
        .synonyms = {syn("retention.ms", "5", K::kDynamicTopic), syn("log.retention.hours", "many", K::kDefault)}},
       "many"},
      {"at its default", {.name = "cleanup.policy", .value = "delete", .source = K::kDefault,
        .synonyms = {syn("log.cleanup.policy", "delete", K::kDefault)}},
       "delete"},
      {"the default without synonyms", {.name = "cleanup.policy", .value = "delete", .source = K::kDefault}, "delete"},
      {"the topic's own without synonyms", {.name = "cleanup.policy", .value = "compact", .source = K::kDynamicTopic},
       std::nullopt},
      {"only the topic's own", {.name = "follower.replication.throttled.replicas", .value = "*",
        .source = K::kDynamicTopic, .synonyms = {syn("follower.replication.throttled.replicas", "*", K::kDynamicTopic)}},
       std::nullopt},
      {"a hidden default", {.name = "retention.ms", .value = "5", .source = K::kDynamicTopic,
        .synonyms = {syn("retention.ms", "5", K::kDynamicTopic), syn("log.retention.ms", std::nullopt, K::kStaticBroker)}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultValue(c.entry), c.want);
    // The interface's answer must carry the same default; none of these entries is sensitive, so
    // nothing is withheld.
    EXPECT_EQ(ToTopicConfig(c.entry).defaultValue, c.want);
  }
  // A sensitive setting shows no default; the synonyms go as the cluster
  // gave them, hidden values as null.
  ConfigEntry hidden{.name = "sasl.x", .value = std::nullopt, .source = K::kDynamicTopic, .sensitive = true,
                     .synonyms = {syn("sasl.x", std::nullopt, K::kDynamicTopic), syn("s", "v", K::kStaticBroker)}};
  api::TopicConfig shown = ToTopicConfig(hidden);
  // The broker's synonym has the value "v", which would be the default of an ordinary setting; the
  // sensitive mark holds it back.
  EXPECT_FALSE(shown.defaultValue.has_value());
  ASSERT_TRUE(shown.synonyms.has_value());
  ASSERT_EQ(shown.synonyms->size(), 2u);
  // The fields of a synonym are kept as JSON text, so a string comes with its quotes, and a hidden
  // value is the bare word null.
  EXPECT_EQ((*shown.synonyms)[0].name->text(), R"("sasl.x")");
  EXPECT_EQ((*shown.synonyms)[0].source->text(), R"("DYNAMIC_TOPIC_CONFIG")");
  EXPECT_EQ((*shown.synonyms)[0].value->text(), "null");
  EXPECT_EQ((*shown.synonyms)[1].source->text(), R"("STATIC_BROKER_CONFIG")");
  EXPECT_EQ((*shown.synonyms)[1].value->text(), R"("v")");
  // An entry without synonyms leaves the field out instead of sending an empty list.
  EXPECT_FALSE(ToTopicConfig(ConfigEntry{.name = "a", .value = "b"}).synonyms.has_value());
}

// A topic setting's default from the broker's settings it falls back to.
TEST(KafkaTopicConfig, BrokerDefaultInTheTopicSettingsUnit) {
  // nullopt stands for a setting the broker named but gave no value for, because it is hidden or
  // unset; the search goes past it to the next one.
  const std::map<std::string, std::optional<std::string>, std::less<>> broker = {
      {"log.retention.ms", std::nullopt}, {"log.retention.minutes", std::nullopt}, {"log.retention.hours", "168"},
      {"message.max.bytes", "1048588"},   {"log.roll.ms", "60000"},                {"log.roll.hours", "168"},
      {"log.roll.jitter.hours", "-1"},    {"log.cleanup.policy", "compact"},
  };
  // The settings in ms and in minutes have no value, so the hours count: 168 × 3,600,000 =
  // 604800000.
  EXPECT_EQ(BrokerDefault("retention.ms", broker), "604800000");
  EXPECT_EQ(BrokerDefault("segment.ms", broker), "60000");  // log.roll.ms first
  // -1 is passed on unchanged; multiplied as hours it would become -3600000.
  EXPECT_EQ(BrokerDefault("segment.jitter.ms", broker), "-1");
  EXPECT_EQ(BrokerDefault("max.message.bytes", broker), "1048588");
  EXPECT_EQ(BrokerDefault("cleanup.policy", broker), "compact");
  EXPECT_EQ(BrokerDefault("retention.bytes", broker), std::nullopt);  // not in the answer
  // No broker setting stands behind this one, so it has no default whatever the broker answers.
  EXPECT_EQ(BrokerDefault("follower.replication.throttled.replicas", broker), std::nullopt);
  // A copy, since the map above is const. Once the minutes have a value they win over the hours:
  // 30 × 60,000 = 1800000.
  auto minutes = broker;
  minutes["log.retention.minutes"] = "30";
  EXPECT_EQ(BrokerDefault("retention.ms", minutes), "1800000");
}

}  // namespace
}  // namespace zevu::kafka::topics_test
