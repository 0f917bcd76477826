// Consumer groups against librdkafka's mock cluster, with real groups:
// librdkafka consumers in this test and kcat's balanced consumer join,
// rebalance and commit; a tap in front of the brokers keeps the member
// bytes they exchanged. The mock serves no group listing, description or
// deletion, so those come from a gateway that answers them from what the
// test saw on the wire; everything else (metadata, end offsets, committed
// offsets, commits) is the mock's own answer. The whole backend over HTTP
// answers what the mock cannot serve at once. Groups of real members as a
// real broker describes them: ../broker_views_peers_test.cc.
#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/groups/groups.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/testing/kafka_tap.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "tests/peers/kafka_mock.h"
#include "tests/support/wait.h"

namespace zevu::kafka::groups_peers_test {
namespace {

using namespace std::chrono_literals;
using testing::ClusterRow;
using testing::Kcat;
using Clock = std::chrono::steady_clock;
using testing::KafkaTap;

// Pipes `lines` newline-separated records through kcat into one partition, so a fresh partition
// ends at offset `lines`: 5 lines are offsets 0 to 4 and an end offset of 5. The lag sums in the
// tests rest on that. A failed ASSERT_EQ returns from this function alone: the test is marked
// failed, but its caller runs on.
void Produce(const std::string& bootstrap, const std::string& topic, int partition, int lines) {
  if (lines == 0) return;
  std::string input;
  for (int i = 0; i < lines; ++i) input += "record-" + std::to_string(i) + "\n";
  peers::RunResult r = Kcat({"-b", bootstrap, "-P", "-t", topic, "-p", std::to_string(partition)}, input);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
}

// A librdkafka consumer of this test: subscribed to `topics` (a member of
// the group) or, with none, one that only commits (no membership), polled
// on a thread of its own until it is closed.
class Consumer {
 public:
  // Configures, creates, subscribes and only then starts the poll thread, so the thread never
  // meets a half-built handle. Problems are reported with ADD_FAILURE because gtest's ASSERT
  // macros cannot be used in a constructor.
  Consumer(const std::string& bootstrap, const std::string& group, const std::string& client_id, KafkaTap* tap,
           const std::vector<std::string>& topics) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    // Automatic commits are off so that the stored offsets are exactly those passed to Commit(),
    // which the lag sums need. The range strategy splits one topic of 4 partitions between two
    // members as 2 and 2, and the test expects its name on the wire. A member learns of a
    // rebalance from a heartbeat's answer, so the short interval lets the group settle quickly.
    const std::pair<const char*, std::string> settings[] = {
        {"bootstrap.servers", bootstrap},
        {"group.id", group},
        {"client.id", client_id},
        {"enable.auto.commit", "false"},
        {"auto.offset.reset", "earliest"},
        {"session.timeout.ms", "6000"},
        {"heartbeat.interval.ms", "300"},
        {"partition.assignment.strategy", "range"},
        {"allow.auto.create.topics", "false"},
    };
    for (const auto& [k, v] : settings) {
      if (rd_kafka_conf_set(conf, k, v.c_str(), err, sizeof err) != RD_KAFKA_CONF_OK) ADD_FAILURE() << k << ": " << err;
    }
    // librdkafka hands the opaque pointer to the connect callback, which is how the callback
    // reaches this tap. Both must be set before rd_kafka_new, and the tap has to outlive the
    // consumer.
    if (tap) {
      rd_kafka_conf_set_opaque(conf, tap);
      rd_kafka_conf_set_connect_cb(conf, testing::TapConnect);
    }
    // On success the handle owns `conf`, which must not be used or freed afterwards. Without a
    // handle the thread is not started, and Close() looks at rk_ so as not to join a thread that
    // does not exist.
    rk_ = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
    if (!rk_) {
      ADD_FAILURE() << "no consumer: " << err;
      return;
    }
    // Feeds the main event queue into the consumer queue, so the single rd_kafka_consumer_poll
    // loop below serves both, and rd_kafka_poll must not be called beside it.
    rd_kafka_poll_set_consumer(rk_);
    // With no topics the handle does not subscribe and so does not join, while its group.id still
    // lets it commit for the group.
    if (!topics.empty()) {
      rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(static_cast<int>(topics.size()));
      // A subscription names topics only; the partition is left unassigned because the group's
      // assignor picks it.
      for (const auto& t : topics) rd_kafka_topic_partition_list_add(sub, t.c_str(), RD_KAFKA_PARTITION_UA);
      if (rd_kafka_resp_err_t e = rd_kafka_subscribe(rk_, sub)) ADD_FAILURE() << rd_kafka_err2str(e);
      rd_kafka_topic_partition_list_destroy(sub);
    }
    // Each poll returns after 50 ms at the latest, so the loop sees stop_ soon and Close() does
    // not wait long for the join. Messages are dropped unread: the polling is there to keep the
    // member in the group.
    poller_ = std::thread([this] {
      while (!stop_) {
        if (rd_kafka_message_t* m = rd_kafka_consumer_poll(rk_, 50)) rd_kafka_message_destroy(m);
      }
    });
  }
  ~Consumer() { Close(); }

