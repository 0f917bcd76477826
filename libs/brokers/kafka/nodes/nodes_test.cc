// The broker and node views over a cluster in memory, and the metrics
// pages of the nodes over loopback HTTP: health from the
// latest check, features and topic counts, the cluster's figures, a node's
// settings, the node list with its traffic rates, one node's metrics, the
// configuration change, and the interface's answers for their failures.
#include "libs/brokers/kafka/nodes/nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/nodes/prometheus.h"
#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/common/errors/http_error.h"

namespace zevu::kafka::nodes_test {
namespace {

// NaN compares unequal to itself, so expectations about it use std::isnan or the absence of a
// value, not EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A cluster held in plain fields: a test sets what the cluster should answer and reads back what
// it was asked. The two fail_ fields win over the stored answers while they are set, and their
// text becomes the error's message. Nothing resets between calls, so a failure set once lasts
// until the test clears it.
class FakeNodes final : public KafkaNodesClient {
 public:
  ClusterMetadata md;
  std::optional<std::string> fail_metadata;
  std::vector<TopicConfigs> configs;
  // Left empty, the change counts as accepted; an entry with an error is a refusal by the node,
  // unlike fail_set, which fails the call as a whole.
  std::vector<NamedResult> set_answer;
  std::optional<std::string> fail_set;
  // What SetNodeConfig was asked: node id and host, name, value.
  std::vector<std::string> set_calls;

  Result<ClusterMetadata> Metadata(const Context&) override {
    if (fail_metadata) return Fail(*fail_metadata);
    return md;
  }
  // The node id is ignored, so a test has to fill configs to suit the node it asks for.
  Result<std::vector<TopicConfigs>> DescribeNodeConfigs(const Context&, int64_t) override { return configs; }
  Result<std::vector<NamedResult>> SetNodeConfig(const Context&, const BrokerNode& node, const std::string& name,
                                                 const std::string& value) override {
    // Recorded before the failure is looked at, so a call that fails still shows up. Node 2 at b2
    // with num.io.threads set to 4 reads "2@b2 num.io.threads=4".
    set_calls.push_back(std::to_string(node.id) + "@" + node.host + " " + name + "=" + value);
    if (fail_set) return Fail(*fail_set);
    return set_answer;
  }
};

// Hands out prepared samples by node id without looking at the broker or the nodes it is given.
// Samples of a node missing from the map stand for a page that could not be read.
class FakeCollector final : public NodeMetricsCollector {
 public:
  std::map<int32_t, std::vector<RawMetric>> samples;
  // Mutable because Collect is const in the interface; it lets a test see how often the nodes
  // would have been read.
  mutable int calls = 0;
  std::map<int32_t, std::vector<RawMetric>> Collect(const Context&, const KafkaBroker*,
                                                    const std::vector<BrokerNode>&) const override {
    ++calls;
    return samples;
  }
};

RawMetric M(std::string name, std::map<std::string, std::string> labels, float value) {
  return {.name = std::move(name), .labels = std::move(labels), .value = value};
}

// Finds the interface's error inside a general one. When there is none the failure is recorded and
// an empty APIError returned, so the caller's comparisons fail as well instead of following a null
// pointer.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// Makes a call that unexpectedly succeeded into an error with a telling text. The comparison that
// follows then fails with that text, and error() is not read from a result that holds none.
template <class R>
Error ErrorOf(const R& r) {
  return r ? Error("the call succeeded") : r.error();
}

// The real services and handler wired to the fakes, with one broker "k" registered. The lambdas in
// the constructor capture this, so a Fixture must stay where it was built: a copy or a move would
// leave them pointing at the old object. The fields they read are declared before the services and
// so are destroyed after them.
struct Fixture {
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  std::shared_ptr<FakeNodes> cluster = std::make_shared<FakeNodes>();
  std::shared_ptr<FakeCollector> collector = std::make_shared<FakeCollector>();
  std::shared_ptr<HealthBook> health = std::make_shared<HealthBook>();
  // A name without an entry lists no topics and succeeds; only an entry holding an error makes the
  // listing fail.
  std::map<std::string, Result<std::vector<TopicInfoPtr>>> topics;
  std::shared_ptr<BrokerInfoService> info;
  std::shared_ptr<NodesService> nodes;
  std::unique_ptr<Handler> handler;

