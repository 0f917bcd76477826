// The topic analysis over a cluster in memory: the sketches' accuracy on
// generated data within the error they state, the statistics of one set
// of records, and the analysis's life (progress while it runs, the result
// over the whole range, one notice, cancelling, a second start, a failure).
#include "libs/brokers/kafka/analysis/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <random>
#include <set>

#include "libs/brokers/kafka/testing/fake_cluster.h"
#include "tests/support/wait.h"

namespace zevu::kafka::analysis_test {
namespace {

using namespace std::chrono_literals;

// ---- sketches ----

TEST(KafkaSketches, KllQuantilesAreWithinTheStatedRankError) {
  // The seed is fixed, so the generator yields the same sequence on each run and a failure with
  // one build can be repeated.
  std::mt19937_64 rng(42);
  struct Data {
    std::string name;
    std::vector<int64_t> values;
  };
  std::vector<Data> sets;
  {
    Data d{"uniform", {}};
    std::uniform_int_distribution<int64_t> u(0, 1'000'000);
    for (int i = 0; i < 300'000; ++i) d.values.push_back(u(rng));
    sets.push_back(std::move(d));
  }
  {
    Data d{"skewed sizes", {}};
    std::exponential_distribution<double> e(1.0 / 300);
    for (int i = 0; i < 200'000; ++i) d.values.push_back(static_cast<int64_t>(e(rng)) + 1);
    sets.push_back(std::move(d));
  }
  {
    // Input that arrives already sorted: a sketch that favoured early or late items would show it
    // here as a shifted rank.
    Data d{"ascending", {}};
    for (int i = 0; i < 100'000; ++i) d.values.push_back(i);
    sets.push_back(std::move(d));
  }
  {
    // Five values only, 100 to 500, so each one covers about a fifth of all ranks. The check below
    // therefore has to compare against a range of ranks, not a single one.
    Data d{"few distinct", {}};
    std::uniform_int_distribution<int64_t> u(1, 5);
    for (int i = 0; i < 100'000; ++i) d.values.push_back(u(rng) * 100);
    sets.push_back(std::move(d));
  }
  for (const Data& d : sets) {
    SCOPED_TRACE(d.name);
    KllSketch s;
    for (int64_t v : d.values) s.Update(v);
    EXPECT_EQ(s.count(), d.values.size());
    EXPECT_LT(s.retained(), 1000u) << "memory stays bounded";
    std::vector<int64_t> sorted = d.values;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    for (double r : {0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.99, 0.999}) {
      // With the few distinct values, 300 has about 0.4 of the data below it and 0.6 at or below
      // it, so it is a right answer for the asked rank 0.5 and for any other rank between those
      // two.
      const int64_t q = s.Quantile(r);
      // The value's true rank range: the share below it to the share at
      // or below it; the asked rank must be within the error of it.
      const double below = static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin()) / n;
      const double upto = static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), q) - sorted.begin()) / n;
      EXPECT_GE(r, below - kKllRankError) << "rank " << r << " value " << q;
      EXPECT_LE(r, upto + kKllRankError) << "rank " << r << " value " << q;
    }
  }

  // Below k items every answer is exact, with the inclusive criterion.
  KllSketch small;
  // Five items of weight one: rank 0.5 asks for item ceil(2.5) = 3 in sorted order, 0.2 for item
  // 1, and 0.21 for item ceil(1.05) = 2. The step from 0.2 to 0.21 pins the rounding up. An empty
  // sketch answers 0.
  for (int64_t v : {5, 1, 4, 2, 3}) small.Update(v);
  EXPECT_EQ(small.Quantile(0.5), 3);
  EXPECT_EQ(small.Quantile(0.2), 1);
  EXPECT_EQ(small.Quantile(0.21), 2);
  EXPECT_EQ(small.Quantile(1.0), 5);
  EXPECT_EQ(KllSketch().Quantile(0.5), 0);
}

TEST(KafkaSketches, HyperLogLogCountsAreWithinThreeStandardErrors) {
  // The counts run from almost empty registers to far more keys than registers, so one estimator
  // has to hold over both ends without a visible switch.
  for (int64_t n : {1, 7, 100, 1000, 5000, 20'000, 100'000, 1'000'000}) {
    SCOPED_TRACE(n);
    HllSketch s;
    for (int64_t i = 0; i < n; ++i) {
      const std::string key = "customer-" + std::to_string(i * 7919);
      s.Update(key);
      if (i % 3 == 0) s.Update(key);  // repeats count once
    }
    const double e = s.Estimate();
    // For small counts the relative term shrinks towards zero, so the tolerance is kept at one
    // whole key or more.
    EXPECT_NEAR(e, static_cast<double>(n), std::max(1.0, 3 * kHllRelativeError * static_cast<double>(n)));
  }
  EXPECT_EQ(HllSketch().Estimate(), 0);
  // Keys of one length with different contents are different keys.
  HllSketch same_length;
  // The keys are "k1000" to "k1499", five characters each. A sketch fed with lengths instead of
  // contents would estimate about 1.
  for (int i = 0; i < 500; ++i) same_length.Update("k" + std::to_string(1000 + i));
  EXPECT_NEAR(same_length.Estimate(), 500, 3 * kHllRelativeError * 500 + 1);
}

// ---- one set of statistics ----

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;

TEST(KafkaAnalysisStats, CountsSizesDistinctKeysAndHours) {
  AnalysisStats s(kNow);
  // The start of the hour that holds kNow: the remainder is 800'000 ms, which gives
  // 1'699'999'200'000. Offsets from h0 then decide exactly which hourly bucket a record falls
  // into.
  const int64_t h0 = kNow - kNow % kHour;
  // Keys of one length, all different: five distinct keys, not one length.
  s.Apply(10, h0 + 5, "key-1", "v");
  // Together with the record before it this fills the first hour. The next two go to the second
  // hour and the last four to the third, where the record at exactly h0 + 2 * kHour shows that an
  // hour includes its first millisecond.
  s.Apply(11, h0 + 6, "key-2", "vv");
  s.Apply(12, h0 + kHour + 1, "key-3", "vvv");
  s.Apply(13, h0 + kHour + 2, "key-4", std::nullopt);
  s.Apply(14, h0 + 2 * kHour, "key-5", "");
  s.Apply(15, h0 + 2 * kHour + 1, "", "vvvv");
  s.Apply(16, h0 + 2 * kHour + 2, std::nullopt, "vvvv");
  s.Apply(17, h0 + 2 * kHour + 3, "key-1", "vvvv");
  api::TopicAnalysisStatsDto d = s.ToDto();
  EXPECT_EQ(d.totalMsgs, 8);
  EXPECT_EQ(d.minOffset, 10);
  EXPECT_EQ(d.maxOffset, 17);
  EXPECT_EQ(d.minTimestamp, h0 + 5);
  EXPECT_EQ(d.maxTimestamp, h0 + 2 * kHour + 3);
  // The keys at offsets 15 (empty) and 16 (absent); for values it is 13 (absent) and 14 (empty).
  EXPECT_EQ(d.nullKeys, 2) << "absent and empty keys";
  EXPECT_EQ(d.nullValues, 2);
  EXPECT_EQ(d.approxUniqKeys, 5);
  // The values "v", "vv", "vvv" and "vvvv"; the last occurs three times and counts once.
  EXPECT_EQ(d.approxUniqValues, 4);
  ASSERT_TRUE(d.keySize);
  // Six keys of five bytes, "key-1" being sized both times: repeats matter for sizes though not
  // for distinct keys.
  EXPECT_EQ(d.keySize->sum, 30) << "empty keys add nothing";
  EXPECT_EQ(d.keySize->min, 5);
  EXPECT_EQ(d.keySize->max, 5);
  EXPECT_EQ(d.keySize->avg, 5);
  EXPECT_EQ(d.keySize->prctl50, 5);
  EXPECT_EQ(d.valueSize->sum, 1 + 2 + 3 + 4 * 3);
  EXPECT_EQ(d.valueSize->min, 1);
  // The sizes in order are 1, 2, 3, 4, 4, 4. Their average leaves out the two records without a
  // value, and the median is item ceil(0.5 * 6) = 3, which is 3.
  EXPECT_EQ(d.valueSize->avg, 18 / 6);
  EXPECT_EQ(d.valueSize->prctl50, 3);
  EXPECT_EQ(d.valueSize->prctl999, 4);
  ASSERT_TRUE(d.hourlyMsgCounts);
  ASSERT_EQ(d.hourlyMsgCounts->size(), 3u);
  EXPECT_EQ((*d.hourlyMsgCounts)[0].hourStart, h0);
  EXPECT_EQ((*d.hourlyMsgCounts)[0].count, 2);
  EXPECT_EQ((*d.hourlyMsgCounts)[2].hourStart, h0 + 2 * kHour);
  EXPECT_EQ((*d.hourlyMsgCounts)[2].count, 4);
}

TEST(KafkaAnalysisStats, AnEmptySetKeepsItsStartingValues) {
  api::TopicAnalysisStatsDto d = AnalysisStats(kNow).ToDto();
  EXPECT_EQ(d.totalMsgs, 0);
  // The running minimum starts at INT64_MAX, so the conversion has to turn it into 0 when no
  // record came; the size minimum below needs the same.
  EXPECT_EQ(d.minOffset, 0);
  EXPECT_EQ(d.maxOffset, 0);
  // 14 days in milliseconds, 14 * 86'400'000. Unlike the offset, this starting value is handed out
  // as it is.
  EXPECT_EQ(d.minTimestamp, kNow + 1'209'600'000);
  EXPECT_EQ(d.maxTimestamp, 0);
  EXPECT_EQ(d.approxUniqKeys, 0);
  EXPECT_TRUE(d.hourlyMsgCounts->empty());
  for (const auto* sizes : {&*d.keySize, &*d.valueSize}) {
    EXPECT_EQ(*sizes, (api::TopicAnalysisSizeStats{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// ---- the service ----

struct StoredRecord {
  int64_t timestamp;
  std::optional<std::string> key, value;
};

// Reads from per-partition record lists, handing over at most `allow`
// records in all (the rest wait until it grows).
class FakeRecords final : public RecordClient {
 public:
  // Shared by the test's thread and the thread that scans. The tests set `allow` directly only
  // before they start an analysis, when no scan can be waiting; later changes go through Allow.
  std::mutex mu;
  std::condition_variable cv;
  std::map<int32_t, std::vector<StoredRecord>> partitions;  // from offset 0
  std::vector<PartitionRange> asked;
  int64_t allow = INT64_MAX;
  // Counts over all scans of this object and is not reset, so `allow` is a limit for the object's
  // whole life and not for one scan.
  int64_t handed_over = 0;

  Result<std::vector<PartitionFailure>> Scan(const Context& ctx, const std::string&,
                                             std::span<const PartitionRange> ranges, const ScanOptions&,
                                             const RecordVisitor& visit) override {
    {
      std::lock_guard lock(mu);
      // Each scan overwrites the ranges of the one before, so a test sees the latest request.
      asked.assign(ranges.begin(), ranges.end());
    }
    for (const PartitionRange& r : ranges) {
      for (int64_t off = r.start; off < r.end; ++off) {
        StoredRecord rec;
        {
          std::unique_lock lock(mu);
          // The wait can also end because the context did, hence the check right after it. Without
          // that check a cancelled scan would go on to hand over a record beyond `allow`.
          ctx.Wait(lock, cv, [&] { return handed_over < allow; });
          if (ctx.Done()) return std::vector<PartitionFailure>{};
          // The list index is the offset itself, and at() throws if a range reaches past the
          // stored records. The record is copied so that the visitor runs after the lock is
          // released and the test can call Allow meanwhile.
          rec = partitions[r.partition].at(static_cast<size_t>(off));
          // Raised before the visitor sees the record, so this count may be one ahead of what the
          // analysis has added up. Tests that need the exact progress poll the service instead.
          ++handed_over;
        }
        RecordView v{.partition = r.partition,
                     .offset = off,
                     .timestamp_ms = rec.timestamp,
                     .key = rec.key,
                     .value = rec.value,
                     .headers = {}};
        // A visitor that returns false ends the whole scan, including the ranges not yet begun.
        if (!visit(0, v)) return std::vector<PartitionFailure>{};
      }
    }
    return std::vector<PartitionFailure>{};
  }
  Status Produce(const Context&, const std::string&, std::span<const OutRecord>) override { return Fail("no"); }
  Result<std::unique_ptr<TailReader>> OpenTail(const Context&, const std::string&,
                                               const std::vector<std::pair<int32_t, int64_t>>&) override {
    return Fail("no");
  }
  Result<std::unique_ptr<GroupReader>> JoinGroup(const Context&, const std::string&, const std::string&,
                                                 const std::vector<std::pair<int32_t, int64_t>>&) override {
    return Fail("no");
  }
  // The limit changes under the lock that the waiting scan tests it with, so the wake-up cannot
  // fall between its test and its sleep.
  void Allow(int64_t n) {
    std::lock_guard lock(mu);
    allow = n;
    cv.notify_all();
  }
  void Release() { Allow(INT64_MAX); }
};

// The service's callbacks point back into this object. `service` is declared last and so is
// destroyed first, while the cluster, the records and the notes still exist; keep it last when
// adding members.
struct Fixture {
  std::shared_ptr<testing::FakeCluster> cluster = std::make_shared<testing::FakeCluster>();
  std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>();
  std::mutex notes_mu;
  std::vector<std::string> notes;  // guarded by notes_mu
  std::unique_ptr<AnalysisService> service;

  Fixture() {
    auto broker = std::make_shared<KafkaBroker>();
    broker->Name = "k";
    // The short watch interval lets a notice arrive within milliseconds instead of the default
    // five seconds, and the fixed clock makes startedAt comparable exactly. Only the admin lookup
    // rejects names other than "k"; the broker lookup answers for any name.
    service = std::make_unique<AnalysisService>(AnalysisService::Deps{
        .admin = [this](const std::string& b) -> Result<std::shared_ptr<Admin>> {
          if (b != "k") return Fail("kafka cluster not found: " + b);
          return std::shared_ptr<Admin>(cluster);
        },
        .broker = [broker](const std::string&) -> Result<std::shared_ptr<const KafkaBroker>> { return broker; },
        .records = [this](const KafkaBroker&) -> Result<std::shared_ptr<RecordClient>> { return records; },
        .notice = [this](const Context&) -> Result<AnalysisService::Notice> {
          return [this](const std::string& broker, const std::string& topic) {
            std::lock_guard lock(notes_mu);
            notes.push_back(topic + "@" + broker);
          };
        },
        .logger = log::Logger(),
        .watch_interval = 20ms,
        .now_ms = [] { return kNow; },
    });
  }
  // A topic of `counts[i]` records in partition i, starting at `first[i]`.
  void Topic(const std::string& name, std::vector<int64_t> counts, std::vector<int64_t> first = {}) {
    // A topic lives in two places, its offsets in the cluster and its contents in the record
    // client, so both locks are held until the two agree.
    std::lock_guard lock(cluster->mu);
    std::lock_guard rlock(records->mu);
    testing::FakeTopic t;
    for (size_t p = 0; p < counts.size(); ++p) {
      testing::FakePartition fp;
      fp.earliest = p < first.size() ? first[p] : 0;
      // Records are kept by partition number alone, without the topic's name, so one fixture
      // serves one topic with records.
      auto& list = records->partitions[static_cast<int32_t>(p)];
      // Filling begins at offset 0 even when the partition starts later, because Scan uses the
      // offset as index. With 300 records from 40, the list gets 340 entries and those below 40
      // are padding that must not be read.
      for (int64_t i = 0; i < fp.earliest + counts[p]; ++i) {
        // The keys repeat after 50 offsets and the value lengths run from 10 to 16 bytes, which
        // fixes the distinct count and the least number of bytes the tests expect.
        list.push_back({kNow + i, "key-" + std::to_string(i % 50), std::string(static_cast<size_t>(10 + i % 7), 'v')});
      }
      // One past the last record, so a partition with no records has latest equal to earliest.
      fp.latest = fp.earliest + counts[p];
      t.partitions.push_back(fp);
    }
    cluster->topics[name] = t;
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(notes_mu);
    return notes;
  }
};

TEST(KafkaAnalysis, ProgressWhileItRunsThenTheWholeRangeAndOneNotice) {
  Fixture f;
  f.Topic("orders", {300, 0, 120}, {40, 0, 0});
  // With nothing allowed the run stops at its first record, so the checks on the running state
  // cannot race with its end.
  f.records->allow = 0;
  ASSERT_TRUE(f.service->AnalyzeTopic(Context::Background(), "k", "orders"));

  auto running = f.service->Get("k", "orders");
  ASSERT_TRUE(running);
  EXPECT_TRUE(running->progress);
  EXPECT_FALSE(running->result);
  Status again = f.service->Analyze("k", "orders");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrTopicAlreadyAnalyzing));
  f.records->Release();

  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("k", "orders")->result.has_value(); }, 10s));
  api::TopicAnalysis done = *f.service->Get("k", "orders");
  EXPECT_FALSE(done.progress);
  const api::TopicAnalysisResult& r = *done.result;
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.startedAt, kNow);
  ASSERT_TRUE(r.totalStats);
  EXPECT_EQ(r.totalStats->totalMsgs, 420) << "every record of every partition's range";
  EXPECT_FALSE(r.totalStats->partition);
  // Partition 0 alone holds 300 consecutive offsets and thus all 50 keys. The other partition
  // repeats them, so the total must merge equal keys and not add up the partitions' counts.
  EXPECT_EQ(r.totalStats->approxUniqKeys, 50);
  ASSERT_TRUE(r.partitionStats);
  ASSERT_EQ(r.partitionStats->size(), 3u);
  std::map<int32_t, api::TopicAnalysisStatsDto> parts;
  // Keyed by partition number, so the checks do not depend on the order in which the partitions
  // are listed.
  for (const auto& p : *r.partitionStats) parts[*p.partition] = p;
  EXPECT_EQ(parts[0].totalMsgs, 300);
  EXPECT_EQ(parts[0].minOffset, 40) << "from the earliest offset";
  EXPECT_EQ(parts[0].maxOffset, 339) << "to the last one";
  EXPECT_EQ(parts[1].totalMsgs, 0);
  EXPECT_EQ(parts[1].minOffset, 0);
  EXPECT_EQ(parts[2].totalMsgs, 120);
  {
    std::lock_guard lock(f.records->mu);
    ASSERT_EQ(f.records->asked.size(), 2u) << "an empty partition has nothing to read";
    EXPECT_EQ(f.records->asked[0].start, 40);
    // The end is exclusive: 340 here goes with a maxOffset of 339 above.
    EXPECT_EQ(f.records->asked[0].end, 340);
  }
  ASSERT_TRUE(test::WaitFor([&] { return !f.Notes().empty(); }, 5s));
  // Five watch intervals of 20 ms, time enough for a second notice to show up if the watch went on
  // after the first.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.Notes(), (std::vector<std::string>{"orders@k"})) << "one notice, topic and cluster";

  // A new start replaces the finished one.
  ASSERT_TRUE(f.service->Analyze("k", "orders"));
  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("k", "orders")->result.has_value(); }, 10s));
}

