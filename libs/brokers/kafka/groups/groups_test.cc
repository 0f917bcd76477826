// Consumer groups over a cluster in memory: the consumer protocol's member
// bytes, group states, the page (search, states, sort, pages, lag, each
// group's own coordinator), the one-by-one description when the batch
// fails, a group's detail, the groups of a topic, offset resets of every
// kind with their refusals, deletion, and the interface's answers.
#include "libs/brokers/kafka/groups/groups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/testing/fake_cluster.h"
#include "libs/common/errors/http_error.h"

namespace zevu::kafka::groups_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeCluster;
using testing::FakeGroup;
using testing::FakeMember;
using testing::FakePartition;
using testing::FakeTopic;

// ---- consumer-protocol bytes, written the way clients write them ----

struct Bytes {
  // The bytes written so far, big-endian as Kafka's protocol has them. Each writer appends and
  // returns *this, so a message is built as one chain and taken from here at the end.
  std::string b;
  // High byte first: 4 gives 00 04 and -1 gives ff ff.
  Bytes& I16(int16_t v) {
    b.push_back(static_cast<char>((v >> 8) & 0xff));
    b.push_back(static_cast<char>(v & 0xff));
    return *this;
  }
  // Shifts an unsigned copy by 24, 16, 8 and 0, so negative numbers come out in two's complement:
  // 1000 gives 00 00 03 e8, -1 gives ff ff ff ff.
  Bytes& I32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> s) & 0xff));
    return *this;
  }
  // A 16-bit length and the bytes, without a terminator: "abc" is 00 03 and three letters. The
  // length is signed, so a text must stay within 32767 bytes.
  Bytes& Str(std::string_view s) {
    I16(static_cast<int16_t>(s.size()));
    b.append(s);
    return *this;
  }
  // Like Str() but with a 32-bit length, as for user data. An empty blob is length 0; an absent
  // one is written as I32(-1) instead.
  Bytes& Blob(std::string_view s) {
    I32(static_cast<int32_t>(s.size()));
    b.append(s);
    return *this;
  }
  // Puts no length in front, so a case can announce more bytes than it delivers, as
  // I16(10).Raw("abc") does, or add bytes after the end.
  Bytes& Raw(std::string_view s) {
    b.append(s);
    return *this;
  }
  // The number of topics, then for each its name, its number of partitions and the partitions.
  // {{"o", {1}}} takes 4 + 3 + 4 + 4 = 15 bytes. Assignments and the owned partitions in a
  // subscription share this layout.
  Bytes& Parts(const std::vector<std::pair<std::string, std::vector<int32_t>>>& tps) {
    I32(static_cast<int32_t>(tps.size()));
    for (const auto& [t, ps] : tps) {
      Str(t);
      I32(static_cast<int32_t>(ps.size()));
      for (int32_t p : ps) I32(p);
    }
    return *this;
  }
};

// Each version keeps the fields of the one before and adds its own at the end: owned partitions
// from 1, a 32-bit number from 2, a string from 3, here null (length -1). A version above 3 is
// written like 3, so a case appends the later bytes itself.
std::string Subscription(int16_t version, const std::vector<std::string>& topics) {
  Bytes w;
  w.I16(version).I32(static_cast<int32_t>(topics.size()));
  for (const auto& t : topics) w.Str(t);
  w.I32(-1);  // no user data
  // An empty list still takes 4 bytes, its count of 0; left out, a version 1 subscription would be
  // cut short.
  if (version >= 1) w.Parts({});
  if (version >= 2) w.I32(7);
  if (version >= 3) w.I16(-1);
  return w.b;
}

// Version 1 with null user data. Cases that need another version or broken bytes build them with
// Bytes directly.
std::string Assignment(const std::vector<std::pair<std::string, std::vector<int32_t>>>& tps) {
  Bytes w;
  w.I16(1).Parts(tps).I32(-1);
  return w.b;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool assignment;  // else a subscription
  std::string error;  // "" when it decodes
};

// Fixes the limits of both decoders. No bytes at all decode to nothing; bytes left over are an
// error in a known version but ignored in version 4, which may carry fields added later; a length
// or count that the bytes cannot meet ends the decoding with a reason that is compared word for
// word.
TEST(KafkaConsumerProtocol, MemberBytesDecodeOrFailWithTheReason) {
  // Traced: 1000 partitions are announced and two follow, so the third read needs 4 bytes and
  // finds 0. A count of 0x7fffffff topics fails at the first topic's 2-byte name length, before
  // anything of that size is needed. A name of 10 bytes with "abc" behind it needs 10 and finds 3.
  const DecodeCase cases[] = {
      {"empty subscription", "", false, ""},
      {"empty assignment", "", true, ""},
      {"subscription v0, two topics", Subscription(0, {"a", "b"}), false, ""},
      {"subscription v3", Subscription(3, {"a"}), false, ""},
      {"subscription v3 with a byte too many", Subscription(3, {"a"}) + "x", false,
       "Got non-zero number of bytes remaining: 1"},
      {"subscription v4 with bytes of a later version", Subscription(4, {"a"}) + "xyz", false, ""},
      {"assignment v1", Assignment({{"orders", {0, 2}}}), true, ""},
      {"assignment v1 with a byte too many", Assignment({{"orders", {0}}}) + "x", true,
       "Got non-zero number of bytes remaining: 1"},
      {"assignment v4 with bytes of a later version", Bytes().I16(4).Parts({{"o", {1}}}).I32(0).Raw("zz").b, true, ""},
      {"partition count beyond the bytes", Bytes().I16(0).I32(1).Str("t").I32(1000).I32(1).I32(2).b, true,
       "short read: need 4 bytes, remaining 0"},
      {"a count that would need gigabytes", Bytes().I16(0).I32(0x7fffffff).b, true,
       "short read: need 2 bytes, remaining 0"},
      {"a topic name of length -1", Bytes().I16(0).I32(1).I16(-1).b, false, "invalid negative string length: -1"},
      {"a negative array count", Bytes().I16(0).I32(-3).b, false, "invalid negative array length: -3"},
      {"a string cut short", Bytes().I16(0).I32(1).I16(10).Raw("abc").b, false,
       "short read: need 10 bytes, remaining 3"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    if (c.assignment) {
      auto a = DecodeConsumerMemberAssignments(c.bytes);
      if (!a) error = a.error().message();
    } else {
      MemberSubscription s;
      if (Status st = DecodeConsumerMemberMetadata(c.bytes, s); !st) {
        error = st.error().message();
        // The decoder fills an out-parameter, and a message may break off after some fields were
        // read. They must not be left in it, since GroupMemberDescription promises an empty
        // subscription for bytes that did not decode.
        EXPECT_EQ(s, MemberSubscription{}) << "a failed decoding leaves the subscription empty";
      }
    }
    // Compared on success too, where both sides have to be "".
    EXPECT_EQ(error, c.error);
  }
}

// `s` is used for every subscription here, so the checks also show that a decoding replaces the
// earlier result: after the topics a and b of the first message the second has to leave a alone.
TEST(KafkaConsumerProtocol, DecodedFieldsAreThoseWritten) {
  MemberSubscription s;
  ASSERT_TRUE(DecodeConsumerMemberMetadata(Subscription(0, {"a", "b"}), s));
  // Null user data (length -1) reads as an empty text.
  EXPECT_EQ(s, (MemberSubscription{.version = 0, .topics = {"a", "b"}, .user_data = "", .owned_partitions = {}}));

  std::string v1 = Bytes().I16(1).I32(1).Str("a").Blob("ud").Parts({{"a", {3, 1}}}).b;
  ASSERT_TRUE(DecodeConsumerMemberMetadata(v1, s));
  // Owned partitions keep the order they were written in, 3 before 1.
  EXPECT_EQ(s, (MemberSubscription{.version = 1, .topics = {"a"}, .user_data = "ud",
                                   .owned_partitions = {{.topic = "a", .partitions = {3, 1}}}}));

  // A version below 0 reads as version 0.
  ASSERT_TRUE(DecodeConsumerMemberMetadata(Bytes().I16(-2).I32(0).I32(0).b, s));
  // The message stops after the user data, as version 0 does; read with the layout of version 1 it
  // would be short by the owned partitions.
  EXPECT_EQ(s.version, 0);

  auto a = DecodeConsumerMemberAssignments(Bytes().I16(0).Parts({{"x", {2}}, {"y", {0, 1}}}).Blob("u").b);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->topics, (std::vector<TopicPartitions>{{"x", {2}}, {"y", {0, 1}}}));
  EXPECT_EQ(a->user_data, "u");
}

