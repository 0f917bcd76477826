// The topic catalogue against librdkafka's mock cluster, with kcat writing
// the records and reading the cluster's layout: the cold page and the
// filled catalogue, offsets, internal topics, a look-up that creates
// nothing, the requests the mock does not serve failing at once, and the
// same through the whole backend over HTTP. The same cases on real brokers
// (Kafka 4.3 and 3.9): ../broker_views_peers_test.cc.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "tests/peers/kafka_mock.h"
#include "tests/support/wait.h"

namespace zevu::kafka::topics_peers_test {
namespace {

using namespace std::chrono_literals;
using testing::ClusterRow;
using testing::Kcat;
using Clock = std::chrono::steady_clock;

// Writes `lines` records into one partition with kcat.
void Produce(const std::string& bootstrap, const std::string& topic, int partition, int lines) {
  // kcat -P makes one record of each input line, so the newline ends a record; with lines = 3 an
  // empty partition's end offset moves from 0 to 3.
  std::string input;
  for (int i = 0; i < lines; ++i) input += "record-" + std::to_string(i) + "\n";
  peers::RunResult r = Kcat({"-b", bootstrap, "-P", "-t", topic, "-p", std::to_string(partition)}, input, 30s);
  // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
}

// kcat's -L reads the cluster's metadata and -J prints it as JSON: each topic's partitions with
// their leader, replicas and isrs. It is a second reading of the cluster that shares no code path
// with the topic service.
nlohmann::json KcatLayout(const std::string& bootstrap) {
  peers::RunResult r = Kcat({"-b", bootstrap, "-L", "-J"}, "", 30s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // With exceptions turned off, output that is no JSON gives a discarded value rather than a
  // throw.
  return nlohmann::json::parse(r.out, nullptr, false);
}

// A topic service over the real Kafka client: the adapter registers the one cluster row with the
// service, and the topic service looks its gateway up there by name.
struct Family {
  std::shared_ptr<Service> service = std::make_shared<Service>(NewKafkaBrokerStorage(),
                                                               RdKafkaClientFactory(log::Logger()), log::Logger());
  Adapter adapter{service, log::Logger()};
  // own_admin is left unset, so a full load uses the gateway the pages use. The lambda holds a
  // reference of its own to the service.
  std::shared_ptr<TopicService> topics = std::make_shared<TopicService>(TopicService::Deps{
      .admin = [s = service](const std::string& broker) { return s->AdminByName(broker); },
      .favorites = nullptr,
      .logger = log::Logger(),
  });
  explicit Family(const store::model::Broker& row) { adapter.UpdateBrokers(Context::Background(), {row}); }
  // The load begun by a cold page may still be running when a test ends; Stop ends it and waits
  // for it before the adapter and the service are torn down.
  ~Family() { topics->Stop(); }
};

TEST(KafkaTopicPeers, TheCatalogueOfTheMockClusterAgreesWithKcat) {
  peers::KafkaMock mock = peers::StartKafkaMock(
      {.brokers = 3, .topics = {"orders:3", "audit:1", "__consumer_offsets:2", "__transaction_state:1"}});
  // Partition 2 of orders stays empty, so the page must add 3 + 2 + 0 = 5, and the details must
  // show an end offset of 0 there.
  Produce(mock.bootstrap, "orders", 0, 3);
  Produce(mock.bootstrap, "orders", 1, 2);
  Produce(mock.bootstrap, "audit", 0, 1);
  Family f(ClusterRow("k", mock.bootstrap));
  const Context ctx = Context::Background();

  // The first page comes from the cluster, with the page's offsets; the
  // settings, which the mock does not serve, do not hold it up.
  const auto begin = Clock::now();
  auto cold = f.topics->GetTopicsPaged(ctx, "k", TopicListQuery{});
  ASSERT_TRUE(cold) << cold.error().message();
  EXPECT_LT(Clock::now() - begin, 10s) << "no wait for the request time-out";
  ASSERT_EQ(cold->topics->size(), 2u) << "internal topics are left out";
  EXPECT_EQ(cold->topics->at(0).name, "audit");
  EXPECT_EQ(cold->topics->at(0).messageCount, 1);
  EXPECT_EQ(cold->topics->at(1).name, "orders");
  EXPECT_EQ(cold->topics->at(1).messageCount, 5);
  EXPECT_EQ(cold->topics->at(1).partitionCount, 3);
  // The cold page also started the full load. Without this wait the next listing could be served
  // from the cluster again, and the filled catalogue would go untested.
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->ready("k"); }, 20s));

  TopicListQuery all;
  all.show_internal = true;
  auto warm = f.topics->GetTopicsPaged(ctx, "k", all);
  ASSERT_TRUE(warm) << warm.error().message();
  // Keyed by name, so one comparison checks which topics are listed and their flags; an absent
  // flag counts as false.
  std::map<std::string, bool> internal;
  for (const api::Topic& t : *warm->topics) internal[t.name] = t.internal.value_or(false);
  EXPECT_EQ(internal,
            (std::map<std::string, bool>{
                {"__consumer_offsets", true}, {"__transaction_state", true}, {"audit", false}, {"orders", false}}));

