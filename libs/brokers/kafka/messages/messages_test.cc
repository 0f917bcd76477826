// Kafka messages over a cluster in memory: pages, order, depth windows,
// offset and time bounds, search, the read's one memory budget and page
// arithmetic at the edges, failures confined to a partition; sends with
// parameters and repeats, refused records, imports, record deletion; a
// listen that commits only what it handed over and deletes its group
// however it ends; the live tail's destination, events and errors.
#include "libs/brokers/kafka/messages/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <thread>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/messages/live_tail.h"
#include "libs/brokers/kafka/testing/fake_records.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/params/parameters.h"
#include "tests/support/wait.h"

namespace zevu::kafka::messages_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeCluster;
using testing::FakeRecord;
using testing::FakeRecords;

// Fixed base for the records' timestamps. Tests add small steps to it, so an expected instant can
// be written as kT0 + 1000 without asking the clock.
constexpr int64_t kT0 = 1'700'000'000'000;  // ms

// Parameters that resolve to "<name>-<n>", n counting every resolution;
// the name "bad" cannot be resolved.
class CountingParams final : public core::params::MessageParameters {
 public:
  // Each call takes one number and gives it to every parameter of that call, so all placeholders
  // of one message show the same n, while the next send shows n + 1. The repeat test tells by this
  // that parameters are drawn anew for every iteration.
  Result<core::params::Values> Resolve(const Context&, const std::vector<api::Param>& params) const override {
    core::params::Values out;
    const int n = ++calls;
    for (const api::Param& p : params) {
      // Gives up at the first such name and hands back no values. The sentinel is wrapped as the
      // cause, so a caller can test for it with Is while the message stays readable.
      if (p.key == "bad") {
        return Fail(Error("parameter \"bad\": no such generator", Error(core::params::kErrUnresolvedParameter)));
      }
      out[p.key.value_or("")] = p.key.value_or("") + "-" + std::to_string(n);
    }
    return out;
  }
  // Mutable because Resolve is const, and atomic because repeated sends resolve on the runner's
  // side while the test's own thread resolves for the first send.
  mutable std::atomic<int> calls{0};
};

// What the runner reported when a series of repeats ended. `path` holds the topic, `count` the
// number of iterations, and `error` stays empty when the series ran to its end.
struct Notice {
  std::string broker, path;
  int64_t count = 0;
  std::optional<std::string> error;
};

// A broker "k" over the cluster in memory, its message service, and a
// repeat runner whose pauses pass at once.
struct Family {
  // Declared before `records`, whose initialiser dereferences it: members are built in the order
  // they are declared.
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
  std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>(*cluster);
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  std::shared_ptr<CountingParams> params = std::make_shared<CountingParams>();
  // Guards `notices` and `refreshed`, which callbacks change while a test may be reading them.
  std::mutex mu;
  std::vector<Notice> notices;
  int refreshed = 0;
  // The runner calls back with views that need not outlive the call, so the notice copies them
  // into strings. The last argument turns every pause into zero, so an interval of PT1S costs a
  // test no time.
  std::shared_ptr<repeat::Runner> runner = std::make_shared<repeat::Runner>(
      [this](const Context&, std::string_view broker, std::string_view path, int64_t count,
             const std::optional<Error>& err) {
        std::lock_guard lock(mu);
        notices.push_back({std::string(broker), std::string(path), count,
                           err ? std::optional(err->message()) : std::nullopt});
      },
      log::Logger(), [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); });
  // Cancelling this context is what ends the runner's Run on the supervisor thread.
  Context root = Context::Background().WithCancel();
  std::thread supervisor;
  MessageLimits limits;
  // May be set after the constructor has run: the lambda given to the service looks at this member
  // on each call, so a test can add, change or drop the registry between two reads.
  SchemaTypeLookup schema_types;  // none: the broker has no registry
  std::unique_ptr<MessageService> service;

  // Registers the broker, waits until the runner is up, then builds the service. The wait matters
  // because repeated sends and listens need a running runner.
  explicit Family(MessageLimits l = {}) : limits(l) {
    KafkaBroker b;
    b.Name = "k";
    // Nothing connects to this address: the admin and records lambdas below ignore the broker they
    // are given and answer with the objects in memory.
    b.BootstrapServers = "127.0.0.1:1";
    b.Enabled = true;
    storage->UpdateBrokers({b});
    // Run blocks until `root` is cancelled, so it needs a thread of its own. The loop after it
    // yields until the runner says it is running.
    supervisor = std::thread([this] { runner->Run(root); });
    while (!runner->Running()) std::this_thread::yield();
    // Replaces whatever the caller passed. Idle cycles of a live tail then wait 50 ms for records,
    // not the default 2 s, which keeps the live-tail test short.
    limits.tail_wait = 50ms;
    // The admin lambda answers for any broker name, so an error about an unknown cluster has to
    // come from `storage`, the one place that knows just "k".
    service = std::make_unique<MessageService>(MessageService::Deps{
        .storage = storage,
        .admin = [c = cluster](const std::string&) -> Result<std::shared_ptr<Admin>> { return c; },
        .records = [r = records](const KafkaBroker&) -> Result<std::shared_ptr<RecordClient>> { return r; },
        .tasks = runner,
        .params = params,
        .refresh_topic = [this](const Context&, const std::string&, const std::string&) -> Status {
          std::lock_guard lock(mu);
          ++refreshed;
          return {};
        },
        .schema_types = [this](const Context& ctx, const std::string& broker,
                               int64_t id) -> Result<std::optional<std::string>> {
          // Calling an empty std::function would throw. Without a registry the answer is "no such
          // schema", which is a success with no value and not an error.
          if (!schema_types) return std::optional<std::string>();
          return schema_types(ctx, broker, id);
        },
        .logger = log::Logger(),
        .limits = limits,
    });
  }
  // Cancel has to come before join, or join would wait for a Run that has no reason to return. The
  // join in turn has to come before the members are destroyed, because the runner's callback uses
  // `mu` and `notices`, and because destroying a joinable std::thread ends the process.
  ~Family() {
    root.Cancel();
    supervisor.join();
  }

  // `n` records in each of `partitions` partitions of `topic`: the i-th of
  // partition p has value "p<p>-<i>" and timestamp kT0 + i * step.
  void Fill(const std::string& topic, int partitions, int n, int64_t step = 1000) {
    // With n = 0 the loop below adds no records but Add is still called for each partition. The
    // send tests use that to have a topic with empty partitions to write to.
    for (int p = 0; p < partitions; ++p) {
      std::vector<FakeRecord> recs;
      for (int i = 0; i < n; ++i) {
        // The timestamp depends on i alone, so record i of every partition carries the same
        // instant. "p0-3", "p1-3" and "p2-3" all stand at kT0 + 3000, which forces the reads to
        // break ties by offset and partition.
        recs.push_back({.timestamp_ms = kT0 + i * step,
                        .key = "k" + std::to_string(i),
                        .value = "p" + std::to_string(p) + "-" + std::to_string(i),
                        .headers = {}});
      }
      records->Add(topic, p, recs, partitions);
    }
  }

  // For reads that are expected to succeed. A failure is recorded with its message and an empty
  // response returned; tests of failing reads call the service themselves.
  api::KafkaTopicMessagesResponse Get(const std::string& topic, MessageQuery q) {
    auto r = service->GetMessages(Context::Background(), "k", topic, q);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? std::move(*r) : api::KafkaTopicMessagesResponse{};
  }
};