  // The thread is joined first because it uses rk_, which is freed here. Closing makes a member
  // leave the group at once instead of staying until its session times out. The null rk_ turns a
  // second call, such as the destructor's after an explicit Close(), into a no-op. MemberId(),
  // Assignment() and Commit() need an open consumer.
  void Close() {
    if (!rk_) return;
    stop_ = true;
    poller_.join();
    rd_kafka_consumer_close(rk_);
    rd_kafka_destroy(rk_);
    rk_ = nullptr;
  }
  // Gives "" as long as librdkafka has no id to return. The string is librdkafka's own allocation,
  // hence the copy and rd_kafka_mem_free.
  std::string MemberId() const {
    char* id = rd_kafka_memberid(rk_);
    std::string out = id ? id : "";
    if (id) rd_kafka_mem_free(rk_, id);
    return out;
  }
  // A snapshot that the next rebalance can change, which is why the test waits for it to settle.
  // An error or a missing list reads as no partitions.
  std::set<TopicPartition> Assignment() const {
    std::set<TopicPartition> out;
    rd_kafka_topic_partition_list_t* list = nullptr;
    if (rd_kafka_assignment(rk_, &list) != RD_KAFKA_RESP_ERR_NO_ERROR || !list) return out;
    for (int i = 0; i < list->cnt; ++i) out.insert({list->elems[i].topic, list->elems[i].partition});
    rd_kafka_topic_partition_list_destroy(list);
    return out;
  }
  // A synchronous commit of these offsets, as the consumer itself.
  void Commit(const std::map<TopicPartition, int64_t>& offsets) {
    rd_kafka_topic_partition_list_t* list = rd_kafka_topic_partition_list_new(static_cast<int>(offsets.size()));
    for (const auto& [tp, off] : offsets) {
      // The add call returns the new element, whose offset is filled in place. A committed offset
      // is the next one to read: 1 on a partition of 5 records leaves 4 behind.
      rd_kafka_topic_partition_list_add(list, tp.topic.c_str(), tp.partition)->offset = off;
    }
    // The last argument turns off the asynchronous mode, so the coordinator's answer is in `list`
    // on return. Each partition has an error of its own there, which the loop checks besides the
    // error of the whole call.
    rd_kafka_resp_err_t e = rd_kafka_commit(rk_, list, 0);
    EXPECT_EQ(e, RD_KAFKA_RESP_ERR_NO_ERROR) << rd_kafka_err2str(e);
    for (int i = 0; i < list->cnt; ++i) {
      EXPECT_EQ(list->elems[i].err, RD_KAFKA_RESP_ERR_NO_ERROR) << rd_kafka_err2str(list->elems[i].err);
    }
    rd_kafka_topic_partition_list_destroy(list);
  }

 private:
  rd_kafka_t* rk_ = nullptr;
  // Atomic because Close() sets it on the test's thread while the poll thread reads it.
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

// The mock cluster's gateway for what it serves; the group listing,
// description and deletion, which it does not serve, as the test sets
// them. Fetching all of a group's offsets (which the mock answers with
// nothing) names every partition of the cluster instead.
class HalfMock final : public Admin {
 public:
  explicit HalfMock(std::shared_ptr<Admin> real) : real_(std::move(real)) {}

