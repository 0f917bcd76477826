// The topic administration over a cluster in memory that answers as a
// real one: creation with its defaults and the wait for a new topic,
// settings changed one at a time without losing the others, clone and
// recreation copying only the settings the cluster shows, a recreation that
// cannot make the topic again, partitions and deletion.
#include <gtest/gtest.h>

#include "api/gen/topics/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/testing/fake_cluster.h"
#include "libs/brokers/kafka/topics/handler_topics.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/common/errors/http_error.h"
#include "tests/support/wait.h"

namespace zevu::kafka::topic_admin_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeCluster;
using testing::FakePartition;
using testing::FakeTopic;

template <class R>
Error ErrorOf(const R& r) {
  return r ? Error("the call succeeded") : r.error();
}

// Finds the API error that the handler's mapping produced. EXPECT is used because ASSERT needs a
// function returning void; on failure an empty APIError is returned and the test goes on to fail
// at its comparisons.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// The expected messages are computed from this pause: 5 looks give "25 ms", and 1 + 10 pauses of a
// recreation give "55 ms". Changing it, or the attempts in the fixture, changes those texts.
constexpr std::chrono::milliseconds kPause{5};

// A topic service and its handler over one cluster in memory, which also plays the Admin. The
// admin function captures `this`, so a fixture has to stay where it was built. Only the broker "k"
// is known to it.
struct Fixture {
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
  std::shared_ptr<TopicService> topics;
  std::unique_ptr<TopicsHandler> handler;
  Context ctx = Context::Background();

  Fixture() {
    // Without a favourites function the service treats the user as having none, so the pages in
    // these tests come in plain order.
    topics = std::make_shared<TopicService>(TopicService::Deps{
        .admin = [this](const std::string& broker) -> Result<std::shared_ptr<Admin>> {
          if (broker != "k") return Fail("kafka cluster not found: " + broker);
          return std::shared_ptr<Admin>(cluster);
        },
        .favorites = nullptr,
        .logger = log::Logger(),
        .timing = {.visibility_attempts = 5,
                   .visibility_pause = kPause,
                   .recreate_pause = kPause,
                   .recreate_attempts = 10},
    });
    handler = std::make_unique<TopicsHandler>(TopicsHandler::Deps{.topics = topics});
  }
  // Ends and joins the background loads while the members are still alive, because the loads reach
  // `cluster` through the captured `this`.
  ~Fixture() { topics->Stop(); }

  // Places a topic straight into the cluster, past the service, so the catalogue learns of it only
  // from a later load. The mutex is held because a background load may be reading at the same
  // time.
  void Put(const std::string& name, FakeTopic t) {
    std::lock_guard lock(cluster->mu);
    cluster->topics[name] = std::move(t);
  }
  // Returns a copy made under the lock. A name the cluster does not have makes at() throw, which
  // fails the test.
  std::map<std::string, std::string> Settings(const std::string& name) {
    std::lock_guard lock(cluster->mu);
    return cluster->topics.at(name).settings;
  }
  bool Has(const std::string& name) {
    std::lock_guard lock(cluster->mu);
    return cluster->topics.contains(name);
  }
  // `fn` runs with the cluster's mutex held, so it should touch the cluster's fields and nothing
  // more: calling Put, Settings or Has from inside would lock the same mutex again.
  template <class Fn>
  void With(Fn fn) {
    std::lock_guard lock(cluster->mu);
    fn(*cluster);
  }
  // Goes through the handler and not the service, so failures arrive already mapped to API codes.
  Result<api::UpdateTopicResponseObject> Update(const std::string& topic, std::map<std::string, std::string> configs) {
    return handler->UpdateTopic(ctx, {.ClusterName = "k", .TopicName = topic, .Body = api::TopicUpdate{.configs = configs}});
  }
};

// Builds a healthy topic: every partition has replicas on brokers 1 to `rf`, all in sync, with
// broker 1 leading. Layout(3, 2) gives three partitions with the replicas {1, 2}.
FakeTopic Layout(int partitions, int rf, std::map<std::string, std::string> settings = {}) {
  FakeTopic t;
  for (int i = 0; i < partitions; ++i) {
    FakePartition p;
    // Drops whatever replicas a FakePartition starts with, so that the count is exactly `rf`.
    p.replicas.clear();
    for (int r = 1; r <= rf; ++r) p.replicas.push_back(r);
    p.isr = p.replicas;
    p.leader = 1;
    // Gives each partition an end offset to lose, which is what makes the message count of 0 after
    // a recreation meaningful.
    p.latest = 100;
    t.partitions.push_back(p);
  }
  t.settings = std::move(settings);
  return t;
}