// A record without content shows as "?", so it can't be mistaken for one whose content is the
// empty string. A response without items gives an empty list.
std::vector<std::string> Values(const api::KafkaTopicMessagesResponse& r) {
  std::vector<std::string> out;
  for (const auto& m : r.items.value_or(std::vector<api::TopicMessage>{})) out.push_back(m.content.value_or("?"));
  return out;
}

// ---- reading ----

TEST(KafkaMessagesRead, PagesOrdersAndWindows) {
  Family f;
  f.Fill("t", 3, 10);
  struct Case {
    std::string name;
    MessageQuery q;
    std::vector<std::string> want;
    bool has_next;
  };
  // Starts from the defaults (limit 100, page 1, FORWARD, depth 5000, all partitions), so each
  // case below spells out just what it changes.
  auto q = [](auto edit) {
    MessageQuery m;
    edit(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"first page oldest first: same instants by offset, then partition",
       q([](MessageQuery& m) { m.limit = 4; }),
       {"p0-0", "p1-0", "p2-0", "p0-1"},
       true},
      {"newest first", q([](MessageQuery& m) {
         // The three records at offset 9 share one instant. Newest first turns time and offset
         // round but not the partition, which still rises: p0-9, p1-9, p2-9, then p0-8.
         m.limit = 4;
         m.seek_direction = "BACKWARD";
       }),
       {"p0-9", "p1-9", "p2-9", "p0-8"},
       true},
      {"tailing orders like backward", q([](MessageQuery& m) {
         // FORWARD is the one word that reads oldest first. Any other, this one included, gives
         // the newest first.
         m.limit = 2;
         m.seek_direction = "TAILING";
       }),
       {"p0-9", "p1-9"},
       true},
      {"page 3 of 10 is the last", q([](MessageQuery& m) {
         // Three records share each instant, so place 20 counted from 0 is 6 * 3 + 2, which is
         // p2-6. The page holds places 20 to 29, and 30 matches are not more than 3 x 10, so no
         // page follows.
         m.limit = 10;
         m.page = 3;
       }),
       {"p2-6", "p0-7", "p1-7", "p2-7", "p0-8", "p1-8", "p2-8", "p0-9", "p1-9", "p2-9"},
       false},
      {"page 4 is empty", q([](MessageQuery& m) {
         // A page past the last record is an empty answer and not an error.
         m.limit = 10;
         m.page = 4;
       }),
       {},
       false},
      {"depth 2 newest first: the two newest of each", q([](MessageQuery& m) {
         // Looks at offsets 8 and 9 of each partition. hasNext is false although older records
         // exist, because it counts matches within the depth and not the whole topic.
         m.search_depth = 2;
         m.seek_direction = "BACKWARD";
       }),
       {"p0-9", "p1-9", "p2-9", "p0-8", "p1-8", "p2-8"},
       false},
      {"depth 2 oldest first: the two oldest of each", q([](MessageQuery& m) { m.search_depth = 2; }),
       {"p0-0", "p1-0", "p2-0", "p0-1", "p1-1", "p2-1"},
       false},
      {"offsets 3 to 5 (exclusive) of one partition", q([](MessageQuery& m) {
         // The upper bound is exclusive, so offsets 3 and 4 come back and 5 does not.
         m.from_offset = 3;
         m.to_offset = 5;
         m.partitions = {1};
       }),
       {"p1-3", "p1-4"},
       false},
      {"negative offsets are no bounds", q([](MessageQuery& m) {
         m.from_offset = -4;
         m.to_offset = -1;
         m.partitions = {2};
         m.limit = 100;
       }),
       {"p2-0", "p2-1", "p2-2", "p2-3", "p2-4", "p2-5", "p2-6", "p2-7", "p2-8", "p2-9"},
       false},
      {"a partition the topic lacks is passed over, duplicates read once", q([](MessageQuery& m) {
         // Partition 7 does not exist and must not fail the read. Partition 0 is named twice; were
         // it read twice, p0-8 and p0-9 would each appear twice.
         m.partitions = {7, 0, 0};
         m.from_offset = 8;
       }),
       {"p0-8", "p0-9"},
       false},
      {"a phrase search finds", q([](MessageQuery& m) { m.search = "\"p1 7\""; }), {"p1-7"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = f.Get("t", c.q);
    EXPECT_EQ(Values(r), c.want);
    EXPECT_EQ(r.hasNext, c.has_next);
    ASSERT_TRUE(r.metadata);
    // The count is that of the records on the page, not of those looked at: the first case reports
    // 4 although the topic holds 30.
    EXPECT_EQ(r.metadata->messagesConsumed, static_cast<int64_t>(c.want.size()));
    // Adds up key and value sizes of the page's records. "k0" and "p0-0" make 2 + 4 = 6 bytes, so
    // the first case with its four records comes to 24.
    int64_t bytes = 0;
    for (const auto& m : *r.items) bytes += *m.keySize + *m.valueSize;
    EXPECT_EQ(r.metadata->bytesConsumed, bytes);
  }
}

// The kept records are the best page x limit of all that match, whatever
// order the partitions come in: checked against a full sort of random
// records with tied timestamps and offsets.
TEST(KafkaMessagesRead, EveryPageIsThatOfTheFullOrder) {
  Family f;
  // A fixed seed gives the same records on every run, so a failing page can be looked at again.
  std::mt19937 rng(7);
  struct Rec {
    int64_t ts;
    int64_t offset;
    int32_t partition;
    std::string value;
  };
  std::vector<Rec> all;
  for (int p = 0; p < 4; ++p) {
    std::vector<FakeRecord> recs;
    for (int i = 0; i < 40; ++i) {
      // Forty records share twelve possible instants 10 ms apart, so every partition has ties, and
      // time does not follow the offset. An order that leaned on the offset alone would be caught.
      const int64_t ts = kT0 + static_cast<int64_t>(rng() % 12) * 10;
      std::string v = "v" + std::to_string(p) + "_" + std::to_string(i) + ((rng() % 3 == 0) ? " needle" : "");
      recs.push_back({.timestamp_ms = ts, .key = std::nullopt, .value = v, .headers = {}});
      // The offset noted is i, as each partition starts empty and takes its records in this order.
      all.push_back({ts, i, p, v});
    }
    f.records->Add("r", p, recs, 4);
  }
  for (bool descending : {false, true}) {
    for (const std::string& search : {std::string(), std::string("needle")}) {
      std::vector<Rec> want;
      for (const Rec& r : all) {
        // A plain substring test can stand in for the search expression because the other values
        // hold no word close enough to "needle" for the typo tolerance to match.
        if (search.empty() || r.value.find(search) != std::string::npos) want.push_back(r);
      }
      // The reference order: time, then offset, both turned round when descending, then partition,
      // which rises in either direction. No two records agree in all three, so there is one right
      // answer for each page.
      std::stable_sort(want.begin(), want.end(), [&](const Rec& a, const Rec& b) {
        if (a.ts == b.ts) {
          if (a.offset == b.offset) return a.partition < b.partition;
          return descending ? a.offset > b.offset : a.offset < b.offset;
        }
        return descending ? a.ts > b.ts : a.ts < b.ts;
      });
      for (int64_t limit : {1, 7, 25}) {
        // Runs just past the end where it can. With all 160 records, limit 1 goes up to page 161,
        // which is empty; limit 7 ends at page 23 with 6 records and limit 25 at page 7 with 10.
        for (int64_t page = 1; page * limit <= static_cast<int64_t>(want.size()) + limit; ++page) {
          SCOPED_TRACE(std::to_string(descending) + " " + search + " limit " + std::to_string(limit) + " page " +
                       std::to_string(page));
          MessageQuery q;
          q.limit = limit;
          q.page = page;
          q.search = search;
          q.seek_direction = descending ? "BACKWARD" : "FORWARD";
          auto r = f.Get("r", q);
          std::vector<std::string> expect;
          // The upper end is cut to the number of matches. On a page past the end the start is
          // already at or beyond it, so the loop adds nothing and an empty page is expected.
          for (int64_t i = (page - 1) * limit; i < std::min<int64_t>(page * limit, want.size()); ++i) {
            expect.push_back(want[static_cast<size_t>(i)].value);
          }
          ASSERT_EQ(Values(r), expect);
          // With 160 matches and a limit of 25, page 6 covers 150 and has a next page; page 7
          // covers 175 and has none.
          EXPECT_EQ(*r.hasNext, static_cast<int64_t>(want.size()) > page * limit);
        }
      }
    }
  }
}

TEST(KafkaMessagesRead, RecordShapesSearchAndTimes) {
  Family f;
  f.records->Add("s", 0,
                 {{.timestamp_ms = kT0, .key = std::nullopt, .value = std::nullopt, .headers = {}},
                  {.timestamp_ms = kT0 + 1000,
                   .key = "order-1",
                   .value = "plain body",
                   .headers = {{"trace", "abc"}, {"x", std::nullopt}, {"trace", "zebra"}}},
                  {.timestamp_ms = kT0 + 2000, .key = "receipt-2", .value = "second body", .headers = {}}});
  MessageQuery all;
  all.limit = 10;
  auto r = f.Get("s", all);
  ASSERT_EQ(r.items->size(), 3u);
  // The record with neither key nor value shows both as "" with size 0. In this answer a missing
  // value therefore looks the same as an empty one.
  const api::TopicMessage& empty = (*r.items)[0];
  EXPECT_EQ(empty.content, "");
  EXPECT_EQ(empty.key, "");
  EXPECT_EQ(empty.keySize, 0);
  EXPECT_EQ(empty.valueSize, 0);
  // Headers behave differently from key and value: with none on the record, both the map and its
  // size are left out.
  EXPECT_FALSE(empty.headers);
  EXPECT_FALSE(empty.headersSize);
  const api::TopicMessage& headed = (*r.items)[1];
  // A later header of the same name wins; a header without a value is "".
  EXPECT_EQ(headed.headers, (std::map<std::string, std::string>{{"trace", "zebra"}, {"x", ""}}));
  // The size counts every header of the record, also the one the map no longer shows: trace + abc
  // is 8, x is 1, trace + zebra is 10, together 19.
  EXPECT_EQ(headed.headersSize, 5 + 3 + 1 + 0 + 5 + 5);
  // Compares instants, not text, because the timestamp carries the machine's local time offset.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(headed.timestamp.ToSys().time_since_epoch()).count(),
            kT0 + 1000);

  struct Case {
    std::string name, search;
    std::optional<int64_t> from_ms, to_ms;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a header value alone finds its record", "zebra", {}, {}, {"plain body"}},
      {"a key finds", "receipt-2", {}, {}, {"second body"}},
      {"a blank search finds all", "  ", {}, {}, {"", "plain body", "second body"}},
      {"a typo within the tolerance", "secnod", {}, {}, {"second body"}},
      {"from a time on (inclusive)", "", kT0 + 1000, {}, {"plain body", "second body"}},
      {"before a time (exclusive)", "", {}, kT0 + 2000, {"", "plain body"}},
      {"a window", "", kT0 + 500, kT0 + 1500, {"plain body"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageQuery q = all;
    q.search = c.search;
    // The bound is given in milliseconds and widened to the nanoseconds json::Time is built from.
    // A case without bounds leaves the dates unset, which is not the same as a bound at zero.
    if (c.from_ms) q.from_date = json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(*c.from_ms)));
    if (c.to_ms) q.to_date = json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(*c.to_ms)));
    EXPECT_EQ(Values(f.Get("s", q)), c.want);
  }

  // A cluster that cannot look offsets up by time still gets the records'
  // own times applied.
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->fail_offsets.reset();
  }
  // Looks at the first argument to tell a lookup by time from one for the earliest or latest
  // offset. The failure is set when a lookup by time comes, so the partitions' ends can still be
  // found before that.
  f.cluster->gate = [&](std::string_view call, const std::vector<std::string>& args) {
    if (call == "ListOffsets" && !args.empty() && args[0] != std::to_string(kOffsetEarliest) &&
        args[0] != std::to_string(kOffsetLatest)) {
      std::lock_guard lock(f.cluster->mu);
      f.cluster->fail_offsets = "time lookups are not served";
    }
  };
  MessageQuery q = all;
  q.from_date = json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(kT0 + 1500)));
  auto timed = f.service->GetMessages(Context::Background(), "k", "s", q);
  ASSERT_TRUE(timed) << timed.error().message();
  // The records stand at kT0, + 1000 and + 2000, and the bound is + 1500. With no help from the
  // offsets lookup, each record's own timestamp has to drop the first two.
  EXPECT_EQ(Values(*timed), std::vector<std::string>{"second body"});
}