  // Guards `listed` and `described`, which tests change between calls and which the service may
  // read from several threads at once. The calls passed on to the real gateway do not take it.
  std::mutex mu;
  std::vector<GroupListing> listed;
  // By group id. An id without an entry is described as Dead, not refused.
  std::map<std::string, GroupDescription> described;

  Result<ClusterMetadata> Metadata(const Context& ctx) override { return real_->Metadata(ctx); }
  Result<std::vector<TopicConfigs>> DescribeTopicConfigs(const Context& ctx,
                                                         const std::vector<std::string>& t) override {
    return real_->DescribeTopicConfigs(ctx, t);
  }
  Result<std::vector<PartitionOffset>> ListOffsets(const Context& ctx, const std::vector<TopicPartition>& p,
                                                   int64_t ts) override {
    return real_->ListOffsets(ctx, p, ts);
  }
  Result<std::vector<NamedResult>> CreateTopics(const Context& ctx, const std::vector<NewTopic>& t) override {
    return real_->CreateTopics(ctx, t);
  }
  Result<std::vector<NamedResult>> DeleteTopics(const Context& ctx, const std::vector<std::string>& t) override {
    return real_->DeleteTopics(ctx, t);
  }
  Result<std::vector<NamedResult>> CreatePartitions(const Context& ctx, const std::string& t, int32_t n) override {
    return real_->CreatePartitions(ctx, t, n);
  }
  Result<std::vector<NamedResult>> AlterTopicConfigs(
      const Context& ctx, const std::string& t, const std::vector<std::pair<std::string, std::string>>& c) override {
    return real_->AlterTopicConfigs(ctx, t, c);
  }
  Result<std::vector<GroupListing>> ListGroups(const Context&) override {
    std::lock_guard lock(mu);
    return listed;
  }
  // One description for each id asked, in the order asked. An unknown id gets state "Dead" without
  // members or an error, so the call itself cannot fail.
  Result<std::vector<GroupDescription>> DescribeGroups(const Context&, const std::vector<std::string>& ids) override {
    std::lock_guard lock(mu);
    std::vector<GroupDescription> out;
    for (const auto& id : ids) {
      auto it = described.find(id);
      out.push_back(it != described.end() ? it->second : GroupDescription{.id = id, .state = "Dead"});
    }
    return out;
  }
  // An empty list means all the group's offsets and is widened to every partition in the cluster's
  // metadata. The answer can therefore hold partitions the group never committed, with a negative
  // offset. A metadata failure is returned as the fetch's own.
  Result<GroupOffsets> FetchOffsets(const Context& ctx, const std::string& group,
                                    const std::vector<TopicPartition>& partitions) override {
    if (!partitions.empty()) return real_->FetchOffsets(ctx, group, partitions);
    ZEVU_ASSIGN_OR_RETURN(ClusterMetadata md, real_->Metadata(ctx));
    std::vector<TopicPartition> all;
    for (const auto& t : md.topics) {
      for (const auto& p : t.partitions) all.push_back({t.name, p.id});
    }
    return real_->FetchOffsets(ctx, group, all);
  }
  Result<std::vector<PartitionOffset>> CommitOffsets(const Context& ctx, const std::string& group,
                                                     const std::vector<PartitionOffset>& offsets) override {
    return real_->CommitOffsets(ctx, group, offsets);
  }
  Result<std::vector<NamedResult>> DeleteGroups(const Context& ctx, const std::vector<std::string>& ids) override {
    return real_->DeleteGroups(ctx, ids);
  }

  // What the mock holds as the group's committed offsets.
  std::map<TopicPartition, int64_t> Committed(const std::string& group) {
    std::map<TopicPartition, int64_t> out;
    auto r = FetchOffsets(Context::Background(), group, {});
    // A failed fetch marks the test and gives an empty map, so a comparison with expected offsets
    // fails as well.
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    if (!r) return out;
    for (const auto& p : r->offsets) {
      // A negative offset means no commit. Leaving it out keeps "never committed" apart from
      // "committed at 0", a difference the reset steps show for orders-2.
      if (p.offset >= 0) out[{p.topic, p.partition}] = p.offset;
    }
    return out;
  }

