// The broker and node views against librdkafka's mock cluster through the
// whole backend over HTTP: the node list and the cluster's figures as kcat
// reads the cluster, the nodes' metrics from an exporter's page, the broker
// list's health following the cluster going down, the answers for nodes
// and brokers the cluster does not have, and a topic's analysis. The same
// on real brokers (Kafka 4.3 and 3.9), but for the cluster going down:
// ../broker_views_peers_test.cc.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "tests/peers/kafka_mock.h"
#include "tests/support/wait.h"

namespace zevu::kafka::nodes_peers_test {
namespace {

using namespace std::chrono_literals;
using testing::ClusterRow;

// The layout comes from a kcat process, so the figures expected below do not pass through the
// backend. A failed run is recorded with EXPECT because gtest's ASSERT macros return without a
// value and cannot stand in a function that has to return one; the caller goes on with whatever
// was printed.
nlohmann::json KcatLayout(const std::string& bootstrap) {
  peers::RunResult r =
      peers::RunCommand({"kcat", "-b", bootstrap, "-L", "-J"}, {.env = {}, .input = "", .cwd = "", .timeout = 120s});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // With exceptions switched off, output that is not JSON gives a discarded value here instead of
  // throwing out of the helper.
  return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(KafkaNodesPeers, NodesAndFiguresOfTheMockClusterAgreeWithKcat) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 3, .topics = {"orders:4", "audit:1"}});
  test::RunningApp app("zevu-kafka-nodes");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();
  nlohmann::json layout = KcatLayout(mock.bootstrap);

  test::Answer nodes = test::Call(app.port(), "GET", "/core/kafka/nodes/cluster");
  ASSERT_EQ(nodes.status, 200) << nodes.body;
  const nlohmann::json all = nodes.Json();
  ASSERT_EQ(all.size(), 3u) << nodes.body;
  for (size_t i = 0; i < 3; ++i) {
    // Broker ids start at 1 and broker_ports at index 0, so entry i must be node i + 1: entry 0 is
    // node 1 on broker_ports[0]. The size check above has to come first, as the loop indexes three
    // entries.
    const auto& n = all[i];
    EXPECT_EQ(n["id"], static_cast<int>(i) + 1) << "sorted by id";
    EXPECT_EQ(n["host"], "127.0.0.1");
    EXPECT_EQ(n["port"], mock.broker_ports[i]);
    EXPECT_FALSE(n.contains("bytesInPerSec")) << "no metrics settings: no rates";
  }

  test::Answer stats = test::Call(app.port(), "GET", "/core/kafka/cluster/stats");
  ASSERT_EQ(stats.status, 200) << stats.body;
  nlohmann::json s = stats.Json();
  EXPECT_EQ(s["brokerCount"], 3);
  // The expected sums are built from kcat's list instead of being written as constants, so they
  // follow whatever replication the mock uses. A partition with three entries in isrs adds 1 to
  // partitions and 3 to in_sync.
  int64_t partitions = 0, in_sync = 0;
  for (const auto& t : layout["topics"]) {
    for (const auto& p : t["partitions"]) {
      ++partitions;
      in_sync += static_cast<int64_t>(p["isrs"].size());
    }
  }
  // Comparing with the full number of partitions holds only while each of them has a leader; the
  // zero for offline partitions on the next line pins the same condition.
  EXPECT_EQ(s["onlinePartitionCount"], partitions);
  EXPECT_EQ(s["offlinePartitionCount"], 0);
  EXPECT_EQ(s["inSyncReplicasCount"], in_sync);
  // The answer is a count, so a controller with id 3 must still give 1. A layout without
  // controllerid falls back to -1 and expects 0.
  EXPECT_EQ(s["activeControllers"], layout.value("controllerid", -1) >= 0 ? 1 : 0)
      << "the number of controllers kcat sees: " << layout.dump();

  test::Answer brokers = test::Call(app.port(), "GET", "/core/kafka/brokers");
  ASSERT_EQ(brokers.status, 200) << brokers.body;
  ASSERT_EQ(brokers.Json().size(), 1u) << brokers.body;
  nlohmann::json b = brokers.Json()[0];
  EXPECT_EQ(b["name"], "cluster");
  EXPECT_EQ(b["status"], "online") << "checked at start";
  EXPECT_EQ(b["readOnly"], false);
  // The row names no companion services, which leaves the one feature that needs none.
  EXPECT_EQ(b["features"], nlohmann::json::array({"TOPIC_DELETION"}));