TEST(KafkaGroupStates, BrokerStatesMapToTheInterfacesAndSortByActivity) {
  // "dead" and "Completing Rebalance" show that letter case and blanks do not count. A state
  // outside the five known names, like "Assigning", and an empty one become UNKNOWN.
  const std::pair<const char*, const char*> map[] = {
      {"Stable", "STABLE"},          {"PreparingRebalance", "PREPARING_REBALANCE"},
      {"CompletingRebalance", "COMPLETING_REBALANCE"}, {"Completing Rebalance", "COMPLETING_REBALANCE"},
      {"Empty", "EMPTY"},            {"dead", "DEAD"},
      {"Assigning", "UNKNOWN"},      {"", "UNKNOWN"},
  };
  for (const auto& [in, out] : map) EXPECT_EQ(MapGroupState(in), out) << in;
  // Six states with six different weights, so the sort has one possible result although std::sort
  // does not keep the order of equals.
  std::vector<std::string> by_weight = {"Dead", "Assigning", "Empty", "Stable", "PreparingRebalance",
                                        "CompletingRebalance"};
  std::sort(by_weight.begin(), by_weight.end(),
            [](const std::string& a, const std::string& b) { return StateWeight(a) < StateWeight(b); });
  EXPECT_EQ(by_weight, (std::vector<std::string>{"Stable", "CompletingRebalance", "PreparingRebalance", "Empty",
                                                 "Dead", "Assigning"}));
  DescribedGroup assigning{.error = "", .id = "g", .state = "Assigning", .coordinator = {}, .members = {}};
  // The filter compares interface names: "Assigning" counts as UNKNOWN and so does not pass a
  // filter for STABLE.
  EXPECT_FALSE(MatchesStateFilter(assigning, {"STABLE"}));
  EXPECT_TRUE(MatchesStateFilter(assigning, {}));
}

// ---- the service over a cluster in memory ----