 private:
  std::shared_ptr<Admin> real_;
};

// Registers one broker row with the real service and puts a HalfMock in front of the gateway it
// gives. The service under test reaches the cluster through a callback that holds `this`, so a
// Family has to stay where it was built.
struct Family {
  std::shared_ptr<Service> service = std::make_shared<Service>(NewKafkaBrokerStorage(),
                                                               RdKafkaClientFactory(log::Logger()), log::Logger());
  Adapter adapter{service, log::Logger()};
  std::shared_ptr<HalfMock> cluster;
  std::shared_ptr<ConsumerGroupService> groups;

  // The row has to be registered before AdminByName can find it. If that fails `cluster` stays
  // null, hence the tests' ASSERT_TRUE(f.cluster) before they use it.
  explicit Family(const store::model::Broker& row) {
    adapter.UpdateBrokers(Context::Background(), {row});
    auto real = service->AdminByName(row.Name);
    EXPECT_TRUE(real) << (real ? "" : real.error().message());
    if (real) cluster = std::make_shared<HalfMock>(*real);
    groups = std::make_shared<ConsumerGroupService>(ConsumerGroupService::Deps{
        .admin = [this](const std::string&) -> Result<std::shared_ptr<Admin>> {
          // The broker name is ignored: whatever name is asked for gets this one gateway.
          return std::shared_ptr<Admin>(cluster);
        },
        .logger = log::Logger(),
    });
  }
};

// Sets type and topic only. EARLIEST or LATEST without a partition list moves every partition of
// the topic.
api::KafkaConsumerGroupOffsetsReset Reset(std::string type, std::string topic = "orders") {
  api::KafkaConsumerGroupOffsetsReset b;
  b.resetType = api::ConsumerGroupOffsetsResetType(std::move(type));
  b.topic = std::move(topic);
  return b;
}

// The order of the parts matters. The consumers stay open through the description, page and detail
// checks, which compare with their live ids and assignments, and are closed before the reset,
// which needs a group without members.
TEST(KafkaGroupPeers, GroupsAsTheirConsumersJoinedAndCommitted) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 3, .topics = {"orders:4", "audit:2"}});
  KafkaTap tap(mock.broker_ports);
  ASSERT_TRUE(tap.ok(mock.broker_ports.size()));
  // A different count for each partition, so that end offsets mixed up between partitions would
  // show in the detail rows.
  const int written[] = {5, 6, 7, 8};
  for (int p = 0; p < 4; ++p) Produce(mock.bootstrap, "orders", p, written[p]);
  Produce(mock.bootstrap, "audit", 0, 3);
  Produce(mock.bootstrap, "audit", 1, 2);

  // kcat's balanced consumer reads the whole of audit, commits and leaves.
  peers::RunResult kcat = Kcat({"-b", mock.bootstrap, "-G", "audit-readers", "-e", "-q", "-X",
                                "auto.offset.reset=earliest", "-X", "auto.commit.interval.ms=100", "audit"});
  // kcat leaves by itself at the end of the partitions (-e). It must have succeeded, since the
  // page check counts on all 5 audit records (3 + 2) being read and committed.
  ASSERT_EQ(kcat.exit_code, 0) << kcat.Describe();

  // Two consumers of this test share orders.
  Consumer first(mock.bootstrap, "billing", "billing-1", &tap, {"orders"});
  Consumer second(mock.bootstrap, "billing", "billing-2", &tap, {"orders"});
  // Two partitions each would not be enough to go on: the tap must also hold the bytes of exactly
  // these two member ids, because they are looked up by id below. Early on, one consumer may own
  // all 4 partitions alone.
  auto settled = [&] {
    std::set<TopicPartition> a = first.Assignment(), b = second.Assignment();
    auto seen = tap.Group("billing");
    return a.size() == 2 && b.size() == 2 && seen && seen->assignment.size() == 2 &&
           seen->assignment.contains(first.MemberId()) && seen->assignment.contains(second.MemberId()) &&
           seen->metadata.size() == 2;
  };
  ASSERT_TRUE(test::WaitFor(settled, 60s)) << "the two consumers did not settle on two partitions each";
  // Each commits partition p at p + 1, as a member of the group.
  for (Consumer* c : {&first, &second}) {
    std::map<TopicPartition, int64_t> offsets;
    // Partition 3 is committed at 4 of its 8 records. Each partition ends up 4 behind, 16 in all.
    for (const TopicPartition& tp : c->Assignment()) offsets[tp] = tp.partition + 1;
    c->Commit(offsets);
  }

  Family f(ClusterRow("k", mock.bootstrap));
  ASSERT_TRUE(f.cluster);
  auto seen = tap.Group("billing");
  ASSERT_TRUE(seen);
  {
    // The block ends before the service is called, because ListGroups and DescribeGroups take the
    // same mutex, which is not recursive.
    std::lock_guard lock(f.cluster->mu);
    // connect-workers is listed with another protocol type and is there to be left out.
    f.cluster->listed = {{"billing", "consumer"}, {"audit-readers", "consumer"}, {"connect-workers", "connect"}};
    // State, coordinator and client names are set by hand; protocol, subscription and assignment
    // are the bytes the consumers really exchanged. Coordinator 2 is what the page has to show.
    GroupDescription billing{.id = "billing",
                             .state = "Stable",
                             .protocol_type = "consumer",
                             .protocol = seen->protocol,
                             .coordinator = BrokerNode{2, "127.0.0.1", 0}};
    for (Consumer* c : {&first, &second}) {
      const std::string id = c->MemberId();
      billing.members.push_back({.member_id = id,
                                 .client_id = c == &first ? "billing-1" : "billing-2",
                                 .client_host = "/127.0.0.1",
                                 .metadata = seen->metadata.at(id),
                                 .assignment = seen->assignment.at(id)});
    }
    f.cluster->described["billing"] = billing;
    f.cluster->described["audit-readers"] = {.id = "audit-readers", .state = "Empty", .protocol_type = "consumer"};
  }
  const Context ctx = Context::Background();
  EXPECT_EQ(seen->protocol, "range");

  // The decoded member bytes are what the consumers subscribed to and got.
  auto described = f.groups->DescribeAllGroups(ctx, *f.cluster, "bill", {});
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->size(), 1u);
  ASSERT_EQ(described->front().members.size(), 2u);
  for (const GroupMemberDescription& m : described->front().members) {
    SCOPED_TRACE(m.member_id);
    // Members may come in either order, so each is matched to its consumer by id.
    Consumer* c = m.member_id == first.MemberId() ? &first : &second;
    EXPECT_EQ(m.subscription.topics, (std::vector<std::string>{"orders"}));
    std::set<TopicPartition> decoded;
    for (const TopicPartitions& tp : m.assignment.topics) {
      for (int64_t p : tp.partitions) decoded.insert({tp.topic, static_cast<int32_t>(p)});
    }
    EXPECT_EQ(decoded, c->Assignment());
  }

  // The page: members, topics and lag from the mock's own offsets.
  auto page = f.groups->GetConsumerGroupsPage(ctx, "k", {});
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->consumerGroups->size(), 2u) << "the connect group is not a consumer group";
  // The default order is by name, ascending, which fixes the two places.
  const api::KafkaConsumerGroup& audit = page->consumerGroups->at(0);
  const api::KafkaConsumerGroup& billing = page->consumerGroups->at(1);
  EXPECT_EQ(audit.groupId, "audit-readers");
  EXPECT_EQ(audit.members, 0);
  // This group has no members left, so the one topic can come only from its committed offsets.
  EXPECT_EQ(audit.topics, 1) << "kcat committed its offsets on audit";
  EXPECT_EQ(audit.messagesBehind, 0) << "kcat read everything";
  EXPECT_EQ(billing.groupId, "billing");
  EXPECT_EQ(billing.members, 2);
  EXPECT_EQ(billing.topics, 1);
  EXPECT_EQ(billing.messagesBehind, (5 - 1) + (6 - 2) + (7 - 3) + (8 - 4));
  EXPECT_EQ(billing.state, "STABLE");
  EXPECT_EQ(billing.coordinator->id, 2);

  // The detail: one row per partition, owned by the consumer that has it.
  auto detail = f.groups->GetConsumerGroupDetail(ctx, "k", "billing");
  ASSERT_TRUE(detail) << detail.error().message();
  ASSERT_EQ(detail->partitions->size(), 4u);
  for (const auto& row : *detail->partitions) {
    SCOPED_TRACE(row.topic + "-" + std::to_string(row.partition));
    const TopicPartition tp{row.topic, static_cast<int32_t>(row.partition)};
    // If the first consumer does not own the partition the second must, which the next check
    // confirms.
    Consumer* owner = first.Assignment().contains(tp) ? &first : &second;
    EXPECT_TRUE(owner->Assignment().contains(tp));
    EXPECT_EQ(row.consumerId, owner->MemberId());
    EXPECT_EQ(row.host, "/127.0.0.1");
    EXPECT_EQ(row.currentOffset, row.partition + 1);
    EXPECT_EQ(row.endOffset, written[row.partition]);
    // For partition 2: committed 3, end 7, lag 4.
    EXPECT_EQ(row.messagesBehind, written[row.partition] - (row.partition + 1));
  }

  // The groups of each topic.
  auto readers = f.groups->GetConsumerGroupsForTopic(ctx, "k", "orders");
  ASSERT_TRUE(readers) << readers.error().message();
  ASSERT_EQ(readers->size(), 1u);
  EXPECT_EQ(readers->front().groupId, "billing");
  EXPECT_EQ(readers->front().messagesBehind, 16);
  auto audit_readers = f.groups->GetConsumerGroupsForTopic(ctx, "k", "audit");
  ASSERT_TRUE(audit_readers) << audit_readers.error().message();
  ASSERT_EQ(audit_readers->size(), 1u);
  EXPECT_EQ(audit_readers->front().groupId, "audit-readers");

  // With its consumers gone the group may be reset, but the mock refuses
  // an administrative commit to a group that had members, partition by
  // partition: the reset says so, naming them, and nothing moved.
  first.Close();
  second.Close();
  {
    std::lock_guard lock(f.cluster->mu);
    // The service takes the state from `described`, not from the mock, so the consumers' leaving
    // has to be entered here by hand.
    f.cluster->described["billing"].state = "Empty";
    f.cluster->described["billing"].members.clear();
  }
  const auto before = f.cluster->Committed("billing");
  // Four entries make sure that the comparison after the refusal is not one of two empty maps.
  ASSERT_EQ(before.size(), 4u);
  Status refused = f.groups->ResetOffsets(ctx, "k", "billing", Reset("LATEST"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("the cluster refused 4 of 4 partitions: orders-0 ("), std::string::npos)
      << refused.error().message();
  EXPECT_NE(refused.error().Find<RefusedPartitions>(), nullptr);
  EXPECT_EQ(f.cluster->Committed("billing"), before);
}