  test::Answer metrics = test::Call(app.port(), "GET", "/core/kafka/nodes/cluster/2/metrics");
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  // Node 2 exists but its cluster has no metrics settings: the field must be there as an empty
  // array, not missing and not an error.
  EXPECT_EQ(metrics.Json()["metrics"], nlohmann::json::array());

  test::Answer logdirs = test::Call(app.port(), "GET", "/core/kafka/nodes/cluster/logdirs?nodes=1&nodes=2");
  ASSERT_EQ(logdirs.status, 200) << logdirs.body;
  EXPECT_EQ(logdirs.Json(), nlohmann::json::array());

  struct Refusal {
    std::string method, target, body;
    int status;
    std::string code;
  };
  // Two kinds of refusal are told apart: an unknown cluster name is a 404, while a node outside 1
  // to 3 of a known cluster is a 400. The PUT names a node that exists, so its 400 comes from the
  // body, which carries no value.
  for (const Refusal& r : std::vector<Refusal>{
           {"GET", "/core/kafka/nodes/cluster/9/metrics", "", 400, "VALIDATION_ERROR"},
           {"GET", "/core/kafka/nodes/elsewhere", "", 404, "BROKER_NOT_FOUND"},
           {"GET", "/core/kafka/elsewhere/stats", "", 404, "BROKER_NOT_FOUND"},
           {"GET", "/core/kafka/nodes/elsewhere/logdirs", "", 404, "BROKER_NOT_FOUND"},
           {"PUT", "/core/kafka/nodes/cluster/1/configs/num.io.threads", "{}", 400, "VALIDATION_ERROR"},
       }) {
    SCOPED_TRACE(r.method + " " + r.target);
    test::Answer a = test::Call(app.port(), r.method, r.target, r.body);
    EXPECT_EQ(a.status, r.status) << a.body;
    EXPECT_EQ(a.Json()["code"], r.code) << a.body;
  }
  ASSERT_TRUE(app.Stop());
}

TEST(KafkaNodesPeers, NodesCarryTheRatesTheirExporterPublishes) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 2, .topics = {"orders:1"}});
  // Every node of the mock is at 127.0.0.1: one page serves them all.
  testing::HttpFake exporter([](const testing::HttpSeen&) {
    // The page has four lines but three samples, since the TYPE line is a comment. The rate in has
    // a fifteen-minute figure and the rate out only a five-minute one, so the node list must fall
    // back to the latter. The trailing comma inside the braces has to be accepted too.
    return testing::HttpReply{.status = 200,
                              .reason = "OK",
                              .body =
                                  "# TYPE kafka_server_brokertopicmetrics_fifteenminuterate gauge\n"
                                  "kafka_server_brokertopicmetrics_fifteenminuterate{name=\"BytesInPerSec\",} 2048.5\n"
                                  "kafka_server_brokertopicmetrics_fiveminuterate{name=\"BytesOutPerSec\",} 512\n"
                                  "kafka_log_size{topic=\"orders\",partition=\"0\"} NaN\n",
                              .headers = {}};
  });
  test::RunningApp app("zevu-kafka-metrics");
  // The exporter has to be listening before this, because its port goes into the row as text. One
  // metrics.port serves the whole cluster; the host is taken from each node.
  Status up = app.Start(
      {.brokers = {ClusterRow("cluster", mock.bootstrap,
                              {{"metrics.type", "Prometheus"}, {"metrics.port", std::to_string(exporter.port())}})}});
  ASSERT_TRUE(up) << up.error().message();

  test::Answer nodes = test::Call(app.port(), "GET", "/core/kafka/nodes/cluster");
  ASSERT_EQ(nodes.status, 200) << nodes.body;
  ASSERT_EQ(nodes.Json().size(), 2u) << nodes.body;
  for (const auto& n : nodes.Json()) {
    // 2048.5 and 512 are exact in binary floating point, so plain equality survives the way
    // through a float and JSON.
    EXPECT_EQ(n["bytesInPerSec"], 2048.5) << n.dump();
    EXPECT_EQ(n["bytesOutPerSec"], 512) << n.dump();
  }
  test::Answer metrics = test::Call(app.port(), "GET", "/core/kafka/nodes/cluster/1/metrics");
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  nlohmann::json list = metrics.Json()["metrics"];
  ASSERT_EQ(list.size(), 3u) << metrics.body;
  // Labels travel as a string holding JSON, not as a nested object. The keys come out sorted: the
  // page writes topic before partition, and the answer below has partition first.
  EXPECT_EQ(list[0]["labels"], R"({"name":"BytesInPerSec"})");
  EXPECT_EQ(list[2]["name"], "kafka_log_size");
  EXPECT_EQ(list[2]["labels"], R"({"partition":"0","topic":"orders"})");
  EXPECT_FALSE(list[2].contains("value")) << "NaN has no JSON form: left out";
  // Two nodes read for the list and two again for the metrics of node 1 make 4. The bound is a
  // minimum, so further reads do not fail the test.
  EXPECT_GE(exporter.seen().size(), 4u) << "every node read for each call";
  ASSERT_TRUE(app.Stop());
}