// Keeps what is logged, for the warnings a test expects.
class Recorder final : public log::Sink {
 public:
  // Holds copies, so that an entry can be looked at long after the logging call has returned.
  struct Entry {
    log::Level level;
    std::string msg;
    std::vector<log::Field> fields;
    // The value comes as JSON, so a text keeps its quotes ("\"bad\"") and a number has none
    // ("10"). The first field with the key wins; "(none)" stands for a missing one.
    std::string Field(const std::string& key) const {
      for (const auto& f : fields) {
        if (f.key == key) return f.json;
      }
      return "(none)";
    }
  };
  // Every level is kept, because one test looks for a debug entry.
  bool Enabled(log::Level) const override { return true; }
  // Locked because descriptions and offset fetches run on several threads, which may log at the
  // same time.
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::lock_guard lock(mu_);
    entries_.push_back({level, std::string(msg), fields});
  }
  void Flush() override {}
  // Matches the whole message, not a part of it, in the order logged. The entries are copies, so
  // the result is not disturbed by later logging.
  std::vector<Entry> With(std::string_view msg) {
    std::lock_guard lock(mu_);
    std::vector<Entry> out;
    for (const auto& e : entries_) {
      if (e.msg == msg) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// Makes one Error of a Result or a Status, for checks in a single expression. A call that succeeds
// against expectation gives an error with a text of its own, which then fails the comparison;
// there would be no error to read from it.
template <class R>
Error ErrorOf(const R& r) {
  return r ? Error("the call succeeded") : r.error();
}

// The interface's error is carried inside `e`. If there is none, the test is marked failed and an
// empty APIError returned, so the checks that follow still run without a null pointer.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// A detail may hold other types than text, hence the get_if. The two texts in brackets let a table
// state that no such detail is expected.
std::string Detail(const apierror::Details& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return "(none)";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return "(not a text)";
}

// Offsets `from` to from + count - 1, written 1000 ms apart; the end offset is from + count.
// Records(10, 90, 10'000) holds offsets 10 to 99, ends at 100, and its last record is from t =
// 10,000 + 89 * 1000 = 99,000.
FakePartition Records(int64_t from, int64_t count, int64_t first_ts = 0) {
  FakePartition p;
  p.earliest = from;
  for (int64_t i = 0; i < count; ++i) p.timestamps.push_back(first_ts + i * 1000);
  return p;
}

// Writes real protocol bytes, which the service has to decode like any client's. The subscription
// names just the topics assigned, so an empty list gives a member that belongs to the group
// without owning anything.
FakeMember Member(const std::string& id, const std::string& host,
                  const std::vector<std::pair<std::string, std::vector<int32_t>>>& assigned) {
  std::vector<std::string> topics;
  for (const auto& [t, ps] : assigned) topics.push_back(t);
  return {.member_id = id, .client_id = "client-" + id, .client_host = host,
          .metadata = Subscription(1, topics), .assignment = Assignment(assigned)};
}

// One cluster in memory behind both the service and the interface's handler, which log to the same
// Recorder. Tests call `groups` for the plain error text and `handler` for the answer a client
// gets. The gateway callback holds `this`, so a fixture must stay where it was built.
struct Fixture {
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
  std::shared_ptr<Recorder> logs = std::make_shared<Recorder>();
  std::shared_ptr<ConsumerGroupService> groups;
  std::unique_ptr<Handler> handler;

  Fixture() {
    groups = std::make_shared<ConsumerGroupService>(ConsumerGroupService::Deps{
        .admin = [this](const std::string& broker) -> Result<std::shared_ptr<Admin>> {
          // "k" is the one registered cluster. The text for other names is the one
          // ConsumerGroupService::Deps describes, and the handler tests expect it to become
          // BROKER_NOT_FOUND.
          if (broker != "k") return Fail("kafka cluster not found: " + broker);
          return std::shared_ptr<Admin>(cluster);
        },
        .logger = log::Logger(logs),
    });
    handler = std::make_unique<Handler>(Handler::Deps{.logger = log::Logger(logs), .groups = groups});
  }
  // Adds the group or replaces it. It takes the cluster's lock itself, so tests call it outside
  // their own locked blocks.
  void Group(const std::string& id, FakeGroup g) {
    std::lock_guard lock(cluster->mu);
    cluster->groups[id] = std::move(g);
  }
  // A partition's number is its place in the vector.
  void Topic(const std::string& name, std::vector<FakePartition> partitions) {
    std::lock_guard lock(cluster->mu);
    cluster->topics[name] = FakeTopic{.partitions = std::move(partitions), .settings = {}, .error = ""};
  }
  // A copy taken under the lock. An unknown group has an empty map, so comparing before and after
  // works for a group that does not exist, too.
  std::map<TopicPartition, int64_t> Committed(const std::string& id) {
    std::lock_guard lock(cluster->mu);
    auto it = cluster->groups.find(id);
    return it == cluster->groups.end() ? std::map<TopicPartition, int64_t>{} : it->second.committed;
  }
  Result<api::KafkaConsumerGroupsPageResponse> Page(GroupPageQuery q = {}) {
    return groups->GetConsumerGroupsPage(Context::Background(), "k", std::move(q));
  }
  // Keeps the page's order, which the sort tests compare. The list must be present in the answer,
  // as it is dereferenced unchecked.
  static std::vector<std::string> Ids(const api::KafkaConsumerGroupsPageResponse& r) {
    std::vector<std::string> out;
    for (const auto& g : *r.consumerGroups) out.push_back(g.groupId);
    return out;
  }
  Status Reset(const std::string& id, api::KafkaConsumerGroupOffsetsReset body) {
    return groups->ResetOffsets(Context::Background(), "k", id, body);
  }
  // Goes through the handler, where the body can be missing. A reset that succeeds becomes an
  // error without an interface error inside, so Api() reports it.
  Error ResetAnswer(const std::string& id, std::optional<api::KafkaConsumerGroupOffsetsReset> body) {
    Context ctx = Context::Background();
    auto r = handler->ResetConsumerGroupOffsets(
        ctx, api::ResetConsumerGroupOffsetsRequestObject{.BrokerName = "k", .Id = id, .Body = std::move(body)});
    return r ? Error("the reset succeeded") : r.error();
  }
};

TEST(KafkaGroupPage, PagesSortAndFilter) {
  Fixture f;
  // 26 groups are one more than a page of 25, which leaves a second page with a single group. The
  // two digits keep name order and number order the same; "g10" would sort before "g2".
  for (int i = 0; i < 26; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "g%02d", i);
    f.Group(id, FakeGroup{});
  }
  // Page and size below 1 fall back to 1 and 25. Page 3 of 10 holds g20 to g25, six groups. Pages
  // past the end, even number 1 << 30, are empty but no error, so the start of a page must not be
  // computed in a way that overflows.
  struct Case {
    int64_t page, per_page;
    size_t count;
    std::string first;
  } cases[] = {{0, 0, 25, "g00"}, {-1, 0, 25, "g00"}, {1, 25, 25, "g00"}, {2, 0, 1, "g25"}, {3, 0, 0, ""},
               {4, 10, 0, ""},    {3, 10, 6, "g20"},  {1 << 30, 1, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " perPage " + std::to_string(c.per_page));
    auto r = f.Page({.page = c.page, .per_page = c.per_page});
    ASSERT_TRUE(r) << r.error().message();
    // Rounded up: 26 groups are 3 pages of 10, 26 pages of 1 and 2 pages of 25. A page past the
    // end still reports the count.
    EXPECT_EQ(*r->pageCount, c.per_page == 10 ? 3 : (c.per_page == 1 ? 26 : 2));
    ASSERT_EQ(r->consumerGroups->size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(r->consumerGroups->front().groupId, c.first);
    }
  }
  // 82 fetches at most: one for each group actually returned. Reading the offsets of all 26 groups
  // in each of the 8 calls would make 208.
  EXPECT_LE(f.cluster->Calls("FetchOffsets"), 25 + 25 + 25 + 1 + 6) << "offsets are read only for a page's groups";
}

// The groups have different states and 2, 1, 0 and 0 members, so each ordering gives a list of its
// own to check.
TEST(KafkaGroupPage, SortByNameStateAndMembers) {
  Fixture f;
  f.Group("Beta", FakeGroup{.state = "Empty"});
  f.Group("alpha", FakeGroup{.state = "Dead"});
  f.Group("gamma", FakeGroup{.state = "Stable", .members = {Member("m1", "/h", {}), Member("m2", "/h", {})}});
  f.Group("delta", FakeGroup{.state = "PreparingRebalance", .members = {Member("m3", "/h", {})}});
  // Names sort without regard to letter case, so alpha comes before Beta. "DESC" has to match
  // exactly, and an unknown key means NAME. Beta and alpha both have no members: ascending, the
  // tie goes by name, and DESC turns the whole list round, ties included, which puts Beta before
  // alpha.
  struct Case {
    std::string order_by, sort_order;
    std::vector<std::string> want;
  } cases[] = {
      {"NAME", "ASC", {"alpha", "Beta", "delta", "gamma"}},
      {"NAME", "DESC", {"gamma", "delta", "Beta", "alpha"}},
      {"NAME", "desc", {"alpha", "Beta", "delta", "gamma"}},
      {"anything", "ASC", {"alpha", "Beta", "delta", "gamma"}},
      {"STATE", "ASC", {"gamma", "delta", "Beta", "alpha"}},
      {"STATE", "DESC", {"alpha", "Beta", "delta", "gamma"}},
      {"MEMBERS", "DESC", {"gamma", "delta", "Beta", "alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order_by + " " + c.sort_order);
    auto r = f.Page({.order_by = c.order_by, .sort_order = c.sort_order});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(Fixture::Ids(*r), c.want);
  }
}

TEST(KafkaGroupPage, SearchStatesAndProtocolTypes) {
  Fixture f;
  f.Group("billing-orders", FakeGroup{.state = "Stable"});
  f.Group("orders", FakeGroup{.state = "Empty"});
  f.Group("shipping", FakeGroup{.state = "Dead"});
  // A group that only ever committed has no protocol type and still belongs on the page, as does
  // "CONSUMER" in capitals. The connect group does not, even when its state STABLE is asked for.
  f.Group("offsets-only", FakeGroup{.protocol_type = "", .state = "Empty"});
  f.Group("caps", FakeGroup{.protocol_type = "CONSUMER", .state = "Assigning"});
  f.Group("connect-sink", FakeGroup{.protocol_type = "connect", .state = "Stable"});
  // A blank in the search counts at this level: " orders" finds nothing. Dropping a search made of
  // blanks is left to the handler.
  struct Case {
    std::string search;
    std::vector<std::string> states;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}, {"billing-orders", "caps", "offsets-only", "orders", "shipping"}},
      {"Orders", {}, {"billing-orders", "orders"}},
      {"-orders", {}, {"billing-orders"}},
      {" orders", {}, {}},
      {"", {"EMPTY", "DEAD"}, {"offsets-only", "orders", "shipping"}},
      {"", {"STABLE"}, {"billing-orders"}},
      {"", {"COMPLETING_REBALANCE"}, {}},
      {"", {"UNKNOWN"}, {"caps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("search '" + c.search + "'");
    auto r = f.Page({.search = c.search, .states = c.states});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(Fixture::Ids(*r), c.want);
    if (c.want.empty()) {
      // No match means 0 pages, not one empty page.
      EXPECT_EQ(*r->pageCount, 0);
    }
  }
}

// The protocol type is already in the listing, so groups of other protocols are dropped before
// anything is described. With none left, no describe request goes out.
TEST(KafkaGroupPage, OnlyOtherProtocolsMeanNoDescription) {
  Fixture f;
  f.Group("connect-a", FakeGroup{.protocol_type = "connect"});
  f.Group("connect-b", FakeGroup{.protocol_type = "connect"});
  auto r = f.Page();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->consumerGroups->empty());
  EXPECT_EQ(*r->pageCount, 0);
  EXPECT_EQ(f.cluster->Calls("DescribeGroups"), 0);
}

TEST(KafkaGroupPage, LagTopicsAndEachGroupsOwnCoordinator) {
  Fixture f;
  f.Topic("orders", {Records(0, 150), Records(0, 150)});
  f.Topic("audit", {Records(0, 5)});
  // (150 - 100) + (150 - 150) = 50 behind.
  f.Group("behind", FakeGroup{.coordinator = 2, .committed = {{{"orders", 0}, 100}, {{"orders", 1}, 150}}});
  // 150 - 160 = -10: the lag is a plain difference.
  f.Group("ahead", FakeGroup{.coordinator = 3, .committed = {{{"orders", 0}, 160}}});
  // orders-1 is 150 - 149 = 1 behind. audit-0 is assigned but has no commit, so it adds a topic
  // and no lag.
  f.Group("assigned", FakeGroup{.state = "Stable",
                                .coordinator = 1,
                                .members = {Member("m", "/10.0.0.9", {{"audit", {0}}})},
                                .committed = {{{"orders", 1}, 149}}});
  {
    std::lock_guard lock(f.cluster->mu);
    // The offset fetch fails for this one group. It stays on the page with 0 topics and lag 0, and
    // one log entry names it; the other groups are not affected.
    f.cluster->offsets_unreadable.insert("unreadable");
  }
  f.Group("unreadable", FakeGroup{.coordinator = 2});
  auto r = f.Page();
  ASSERT_TRUE(r) << r.error().message();
  // Collected by id, as this test is not about the order.
  std::map<std::string, api::KafkaConsumerGroup> by_id;
  for (const auto& g : *r->consumerGroups) by_id[g.groupId] = g;
  EXPECT_EQ(by_id["behind"].messagesBehind, 50);
  EXPECT_EQ(by_id["ahead"].messagesBehind, -10) << "a commit beyond the end is not clamped";
  EXPECT_EQ(by_id["assigned"].messagesBehind, 1);
  EXPECT_EQ(by_id["assigned"].topics, 2) << "committed topics and assigned topics both count";
  EXPECT_EQ(by_id["assigned"].members, 1);
  EXPECT_EQ(by_id["assigned"].state, "STABLE");
  EXPECT_EQ(by_id["unreadable"].messagesBehind, 0);
  EXPECT_EQ(by_id["unreadable"].topics, 0);
  for (const auto& [id, g] : by_id) {
    // `simple` is present and false, while the assignor is left out altogether.
    EXPECT_EQ(g.simple, false) << id;
    EXPECT_FALSE(g.partitionAssignor) << id;
  }
  // Each group names the broker that coordinates it.
  EXPECT_EQ(by_id["behind"].coordinator, (api::KafkaConsumerGroupBroker{.host = "b2", .id = 2, .port = 9092}));
  EXPECT_EQ(by_id["ahead"].coordinator->id, 3);
  EXPECT_EQ(by_id["assigned"].coordinator->id, 1);
  EXPECT_EQ(f.cluster->Calls("ListOffsets"), 1) << "the page's end offsets in one request";
  auto warned = f.logs->With("failed to fetch offsets");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].Field("group"), "\"unreadable\"");
}