// The steps share one group and each starts from the offsets the one before left, so their order
// is part of the test. Partition 2 gets no records: it ends at 0 and has no commit until the
// second step.
TEST(KafkaGroupPeers, ResetsAreCommittedByTheMock) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders:3"}});
  Produce(mock.bootstrap, "orders", 0, 10);
  Produce(mock.bootstrap, "orders", 1, 20);
  // A group that only ever committed, never joined: the mock takes
  // administrative commits for it.
  {
    // The block closes the committer before any reset. Without topics it does not join, and
    // without a join there are no member bytes to tap.
    Consumer committer(mock.bootstrap, "offline", "committer", nullptr, {});
    committer.Commit({{{"orders", 0}, 4}, {{"orders", 1}, 5}});
  }
  Family f(ClusterRow("k", mock.bootstrap));
  ASSERT_TRUE(f.cluster);
  {
    std::lock_guard lock(f.cluster->mu);
    f.cluster->listed = {{"offline", ""}};
    f.cluster->described["offline"] = {.id = "offline", .state = "Empty"};
  }
  const Context ctx = Context::Background();
  using Offsets = std::map<TopicPartition, int64_t>;
  ASSERT_EQ(f.cluster->Committed("offline"), (Offsets{{{"orders", 0}, 4}, {{"orders", 1}, 5}}));

  // `want` is the group's whole map after the step, untouched partitions included.
  struct Step {
    const char* name;
    api::KafkaConsumerGroupOffsetsReset body;
    Offsets want;
  };
  auto partitions = [](std::vector<int64_t> p) {
    auto b = Reset("EARLIEST");
    b.partitions = std::move(p);
    return b;
  };
  auto given = [](std::vector<api::KafkaPartitionOffset> o) {
    auto b = Reset("OFFSET");
    b.partitionsOffsets = std::move(o);
    return b;
  };
  // The first step moves partition 1 from 5 to 0 and leaves partition 0 at 4. The second goes to
  // the ends: 10, 20 and 0. The third asks for 500 on partition 1, which ends at 20, and gets 20;
  // partition 2, not named, keeps its 0.
  const Step steps[] = {
      {"earliest of partition 1", partitions({1}), {{{"orders", 0}, 4}, {{"orders", 1}, 0}}},
      {"latest of every partition", Reset("LATEST"), {{{"orders", 0}, 10}, {{"orders", 1}, 20}, {{"orders", 2}, 0}}},
      {"given offsets, the one past the end kept at the end",
       given({{.offset = 3, .partition = 0}, {.offset = 500, .partition = 1}}),
       {{{"orders", 0}, 3}, {{"orders", 1}, 20}, {{"orders", 2}, 0}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Status st = f.groups->ResetOffsets(ctx, "k", "offline", s.body);
    // A failed step ends the test, since the later ones build on its offsets.
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(f.cluster->Committed("offline"), s.want);
  }

  // A partition the topic lacks: refused from the cluster's metadata before
  // any commit (asked of the cluster, it would wait out the time-out), and
  // the refusal names it.
  for (const auto& body : {given({{.offset = 2, .partition = 0}, {.offset = 1, .partition = 9}}), partitions({0, 9})}) {
    Status refused = f.groups->ResetOffsets(ctx, "k", "offline", body);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "partition 9 is not a partition of topic orders, which has 3");
    // Both bodies also name the valid partition 0, which stays at 3: one impossible partition
    // refuses the whole request.
    EXPECT_EQ(f.cluster->Committed("offline"), (Offsets{{{"orders", 0}, 3}, {{"orders", 1}, 20}, {{"orders", 2}, 0}}));
  }
}