// A Schema Registry serialiser's bytes: a zero byte, the id, the payload.
std::string Framed(uint32_t id, std::string_view payload) {
  // Uses the count-and-character constructor, as a string made from the literal "\0" would be
  // empty.
  std::string out(1, '\0');
  // Writes the id as four bytes, highest first: id 7 becomes 00 00 00 07. With the zero byte
  // before it, the payload starts at byte 5.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((id >> shift) & 0xff);
  return out + std::string(payload);
}

TEST(KafkaMessagesRead, KeysAndValuesCarryTheFormatTheyAreWrittenIn) {
  Family f;
  // The registry knows 7 (Avro, written without a type), 8 (JSON Schema)
  // and 9 (Protobuf); 5 is not there.
  std::map<int64_t, int> asked;
  // While this is set, each lookup fails with its text, as if the registry could not be reached.
  std::optional<std::string> down;
  f.schema_types = [&](const Context&, const std::string& broker, int64_t id) -> Result<std::optional<std::string>> {
    EXPECT_EQ(broker, "k");
    ++asked[id];
    if (down) return Fail(Error(*down));
    if (id == 7) return std::optional<std::string>("AVRO");
    if (id == 8) return std::optional<std::string>("JSON");
    // Lower case on purpose: the case that uses id 9 expects "PROTOBUF", so the type name has to
    // be taken whatever its case.
    if (id == 9) return std::optional<std::string>("protobuf");
    // An unknown id is a success without a value. It makes that one part unknown, unlike the error
    // above, which stops further questions for the whole read.
    return std::optional<std::string>();
  };
  struct Case {
    std::optional<std::string> key, value;
    std::optional<std::string> key_format, key_id, value_format, value_id;
  };
  const std::vector<Case> cases = {
      {std::nullopt, R"({"order":1})", std::nullopt, std::nullopt, "JSON", std::nullopt},
      {"", " [1, 2]\n", std::nullopt, std::nullopt, "JSON", std::nullopt},
      {"k1", R"({"order":)", "UNKNOWN", std::nullopt, "UNKNOWN", std::nullopt},
      {"42", "plain text", "UNKNOWN", std::nullopt, "UNKNOWN", std::nullopt},
      {Framed(9, "\x00\x08\x96\x01"), Framed(7, "\x06" "abc"), "PROTOBUF", "9", "AVRO", "7"},
      {Framed(7, "\x02z"), Framed(8, R"({"order":2})"), "AVRO", "7", "JSON", "8"},
      // An id the registry does not know, and bytes too short for an id.
      {std::string("\0\0\0", 3), Framed(5, R"({"a":1})"), "UNKNOWN", std::nullopt, "UNKNOWN", std::nullopt},
  };
  std::vector<FakeRecord> recs;
  // Timestamps one millisecond apart put the records in the order of the cases, so the i-th item
  // of the answer can be checked against case i.
  for (size_t i = 0; i < cases.size(); ++i) {
    recs.push_back({.timestamp_ms = kT0 + static_cast<int64_t>(i), .key = cases[i].key, .value = cases[i].value,
                    .headers = {}});
  }
  f.records->Add("f", 0, recs);
  MessageQuery all;
  all.limit = 100;
  auto r = f.Get("f", all);
  ASSERT_EQ(r.items->size(), cases.size());
  auto text = [](const std::optional<api::MessageFormat>& m) {
    return m ? std::optional<std::string>(std::string(m->str())) : std::nullopt;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const api::TopicMessage& m = (*r.items)[i];
    EXPECT_EQ(text(m.keyFormat), cases[i].key_format);
    // The id is shown only for a schema the registry knew. Record 6 is framed with id 5, which it
    // did not know, and so carries none.
    EXPECT_EQ(m.keySchemaId, cases[i].key_id);
    EXPECT_EQ(text(m.valueFormat), cases[i].value_format);
    EXPECT_EQ(m.valueSchemaId, cases[i].value_id);
  }
  // Id 7 frames the value of record 4 and the key of record 5, yet the read asks for it once and
  // uses the answer for both.
  EXPECT_EQ(asked, (std::map<int64_t, int>{{5, 1}, {7, 1}, {8, 1}, {9, 1}})) << "each id asked once";

  // A registry that cannot be asked: asked once, the framed parts unknown,
  // the rest as before; the next read asks again.
  asked.clear();
  down = "connection refused";
  r = f.Get("f", all);
  ASSERT_EQ(r.items->size(), cases.size());
  EXPECT_EQ(text((*r.items)[4].valueFormat), "UNKNOWN");
  EXPECT_FALSE((*r.items)[4].valueSchemaId);
  EXPECT_EQ(text((*r.items)[0].valueFormat), "JSON");
  // The records name four different ids. After the first failure the others are not tried, so an
  // unreachable registry costs a read one attempt and not four.
  EXPECT_EQ(asked.size(), 1u);
  // The failure is not remembered past its read, so the next one finds id 7 again.
  down.reset();
  r = f.Get("f", all);
  EXPECT_EQ(text((*r.items)[4].valueFormat), "AVRO");

  // Without a registry: from the bytes alone.
  f.schema_types = nullptr;
  r = f.Get("f", all);
  EXPECT_EQ(text((*r.items)[4].valueFormat), "UNKNOWN");
  // The payload of this value is JSON, but the five framing bytes before it are part of the value,
  // so looked at as a whole it is not JSON.
  EXPECT_EQ(text((*r.items)[5].valueFormat), "UNKNOWN");
  EXPECT_EQ(text((*r.items)[0].valueFormat), "JSON");
}