TEST(KafkaAnalysis, ProgressCountsWhatWasReadAgainstTheRange) {
  Fixture f;
  f.Topic("t", {200});
  f.records->allow = 0;
  ASSERT_TRUE(f.service->Analyze("k", "t"));
  // Half of the 200 records. The scan then waits again, so the progress stays at 100 of 200, or 50
  // percent, and can be read after the poll without changing.
  f.records->Allow(100);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        auto a = f.service->Get("k", "t");
        return a && a->progress && a->progress->msgsScanned.value_or(0) == 100;
      },
      5s));
  api::TopicAnalysisProgress p = *f.service->Get("k", "t")->progress;
  EXPECT_EQ(p.startedAt, kNow);
  EXPECT_FLOAT_EQ(*p.completenessPercent, 50.0f);
  // The values alone are at least 10 bytes each, so only a count that includes the keys as well is
  // sure to be greater.
  EXPECT_GT(*p.bytesScanned, *p.msgsScanned * 10);
  f.records->Release();
  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("k", "t")->result.has_value(); }, 10s));
}

TEST(KafkaAnalysis, CancellingForgetsItAndSendsNoNotice) {
  Fixture f;
  f.Topic("t", {50});
  f.records->allow = 0;
  ASSERT_TRUE(f.service->AnalyzeTopic(Context::Background(), "k", "t"));
  f.service->Cancel("k", "t");
  EXPECT_FALSE(f.service->Get("k", "t"));
  Result<api::TopicAnalysis> gone = f.service->GetTopicAnalysis("k", "t");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(kErrAnalysisNotFound));
  f.service->Cancel("k", "nothing");  // nothing to cancel: nothing happens
  // Lets a scan that outlived the cancel run to its end. The pause after it spans ten watch
  // intervals, in which a leftover watch would send its notice.
  f.records->Release();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(f.Notes().empty());
  // A new analysis can start at once.
  ASSERT_TRUE(f.service->Analyze("k", "t"));
}