TEST(KafkaGroupPeers, TheBackendAnswersWhatTheMockCannotServeAtOnce) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders:1"}});
  test::RunningApp app("zevu-kafka-groups");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();
  // The code depends on where a call fails. A POST without a body is refused as invalid, the same
  // POST with a body gets as far as the cluster, and an unregistered cluster name is answered with
  // 404. The groups of a topic report a broker failure as 400 with its cause, where the page
  // answers 500.
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    int status;
    std::string code;
  } cases[] = {
      {"GET", "/core/kafka/consumer-groups/cluster/paged", "", 500, "SOMETHING_WENT_WRONG"},
      {"GET", "/core/kafka/consumer-groups/cluster/topics/orders", "", 400, "BROKER_OPERATION_ERROR"},
      {"GET", "/core/kafka/consumer-groups/cluster/g", "", 500, "SOMETHING_WENT_WRONG"},
      {"DELETE", "/core/kafka/consumer-groups/cluster/g", "", 500, "SOMETHING_WENT_WRONG"},
      {"POST", "/core/kafka/consumer-groups/cluster/g/offsets", "", 400, "VALIDATION_ERROR"},
      {"POST", "/core/kafka/consumer-groups/cluster/g/offsets", R"({"resetType":"LATEST","topic":"orders"})", 500,
       "SOMETHING_WENT_WRONG"},
      {"GET", "/core/kafka/consumer-groups/elsewhere/paged", "", 404, "BROKER_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const auto begin = Clock::now();
    test::Answer a = test::Call(app.port(), c.method, c.target, c.body);
    EXPECT_LT(Clock::now() - begin, 10s) << "no wait for the request time-out";
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Json()["code"], c.code) << a.body;
  }
  // Asked again for its text, as the table compares only status and code.
  test::Answer topic = test::Call(app.port(), "GET", "/core/kafka/consumer-groups/cluster/topics/orders");
  EXPECT_NE(topic.body.find("failed to list consumer groups"), std::string::npos) << topic.body;
  ASSERT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::groups_peers_test