TEST(KafkaGroupPage, AFailedBatchFallsBackToOneGroupAtATime) {
  Fixture f;
  for (int i = 0; i < 20; ++i) f.Group("g" + std::to_string(i), FakeGroup{});
  {
    std::lock_guard lock(f.cluster->mu);
    // One such group makes the batch with all 20 fail, and fails again when it is asked for alone.
    f.cluster->undescribable.insert("g7");
  }
  std::atomic<int> in_flight{0}, most{0};
  // Counts the descriptions in flight. The batch is told apart by its number of ids, 20 against 1,
  // and is not counted.
  f.cluster->gate = [&](std::string_view call, const std::vector<std::string>& ids) {
    if (call != "DescribeGroups" || ids.size() != 1) return;
    int now = ++in_flight;
    // Raises `most` to `now` unless another thread has stored more: a failed exchange reloads
    // `seen`, and the loop ends as soon as `seen` is no longer smaller.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Keeps each call open long enough to overlap with others; if they returned at once, the check
    // for at least 2 at a time could fail by chance.
    std::this_thread::sleep_for(20ms);
    --in_flight;
  };
  auto r = f.Page({.per_page = 100});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->consumerGroups->size(), 19u);
  // The failed batch, then one request for each group, including the one that fails again.
  EXPECT_EQ(f.cluster->Calls("DescribeGroups"), 1 + 20);
  EXPECT_LE(most.load(), 8) << "at most 8 descriptions at once";
  EXPECT_GE(most.load(), 2) << "descriptions run side by side";
  auto summary = f.logs->With("skipped consumer groups after per-group describe fallback");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].Field("skippedGroups"), "1");
  EXPECT_EQ(summary[0].Field("describedGroups"), "19");
  EXPECT_EQ(f.logs->With("failed to describe consumer groups in batch, falling back to per-group describe").size(), 1u);

  // Every group failing alone fails the page with the batch's reason.
  {
    std::lock_guard lock(f.cluster->mu);
    // With no group left to show, an empty page would pass for a cluster without groups, so the
    // page has to fail.
    for (int i = 0; i < 20; ++i) f.cluster->undescribable.insert("g" + std::to_string(i));
  }
  f.cluster->gate = nullptr;
  auto all = f.Page();
  // The batch's own error is the one reported, with a note that the fallback did not help either.
  EXPECT_EQ(ErrorOf(all).message(),
            "failed to describe consumer groups: batch describe failed (Local: Timed out: no answer from the "
            "coordinator of g0), per-group fallback also failed");
}