// One budget for the whole read, not one per partition: four partitions
// of 1,000 bytes each under a budget of 1,500 bytes hold at most 1,500.
TEST(KafkaMessagesRead, OneBudgetForTheWholeRead) {
  MessageLimits l;
  l.read_budget_bytes = 1500;
  Family f(l);
  for (int p = 0; p < 4; ++p) {
    std::vector<FakeRecord> recs;
    for (int i = 0; i < 10; ++i) {
      // No key and no headers, so each record weighs exactly 100 bytes and 15 of them fill the
      // budget of 1500.
      recs.push_back({.timestamp_ms = kT0 + i, .key = std::nullopt, .value = std::string(100, 'a' + p), .headers = {}});
    }
    f.records->Add("big", p, recs, 4);
  }
  MessageQuery q;
  // With the page and the depth as large as they can be, nothing but the budget can stop the read.
  q.limit = std::numeric_limits<int64_t>::max();
  q.search_depth = std::numeric_limits<int64_t>::max();
  auto r = f.Get("big", q);
  EXPECT_LE(*r.metadata->bytesConsumed, 1500);
  EXPECT_GT(*r.metadata->bytesConsumed, 0);
  EXPECT_LE(r.items->size(), 15u);
  // The read stopped at the budget: it did not go on through every record.
  EXPECT_LT(f.records->scanned, 40);

  // A page holds only what it shows: many records of which only ten are
  // kept fit in a small budget.
  MessageQuery page;
  // Ten records of 100 bytes need 1000 of the 1500 bytes, though 4000 bytes pass by. That works
  // only if records that do not make the page are not left charged to the budget.
  page.limit = 10;
  auto small = f.Get("big", page);
  EXPECT_EQ(small.items->size(), 10u);
  EXPECT_EQ(small.hasNext, true);
}

TEST(KafkaMessagesRead, PageArithmeticNeverOverflows) {
  Family f;
  f.Fill("t", 2, 5);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t page, limit;
    size_t items;
    bool has_next;
  };
  // The topic holds 10 records. 2^62 x 4 is 2^64, which wraps to 0 in 64 bits, so page x limit
  // can't simply be multiplied. A limit of 0 becomes 10 and a page of 0 or -5 becomes 1, so {0, 0}
  // shows all ten and {-5, 3} shows three with more to come.
  for (const Case& c : std::vector<Case>{{kMax, kMax, 0, false},
                                         {kMax, 2, 0, false},
                                         {int64_t{1} << 62, 4, 0, false},
                                         {1, kMax, 10, false},
                                         {2, kMax, 0, false},
                                         {0, 0, 10, false},
                                         {-5, 3, 3, true}}) {
    SCOPED_TRACE(std::to_string(c.page) + " x " + std::to_string(c.limit));
    MessageQuery q;
    q.page = c.page;
    q.limit = c.limit;
    auto r = f.Get("t", q);
    EXPECT_EQ(r.items->size(), c.items);
    EXPECT_EQ(r.hasNext, c.has_next);
  }
}