TEST(KafkaNodesPeers, TheBrokerListShowsAClusterThatWentDownAsOffline) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders:1"}});
  test::RunningApp app("zevu-kafka-health");
  // The short interval makes the health check repeat every half second, so the change to offline
  // can be seen well within the wait below.
  Status up =
      app.Start({.settings = {{"statistic.interval", "500ms"}}, .brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();
  // Anything but a 200 with a non-empty array becomes a null value, so a passing odd answer makes
  // the poll try again instead of ending the test.
  auto status = [&] {
    test::Answer a = test::Call(app.port(), "GET", "/core/kafka/brokers");
    if (a.status != 200 || !a.Json().is_array() || a.Json().empty()) return nlohmann::json();
    return a.Json()[0];
  };
  EXPECT_EQ(status()["status"], "online");
  // This is the cluster's only broker, so no other one is left to answer the next check.
  mock.SetBrokerDown(1);
  // Kept outside the lambda so that the answer that ended the wait, or the last one before the
  // time ran out, can still be read and printed afterwards.
  nlohmann::json seen;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        seen = status();
        return seen.is_object() && seen["status"] == "offline";
      },
      30s, 50ms))
      << "last seen: " << seen.dump();
  EXPECT_TRUE(seen.contains("lastError")) << seen.dump();
  ASSERT_TRUE(app.Stop());
}