TEST(KafkaGroupPage, GroupsWithAnErrorAndUndecodableMembers) {
  Fixture f;
  f.Group("broken", FakeGroup{.error = "Broker: Coordinator load in progress"});
  FakeMember bad = Member("bad", "/h", {{"orders", {0}}});
  // Announces 1000 partitions and ends there, so decoding the assignment fails as a short read.
  // The subscription bytes from Member() stay valid.
  bad.assignment = Bytes().I16(0).I32(1).Str("orders").I32(1000).b;
  f.Group("odd", FakeGroup{.state = "Stable", .members = {bad, Member("good", "/h2", {{"orders", {1}}})}});
  auto r = f.Page();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(Fixture::Ids(*r), (std::vector<std::string>{"odd"})) << "a group whose description failed is dropped";
  EXPECT_EQ(r->consumerGroups->front().members, 2) << "a member whose bytes do not decode stays";
  auto logged = f.logs->With("failed to decode consumer group member assignments");
  ASSERT_FALSE(logged.empty());
  // Logged at debug level: one unreadable member does not stop the page.
  EXPECT_EQ(logged[0].level, log::Level::kDebug);
  EXPECT_EQ(logged[0].Field("member"), "\"bad\"");
}

TEST(KafkaGroupDetail, RowsOffsetsMembersAndCoordinator) {
  Fixture f;
  // Eleven partitions, so that there is a partition 10: sorted as text it would come before 2, and
  // the rows have to be in number order.
  std::vector<FakePartition> a(11, Records(0, 20));
  f.Topic("a", a);
  f.Topic("b", {Records(0, 40)});
  // The rows are the partitions committed or assigned, each once. a-2 and a-10 are both, b-0 is
  // only assigned, and b-1 is only committed, on a partition that topic b does not have.
  f.Group("g", FakeGroup{.state = "Stable",
                         .coordinator = 3,
                         .members = {Member("m1", "/10.0.0.1", {{"a", {2}}, {"b", {0}}}),
                                     Member("m2", "/10.0.0.2", {{"a", {10}}})},
                         .committed = {{{"a", 2}, 5}, {{"a", 10}, 20}, {{"b", 1}, 3}}});
  auto r = f.groups->GetConsumerGroupDetail(Context::Background(), "k", "g");
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::pair<std::string, int64_t>> order;
  for (const auto& p : *r->partitions) order.emplace_back(p.topic, p.partition);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{{"a", 2}, {"a", 10}, {"b", 0}, {"b", 1}}));
  const auto& rows = *r->partitions;
  // Lag 20 - 5 = 15, with the owner's id and host taken from the member that is assigned a-2.
  EXPECT_EQ(rows[0], (api::KafkaConsumerGroupTopicPartition{.consumerId = "m1", .currentOffset = 5, .endOffset = 20,
                                                            .host = "/10.0.0.1", .messagesBehind = 15,
                                                            .partition = 2, .topic = "a"}));
  EXPECT_EQ(rows[1].consumerId, "m2");
  EXPECT_EQ(rows[1].messagesBehind, 0);
  EXPECT_EQ(rows[2], (api::KafkaConsumerGroupTopicPartition{.consumerId = "m1", .host = "/10.0.0.1",
                                                            .partition = 0, .topic = "b"}))
      << "an assigned partition without a commit has no offsets";
  // The commit is shown even though the partition is not there to compare it with.
  EXPECT_EQ(rows[3].currentOffset, 3);
  EXPECT_FALSE(rows[3].endOffset) << "partition b-1 does not exist: no end offset, no lag";
  EXPECT_FALSE(rows[3].messagesBehind);
  // 15 from a-2 and 0 from a-10. The two rows of b lack one of the offsets and add nothing.
  EXPECT_EQ(r->messagesBehind, 15);
  EXPECT_EQ(r->topics, 2);
  EXPECT_EQ(r->members, 2);
  EXPECT_EQ(r->state, "STABLE");
  EXPECT_EQ(r->coordinator->id, 3);
}

TEST(KafkaGroupDetail, FailuresNameTheGroup) {
  Fixture f;
  f.Group("loading", FakeGroup{.error = "Broker: Coordinator load in progress"});
  f.Group("gone", FakeGroup{});
  f.Group("unreadable", FakeGroup{});
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->described_as_missing.insert("gone");
    f.cluster->offsets_unreadable.insert("unreadable");
    f.cluster->undescribable.insert("far");
  }
  f.Group("far", FakeGroup{});
  // Four different failures: an error inside the group's description, a group that is not there,
  // offsets that cannot be fetched, and an exchange that fails as a whole. Only the missing group
  // has a code of its own. The causes are compared on the service, since the general answer does
  // not carry them.
  struct Case {
    std::string id, error, code;
  } cases[] = {
      {"loading", "error describing group loading: Broker: Coordinator load in progress", "SOMETHING_WENT_WRONG"},
      {"gone", "consumer group gone not found", "CONSUMER_GROUPS_NOT_FOUND"},
      {"unreadable", "failed to fetch offsets for group unreadable: Broker: Coordinator not available",
       "SOMETHING_WENT_WRONG"},
      {"far", "failed to describe group far: Local: Timed out: no answer from the coordinator of far",
       "SOMETHING_WENT_WRONG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ErrorOf(f.groups->GetConsumerGroupDetail(Context::Background(), "k", c.id)).message(), c.error);
    Context ctx = Context::Background();
    auto answer = f.handler->GetConsumerGroup(ctx, {.BrokerName = "k", .Id = c.id});
    EXPECT_EQ(Api(ErrorOf(answer)).code, c.code);
  }
  Context ctx = Context::Background();
  // An unknown cluster is told apart from an unknown group, and the details give the name asked
  // for.
  auto missing = f.handler->GetConsumerGroup(ctx, {.BrokerName = "nope", .Id = "g"});
  EXPECT_EQ(Api(ErrorOf(missing)).code, "BROKER_NOT_FOUND");
  EXPECT_EQ(Detail(Api(ErrorOf(missing)).details, "brokerName"), "nope");
}