TEST(KafkaMessagesRead, FailuresOfOnePartitionAndOfTheRead) {
  Family f;
  f.Fill("t", 3, 2);
  {
    std::lock_guard lock(f.records->mu);
    // One partition's failure is confined to it: the read still succeeds, and the answer below
    // holds partitions 0 and 2 with no sign of partition 1.
    f.records->fail_partition[1] = "Broker: Not leader for partition";
  }
  MessageQuery q;
  EXPECT_EQ(Values(f.Get("t", q)), (std::vector<std::string>{"p0-0", "p2-0", "p0-1", "p2-1"}));

  // An error on the topic as a whole fails the read, unlike the error of a single partition above.
  f.cluster->topics["broken"].error = "Broker: Leader not available";
  struct Case {
    std::string broker, topic, want;
  };
  for (const Case& c : std::vector<Case>{{"k", "", "topic name is required"},
                                         {"nobody", "t", "kafka cluster not found: nobody"},
                                         {"k", "missing", "topic missing not found"},
                                         {"k", "broken", "topic broken error: Broker: Leader not available"}}) {
    auto r = f.service->GetMessages(Context::Background(), c.broker, c.topic, q);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // An empty topic, or one whose partitions are empty, answers [].
  f.cluster->topics["empty"].partitions.resize(2);
  auto r = f.Get("empty", q);
  // The list is there and empty, so a client gets [] and not a missing member.
  EXPECT_TRUE(r.items && r.items->empty());
  EXPECT_EQ(r.hasNext, false);
}

// ---- sending ----

api::KafkaMessage Message(std::string content) {
  // Sets partition 0 and leaves key, headers, parameters and iterations unset; tests add what they
  // need.
  api::KafkaMessage m;
  m.content = std::move(content);
  m.partition = 0;
  return m;
}

// The value is left at its default, since CountingParams looks at the key alone.
api::Param NamedParam(std::string name) {
  api::Param p;
  p.key = std::move(name);
  p.value = api::ParamValueDto{};
  return p;
}

TEST(KafkaMessagesSend, RecordsParametersAndRefusals) {
  Family f;
  f.Fill("t", 2, 0);
  // Both ways of writing a placeholder are replaced for a known parameter. No parameter is named
  // "other", so that placeholder has to reach the record untouched.
  api::KafkaMessage m = Message("id {{n}} and ${n} stay {{other}}");
  m.key = "key-{{n}}";
  m.partition = 1;
  m.headers = std::map<std::string, std::string>{{"h-{{n}}", "v-${n}"}};
  m.params = std::vector<api::Param>{NamedParam("n")};
  ASSERT_TRUE(f.service->SendMessage(Context::Background(), "k", "t", m));
  ASSERT_EQ(f.records->produced.size(), 1u);
  const OutRecord& rec = f.records->produced[0].second;
  EXPECT_EQ(rec.partition, 1);
  // The parameters are resolved once for the whole message, so value, key and header value all
  // carry n-1.
  EXPECT_EQ(rec.value, "id n-1 and n-1 stay {{other}}");
  EXPECT_EQ(rec.key, "key-n-1");
  // Header names keep their placeholders; values do not.
  EXPECT_EQ(rec.headers, (std::vector<std::pair<std::string, std::string>>{{"h-{{n}}", "v-n-1"}}));

  // Without parameters placeholders are sent as written; no key stays no key.
  ASSERT_TRUE(f.service->SendMessage(Context::Background(), "k", "t", Message("{{n}}")));
  EXPECT_EQ(f.records->produced[1].second.value, "{{n}}");
  EXPECT_FALSE(f.records->produced[1].second.key);

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string topic;
    api::KafkaMessage message;
    std::string want;
    const Sentinel* sentinel;
  };
  api::KafkaMessage bad = Message("x {{bad}}");
  bad.params = std::vector<api::Param>{NamedParam("bad")};
  api::KafkaMessage far = Message("x");
  // 2^40 has 32 zero low bits: cut down to a 32-bit partition number it would become 0, which
  // exists, and the record would land there. It has to be refused before the conversion.
  far.partition = int64_t{1} << 40;
  const std::vector<Case> cases = {
      {"an unresolved parameter sends nothing", [] {}, "t", bad,
       "parameter \"bad\": no such generator", &core::params::kErrUnresolvedParameter},
      {"a refused record fails the send",
       [&] {
         // The test does not clear this refusal, so the order of the cases counts: the two after
         // it must fail with messages of their own and not with this one.
         std::lock_guard lock(f.records->mu);
         f.records->refuse_produce = "Broker: Message size too large";
       },
       "t", Message("x"), "failed to send message: record 1: Broker: Message size too large", nullptr},
      {"a topic the cluster lacks is never made", [] {}, "nope", Message("x"), "topic nope not found", nullptr},
      {"a partition beyond the range", [] {}, "t", far, "partition 1099511627776 is out of range", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Taken after arrange and compared after the send, to show that a failed send wrote no record.
    const size_t before = f.records->produced.size();
    Status st = f.service->SendMessage(Context::Background(), "k", c.topic, c.message);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    if (c.sentinel) { EXPECT_TRUE(st.error().Is(*c.sentinel)); }
    EXPECT_EQ(f.records->produced.size(), before);
  }
}

TEST(KafkaMessagesSend, RepeatsAreBoundedAndEndWithOneNotice) {
  Family f;
  f.Fill("t", 1, 0);
  api::KafkaMessage m = Message("n={{n}}");
  m.params = std::vector<api::Param>{NamedParam("n")};
  // The count includes the first send: 3 means one send by the call itself and two by the runner,
  // not three repeats on top.
  m.iteration = 3;
  m.interval = "PT1S";
  ASSERT_TRUE(f.service->SendRepeated(Context::Background(), "k", "t", m));
  // SendRepeated returns after the first send. Without this wait the records and the notice would
  // be checked while the runner is still adding to them.
  ASSERT_TRUE(f.runner->WaitIdle(Context::Background().WithTimeout(10s)));
  std::vector<std::string> sent;
  for (const auto& [t, r] : f.records->produced) sent.push_back(r.value.value_or(""));
  // Each send draws its parameters anew.
  EXPECT_EQ(sent, (std::vector<std::string>{"n=n-1", "n=n-2", "n=n-3"}));
  {
    std::lock_guard lock(f.mu);
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0].broker, "k");
    EXPECT_EQ(f.notices[0].path, "t");
    EXPECT_EQ(f.notices[0].count, 3);
    EXPECT_FALSE(f.notices[0].error);
  }

  // Too many iterations: refused before anything is sent.
  api::KafkaMessage many = Message("x");
  many.iteration = repeat::kMaxIterations + 1;
  Status st = f.service->SendRepeated(Context::Background(), "k", "t", many);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(repeat::kErrTooManyIterations));
  // Still the three records from before: the count is checked ahead of the first send, not when
  // the repeats are handed over.
  EXPECT_EQ(f.records->produced.size(), 3u);

  // A failed first send neither repeats nor notifies.
  {
    std::lock_guard lock(f.records->mu);
    f.records->refuse_produce = "Broker: Not enough replicas";
  }
  api::KafkaMessage twice = Message("x");
  twice.iteration = 2;
  // The caller learns of this failure from the returned status, so a notice would report it a
  // second time.
  EXPECT_FALSE(f.service->SendRepeated(Context::Background(), "k", "t", twice));
  // Waits so that a repeat started by mistake would have had time to send and notify before the
  // count is checked.
  ASSERT_TRUE(f.runner->WaitIdle(Context::Background().WithTimeout(10s)));
  {
    std::lock_guard lock(f.mu);
    EXPECT_EQ(f.notices.size(), 1u);
  }
  {
    std::lock_guard lock(f.records->mu);
    // The next series needs its first send to go through, or no repeats would start at all.
    f.records->refuse_produce.reset();
  }

  // The broker removed while the repeats run: they stop with a failure notice.
  std::atomic<int> seen{0};
  f.cluster->gate = [&](std::string_view call, const std::vector<std::string>&) {
    if (call == "Metadata") ++seen;
  };
  api::KafkaMessage long_run = Message("x");
  // Large enough that the series is still going when the broker is removed right after the call
  // returns, even with pauses of zero.
  long_run.iteration = 10000;
  ASSERT_TRUE(f.service->SendRepeated(Context::Background(), "k", "t", long_run));
  // Replaces the list of brokers with an empty one, so "k" is gone for the iterations still to
  // come.
  f.storage->UpdateBrokers({});
  ASSERT_TRUE(f.runner->WaitIdle(Context::Background().WithTimeout(10s)));
  std::lock_guard lock(f.mu);
  ASSERT_EQ(f.notices.size(), 2u);
  ASSERT_TRUE(f.notices[1].error);
  // Three records were there before this test step, and 10000 more would mean that the removal
  // stopped nothing.
  EXPECT_LT(f.records->produced.size(), 3u + 10000u);
}