  Fixture() {
    // The name is looked up first, so an unknown broker fails with the storage's own error, which
    // the handler tests see as BROKER_NOT_FOUND. Each name that is found gets the same fake
    // cluster, so brokers added by a test share its nodes and topics.
    KafkaNodesClientFactory clients = [this](const std::string& name) -> Result<NodesCluster> {
      ZEVU_ASSIGN_OR_RETURN(auto b, storage->GetBrokerByNameOrError(name));
      return NodesCluster{.client = cluster, .broker = b};
    };
    info = std::make_shared<BrokerInfoService>(BrokerInfoService::Deps{
        .storage = storage,
        .clients = clients,
        .health = health,
        .topics = [this](const Context&, const std::string& name) -> Result<std::vector<TopicInfoPtr>> {
          auto it = topics.find(name);
          if (it == topics.end()) return std::vector<TopicInfoPtr>{};
          return it->second;
        },
    });
    nodes = std::make_shared<NodesService>(
        NodesService::Deps{.clients = clients, .metrics = collector, .logger = log::Logger()});
    handler = std::make_unique<Handler>(Handler::Deps{.nodes = {.info = info, .nodes = nodes}});
    Add("k");
    // Out of order on purpose: a list that comes back as 1, 2, 3 shows that the service sorted it.
    cluster->md.brokers = {{3, "b3", 9093}, {1, "b1", 9091}, {2, "b2", 9092}};
  }
  // The edit runs on the local value before it is stored, since the storage takes the broker over
  // by move.
  void Add(const std::string& name, std::function<void(KafkaBroker&)> edit = nullptr) {
    KafkaBroker b;
    b.Name = name;
    b.BootstrapServers = "127.0.0.1:1";
    if (edit) edit(b);
    storage->AddBroker(std::move(b));
  }
};

api::BrokerStatistic Check(const std::string& name, bool running, std::string error = "") {
  api::BrokerStatistic s;
  s.name = name;
  s.running = running;
  // Without a text the message stays unset instead of becoming an empty string, as for a check
  // that passed.
  if (!error.empty()) s.errorMessage = std::move(error);
  return s;
}

// Builds a topic from a list of leaders, where the position is the partition's id. -2 is this
// helper's own mark for a partition with no leader field at all, while -1 is stored as given: {2,
// -2, 0} makes partition 0 led by 2, partition 1 without a leader and partition 2 led by 0.
TopicInfoPtr Topic(std::string name, std::vector<int64_t> leaders) {
  auto t = std::make_shared<TopicInfo>();
  t->Name = std::move(name);
  for (size_t i = 0; i < leaders.size(); ++i) {
    PartitionInfo p;
    p.ID = static_cast<int64_t>(i);
    if (leaders[i] != -2) p.Leader = leaders[i];
    t->Partitions[p.ID] = p;
  }
  return t;
}

// ---- the broker list ----

TEST(KafkaBrokerList, HealthFollowsTheLatestCheckAndFeaturesFollowTheCompanions) {
  Fixture f;
  f.Add("down", [](KafkaBroker& b) {
    b.SchemaRegistryProperties.emplace().url = "http://sr";
    b.KafkaConnectProperties.emplace().url = "http://connect";
    b.KsqlDbProperties.emplace();  // no address: not a feature
  });
  // No check is recorded for this one, which is what sets it apart from a broker that failed.
  f.Add("new");
  f.health->Record(Check("k", true));
  f.health->Record(Check("down", false, "failed to connect to Kafka broker: refused"));
  // Leaders 1, 2 and 0 count as online, 3 of 5 partitions. Broker id 0 is a valid leader, so
  // testing for a value above zero would lose one.
  f.topics["k"] = std::vector<TopicInfoPtr>{Topic("a", {1, -1}), Topic("b", {2, -2, 0})};
  f.topics["down"] = Fail("no answer");

  // Looked up by name because this test makes no claim about the order of the list.
  std::map<std::string, api::KafkaRichBrokerDto> by_name;
  for (auto& b : f.info->GetKafkaBrokers(Context::Background())) by_name[b.name] = b;
  ASSERT_EQ(by_name.size(), 3u);

  const auto& up = by_name["k"];
  EXPECT_EQ(up.status.str(), "online");
  EXPECT_FALSE(up.lastError);
  EXPECT_EQ(up.topicCount, 2);
  EXPECT_EQ(up.onlinePartitionCount, 3) << "partitions without a leader, or with -1, are not online";
  EXPECT_EQ(up.readOnly, false);
  EXPECT_FALSE(up.version);

  const auto& down = by_name["down"];
  EXPECT_EQ(down.status.str(), "offline") << "a broker that failed its check is not online";
  ASSERT_TRUE(down.lastError);
  EXPECT_EQ(down.lastError->message, "failed to connect to Kafka broker: refused");
  EXPECT_FALSE(down.topicCount) << "a topic list that failed leaves the counts out";
  EXPECT_FALSE(down.onlinePartitionCount);
  std::vector<std::string> features;
  for (const auto& x : *down.features) features.emplace_back(x.str());
  // The comparison also fixes the order: topic deletion first, then the companions that have an
  // address.
  EXPECT_EQ(features, (std::vector<std::string>{"TOPIC_DELETION", "SCHEMA_REGISTRY", "KAFKA_CONNECT"}));

  EXPECT_EQ(by_name["new"].status.str(), "initializing") << "not checked yet";
  // Here the listing succeeded and was empty, which gives 0; for "down" it failed, which gives no
  // count.
  EXPECT_EQ(by_name["new"].topicCount, 0);

  // A recovered broker is online again and its old error is gone.
  f.health->Record(Check("down", true));
  // A new check replaces the earlier one as a whole, so the old message must not linger beside the
  // new state.
  for (auto& b : f.info->GetKafkaBrokers(Context::Background())) {
    if (b.name == "down") {
      EXPECT_EQ(b.status.str(), "online");
      EXPECT_FALSE(b.lastError);
    }
  }
}

TEST(KafkaBrokerList, ARecordingBuilderKeepsOnlyChecksThatRanToTheirEnd) {
  // The inner builder reports the same failure whatever context it gets. Whether the book has an
  // entry afterwards therefore depends on the recording builder alone.
  struct Inner final : core::brokers::BrokerStatisticBuilder {
    api::BrokerStatistic BuildStatistic(const Context&, const store::model::Broker& row) override {
      return Check(row.Name, false, "cut short");
    }
    core::BrokerType GetBrokerType() const override { return core::BrokerType::kKafka; }
  };
  auto book = std::make_shared<HealthBook>();
  RecordingStatisticBuilder builder(std::make_shared<Inner>(), book);
  store::model::Broker row;
  row.Name = "k";
  Context ended = Context::Background().WithCancel();
  // Cancelled before the call, so the builder meets a context that has already ended when the
  // inner result comes back.
  ended.Cancel();
  builder.BuildStatistic(ended, row);
  EXPECT_FALSE(book->Get("k")) << "a check ended by its sweep says nothing of the broker";
  // The same row and the same failure under a live context are kept: it is the ended context that
  // discards a check, not the failure.
  builder.BuildStatistic(Context::Background(), row);
  ASSERT_TRUE(book->Get("k"));
  EXPECT_EQ(book->Get("k")->errorMessage, "cut short");
}

TEST(KafkaBrokerList, NoBrokersAnswersAnEmptyList) {
  Fixture f;
  // Replaces the registered brokers with none, which also removes the "k" the fixture added.
  f.storage->UpdateBrokers({});
  Context ctx = Context::Background();
  auto r = f.handler->GetKafkaBrokers(ctx, {});
  ASSERT_TRUE(r);
  // The response is a variant of the possible answers, and get_if gives null when it holds another
  // one, so the pointer is checked before the body is read.
  auto* ok = std::get_if<api::GetKafkaBrokers200JSONResponse>(&*r);
  ASSERT_NE(ok, nullptr);
  // A body must be present and empty, so that a client gets an empty list and not a missing one.
  ASSERT_TRUE(ok->body);
  EXPECT_TRUE(ok->body->empty());
}

// ---- the cluster's figures ----

TEST(KafkaBrokerStats, CountsPartitionsReplicasAndTheController) {
  Fixture f;
  // A reference into the fake, so the edits further down reach the service's next call without
  // being handed over again.
  auto& md = f.cluster->md;
  md.controller = 2;
  // Topic "a" has 6 replicas. In sync are 1 + 0 + 2 = 3, which leaves 2 + 1 + 0 = 3 out of sync.
  // Partitions 0 and 2 have a leader, partition 1 does not; 0 and 1 have fewer replicas in sync
  // than assigned. "broken" carries an error and is left out: counted, it would raise the offline
  // partitions to 2, the replicas out of sync to 5 and the under-replicated partitions to 3.
  md.topics = {
      {.name = "a",
       .partitions = {{.id = 0, .leader = 1, .replicas = {1, 2, 3}, .in_sync = {1}},
                      {.id = 1, .leader = -1, .replicas = {2}, .in_sync = {}},
                      {.id = 2, .leader = 3, .replicas = {3, 1}, .in_sync = {3, 1}}},
       .error = "",
       .internal = false},
      {.name = "broken", .partitions = {{.id = 0, .leader = -1, .replicas = {1, 2}, .in_sync = {}}}, .error = "x"},
  };
  auto s = f.info->GetBrokerStats(Context::Background(), "k");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->brokerCount, 3);
  EXPECT_EQ(s->activeControllers, 1) << "a count of controllers, not the controller's id";
  EXPECT_EQ(s->onlinePartitionCount, 2);
  EXPECT_EQ(s->offlinePartitionCount, 1);
  EXPECT_EQ(s->inSyncReplicasCount, 3);
  EXPECT_EQ(s->outOfSyncReplicasCount, 3);
  EXPECT_EQ(s->underReplicatedPartitionCount, 2);
  EXPECT_FALSE(s->version);
  EXPECT_FALSE(s->diskUsage);