TEST(KafkaAnalysis, FailuresEndTheRunWithTheirText) {
  Fixture f;
  // The cluster is looked up by the background run and not by the start, so an unknown name shows
  // up as the result's error.
  ASSERT_TRUE(f.service->AnalyzeTopic(Context::Background(), "nope", "t")) << "the start itself succeeds";
  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("nope", "t")->result.has_value(); }, 5s));
  api::TopicAnalysisResult r = *f.service->Get("nope", "t")->result;
  EXPECT_EQ(r.error, "kafka cluster not found: nope");
  EXPECT_FALSE(r.totalStats);
  EXPECT_TRUE(r.finishedAt);
  ASSERT_TRUE(test::WaitFor([&] { return !f.Notes().empty(); }, 5s)) << "a failure is told as well";

  f.Topic("t", {3});
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->fail_offsets = "Broker: Leader not available";
  }
  ASSERT_TRUE(f.service->Analyze("k", "t"));
  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("k", "t")->result.has_value(); }, 5s));
  EXPECT_EQ(f.service->Get("k", "t")->result->error, "Broker: Leader not available");

  // A topic the cluster does not have: finished, with nothing read.
  ASSERT_TRUE(f.service->Analyze("k", "missing"));
  // The offset failure set above is still in place, yet no error is expected: a topic without
  // partitions gives an empty list and zero totals.
  ASSERT_TRUE(test::WaitFor([&] { return f.service->Get("k", "missing")->result.has_value(); }, 5s));
  r = *f.service->Get("k", "missing")->result;
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.totalStats->totalMsgs, 0);
  EXPECT_TRUE(r.partitionStats->empty());
}

}  // namespace
}  // namespace zevu::kafka::analysis_test