TEST(KafkaMessagesSend, ImportFilesAndImports) {
  struct Case {
    std::string file;
    bool ok;
    size_t count;
  };
  // One bad element refuses the whole file: an object in place of the array, a partition that is
  // not a number, or an element that is not an object. An empty element {} is accepted and counts
  // as a message with nothing set.
  for (const Case& c : std::vector<Case>{{"[]", true, 0},
                                         {"null", true, 0},
                                         {R"({"content":"x"})", false, 0},
                                         {"[{\"content\":\"a\",\"partition\":1,\"type\":\"KAFKA\",\"other\":[1]},{}]", true, 2},
                                         {"[{\"partition\":\"one\"}]", false, 0},
                                         {"[1]", false, 0}}) {
    SCOPED_TRACE(c.file);
    auto r = ParseImportFile(c.file);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message());
    if (r) { EXPECT_EQ(r->size(), c.count); }
  }

  Family f;
  f.Fill("t", 2, 0);
  // Nothing to import: the broker is not even looked up.
  EXPECT_TRUE(f.service->ImportMessages(Context::Background(), "nobody", "t", {}));
  auto file = ParseImportFile(R"([{"content":"one","partition":1,"headers":{"a":"b"}},{"key":"k2","content":"two"}])");
  ASSERT_TRUE(file);
  ASSERT_TRUE(f.service->ImportMessages(Context::Background(), "k", "t", *file));
  ASSERT_EQ(f.records->produced.size(), 2u);
  EXPECT_EQ(f.records->produced[0].second.partition, 1);
  EXPECT_EQ(f.records->produced[0].second.headers, (std::vector<std::pair<std::string, std::string>>{{"a", "b"}}));
  // The second element names no partition, so it takes the default 0.
  EXPECT_EQ(f.records->produced[1].second.partition, 0);
  EXPECT_EQ(f.records->produced[1].second.key, "k2");
  {
    std::lock_guard lock(f.records->mu);
    f.records->refuse_produce = "Broker: Record list too large";
  }
  Status st = f.service->ImportMessages(Context::Background(), "k", "t", *file);
  ASSERT_FALSE(st);
  // Records are numbered from 1 in this message, in file order.
  EXPECT_EQ(st.error().message(), "failed to import messages: record 1: Broker: Record list too large");
}

TEST(KafkaMessagesDelete, UpToTheHighWatermark) {
  Family f;
  f.Fill("t", 3, 4);
  ASSERT_TRUE(f.service->DeleteMessages(Context::Background(), "k", "t", {}));
  // Four records per partition put the high watermark at 4. The earliest offset moves up to it,
  // which leaves the partitions in place but empty.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(f.cluster->topics["t"].partitions[static_cast<size_t>(p)].earliest, 4);
  // The topic's catalogue entry is reloaded once for the call, not once for each of the three
  // partitions.
  EXPECT_EQ(f.refreshed, 1);
  MessageQuery q;
  EXPECT_TRUE(f.Get("t", q).items->empty());

  f.Fill("u", 2, 3);
  // Partition 5 does not exist. A read passes over such a partition, while a deletion names it and
  // fails.
  Status st = f.service->DeleteMessages(Context::Background(), "k", "u", {0, 5});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to delete records for topic u partition 5: no such partition (the topic has 2)");
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->fail_delete_records = "Broker: Cluster authorization failed";
  }
  st = f.service->DeleteMessages(Context::Background(), "k", "u", {1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to delete records: Broker: Cluster authorization failed");
  EXPECT_EQ(f.service->DeleteMessages(Context::Background(), "k", "", {}).error().message(), "topic name is required");
}

// ---- listening ----

TEST(KafkaMessagesListen, CommitsOnlyWhatItHandedOverAndDeletesItsGroup) {
  Family f;
  f.Fill("t", 2, 3);  // already there: never delivered
  auto sub = f.service->Listen(Context::Background(), "k", "t");
  ASSERT_TRUE(sub) << sub.error().message();
  std::string group;
  {
    std::lock_guard lock(f.cluster->mu);
    // The group is already there when Listen returns. The records of Fill came before it and are
    // not delivered; the one added below is.
    ASSERT_EQ(f.cluster->groups.size(), 1u);
    group = f.cluster->groups.begin()->first;
  }
  EXPECT_TRUE(group.starts_with("zevu-listen-")) << group;
  f.records->Add("t", 1, {{.timestamp_ms = kT0, .key = "k", .value = "new", .headers = {{"h", "v"}}}}, 2);
  // Two checks in one: the call succeeded, and it holds an envelope. A success without one would
  // mean that the subscription has ended.
  auto first = (*sub)->Next(Context::Background().WithTimeout(5s));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->Body, "new");
  EXPECT_EQ((*first)->Headers.at("h"), "v");

  // Records the subscription has no room for stay uncommitted.
  std::vector<FakeRecord> flood(100, FakeRecord{.timestamp_ms = kT0, .key = std::nullopt, .value = "x", .headers = {}});
  f.records->Add("t", 0, flood, 2);
  // The number of waiting envelopes is not part of the Subscription interface, so the test reaches
  // for the concrete type.
  auto* chan = dynamic_cast<listen::ChanSub*>(sub->get());
  ASSERT_NE(chan, nullptr);
  // Nobody calls Next from here on, so the subscription fills up and stays full while the rest of
  // the flood waits.
  ASSERT_TRUE(test::WaitFor([&] { return chan->pending() == listen::ChanSub::kMessageRoom; }, 5s));
  // Gives the listen's task time to commit one record too many, if it were going to.
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(f.records->mu);
    // The 1 is the record taken above; the rest are those the subscription had room for.
    // Committing any more would lose records the listener never got.
    EXPECT_EQ(f.records->committed.size(), 1u + listen::ChanSub::kMessageRoom);
  }
  EXPECT_TRUE((*sub)->Close());
  EXPECT_TRUE((*sub)->Close());  // once
  // The listen's task leaves and deletes the group on its way out, without
  // holding up the closer.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(f.cluster->mu);
        return f.cluster->groups.empty();
      },
      30s));
  {
    std::lock_guard lock(f.cluster->mu);
    // Two calls of Close and the task's own way out must come to one deletion of the group.
    EXPECT_EQ(f.cluster->calls["DeleteGroups"], 1);
  }
  std::lock_guard lock(f.records->mu);
  EXPECT_EQ(f.records->committed.size(), 1u + listen::ChanSub::kMessageRoom);
  EXPECT_EQ(f.records->left, 1);
}