  // -1 stands for no controller. With the topics gone as well, the figures must be zeros and not
  // absent.
  md.controller = -1;
  md.topics.clear();
  s = f.info->GetBrokerStats(Context::Background(), "k");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->activeControllers, 0) << "no controller named";
  EXPECT_EQ(s->onlinePartitionCount, 0);
  EXPECT_EQ(s->underReplicatedPartitionCount, 0);

  // The service puts its own words in front of the cluster's message and keeps that message whole.
  f.cluster->fail_metadata = "no answer from 127.0.0.1:1";
  EXPECT_EQ(ErrorOf(f.info->GetBrokerStats(Context::Background(), "k")).message(),
            "failed to get metadata: no answer from 127.0.0.1:1");
}

TEST(KafkaBrokerConfig, EntriesInTheClustersOrderWithTheirSources) {
  Fixture f;
  // The topic field holds the node's id as text here, as the same type describes topics and nodes.
  // The second entry has no value and a source made by a cast from a bare number, to show how the
  // answer fills both gaps.
  f.cluster->configs = {
      {.topic = "1",
       .error = "",
       .code = 0,
       .entries = {{.name = "log.retention.hours", .value = "168", .source = ConfigSourceKind::kStaticBroker},
                   {.name = "sasl.jaas.config",
                    .value = std::nullopt,
                    .source = static_cast<ConfigSourceKind>(6),
                    .read_only = true,
                    .sensitive = true},
                   {.name = "num.io.threads", .value = "8", .source = ConfigSourceKind::kDynamicBroker}}}};
  auto r = f.info->GetBrokerConfig(Context::Background(), "k", 1);
  ASSERT_TRUE(r) << r.error().message();
  // The order is the cluster's own: sorted by name, num.io.threads would come before
  // sasl.jaas.config.
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].name, "log.retention.hours");
  EXPECT_EQ((*r)[0].source.str(), "STATIC_BROKER_CONFIG");
  EXPECT_EQ((*r)[1].source.str(), "UNKNOWN") << "a source number the interface does not name";
  // The value that is missing comes out as an empty string, and the sensitive mark tells it from a
  // setting that is really empty.
  EXPECT_EQ((*r)[1].value, "");
  EXPECT_TRUE((*r)[1].isSensitive);
  EXPECT_TRUE((*r)[1].isReadOnly);
  EXPECT_EQ((*r)[2].source.str(), "DYNAMIC_BROKER_CONFIG");

  // Two different failures for a node that is listed: no entry in the answer at all, and an entry
  // that carries an error. The second passes the cluster's text on.
  f.cluster->configs.clear();
  EXPECT_EQ(ErrorOf(f.info->GetBrokerConfig(Context::Background(), "k", 2)).message(), "no config found for broker 2");
  f.cluster->configs = {{.topic = "2", .error = "Broker: Invalid request", .code = 42, .entries = {}}};
  EXPECT_EQ(ErrorOf(f.info->GetBrokerConfig(Context::Background(), "k", 2)).message(),
            "failed to get broker 2 config: Broker: Invalid request");
  // A node the cluster does not list is answered at once, without asking it.
  EXPECT_EQ(ErrorOf(f.info->GetBrokerConfig(Context::Background(), "k", 7)).message(),
            "kafka node 7 not found for broker k");
}