TEST(KafkaGroupsOfTopic, CommittedOrAssignedGroupsWithTheirLag) {
  Fixture f;
  f.Topic("orders", {Records(0, 10), Records(0, 30)});
  f.Topic("other", {Records(0, 10)});
  // (10 - 4) + (30 - 30) = 6 behind.
  f.Group("reader", FakeGroup{.coordinator = 2, .committed = {{{"orders", 0}, 4}, {{"orders", 1}, 30}}});
  // Assigned the topic without having committed: listed, with a lag of 0.
  f.Group("joined", FakeGroup{.state = "Stable", .members = {Member("m", "/h", {{"orders", {0, 1}}})}});
  // Commits on another topic only, and so does not appear.
  f.Group("elsewhere", FakeGroup{.committed = {{{"other", 0}, 1}}});
  // Has a commit on orders, but it cannot be read. The group is left out with one log entry, and
  // the request still succeeds.
  f.Group("unreadable", FakeGroup{.committed = {{{"orders", 0}, 1}}});
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->offsets_unreadable.insert("unreadable");
  }
  Context ctx = Context::Background();
  auto r = f.handler->GetTopicConsumerGroups(ctx, {.BrokerName = "k", .TopicName = "orders"});
  ASSERT_TRUE(r) << r.error().message();
  const auto& list = *std::get<api::GetTopicConsumerGroups200JSONResponse>(*r).body;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].groupId, "joined");
  EXPECT_EQ(list[0].messagesBehind, 0);
  EXPECT_EQ(list[0].topics, 1);
  EXPECT_EQ(list[1].groupId, "reader");
  EXPECT_EQ(list[1].messagesBehind, 6);
  EXPECT_EQ(list[1].coordinator->id, 2);
  EXPECT_EQ(f.logs->With("failed to fetch offsets for group").size(), 1u);

  // A topic the cluster does not have is answered like one that no group reads, not as an error.
  auto none = f.handler->GetTopicConsumerGroups(ctx, {.BrokerName = "k", .TopicName = "unknown"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(std::get<api::GetTopicConsumerGroups200JSONResponse>(*none).body->empty()) << "[] rather than null";

  {
    std::lock_guard lock(f.cluster->mu);
    // The end offsets are needed for every group's lag, so their failure fails the whole request,
    // unlike the unreadable commits of a single group.
    f.cluster->fail_offsets = "Broker: Leader not available";
  }
  auto failed = f.handler->GetTopicConsumerGroups(ctx, {.BrokerName = "k", .TopicName = "orders"});
  apierror::APIError a = Api(ErrorOf(failed));
  EXPECT_EQ(a.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(a.message.find("failed to list end offsets for topic orders: Broker: Leader not available"),
            std::string::npos)
      << a.message;
  // The details name the topic, so the client can tell what the failure was about.
  EXPECT_EQ(Detail(a.details, "topicName"), "orders");
}

// ---- resets ----

api::KafkaConsumerGroupOffsetsReset Body(std::string type, std::string topic = "orders") {
  // Partitions, offsets and time stay unset. For EARLIEST and LATEST that means every partition;
  // TIMESTAMP and OFFSET are refused until their own field is filled.
  api::KafkaConsumerGroupOffsetsReset b;
  b.resetType = api::ConsumerGroupOffsetsResetType(std::move(type));
  b.topic = std::move(topic);
  return b;
}

// Two groups for the resets. "idle" may be reset and has no commit on partition 2, so an entry for
// it shows that the reset wrote one. "busy" has a member and has to be refused.
struct ResetFixture : Fixture {
  ResetFixture() {
    // Partition 0 holds offsets 10..99 written 1000 ms apart from
    // t=10000; partition 1 holds 0..49 from t=500; partition 2 is empty.
    Topic("orders", {Records(10, 90, 10'000), Records(0, 50, 500), Records(0, 0)});
    Group("idle", FakeGroup{.state = "Empty", .committed = {{{"orders", 0}, 42}, {{"orders", 1}, 7}}});
    Group("busy", FakeGroup{.state = "Stable", .members = {Member("m", "/h", {{"orders", {0}}})}});
  }
};

TEST(KafkaGroupReset, EveryKindCommitsItsTargets) {
  using Offsets = std::map<TopicPartition, int64_t>;
  // Sets further fields on a copy of a body, so that a table entry remains one expression.
  auto with = [](api::KafkaConsumerGroupOffsetsReset b, auto&& fn) {
    fn(b);
    return b;
  };
  // `want` is the group's whole map, so partitions not asked for must keep 42 and 7. A time picks
  // the first record at or after it: for 12,500 that is offset 13 in partition 0 (t = 13,000) and
  // offset 12 in partition 1, written at exactly 500 + 12 * 1000. When no record is that late, the
  // end offset is taken.
  struct Case {
    const char* name;
    api::KafkaConsumerGroupOffsetsReset body;
    Offsets want;
  } cases[] = {
      {"earliest, every partition", Body("EARLIEST"), {{{"orders", 0}, 10}, {{"orders", 1}, 0}, {{"orders", 2}, 0}}},
      {"earliest, partition 1",
       with(Body("EARLIEST"), [](auto& b) { b.partitions = std::vector<int64_t>{1}; }),
       {{{"orders", 0}, 42}, {{"orders", 1}, 0}}},
      {"latest", Body("LATEST"), {{{"orders", 0}, 100}, {{"orders", 1}, 50}, {{"orders", 2}, 0}}},
      {"a time before the first record",
       with(Body("TIMESTAMP"), [](auto& b) { b.resetToTimestamp = 5; }),
       {{{"orders", 0}, 10}, {{"orders", 1}, 0}, {{"orders", 2}, 0}}},
      {"a time within",
       with(Body("TIMESTAMP"), [](auto& b) { b.resetToTimestamp = 12'500; }),
       {{{"orders", 0}, 13}, {{"orders", 1}, 12}, {{"orders", 2}, 0}}},
      {"a time after the newest record",
       with(Body("TIMESTAMP"), [](auto& b) { b.resetToTimestamp = 1'000'000; }),
       {{{"orders", 0}, 100}, {{"orders", 1}, 50}, {{"orders", 2}, 0}}},
      {"given offsets, kept within the partitions",
       with(Body("OFFSET"),
            [](auto& b) {
              // 5 lies below the earliest offset 10 and becomes 10; 500 lies beyond the end 50 and
              // becomes 50. Partition 2 is empty, so 0 is both its start and its end.
              b.partitionsOffsets = std::vector<api::KafkaPartitionOffset>{
                  {.offset = 5, .partition = 0}, {.offset = 500, .partition = 1}, {.offset = 0, .partition = 2}};
            }),
       {{{"orders", 0}, 10}, {{"orders", 1}, 50}, {{"orders", 2}, 0}}},
      {"given offsets at the edges, the last entry of a partition winning",
       with(Body("OFFSET"),
            [](auto& b) {
              // 100 is the end offset of partition 0, one past its last record, and is accepted as
              // it is. Partition 1 is named twice, and the later 50 replaces the 3.
              b.partitionsOffsets = std::vector<api::KafkaPartitionOffset>{
                  {.offset = 100, .partition = 0}, {.offset = 3, .partition = 1}, {.offset = 50, .partition = 1}};
            }),
       {{{"orders", 0}, 100}, {{"orders", 1}, 50}}},
      {"an entry without an offset is offset 0",
       with(Body("OFFSET"),
            [](auto& b) { b.partitionsOffsets = std::vector<api::KafkaPartitionOffset>{{.partition = 0}}; }),
       {{{"orders", 0}, 10}, {{"orders", 1}, 7}}},
  };
  // A fixture for each case, so that all start from 42 and 7. In the last one the missing offset
  // counts as 0 and is then raised to the earliest, 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFixture f;
    Status st = f.Reset("idle", c.body);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(f.Committed("idle"), c.want);
  }
  ResetFixture f;
  auto with_body = Body("OFFSET");
  with_body.partitionsOffsets = std::vector<api::KafkaPartitionOffset>{{.offset = 5, .partition = 0}};
  ASSERT_TRUE(f.Reset("idle", with_body));
  // Moving 5 up to 10 is not an error, so the log entry is the trace it leaves.
  auto clamped = f.logs->With("offset below earliest, resetting to earliest");
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_EQ(clamped[0].Field("earliest"), "10");
}

TEST(KafkaGroupReset, RefusalsSayWhyAndChangeNothing) {
  auto with = [](api::KafkaConsumerGroupOffsetsReset b, auto&& fn) {
    fn(b);
    return b;
  };
  // The cases also fix the order of the checks. A missing body is refused first. The group's state
  // comes before the type: "busy" with the bad type "latest" gets the general answer, not a
  // validation error. Partitions and topic are held against the metadata before any commit.
  struct Case {
    const char* name;
    std::string group;
    std::optional<api::KafkaConsumerGroupOffsetsReset> body;
    std::string code;
    std::string message;  // part of the answer's message
    std::string field;    // "(none)" when the answer names none
  } cases[] = {
      {"no body", "idle", std::nullopt, "VALIDATION_ERROR", "invalid request body", "body"},
      {"an empty body, as a request without one arrives", "idle", api::KafkaConsumerGroupOffsetsReset{},
       "VALIDATION_ERROR", "invalid request body", "body"},
      {"an active group", "busy", Body("EARLIEST"), "SOMETHING_WENT_WRONG", "Something went wrong", "(none)"},
      {"an active group, whatever the type", "busy", Body("latest"), "SOMETHING_WENT_WRONG", "Something went wrong",
       "(none)"},
      {"a group the cluster does not list", "nobody", Body("EARLIEST"), "CONSUMER_GROUPS_NOT_FOUND",
       "Consumer groups not found", "(none)"},
      {"a type in lower case", "idle", Body("latest"), "VALIDATION_ERROR", "unknown resetType: latest", "resetType"},
      {"a time without a time", "idle", Body("TIMESTAMP"), "VALIDATION_ERROR",
       "resetToTimestamp is required when TIMESTAMP reset type used", "resetToTimestamp"},
      {"offsets without offsets", "idle",
       with(Body("OFFSET"), [](auto& b) { b.partitionsOffsets = std::vector<api::KafkaPartitionOffset>{}; }),
       "VALIDATION_ERROR", "partitionsOffsets is required when OFFSET reset type used", "partitionsOffsets"},
      {"a partition number out of range", "idle",
       with(Body("EARLIEST"), [](auto& b) { b.partitions = std::vector<int64_t>{1LL << 33}; }), "VALIDATION_ERROR",
       "partition 8589934592 is not a partition number", "partitions"},
      // Answered from the metadata at once: asked of the cluster, it would
      // wait out the request's time-out.
      {"a partition the topic lacks", "idle",
       with(Body("EARLIEST"), [](auto& b) { b.partitions = std::vector<int64_t>{0, 7}; }), "VALIDATION_ERROR",
       "partition 7 is not a partition of topic orders, which has 3", "partitions"},
      {"an offset for a partition the topic lacks", "idle",
       with(Body("OFFSET"),
            [](auto& b) {
              // Partition 0 and its offset are fine, yet they are not committed either: the
              // request is refused as a whole.
              b.partitionsOffsets =
                  std::vector<api::KafkaPartitionOffset>{{.offset = 1, .partition = 0}, {.offset = 3, .partition = 9}};
            }),
       "VALIDATION_ERROR", "partition 9 is not a partition of topic orders, which has 3", "partitionsOffsets"},
      {"a topic the cluster does not have", "idle", Body("EARLIEST", "nowhere"), "VALIDATION_ERROR",
       "topic nowhere is not a topic of the cluster", "topic"},
  };
  // The partition number 1LL << 33 does not fit in 32 bits. Cut down to them it would be 0, an
  // existing partition, so it has to be refused before it is narrowed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case also starts the call counts at 0.
    ResetFixture f;
    const auto before = f.Committed(c.group);
    apierror::APIError a = Api(f.ResetAnswer(c.group, c.body));
    EXPECT_EQ(a.code, c.code);
    EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
    EXPECT_EQ(Detail(a.details, "field"), c.field);
    // No commit may even be tried; the comparison below shows that the offsets stayed as they
    // were.
    EXPECT_EQ(f.cluster->Calls("CommitOffsets"), 0);
    EXPECT_EQ(f.Committed(c.group), before);
    // A request without a body can reach the handler as a default-built one, which is recognised
    // by its empty topic. Both forms have to be refused before the cluster is asked anything.
    if (!c.body || c.body->topic.empty()) {
      EXPECT_EQ(f.cluster->AllCalls(), 0) << "no body, no cluster request";
    }
  }
}

TEST(KafkaGroupReset, ACommitRefusedForSomePartitionsIsAFailureNamingThem) {
  ResetFixture f;
  f.cluster->refuse_commit.insert({"orders", 2});
  auto body = Body("OFFSET");
  // Partition 0 is accepted and partition 2 is not. The reset still counts as failed, and the
  // error says 1 of 2, so a caller does not take it for done.
  body.partitionsOffsets =
      std::vector<api::KafkaPartitionOffset>{{.offset = 20, .partition = 0}, {.offset = 0, .partition = 2}};
  Status st = f.Reset("idle", body);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "failed to commit offsets for group idle: the cluster refused 1 of 2 partitions: orders-2 (Broker: "
            "Topic authorization failed)");
  // The typed part of the error lists only the refused partition, not the one that was committed.
  const RefusedPartitions* refused = st.error().Find<RefusedPartitions>();
  ASSERT_NE(refused, nullptr);
  ASSERT_EQ(refused->refused.size(), 1u);
  EXPECT_EQ(refused->refused[0].partition, 2);

  // The same reset through the handler: a refusal by the cluster is a 400 that keeps the partition
  // and the reason.
  apierror::APIError a = Api(f.ResetAnswer("idle", body));
  EXPECT_EQ(a.code, "BROKER_OPERATION_ERROR");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("orders-2 (Broker: Topic authorization failed)"), std::string::npos) << a.message;
}

TEST(KafkaGroupReset, AnUnknownTopicCommitsNothing) {
  ResetFixture f;
  // Asks the service directly, to compare its whole text and not just a part of the interface's
  // answer.
  Status st = f.Reset("idle", Body("EARLIEST", "nowhere"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "topic nowhere is not a topic of the cluster");
  EXPECT_EQ(f.cluster->Calls("CommitOffsets"), 0);
}

TEST(KafkaGroupDelete, DeletedOrRefusedWithTheBrokersReason) {
  Fixture f;
  f.Group("idle", FakeGroup{});
  f.Group("busy", FakeGroup{.state = "Stable", .members = {Member("m", "/h", {})}});
  Context ctx = Context::Background();
  ASSERT_TRUE(f.handler->DeleteConsumerGroup(ctx, {.BrokerName = "k", .Id = "idle"}));
  // The group must really be gone from the cluster; a successful answer alone would not show that.
  EXPECT_FALSE(f.cluster->groups.contains("idle"));
  // The group has a member, which is why the cluster refuses.
  EXPECT_EQ(ErrorOf(f.groups->DeleteConsumerGroup(ctx, "k", "busy")).message(),
            "failed to delete group busy: Broker: The group is not empty");
  // The answer carries the broker's reason, as a refusal of the broker.
  const apierror::APIError refused = Api(ErrorOf(f.handler->DeleteConsumerGroup(ctx, {.BrokerName = "k", .Id = "busy"})));
  EXPECT_EQ(refused.code, "BROKER_OPERATION_ERROR");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.message,
            "Error due to broker management: failed to delete group busy: Broker: The group is not empty");
  EXPECT_EQ(Detail(refused.details, "brokerName"), "k");
  EXPECT_TRUE(f.cluster->groups.contains("busy"));
  // A failed exchange is no refusal of the broker's.
  f.cluster->fail_delete_groups = "connection reset";
  EXPECT_EQ(Api(ErrorOf(f.handler->DeleteConsumerGroup(ctx, {.BrokerName = "k", .Id = "busy"}))).code,
            "SOMETHING_WENT_WRONG");
}

TEST(KafkaGroupHandler, PageParametersAsTheInterfaceSendsThem) {
  Fixture f;
  f.Group("a-orders", FakeGroup{.state = "Empty"});
  f.Group("b", FakeGroup{.state = "Stable"});
  Context ctx = Context::Background();
  // Gives the ids in the page's order. A failed call is reported and gives no ids, which none of
  // the expected lists matches.
  auto page = [&](api::GetConsumerGroupsPageParams p) {
    auto r = f.handler->GetConsumerGroupsPage(ctx, {.BrokerName = "k", .Params = std::move(p)});
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? Fixture::Ids(std::get<api::GetConsumerGroupsPage200JSONResponse>(*r)) : std::vector<std::string>{};
  };
  EXPECT_EQ(page({}), (std::vector<std::string>{"a-orders", "b"}));
  EXPECT_EQ(page({.Search = "  \t"}), (std::vector<std::string>{"a-orders", "b"})) << "blanks only: no search";
  EXPECT_EQ(page({.Search = "ORDERS"}), (std::vector<std::string>{"a-orders"}));
  EXPECT_EQ(page({.States = std::vector<api::ConsumerGroupState>{"STABLE"}}), (std::vector<std::string>{"b"}));
  // Stable weighs less than Empty, so b comes first although its name sorts last.
  EXPECT_EQ(page({.OrderBy = api::ConsumerGroupOrdering("STATE")}), (std::vector<std::string>{"b", "a-orders"}));
  // Negative numbers mean the first page and the default size, as at the service; with DESC the
  // names are reversed.
  EXPECT_EQ(page({.Page = -3, .PerPage = -1, .SortOrder = api::SortOrder("DESC")}),
            (std::vector<std::string>{"b", "a-orders"}));

  Fixture empty;
  auto none = empty.handler->GetConsumerGroupsPage(ctx, {.BrokerName = "k", .Params = {}});
  ASSERT_TRUE(none);
  const auto& body = std::get<api::GetConsumerGroupsPage200JSONResponse>(*none);
  // Checked before the list is read, because an absent list would be dereferenced in the next
  // line.
  ASSERT_TRUE(body.consumerGroups.has_value()) << "[] rather than null";
  EXPECT_TRUE(body.consumerGroups->empty());
  EXPECT_EQ(body.pageCount, 0);

  auto missing = f.handler->GetConsumerGroupsPage(ctx, {.BrokerName = "elsewhere", .Params = {}});
  EXPECT_EQ(Api(ErrorOf(missing)).code, "BROKER_NOT_FOUND");
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->fail_list_groups = "Local: Broker transport failure";
  }
  // The service puts the step that failed in front of the cluster's own text, so the cause stays
  // readable.
  auto failed = f.groups->GetConsumerGroupsPage(ctx, "k", {});
  EXPECT_EQ(ErrorOf(failed).message(), "failed to list consumer groups: Local: Broker transport failure");
}

}  // namespace
}  // namespace zevu::kafka::groups_test