TEST(KafkaMessagesListen, AFailureOrTheCallersEndReleasesTheGroup) {
  Family f;
  f.Fill("t", 1, 0);
  EXPECT_EQ(f.service->Listen(Context::Background(), "k", "").error().message(), "kafka listen: topicName required");
  EXPECT_EQ(f.service->Listen(Context::Background(), "x", "t").error().message(), "kafka cluster not found: x");

  // A failing read reaches the subscriber; the group goes without Close.
  auto sub = f.service->Listen(Context::Background(), "k", "t");
  // The listen is up and healthy at this point; the failure is set afterwards, so it meets a read
  // that is already under way.
  ASSERT_TRUE(sub);
  {
    std::lock_guard lock(f.records->mu);
    f.records->fail_group_read = "Broker: Group authorization failed";
  }
  auto next = (*sub)->Next(Context::Background().WithTimeout(5s));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "kafka listen: Broker: Group authorization failed");
  // Close has not been called yet, so the group can only have gone through the task ending by
  // itself.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(f.cluster->mu);
        return f.cluster->groups.empty();
      },
      5s));
  // Closing after the task has already released everything still succeeds.
  EXPECT_TRUE((*sub)->Close());
  {
    std::lock_guard lock(f.records->mu);
    // Cleared so that the next listen ends through its caller's context and not through this
    // failure.
    f.records->fail_group_read.reset();
  }

  // The caller's context ends: delivery stops and the group goes too.
  Context caller = Context::Background().WithCancel();
  auto other = f.service->Listen(caller, "k", "t");
  ASSERT_TRUE(other);
  caller.Cancel();
  ASSERT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(f.cluster->mu);
        return f.cluster->groups.empty();
      },
      5s));
  // Next gets a context of its own, as the caller's is cancelled. The result is a success without
  // an envelope: the end of the context reads as a normal end, not as an error.
  auto end = (*other)->Next(Context::Background().WithTimeout(5s));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_TRUE((*other)->Close());
}

// ---- live tail ----

// The hub's side of one subscription.
class Queue final : public hub::MessageQueue {
 public:
  // Waits while kRoom messages are held, and gives up with false when the context ends. That lets
  // Tail::Stop free a forwarder that is stuck on a full queue.
  bool Push(const Context& ctx, hub::BusMessage msg) override {
    std::unique_lock lock(mu_);
    if (!ctx.Wait(lock, cv_, [&] { return closed_ || got_.size() < kRoom; }) || closed_) return false;
    got_.push_back(std::move(msg));
    // Take and Push wait on the same condition variable, so both sides wake all waiters; waking
    // one could pick a thread that waits for the other condition.
    cv_.notify_all();
    return true;
  }
  // The shared message may belong to other subscribers too, so the queue keeps a copy.
  bool Push(const Context& ctx, std::shared_ptr<const hub::BusMessage> msg) override { return Push(ctx, *msg); }
  bool TryPush(std::shared_ptr<const hub::BusMessage> msg) override { return Push(Context::Background(), *msg); }
  bool closed() const override {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::optional<hub::BusMessage> Take() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 5s, [&] { return !got_.empty(); })) return std::nullopt;
    hub::BusMessage m = std::move(got_.front());
    got_.pop_front();
    cv_.notify_all();
    return m;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<hub::BusMessage> got_;
  bool closed_ = false;
};

// The session a hub destination sees.
class Session final : public hub::StompContext {
 public:
  Status Broadcast(std::string_view, hub::BusMessage) override { return {}; }
  // A path that is already taken is refused and not replaced. The handler still has to answer the
  // same request twice, with one route left at the end.
  Status RegisterTopic(std::string_view path, std::shared_ptr<const hub::CommandHandlers> handlers) override {
    std::lock_guard lock(mu);
    if (routes.contains(std::string(path))) return Fail("route already registered: " + std::string(path));
    routes[std::string(path)] = std::move(handlers);
    return {};
  }
  Status SendToUser(std::string_view destination, hub::BusMessage msg) override {
    std::lock_guard lock(mu);
    replies.emplace_back(std::string(destination), std::move(msg.Body));
    return {};
  }
  void UnregisterTopic(std::string_view path) override {
    std::lock_guard lock(mu);
    // Erasing a path that is not there does nothing, so taking a destination down twice is
    // harmless.
    routes.erase(std::string(path));
  }
  std::string UserId() const override { return "1"; }

  // Guards `routes` and `replies`, as the subscription's thread and the test's thread both reach
  // the session.
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const hub::CommandHandlers>> routes;
  std::vector<std::pair<std::string, std::string>> replies;
};