// ---- nodes ----

TEST(KafkaNodes, SortedByIdWithTheBrokerWideRates) {
  Fixture f;
  // The two names differ in their capitals as well as in the period, and both must be recognised,
  // so metric names are matched without regard to case.
  const std::string kFive = "kafka_server_BrokerTopicMetrics_FiveMinuteRate";
  const std::string kFifteen = "kafka_server_brokertopicmetrics_fifteenminuterate";
  // Node 1 has the five-minute rate first and node 2 the fifteen-minute one, and both must give
  // 20. The sample with a topic label, 99, is one topic's share and must not be taken for the
  // broker's rate.
  f.collector->samples = {
      // the fifteen-minute rate wins, whichever comes first
      {1,
       {M(kFive, {{"name", "BytesInPerSec"}}, 10), M(kFifteen, {{"name", "BytesInPerSec"}}, 20),
        M(kFifteen, {{"name", "BytesOutPerSec"}}, 7),
        M(kFifteen, {{"name", "BytesInPerSec"}, {"topic", "orders"}}, 99)}},
      {2,
       {M(kFifteen, {{"name", "bytesinpersec"}}, 20), M(kFive, {{"name", "BytesInPerSec"}}, 10),
        // equal priority: the first one
        M(kFive, {{"name", "BytesOutPerSec"}}, 3), M(kFive, {{"name", "BytesOutPerSec"}}, 4)}},
      // a rate that is not a number is no rate
      {3,
       {M(kFifteen, {{"name", "BytesInPerSec"}}, kNaN), M(kFive, {{"name", "BytesInPerSec"}}, 5),
        M(kFifteen, {{"name", "BytesOutPerSec"}}, kInf),
        M("kafka_server_BrokerTopicMetrics_OneMinuteRate", {{"name", "BytesOutPerSec"}}, 1)}},
  };
  auto r = f.nodes->GetKafkaNodes(Context::Background(), "k");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].id, 1);
  EXPECT_EQ((*r)[0].host, "b1");
  EXPECT_EQ((*r)[0].port, 9091);
  EXPECT_EQ((*r)[0].bytesInPerSec, 20.0f);
  EXPECT_EQ((*r)[0].bytesOutPerSec, 7.0f);
  EXPECT_EQ((*r)[1].id, 2);
  EXPECT_EQ((*r)[1].bytesInPerSec, 20.0f);
  EXPECT_EQ((*r)[1].bytesOutPerSec, 3.0f);
  EXPECT_EQ((*r)[2].id, 3);
  // The fifteen-minute sample is NaN and is passed over, so the five-minute 5 is used although its
  // priority is lower.
  EXPECT_EQ((*r)[2].bytesInPerSec, 5.0f);
  // Infinity is passed over like NaN, and the one sample left covers one minute, so the rate stays
  // unset and does not become 0.
  EXPECT_FALSE((*r)[2].bytesOutPerSec) << "one-minute rates never count";
}