  // Partitions, leaders, replicas and in-sync sets as kcat reads them; the
  // ends of each partition as written.
  auto details = f.topics->GetTopicDetails(ctx, "k", "orders");
  ASSERT_TRUE(details) << details.error().message();
  nlohmann::json layout = KcatLayout(mock.bootstrap);
  for (const auto& t : layout["topics"]) {
    if (t["topic"] != "orders") continue;
    ASSERT_EQ(t["partitions"].size(), (*details)->Partitions.size());
    for (const auto& p : t["partitions"]) {
      SCOPED_TRACE(p.dump());
      const PartitionInfo& ours = (*details)->Partitions.at(p["partition"].get<int64_t>());
      // Leader is optional, so the comparison also fails when the service found none.
      EXPECT_EQ(ours.Leader, p["leader"].get<int64_t>());
      std::vector<int64_t> replicas, in_sync;
      for (const auto& r : p["replicas"]) replicas.push_back(r["id"].get<int64_t>());
      for (const auto& r : p["isrs"]) in_sync.push_back(r["id"].get<int64_t>());
      std::vector<int64_t> our_replicas;
      for (const ReplicaInfo& r : ours.Replicas) {
        our_replicas.push_back(r.Broker);
        EXPECT_EQ(r.Leader, r.Broker == p["leader"].get<int64_t>());
        EXPECT_EQ(r.InSync, std::find(in_sync.begin(), in_sync.end(), r.Broker) != in_sync.end());
      }
      // Replicas must come in the order kcat lists them; in-sync brokers are compared by
      // membership and number, so their order does not matter.
      EXPECT_EQ(our_replicas, replicas);
      EXPECT_EQ(ours.InSyncReplicas, static_cast<int64_t>(in_sync.size()));
    }
  }
  // OffsetMax is the offset the next record gets: partition 0 holds offsets 0 to 2 and ends at 3,
  // while an empty partition has both ends at 0.
  const std::map<int64_t, int64_t> written{{0, 3}, {1, 2}, {2, 0}};
  for (const auto& [id, count] : written) {
    EXPECT_EQ((*details)->Partitions.at(id).OffsetMin, 0);
    EXPECT_EQ((*details)->Partitions.at(id).OffsetMax, count);
  }

  // A topic the cluster does not have is not found, and looking for it
  // made nothing (the mock makes a topic that a request names).
  auto none = f.topics->GetTopicDetails(ctx, "k", "no-such-topic");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrTopicNotFound)) << none.error().message();
  // The names are read from the cluster after the failed look-up; the service's own catalogue
  // would not show a topic the request had made.
  std::set<std::string> names;
  for (const auto& t : KcatLayout(mock.bootstrap)["topics"]) names.insert(t["topic"].get<std::string>());
  EXPECT_FALSE(names.contains("no-such-topic"));

  // What the mock does not serve fails at once, saying why.
  for (auto call : std::vector<std::function<Status()>>{
           [&]() -> Status {
             // The macro hands on the error; reaching the empty return means the call succeeded,
             // which the ASSERT_FALSE below reports.
             ZEVU_RETURN_IF_ERROR(f.topics->GetTopicConfigs(ctx, "k", "orders"));
             return {};
           },
           [&]() -> Status {
             api::TopicCreation body;
             body.name = "fresh";
             body.partitions = 1;
             ZEVU_RETURN_IF_ERROR(f.topics->CreateTopic(ctx, "k", body));
             return {};
           },
       }) {
    const auto start = Clock::now();
    Status st = call();
    ASSERT_FALSE(st);
    // The bound tells a refusal at once from a call that waits out the client's request time-out.
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_NE(st.error().message().find("the cluster names no controller"), std::string::npos) << st.error().message();
  }
}

TEST(KafkaTopicPeers, TheBackendServesTheTopicsOfItsClusters) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders:2", "__consumer_offsets:1"}});
  // Partition 0 stays empty, so the 4 records must show up both in the topic's total and at
  // partition 1 of the details.
  Produce(mock.bootstrap, "orders", 1, 4);
  test::RunningApp app("zevu-kafka-topics");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();

  test::Answer list = test::Call(app.port(), "GET", "/core/topics/cluster?perPage=10&showInternal=true");
  ASSERT_EQ(list.status, 200) << list.body;
  nlohmann::json page = list.Json();
  EXPECT_EQ(page["pageCount"], 1);
  ASSERT_EQ(page["topics"].size(), 2u) << list.body;
  // Names sort by bytes, and the underscore comes before the lower-case letters.
  EXPECT_EQ(page["topics"][0]["name"], "__consumer_offsets");
  EXPECT_EQ(page["topics"][0]["internal"], true);
  EXPECT_EQ(page["topics"][1]["name"], "orders");
  EXPECT_EQ(page["topics"][1]["messageCount"], 4);

  test::Answer details = test::Call(app.port(), "GET", "/core/topics/cluster/orders");
  ASSERT_EQ(details.status, 200) << details.body;
  ASSERT_EQ(details.Json()["partitions"].size(), 2u);
  EXPECT_EQ(details.Json()["partitions"][1]["offsetMax"], 4);

  test::Answer missing = test::Call(app.port(), "GET", "/core/topics/cluster/nope");
  EXPECT_EQ(missing.status, 404) << missing.body;
  EXPECT_EQ(missing.Json()["code"], "TOPIC_NOT_FOUND");
  EXPECT_EQ(missing.Json()["details"]["topicName"], "nope");

  // An unknown cluster and an unknown topic both answer 404; the code in the body tells them
  // apart.
  test::Answer unknown = test::Call(app.port(), "GET", "/core/topics/elsewhere");
  EXPECT_EQ(unknown.status, 404) << unknown.body;
  EXPECT_EQ(unknown.Json()["code"], "BROKER_NOT_FOUND");

  // The mock names no controller, so the creation passes the checks of the body and fails at the
  // cluster, which the interface answers with 400.
  test::Answer create = test::Call(app.port(), "POST", "/core/topics/cluster", R"({"name":"fresh","partitions":1})");
  EXPECT_EQ(create.status, 400) << create.body;
  EXPECT_EQ(create.Json()["code"], "BROKER_OPERATION_ERROR");
  // Stopped by hand so that a failed shutdown fails the test.
  ASSERT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::topics_peers_test