TEST(KafkaAnalysisPeers, AnalysesATopicOfTheMockClusterToItsEnd) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 2, .topics = {"events:2", "quiet:1"}});
  // Partition 0: 600 records over 40 keys of one length, 20 without a key;
  // partition 1: 150 records with 150 keys.
  std::string first, second;
  // The key number runs from 10 to 49, always two digits, so each key has 6 bytes. Records 29, 59,
  // up to 599 have nothing before the colon: 20 of them. They take away 5 of the 15 uses of four
  // keys, so all 40 keys still occur.
  for (int i = 0; i < 600; ++i)
    first += (i % 30 == 29 ? std::string() : "key-" + std::to_string(10 + i % 40)) + ":v" + std::to_string(i) + "\n";
  for (int i = 0; i < 150; ++i) second += "other-" + std::to_string(1000 + i) + ":value\n";
  // Each input goes to a fixed partition in a run of its own, and -K: splits a line into key and
  // value at the colon. That makes the counts and offsets per partition exact.
  for (const auto& [p, input] : {std::pair{0, first}, std::pair{1, second}}) {
    peers::RunResult r =
        peers::RunCommand({"kcat", "-b", mock.bootstrap, "-P", "-t", "events", "-p", std::to_string(p), "-K:"},
                          {.env = {}, .input = input, .cwd = "", .timeout = 120s});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  test::RunningApp app("zevu-kafka-analysis");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();

  test::Answer none = test::Call(app.port(), "GET", "/core/topics/cluster/events/analysis");
  EXPECT_EQ(none.status, 404) << none.body;
  EXPECT_EQ(none.Json()["code"], "BROKER_ANALYSIS_NOT_FOUND");

  test::Answer start = test::Call(app.port(), "POST", "/core/topics/cluster/events/analysis");
  ASSERT_EQ(start.status, 200) << start.body;
  nlohmann::json result;
  // Cleared by the first answer that has both fields or neither, and it stays cleared, so one bad
  // poll is still reported after the wait.
  bool saw_only_one = true;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        test::Answer a = test::Call(app.port(), "GET", "/core/topics/cluster/events/analysis");
        if (a.status != 200) return false;
        nlohmann::json j = a.Json();
        saw_only_one = saw_only_one && (j.contains("progress") != j.contains("result"));
        if (!j.contains("result")) return false;
        result = j["result"];
        return true;
      },
      60s, 50ms));
  EXPECT_TRUE(saw_only_one) << "progress or result, never both";
  // An analysis that failed also ends with a result, one that carries an error, so this has to be
  // ruled out before the figures are read.
  ASSERT_FALSE(result.contains("error")) << result.dump();
  const nlohmann::json& total = result["totalStats"];
  EXPECT_FALSE(total.contains("partition"));
  EXPECT_EQ(total["totalMsgs"], 750) << "every record of both partitions";
  EXPECT_EQ(total["nullKeys"], 20);
  // 40 keys in partition 0 and 150 in partition 1 share none, which makes 190. The count is an
  // estimate, hence the margin; counting key lengths would give about 2.
  EXPECT_NEAR(total["approxUniqKeys"].get<double>(), 190, 3) << "distinct keys, not key lengths";
  // "other-1000" has 10 bytes and "key-10" has 6. The 20 records without a key must not pull the
  // minimum down to 0.
  EXPECT_EQ(total["keySize"]["max"], 10);
  EXPECT_EQ(total["keySize"]["min"], 6);
  // The buckets are summed because the records may fall on both sides of a full hour.
  int64_t hourly = 0;
  for (const auto& h : total["hourlyMsgCounts"]) hourly += h["count"].get<int64_t>();
  EXPECT_EQ(hourly, 750);
  ASSERT_EQ(result["partitionStats"].size(), 2u);
  for (const auto& p : result["partitionStats"]) {
    SCOPED_TRACE(p.dump());
    // The expectation is chosen by the partition's own number, so the order of the list does not
    // matter. The greatest offset is that of the last record, 599 for 600 records, not the next
    // free one.
    const bool zero = p["partition"] == 0;
    EXPECT_EQ(p["totalMsgs"], zero ? 600 : 150);
    EXPECT_EQ(p["minOffset"], 0);
    EXPECT_EQ(p["maxOffset"], zero ? 599 : 149);
    EXPECT_NEAR(p["approxUniqKeys"].get<double>(), zero ? 40 : 150, 2);
  }

  // Again, then cancelled: gone, and cancelling again is fine.
  ASSERT_EQ(test::Call(app.port(), "POST", "/core/topics/cluster/events/analysis").status, 200);
  EXPECT_EQ(test::Call(app.port(), "DELETE", "/core/topics/cluster/events/analysis").status, 200);
  EXPECT_EQ(test::Call(app.port(), "GET", "/core/topics/cluster/events/analysis").status, 404);
  EXPECT_EQ(test::Call(app.port(), "DELETE", "/core/topics/cluster/events/analysis").status, 200);

  // An empty topic and a cluster that is not registered.
  ASSERT_EQ(test::Call(app.port(), "POST", "/core/topics/cluster/quiet/analysis").status, 200);
  // Starting succeeds even for an unknown cluster; the failure shows up later, as the error in the
  // result.
  ASSERT_EQ(test::Call(app.port(), "POST", "/core/topics/elsewhere/t/analysis").status, 200);
  nlohmann::json quiet, elsewhere;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        quiet = test::Call(app.port(), "GET", "/core/topics/cluster/quiet/analysis").Json();
        elsewhere = test::Call(app.port(), "GET", "/core/topics/elsewhere/t/analysis").Json();
        return quiet.contains("result") && elsewhere.contains("result");
      },
      30s, 50ms));
  EXPECT_EQ(quiet["result"]["totalStats"]["totalMsgs"], 0);
  // With no record there is no timestamp, and the field reads 0.
  EXPECT_EQ(quiet["result"]["partitionStats"][0]["maxTimestamp"], 0);
  EXPECT_EQ(elsewhere["result"]["error"], "kafka cluster not found: elsewhere") << elsewhere.dump();
  ASSERT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::nodes_peers_test