TEST(KafkaNodes, OneNodesMetricsWithSortedLabelsAndNoNumberLeftOut) {
  Fixture f;
  // Only node 2 has samples. Among them are one without labels, one whose label value contains a
  // quote, and two whose values JSON cannot express.
  f.collector->samples = {{2,
                           {M("up", {}, 1), M("jvm_threads", {{"state", "RUNNABLE"}, {"area", "a\"b"}}, 12.5f),
                            M("lag", {}, kNaN), M("limit", {}, -kInf)}}};
  auto r = f.nodes->GetKafkaNodeMetrics(Context::Background(), "k", 2);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->metrics);
  ASSERT_EQ(r->metrics->size(), 4u);
  EXPECT_EQ((*r->metrics)[0].name, "up");
  // No labels means no field, not the text "{}".
  EXPECT_FALSE((*r->metrics)[0].labels);
  EXPECT_EQ((*r->metrics)[0].value, 1.0f);
  // The labels are built as JSON text: area comes before state, and the quote inside a"b is
  // escaped so that the text can be parsed again.
  EXPECT_EQ((*r->metrics)[1].labels, R"({"area":"a\"b","state":"RUNNABLE"})");
  EXPECT_EQ((*r->metrics)[2].name, "lag");
  EXPECT_FALSE((*r->metrics)[2].value) << "NaN is listed without a value";
  EXPECT_FALSE((*r->metrics)[3].value);
  // One request reads the nodes once; a second read could also mix samples from different moments.
  EXPECT_EQ(f.collector->calls, 1);

  // Node 1 is in the cluster but has no samples. That is an ordinary answer, unlike node 9 further
  // down, which the cluster does not list.
  auto empty = f.nodes->GetKafkaNodeMetrics(Context::Background(), "k", 1);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->metrics) << "empty, not absent";
  EXPECT_TRUE(empty->metrics->empty());

  EXPECT_EQ(ErrorOf(f.nodes->GetKafkaNodeMetrics(Context::Background(), "k", 9)).message(),
            "kafka node 9 not found for broker k");
}

TEST(KafkaNodes, LogDirectoriesAreEmptyOnceTheClusterAnswers) {
  Fixture f;
  // The list of nodes is optional: ids are given here, and nullopt in the call below asks without
  // a filter.
  auto r = f.nodes->GetAllKafkaNodesLogdirs(Context::Background(), "k", std::vector<int64_t>{1, 2});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // The metadata is still fetched, so a cluster that cannot be reached gives an error and not an
  // empty list that looks like an answer.
  f.cluster->fail_metadata = "down";
  EXPECT_EQ(ErrorOf(f.nodes->GetAllKafkaNodesLogdirs(Context::Background(), "k", std::nullopt)).message(),
            "failed to get kafka metadata: down");
}