TEST(KafkaLiveTail, DestinationsAndReplies) {
  struct Case {
    std::string body, reply;
  };
  Family f;
  // The service belongs to the Family, so the handler gets a shared_ptr whose deleter does
  // nothing. The handler must not outlive `f`; declared after it, it is destroyed first.
  auto handler = std::make_shared<const LiveTailHandler>(
      std::shared_ptr<const MessageService>(f.service.get(), [](const MessageService*) {}),
      std::make_shared<listen::LiveForwarder>(log::Logger(), LiveTailError));
  auto destination = LiveTailHandler::Destination(handler);
  // Partitions appear in the order they were asked for, joined by a dash: [2,0] gives "2-0", and
  // none gives "all". A member left out of the request does not fail it: its part is "default" or,
  // for broker and topic, empty.
  for (const Case& c : std::vector<Case>{
           {R"({"broker":"b1","topicName":"t1","partitions":[2,0]})",
            R"({"topic":"/user/queue/kafka/b1/t1/default/default/2-0"})"},
           {R"({"broker":"b1","topicName":"t1","keySerde":"JSON"})", R"({"topic":"/user/queue/kafka/b1/t1/JSON/default/all"})"},
           {R"({"broker":"b1","topicName":"t1","keySerde":"JSON","valueSerde":"AVRO"})",
            R"({"topic":"/user/queue/kafka/b1/t1/AVRO/default/all"})"},
           {R"({})", R"({"topic":"/user/queue/kafka///default/default/all"})"},
       }) {
    SCOPED_TRACE(c.body);
    auto s = std::make_shared<Session>();
    // The same request twice gets the same destination.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(destination->OnSend(Context::Background(), s, {{}, c.body}));
    ASSERT_EQ(s->replies.size(), 2u);
    EXPECT_EQ(s->replies[0], std::make_pair(std::string(kLiveReplyDestination), c.reply));
    EXPECT_EQ(s->replies[1], s->replies[0]);
    EXPECT_EQ(s->routes.size(), 1u);
  }
  auto s = std::make_shared<Session>();
  // OnSend itself succeeds. The trouble goes to the client as a reply, and no destination is
  // registered for it.
  ASSERT_TRUE(destination->OnSend(Context::Background(), s, {{}, "not json"}));
  ASSERT_EQ(s->replies.size(), 1u);
  EXPECT_TRUE(s->replies[0].second.starts_with(R"({"error":{"message":")")) << s->replies[0].second;
  EXPECT_TRUE(s->routes.empty());
}

// Runs the destination's subscription for the request on a thread of its
// own; Stop ends it (the client unsubscribed).
struct Tail {
  std::shared_ptr<Session> session = std::make_shared<Session>();
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  Context ctx = Context::Background().WithCancel();
  std::string path;
  std::thread thread;
  Tail(const std::shared_ptr<const hub::CommandHandlers>& destination, const std::string& request) {
    EXPECT_TRUE(destination->OnSend(Context::Background(), session, {{}, request}));
    // Takes the first route of a fresh session, so the request has to be one the handler accepts;
    // otherwise there would be no route to look at.
    path = session->routes.begin()->first;
    auto handlers = session->routes.begin()->second;
    // OnSubscribe stays in the call for as long as the tail runs, hence the thread. The handlers
    // are captured by value, so they live on even after their route is removed.
    thread = std::thread([this, handlers] { (void)handlers->OnSubscribe(ctx, session, path, queue); });
  }
  // Cancels first, as the join would otherwise wait on a tail that goes on cycling, and
  // unsubscribes last, once nothing runs any more. A second call finds no thread and no route and
  // does nothing, so the destructor may follow an explicit Stop.
  void Stop() {
    ctx.Cancel();
    if (thread.joinable()) thread.join();
    auto handlers = session->routes.contains(path) ? session->routes[path] : nullptr;
    if (handlers) handlers->OnUnsubscribe(Context::Background(), session, path);
  }
  ~Tail() { Stop(); }
  // The next event's body, skipping idle cycles when asked.
  std::string Next() {
    auto m = queue->Take();
    return m ? m->Body : "<none>";
  }
};

// Waits for an event whose body holds `part`, passing over idle cycles;
// the events passed over are appended to `skipped`.
std::string NextWith(Tail& t, std::string_view part, std::vector<std::string>* skipped = nullptr) {
  // Bounds the search when the tail keeps cycling without the wanted event. An idle cycle sends
  // two events, so 200 events are about 100 cycles.
  for (int i = 0; i < 200; ++i) {
    std::string body = t.Next();
    if (body == "<none>" || body.find(part) != std::string::npos) return body;
    if (skipped) skipped->push_back(body);
  }
  return "<none>";
}

TEST(KafkaLiveTail, CyclesNewRecordsAndErrors) {
  Family f;
  f.Fill("t", 2, 2);  // already there: never delivered
  auto live = std::make_shared<listen::LiveForwarder>(log::Logger(), LiveTailError);
  auto handler = std::make_shared<const LiveTailHandler>(
      std::shared_ptr<const MessageService>(f.service.get(), [](const MessageService*) {}), live);
  auto destination = LiveTailHandler::Destination(handler);

  {
    Tail tail(destination, R"({"broker":"k","topicName":"t","partitions":[1]})");
    // An idle cycle: its phase and statistics.
    EXPECT_EQ(tail.Next(), R"({"message":{"phase":{"name":"Polling"},"type":"PHASE"}})");
    // The records below are added after a whole idle cycle has been seen. By then the tail has its
    // starting place, so they count as new.
    std::string idle = tail.Next();
    // The elapsed time differs from run to run, so the text is compared up to it and after it.
    EXPECT_TRUE(idle.starts_with(R"({"message":{"consuming":{"bytesConsumed":0,"elapsedMs":)")) << idle;
    EXPECT_TRUE(idle.ends_with(R"("filterApplyErrors":0,"isCancelled":false,"messagesConsumed":0},"type":"CONSUMING"}})"))
        << idle;
    // A new record of a partition not followed is not delivered; one of the
    // followed partition comes after the statistics of its cycle.
    f.records->Add("t", 0, {{.timestamp_ms = kT0, .key = std::nullopt, .value = "elsewhere", .headers = {}}}, 2);
    f.records->Add("t", 1, {{.timestamp_ms = kT0, .key = "k", .value = "fresh", .headers = {{"h", "v"}}}}, 2);
    std::string consuming = NextWith(tail, R"("messagesConsumed":1)");
    // The bytes are those of key, value and headers: "k" is 1, "fresh" is 5, "h" and "v" are 2,
    // together 8. The record written to partition 0 is not in the sum.
    EXPECT_TRUE(consuming.starts_with(R"({"message":{"consuming":{"bytesConsumed":8,)")) << consuming;
    std::string record = tail.Next();
    // Fill put two records into the partition, so this one has offset 2. The comparison breaks off
    // at the timestamp, whose text depends on the local time offset.
    EXPECT_TRUE(record.starts_with(R"({"message":{"message":{"content":"fresh","headers":{"h":"v"},"headersSize":2,)"
                                   R"("key":"k","keyFormat":"UNKNOWN","keySize":1,"offset":2,"partition":1,"timestamp":")"))
        << record;
    EXPECT_TRUE(record.ends_with(R"(,"valueFormat":"UNKNOWN","valueSize":5},"type":"MESSAGE"}})")) << record;

    // A partition that fails ends the tail with an error event.
    {
      std::lock_guard lock(f.records->mu);
      f.records->fail_partition[1] = "Broker: Unknown topic or partition";
    }
    std::vector<std::string> skipped;
    // Keeps the events passed over, so that the check below can show the other partition's record
    // was not among them.
    std::string error = NextWith(tail, "topicError", &skipped);
    EXPECT_EQ(error, R"({"topicError":{"message":"live tail ended: partition 1: Broker: Unknown topic or partition"}})");
    for (const std::string& s : skipped) EXPECT_EQ(s.find("elsewhere"), std::string::npos);
    // Stopped here and not left to the destructor, as the next check is about what the
    // unsubscription leaves behind.
    tail.Stop();
    // The destination went with its subscription.
    EXPECT_TRUE(tail.session->routes.empty());
    std::lock_guard lock(f.records->mu);
    // The last tail below follows every partition of this topic, and this failure would end it
    // before the broker is removed.
    f.records->fail_partition.clear();
  }
  {
    // A tail that cannot start says why once.
    Tail tail(destination, R"({"broker":"b1","topicName":"t"})");
    EXPECT_EQ(tail.Next(), R"({"topicError":{"message":"kafka cluster not found: b1"}})");
    // Waits the full five seconds to show that neither a second error nor a cycle follows.
    EXPECT_FALSE(tail.queue->Take());
  }
  {
    // The broker leaves: the tail ends, saying so.
    Tail tail(destination, R"({"broker":"k","topicName":"t"})");
    EXPECT_EQ(tail.Next(), R"({"message":{"phase":{"name":"Polling"},"type":"PHASE"}})");
    // EndBroker can end only what is running, so the forwarder has to count this tail first.
    ASSERT_TRUE(test::WaitFor([&] { return live->Running("k") == 1; }, 5s));
    live->EndBroker("k");
    EXPECT_EQ(NextWith(tail, "topicError"),
              R"({"topicError":{"message":"live subscription ended: broker k is no longer available"}})");
  }
}

}  // namespace
}  // namespace zevu::kafka::messages_test