TEST(KafkaTopicAdmin, CreationDefaultsAndTheWaitForANewTopic) {
  Fixture f;
  // Zero partitions and no replication factor: both have to arrive at the cluster as 1, which the
  // check of `created` confirms beside the answer itself.
  auto made = f.handler->CreateTopic(f.ctx, {.ClusterName = "k", .Body = api::TopicCreation{.name = "fresh", .partitions = 0}});
  ASSERT_TRUE(made) << made.error().message();
  const api::Topic& t = std::get<api::CreateTopic201JSONResponse>(*made);
  EXPECT_EQ(t.name, "fresh");
  EXPECT_EQ(t.partitionCount, 1);
  EXPECT_EQ(t.replicationFactor, 1);
  f.With([](FakeCluster& c) {
    ASSERT_EQ(c.created.size(), 1u);
    EXPECT_EQ(c.created[0].partitions, 1);
    EXPECT_EQ(c.created[0].replication_factor, 1);
  });

  // Shown on the third look: answered after two pauses.
  f.With([](FakeCluster& c) { c.hide_new_topics_for = 2; });
  const int looks = f.cluster->Calls("Metadata");
  auto late = f.topics->CreateTopic(
      f.ctx, "k", api::TopicCreation{.name = "late", .partitions = 3, .replicationFactor = 2, .configs = std::map<std::string, std::string>{{"cleanup.policy", "compact"}}});
  ASSERT_TRUE(late) << late.error().message();
  // Each look of LoadTopicAfterCreation makes one Metadata call. Two looks miss the hidden topic
  // and the third finds it, hence a difference of 3.
  EXPECT_EQ(f.cluster->Calls("Metadata") - looks, 3);
  EXPECT_EQ((*late)->PartitionCount, 3);
  EXPECT_EQ(f.Settings("late"), (std::map<std::string, std::string>{{"cleanup.policy", "compact"}}));

  // Never shown: five looks, then the answer names the time waited.
  f.With([](FakeCluster& c) { c.hide_new_topics_for = 100; });
  // Hidden for 100 looks, far more than the fixture's 5 attempts, so the wait runs out.
  apierror::APIError never = Api(ErrorOf(
      f.handler->CreateTopic(f.ctx, {.ClusterName = "k", .Body = api::TopicCreation{.name = "ghost", .partitions = 1}})));
  EXPECT_EQ(never.code, "TOPIC_IS_NOT_VISIBLE_VIA_API");
  EXPECT_EQ(never.status, 500);
  EXPECT_EQ(never.message,
            "Error while loading created topic 'ghost' - topic is not visible via API after waiting for 25 ms.");

  // The cluster's own refusals come back with its words.
  f.With([](FakeCluster& c) { c.hide_new_topics_for = 0; });
  // "fresh" exists since the start of this test, so the refusal comes from the cluster's answer
  // and not from the argument checks.
  apierror::APIError twice = Api(ErrorOf(
      f.handler->CreateTopic(f.ctx, {.ClusterName = "k", .Body = api::TopicCreation{.name = "fresh", .partitions = 1}})));
  EXPECT_EQ(twice.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(twice.message.find("Topic 'fresh' already exists."), std::string::npos) << twice.message;
}

TEST(KafkaTopicAdmin, ChangingOneSettingKeepsTheOthers) {
  Fixture f;
  f.Put("orders", Layout(1, 1, {{"cleanup.policy", "compact"}, {"retention.ms", "1000"}, {"segment.bytes", "4096"}}));
  auto changed = f.Update("orders", {{"retention.ms", "2000"}});
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(f.Settings("orders"),
            (std::map<std::string, std::string>{{"cleanup.policy", "compact"}, {"retention.ms", "2000"},
                                                {"segment.bytes", "4096"}}));
  // A setting the topic did not have yet is added beside the others.
  ASSERT_TRUE(f.Update("orders", {{"min.insync.replicas", "2"}}));
  // Three settings from the start plus min.insync.replicas make four. A request that replaced the
  // set with the change alone would leave one.
  EXPECT_EQ(f.Settings("orders").size(), 4u);
  // An empty change changes nothing.
  ASSERT_TRUE(f.Update("orders", {}));
  EXPECT_EQ(f.Settings("orders").size(), 4u);

  // A setting whose value the cluster hides would be lost: refused unless
  // the change gives it.
  f.With([](FakeCluster& c) { c.sensitive = {"segment.bytes"}; });
  // Remembered so that the later checks can tell how many writes reached the cluster.
  const int alters = f.cluster->Calls("AlterTopicConfigs");
  apierror::APIError hidden = Api(ErrorOf(f.Update("orders", {{"retention.ms", "3000"}})));
  EXPECT_EQ(hidden.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(hidden.message.find("segment.bytes"), std::string::npos) << hidden.message;
  // The refusal has to come before the write: an alteration followed by an error would already
  // have cleared segment.bytes.
  EXPECT_EQ(f.cluster->Calls("AlterTopicConfigs"), alters);
  EXPECT_EQ(f.Settings("orders").at("retention.ms"), "2000");
  // The change now names the hidden setting itself, so nothing would be lost and it goes through;
  // cleanup.policy is still carried over from the topic.
  ASSERT_TRUE(f.Update("orders", {{"retention.ms", "3000"}, {"segment.bytes", "8192"}}));
  EXPECT_EQ(f.Settings("orders").at("cleanup.policy"), "compact");
  EXPECT_EQ(f.Settings("orders").at("segment.bytes"), "8192");

  // When the settings cannot be read first, nothing is written.
  f.With([](FakeCluster& c) {
    c.sensitive.clear();
    c.fail_describe = "Local: Timed out";
  });
  EXPECT_FALSE(f.Update("orders", {{"retention.ms", "1"}}));
  // The one write since the count was taken is the change that gave segment.bytes. Neither the
  // refused change nor the one with the failing read added another.
  EXPECT_EQ(f.cluster->Calls("AlterTopicConfigs"), alters + 1);
  EXPECT_EQ(f.Settings("orders").size(), 4u);

  // The cluster's refusal of a value comes back with its words.
  f.With([](FakeCluster& c) { c.fail_describe.reset(); });
  apierror::APIError unknown = Api(ErrorOf(f.Update("orders", {{"no.such.setting", "1"}})));
  EXPECT_EQ(unknown.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(unknown.message.find("Unknown topic config name: no.such.setting"), std::string::npos);
  EXPECT_EQ(Api(ErrorOf(f.Update("gone", {{"retention.ms", "1"}}))).code, "TOPIC_NOT_FOUND");
}

TEST(KafkaTopicAdmin, CloneAndRecreationCopyOnlyTheSettingsTheClusterShows) {
  Fixture f;
  f.Put("orders", Layout(3, 2, {{"cleanup.policy", "compact"}, {"retention.ms", "1000"}}));
  f.With([](FakeCluster& c) { c.sensitive = {"retention.ms"}; });

  // The clone succeeds although retention.ms is hidden, while the recreation below refuses the
  // same topic: a clone leaves the source and its value in place.
  auto clone = f.handler->CloneTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders", .Params = {.NewTopicName = "copy"}});
  ASSERT_TRUE(clone) << clone.error().message();
  EXPECT_EQ(std::get<api::CloneTopic201JSONResponse>(*clone).partitionCount, 3);
  EXPECT_EQ(std::get<api::CloneTopic201JSONResponse>(*clone).replicationFactor, 2);
  // Neither the hidden value (as an empty text) nor the defaults or the
  // read-only entry.
  EXPECT_EQ(f.Settings("copy"), (std::map<std::string, std::string>{{"cleanup.policy", "compact"}}));

  // A recreation would lose the hidden value: refused, the topic untouched.
  apierror::APIError refused =
      Api(ErrorOf(f.handler->RecreateTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders"})));
  EXPECT_EQ(refused.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(refused.message.find("retention.ms"), std::string::npos) << refused.message;
  // Shows that the refusal came before anything was deleted, not merely that the topic exists at
  // the end.
  EXPECT_EQ(f.cluster->Calls("DeleteTopics"), 0);
  EXPECT_TRUE(f.Has("orders"));

  // Without it: deleted and made again with the same layout and settings,
  // its records gone, after the deletion has finished.
  f.With([](FakeCluster& c) {
    c.sensitive.clear();
    c.marked_for_deletion_for = 2;
  });
  auto again = f.handler->RecreateTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders"});
  ASSERT_TRUE(again) << again.error().message();
  // Layout set each partition's end offset to 100, so a count of 0 shows that this is a new topic
  // and not the old one left standing.
  EXPECT_EQ(std::get<api::RecreateTopic201JSONResponse>(*again).messageCount, 0);
  EXPECT_EQ(f.Settings("orders"),
            (std::map<std::string, std::string>{{"cleanup.policy", "compact"}, {"retention.ms", "1000"}}));
  f.With([](FakeCluster& c) {
    EXPECT_EQ(c.topics.at("orders").partitions.size(), 3u);
    EXPECT_EQ(c.topics.at("orders").partitions[0].replicas.size(), 2u);
  });

  // A deletion that never finishes: the answer says the topic is gone and
  // gives what it was.
  f.With([](FakeCluster& c) { c.marked_for_deletion_for = 100; });
  // Here the hold of 100 exceeds the fixture's 10 creation attempts, whereas the 2 used above
  // stayed below them.
  apierror::APIError lost = Api(ErrorOf(f.handler->RecreateTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders"})));
  EXPECT_EQ(lost.code, "TOPIC_RECREATION_EXCEPTION");
  EXPECT_EQ(lost.status, 500);
  // One pause before the first attempt and one after each of the 10 refused ones: 11 * 5 ms = 55
  // ms.
  EXPECT_EQ(lost.message, "Error while recreating topic 'orders' - topic still exists after waiting for 55 ms.");
  auto it = lost.details.find("deletedTopic");
  ASSERT_NE(it, lost.details.end());
  // Compared as raw text, so the order of the keys and the absence of spaces matter as well as the
  // values. They are the layout and settings the topic had before its deletion.
  EXPECT_EQ(std::get<apierror::RawJSON>(it->second).text,
            R"({"configs":{"cleanup.policy":"compact","retention.ms":"1000"},"name":"orders","partitions":3,)"
            R"("replicationFactor":2})");
  EXPECT_FALSE(f.Has("orders"));

  // Clone of a topic that is not there, and onto one that is.
  EXPECT_EQ(Api(ErrorOf(f.handler->CloneTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders",
                                                       .Params = {.NewTopicName = "x"}})))
                .code,
            "TOPIC_NOT_FOUND");
  // The failed recreation left "orders" deleted. It is put back so that the source is found and
  // the refusal can come only from the target name.
  f.Put("orders", Layout(1, 1));
  apierror::APIError onto = Api(ErrorOf(
      f.handler->CloneTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders", .Params = {.NewTopicName = "copy"}})));
  EXPECT_EQ(onto.code, "BROKER_OPERATION_ERROR");
  EXPECT_NE(onto.message.find("already exists"), std::string::npos);
}

TEST(KafkaTopicAdmin, PartitionsAndDeletion) {
  Fixture f;
  f.Put("orders", Layout(3, 1));
  f.Put("audit", Layout(1, 1));
  // Asks for the 3 partitions the topic already has: an equal count is refused like a lower one.
  apierror::APIError same = Api(ErrorOf(f.handler->IncreaseTopicPartitions(
      f.ctx, {.ClusterName = "k", .TopicName = "orders", .Body = api::PartitionsIncrease{.totalPartitionsCount = 3}})));
  EXPECT_EQ(same.code, "NEW_PARTITION_AMOUNT_IS_LOWER_THAN_CURRENT");
  EXPECT_EQ(same.message, "Topic currently has 3 partitions, which is higher than the requested 3.");
  // The count is compared before the request, so the cluster was never asked.
  EXPECT_EQ(f.cluster->Calls("CreatePartitions"), 0);
  auto more = f.handler->IncreaseTopicPartitions(
      f.ctx, {.ClusterName = "k", .TopicName = "orders", .Body = api::PartitionsIncrease{.totalPartitionsCount = 5}});
  ASSERT_TRUE(more) << more.error().message();
  EXPECT_EQ(std::get<api::IncreaseTopicPartitions200JSONResponse>(*more).totalPartitionsCount, 5);
  EXPECT_EQ(std::get<api::IncreaseTopicPartitions200JSONResponse>(*more).topicName, "orders");

  // A deleted topic leaves the ready catalogue at once.
  ASSERT_TRUE(f.topics->GetTopicsPaged(f.ctx, "k", {}));
  // The first page starts the full load in the background. The deletion has to meet a finished
  // catalogue, otherwise the second list would come from the cluster and prove nothing about the
  // eviction.
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->ready("k"); }, 10s));
  ASSERT_TRUE(f.handler->DeleteTopic(f.ctx, {.ClusterName = "k", .TopicName = "audit"}));
  auto listed = f.topics->GetTopicsPaged(f.ctx, "k", {});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->topics->size(), 1u);
  EXPECT_EQ(listed->topics->front().name, "orders");
  EXPECT_EQ(listed->topics->front().partitionCount, 5) << "the reload replaced the entry";

  // The second deletion is refused by the cluster as an unknown topic, which has to arrive as not
  // found and not as a general broker error.
  EXPECT_EQ(Api(ErrorOf(f.handler->DeleteTopic(f.ctx, {.ClusterName = "k", .TopicName = "audit"}))).code,
            "TOPIC_NOT_FOUND");
  f.With([](FakeCluster& c) { c.deletion_disabled = true; });
  EXPECT_EQ(Api(ErrorOf(f.handler->DeleteTopic(f.ctx, {.ClusterName = "k", .TopicName = "orders"}))).code,
            "TOPIC_DELETION_IS_RESTRICTED");
  EXPECT_TRUE(f.Has("orders"));
}

}  // namespace
}  // namespace zevu::kafka::topic_admin_test