TEST(KafkaNodes, ASettingIsChangedOnTheNodeItself) {
  Fixture f;
  api::KafkaNodeConfigItem item;
  item.value = "4";
  ASSERT_TRUE(f.nodes->UpdateKafkaNodeConfigByName(Context::Background(), "k", 2, "num.io.threads", item));
  // The client is handed the node with its host from the metadata, not just the id, so the change
  // can go to that very node.
  EXPECT_EQ(f.cluster->set_calls, (std::vector<std::string>{"2@b2 num.io.threads=4"}));

  // The call itself goes through but the node refuses the setting, so the message names both the
  // setting and the broker.
  f.cluster->set_answer = {{.name = "2", .error = "Cannot update these configs dynamically", .code = 40}};
  EXPECT_EQ(ErrorOf(f.nodes->UpdateKafkaNodeConfigByName(Context::Background(), "k", 2, "broker.id", item)).message(),
            "failed to update kafka node config broker.id for broker 2: Cannot update these configs dynamically");
  // Now the call fails as a whole, and the message has a shorter form without the setting's name.
  // The refusal left in set_answer plays no part, as the fake looks at fail_set first.
  f.cluster->fail_set = "connection refused";
  EXPECT_EQ(ErrorOf(f.nodes->UpdateKafkaNodeConfigByName(Context::Background(), "k", 2, "x", item)).message(),
            "failed to update kafka node config: connection refused");
  // fail_set is still in place, so the message about a missing node shows that the node was looked
  // up before the client was called.
  EXPECT_EQ(ErrorOf(f.nodes->UpdateKafkaNodeConfigByName(Context::Background(), "k", 8, "x", item)).message(),
            "kafka node 8 not found for broker k");
}

// ---- the interface's answers ----

TEST(KafkaNodesHandler, FailuresAnswerAsTheMappingSays) {
  Fixture f;
  Context ctx = Context::Background();
  // The call is kept as a function and run inside the loop, so that failures recorded while it
  // runs carry the case's name from SCOPED_TRACE.
  struct Case {
    std::string name;
    std::function<Error()> call;
    int status;
    std::string code;
  };
  // The cases follow one rule: a broker name that is not registered is a 404, while an empty name,
  // a node the cluster does not list and a change without a value are 400. The fixture's nodes are
  // 1 to 3, so 5 and 12345 are both unknown.
  std::vector<Case> cases{
      {"stats without a name", [&] { return ErrorOf(f.handler->GetKafkaBrokerStats(ctx, {.BrokerName = ""})); }, 400,
       "VALIDATION_ERROR"},
      {"config without a name",
       [&] { return ErrorOf(f.handler->GetKafkaBrokerConfig(ctx, {.BrokerName = "", .Id = 1})); }, 400,
       "VALIDATION_ERROR"},
      {"stats of an unknown broker",
       [&] { return ErrorOf(f.handler->GetKafkaBrokerStats(ctx, {.BrokerName = "nope"})); }, 404, "BROKER_NOT_FOUND"},
      {"nodes of an unknown broker", [&] { return ErrorOf(f.handler->GetKafkaNodes(ctx, {.BrokerName = "nope"})); },
       404, "BROKER_NOT_FOUND"},
      {"logdirs of an unknown broker",
       [&] { return ErrorOf(f.handler->GetAllKafkaNodesLogdirs(ctx, {.BrokerName = "nope", .Params = {}})); }, 404,
       "BROKER_NOT_FOUND"},
      {"a change without a body",
       [&] {
         return ErrorOf(f.handler->UpdateKafkaNodeConfigByName(
             ctx, {.BrokerName = "k", .Id = 1, .Name = "x", .Body = std::nullopt}));
       },
       400, "VALIDATION_ERROR"},
      {"a change without a value",
       [&] {
         // The body is there but its value was not set. This must be refused like a missing body,
         // because sending it on would turn "nothing given" into an empty setting.
         return ErrorOf(f.handler->UpdateKafkaNodeConfigByName(
             ctx, {.BrokerName = "k", .Id = 1, .Name = "x", .Body = api::KafkaNodeConfigItem{}}));
       },
       400, "VALIDATION_ERROR"},
      {"metrics of an unknown node",
       [&] { return ErrorOf(f.handler->GetKafkaNodeMetrics(ctx, {.BrokerName = "k", .Id = 5})); }, 400,
       "VALIDATION_ERROR"},
      {"settings of an unknown node",
       [&] { return ErrorOf(f.handler->GetKafkaBrokerConfig(ctx, {.BrokerName = "k", .Id = 12345})); }, 400,
       "VALIDATION_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apierror::APIError a = Api(c.call());
    EXPECT_EQ(a.status, c.status) << a.message;
    EXPECT_EQ(a.code, c.code) << a.message;
  }
  EXPECT_TRUE(f.cluster->set_calls.empty()) << "nothing is sent without a value";
}

// ---- the Prometheus text format ----

// What a JMX exporter and a node exporter publish, line for line.
constexpr std::string_view kExporterPage =
    R"(# HELP kafka_server_brokertopicmetrics_fifteenminuterate Attribute exposed for management
# TYPE kafka_server_brokertopicmetrics_fifteenminuterate gauge
kafka_server_brokertopicmetrics_fifteenminuterate{name="BytesInPerSec",} 1536.25
kafka_server_brokertopicmetrics_fifteenminuterate{name="BytesOutPerSec",} 2.5e3
kafka_server_brokertopicmetrics_fiveminuterate{name="BytesInPerSec",} 999
kafka_server_brokertopicmetrics_fifteenminuterate{name="BytesInPerSec",topic="orders",} 12.0
# HELP node_cpu_seconds_total Seconds the CPUs spent in each mode.
# TYPE node_cpu_seconds_total counter
node_cpu_seconds_total{cpu="0",mode="idle"} 4.61728e+06
node_filesystem_avail_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/"} 1.2345e+10

go_gc_duration_seconds{quantile="0.5"} NaN
node_network_speed_bytes{device="lo"} +Inf
node_timex_offset_seconds -Inf
process_start_time_seconds 1.70000001e+09 1700000000000
http_requests_total{code="200"} 3 1395066363000
node:rule:sum 5
kafka_controller_kafkacontroller_activecontrollercount 1
)";

TEST(KafkaPrometheus, ReadsTheSampleLinesOfAnExporterPage) {
  std::vector<RawMetric> got;
  size_t start = 0;
  // Cuts the page at line ends by hand and passes each line on without its newline. When no
  // newline is left the end of the page takes its place, and nl + 1 then ends the loop.
  while (start < kExporterPage.size()) {
    size_t nl = kExporterPage.find('\n', start);
    if (nl == std::string_view::npos) nl = kExporterPage.size();
    if (auto m = ParsePrometheusLine(kExporterPage.substr(start, nl - start))) got.push_back(*m);
    start = nl + 1;
  }
  // 13 lines look like samples; two end in a timestamp and one has colons in its name, which
  // leaves 10. The indexes used below count only lines that were accepted.
  ASSERT_EQ(got.size(), 10u) << "comments, blank lines, timestamps and names with ':' give nothing";
  EXPECT_EQ(got[0], M("kafka_server_brokertopicmetrics_fifteenminuterate", {{"name", "BytesInPerSec"}}, 1536.25f));
  EXPECT_EQ(got[1].value, 2500.0f);
  // The comma after the last label adds no empty label.
  EXPECT_EQ(got[3].labels, (std::map<std::string, std::string>{{"name", "BytesInPerSec"}, {"topic", "orders"}}));
  EXPECT_EQ(got[4], M("node_cpu_seconds_total", {{"cpu", "0"}, {"mode", "idle"}}, 4.61728e+06f));
  EXPECT_EQ(got[5].labels.at("mountpoint"), "/");
  // Checked with isnan because the parser keeps NaN and infinity as values; leaving them out is up
  // to the services that use the samples.
  EXPECT_TRUE(std::isnan(got[6].value));
  EXPECT_EQ(got[7].value, kInf);
  EXPECT_EQ(got[8].value, -kInf);
  EXPECT_TRUE(got[8].labels.empty());
  EXPECT_EQ(got[9].name, "kafka_controller_kafkacontroller_activecontrollercount");

  struct Case {
    std::string line;
    std::optional<RawMetric> want;
  };
  // The quoted brace must not end the labels, but a backslash does not protect a quote: the value
  // of the third case stops at the first inner quote, as say followed by a backslash, and the rest
  // up to the closing brace is dropped. The lines expected to give nothing each break one rule,
  // such as the missing space after the brace or the exponent without digits.
  const std::vector<Case> cases{
      {"  up 1  ", M("up", {}, 1)},
      {"a{x=\"1\",x=\"2\"} 3", M("a", {{"x", "2"}}, 3)},            // a later key wins
      {"a{x=\"say \\\"hi\\\"\"} 1", M("a", {{"x", "say \\"}}, 1)},  // escapes not decoded
      {"a{} 2", M("a", {}, 2)},
      {"a{x=\"}\"} 4", M("a", {{"x", "}"}}, 4)},
      {"a{x=\"1\"}5", std::nullopt},
      {"a{x=\"1\" 5", std::nullopt},
      {"a 1e", std::nullopt},
      {"a ++1", std::nullopt},
      {"a 1e99", std::nullopt},  // beyond a 32-bit float
      {"a", std::nullopt},
      {"{x=\"1\"} 1", std::nullopt},
      {"a-b 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParsePrometheusLine(c.line), c.want);
  }
  // A very long line is read in linear time.
  std::string huge = "a{" + std::string(1 << 20, 'x') + "=\"" + std::string(1 << 19, '}') + " \"} 1";
  // The half million braces inside the quoted value each look like a possible end of the labels,
  // and a parser that started over at each would need quadratic time. The line is longer than 1
  // MiB and still accepted, so the limit on line length belongs to the collector and not to the
  // parser.
  EXPECT_TRUE(ParsePrometheusLine(huge));
}

// A user name and password are always set, which gives the check for a missing authorization
// header something to prove.
KafkaBroker WithMetrics(std::string type, std::optional<int64_t> port) {
  KafkaBroker b;
  b.Name = "k";
  b.MetricsConfig = store::model::KafkaMetricsConfig{
      .Type = std::move(type), .Port = port, .SSL = false, .Username = "u", .Password = "p"};
  return b;
}

TEST(KafkaPrometheus, TheCollectorReadsEachNodesPageAndForgivesFailures) {
  testing::HttpFake page([](const testing::HttpSeen& req) {
    // Only the exact path is served, so a collector that asked for another one would find no
    // samples.
    if (req.target != "/metrics")
      return testing::HttpReply{.status = 404, .reason = "Not Found", .body = "", .headers = {}};
    return testing::HttpReply{.status = 200, .reason = "OK", .body = std::string(kExporterPage), .headers = {}};
  });
  testing::HttpFake missing([](const testing::HttpSeen&) {
    return testing::HttpReply{.status = 404, .reason = "Not Found", .body = "", .headers = {}};
  });
  auto collector = NewPrometheusCollector(log::Logger());
  // Two spellings of the loopback host lead to the same page. The ports here are the brokers' own;
  // the page is read from the port in the metrics settings.
  const std::vector<BrokerNode> nodes{{1, "127.0.0.1", 9092}, {2, "localhost", 9093}};
  const Context ctx = Context::Background();

  // The type is matched without regard to case or to the spaces around it.
  KafkaBroker b = WithMetrics("  prometheus ", page.port());
  auto got = collector->Collect(ctx, &b, nodes);
  // The result is keyed by node id. The size is checked first because operator[] on a map adds an
  // empty entry for a missing key.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].size(), 10u);
  EXPECT_EQ(got[1].size(), got[2].size()) << "one page for both nodes";
  for (const auto& seen : page.seen()) {
    EXPECT_EQ(seen.method, "GET");
    EXPECT_FALSE(seen.Has("authorization")) << "no credentials are sent";
  }
  // 1536.25 is the fifteen-minute sample without a topic. The five-minute 999 ranks below it, and
  // the 12 for orders is one topic's.
  EXPECT_EQ(BrokerTrafficRates(got[1]).bytes_in, 1536.25f);
  EXPECT_EQ(BrokerTrafficRates(got[1]).bytes_out, 2500.0f);

  // The three with settings point at the page that works, so an empty result comes from the type
  // and not from a failed read. The last broker has no metrics settings at all.
  for (const KafkaBroker& none : {WithMetrics("JMX", page.port()), WithMetrics("", page.port()),
                                  WithMetrics("graphite", page.port()), KafkaBroker{}}) {
    EXPECT_TRUE(collector->Collect(ctx, &none, nodes).empty()) << none.MetricsConfig.has_value();
  }
  // A null broker is allowed and means that there is nothing to read.
  EXPECT_TRUE(collector->Collect(ctx, nullptr, nodes).empty());
  b = WithMetrics("PROMETHEUS", missing.port());
  // A node whose page could not be read has no entry in the map, not an entry with an empty list.
  EXPECT_TRUE(collector->Collect(ctx, &b, nodes).empty()) << "404: no samples, no error";
  int closed = 0;
  {
    // Opened only to be given a free port. Leaving the scope closes the listener, so the number
    // then belongs to a port where a connection is refused.
    testing::Listener gone([](int, const std::atomic<bool>&) {});
    closed = gone.port();
  }
  b = WithMetrics("PROMETHEUS", closed);
  EXPECT_TRUE(collector->Collect(ctx, &b, nodes).empty()) << "nobody listening: no samples, no error";

  // A line beyond 1 MiB ends the reading; what came before it stays.
  testing::HttpFake long_line([](const testing::HttpSeen&) {
    // The middle line has 1,048,576 + 10 digits plus its name, just over the limit. The line after
    // it is well formed and would show up if reading went on.
    return testing::HttpReply{.status = 200,
                              .reason = "OK",
                              .body = "up 1\nbig " + std::string((1 << 20) + 10, '1') + "\nafter 2\n",
                              .headers = {}};
  });
  b = WithMetrics("PROMETHEUS", long_line.port());
  got = collector->Collect(ctx, &b, {{1, "127.0.0.1", 9092}});
  ASSERT_EQ(got.size(), 1u);
  // Comparing the whole list shows both halves: the sample before the long line is kept, and
  // neither "big" nor "after" is in it.
  EXPECT_EQ(got[1], (std::vector<RawMetric>{M("up", {}, 1)}));
}

}  // namespace
}  // namespace zevu::kafka::nodes_test
