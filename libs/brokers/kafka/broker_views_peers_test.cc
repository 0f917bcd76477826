// The mock cluster's tests of the topic catalogue, the node views, a
// topic's analysis, consumer groups and the scenario steps, on real
// brokers (Kafka 4.3 and 3.9, KRaft; the program's one broker of each):
// what the catalogue, the node list and the cluster's figures say is what
// kcat reads of the cluster's layout; a look-up of a topic the cluster does
// not have makes none, although the broker makes topics on demand; the
// groups are real groups of real members, described by the broker itself
// and checked against its own tool; the steps send, listen, read one and
// read all through the step contract, and a listen's group is deleted when
// it closes; the broker is verified, checked and seen as kcat sees it,
// also through TLS (stunnel in front of it), and the backend verifies it
// at start. What only the mock can do (a broker taken down on purpose)
// stays in the mock's tests.
#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/common/auth/call_context.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/wiring.h"
#include "tests/peers/kafka.h"
#include "tests/peers/tls_front.h"
#include "tests/support/wait.h"

namespace zevu::kafka::broker_views_peers_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ClusterRow;
using Clock = std::chrono::steady_clock;

std::string Unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-v" + std::to_string(++n);
}

// `lines` records "record-i" (or "key:value" lines with `keyed`) into one
// partition, written by kcat.
void Produce(const peers::Kafka& k, const std::string& topic, int partition, const std::string& input,
             bool keyed = false) {
  std::vector<std::string> args = {"-P", "-t", topic, "-p", std::to_string(partition)};
  if (keyed) args.push_back("-K:");
  peers::RunResult r = k.Kcat(args, input);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
}
void ProduceCount(const peers::Kafka& k, const std::string& topic, int partition, int lines) {
  std::string input;
  for (int i = 0; i < lines; ++i) input += "record-" + std::to_string(i) + "\n";
  if (lines > 0) Produce(k, topic, partition, input);
}

json KcatLayout(const peers::Kafka& k) {
  peers::RunResult r = k.Kcat({"-L", "-J"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.Describe();
  return doc;
}
json KcatTopic(const peers::Kafka& k, const std::string& topic) {
  const json layout = KcatLayout(k);  // (held: a loop over a part of a temporary outlives it)
  for (const auto& t : layout["topics"]) {
    if (t["topic"] == topic) return t;
  }
  return json();
}

// A librdkafka consumer of the test: a member of `group` on `topics`,
// polled on a thread of its own until it is closed.
class Consumer {
 public:
  Consumer(const peers::Kafka& k, const std::string& group, const std::string& client_id,
           const std::vector<std::string>& topics) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    const std::pair<const char*, std::string> settings[] = {
        {"bootstrap.servers", k.bootstrap},
        {"group.id", group},
        {"client.id", client_id},
        {"enable.auto.commit", "false"},
        {"auto.offset.reset", "earliest"},
        {"session.timeout.ms", "10000"},
        {"heartbeat.interval.ms", "500"},
        {"partition.assignment.strategy", "range"},
        {"allow.auto.create.topics", "false"},
        {"log_level", "3"},
    };
    for (const auto& [key, v] : settings) {
      if (rd_kafka_conf_set(conf, key, v.c_str(), err, sizeof err) != RD_KAFKA_CONF_OK) {
        ADD_FAILURE() << key << ": " << err;
      }
    }
    rk_ = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
    if (!rk_) {
      ADD_FAILURE() << "no consumer: " << err;
      return;
    }
    rd_kafka_poll_set_consumer(rk_);
    rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(static_cast<int>(topics.size()));
    for (const auto& t : topics) rd_kafka_topic_partition_list_add(sub, t.c_str(), RD_KAFKA_PARTITION_UA);
    if (rd_kafka_resp_err_t e = rd_kafka_subscribe(rk_, sub)) ADD_FAILURE() << rd_kafka_err2str(e);
    rd_kafka_topic_partition_list_destroy(sub);
    poller_ = std::thread([this] {
      while (!stop_) {
        if (rd_kafka_message_t* m = rd_kafka_consumer_poll(rk_, 50)) rd_kafka_message_destroy(m);
      }
    });
  }
  ~Consumer() { Close(); }

  void Close() {
    if (!rk_) return;
    stop_ = true;
    poller_.join();
    rd_kafka_consumer_close(rk_);
    rd_kafka_destroy(rk_);
    rk_ = nullptr;
  }
  std::string MemberId() const {
    char* id = rd_kafka_memberid(rk_);
    std::string out = id ? id : "";
    if (id) rd_kafka_mem_free(rk_, id);
    return out;
  }
  std::set<int> Assignment() const {
    std::set<int> out;
    rd_kafka_topic_partition_list_t* list = nullptr;
    if (rd_kafka_assignment(rk_, &list) != RD_KAFKA_RESP_ERR_NO_ERROR || !list) return out;
    for (int i = 0; i < list->cnt; ++i) out.insert(list->elems[i].partition);
    rd_kafka_topic_partition_list_destroy(list);
    return out;
  }
  // A synchronous commit of partition -> offset on `topic`, as the member.
  void Commit(const std::string& topic, const std::map<int, int64_t>& offsets) {
    rd_kafka_topic_partition_list_t* list = rd_kafka_topic_partition_list_new(static_cast<int>(offsets.size()));
    for (const auto& [p, off] : offsets) rd_kafka_topic_partition_list_add(list, topic.c_str(), p)->offset = off;
    rd_kafka_resp_err_t e = rd_kafka_commit(rk_, list, 0);
    EXPECT_EQ(e, RD_KAFKA_RESP_ERR_NO_ERROR) << rd_kafka_err2str(e);
    rd_kafka_topic_partition_list_destroy(list);
  }

 private:
  rd_kafka_t* rk_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

class KafkaViews : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    k_ = &peers::SharedKafka(GetParam());
    ASSERT_TRUE(app_.Start({.brokers = {ClusterRow("k", k_->bootstrap)}}));
  }
  void TearDown() override { EXPECT_TRUE(app_.Stop()); }
  test::Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return test::Call(app_.port(), method, target, body);
  }

  const peers::Kafka* k_ = nullptr;
  test::RunningApp app_{"zevu-kafka-views"};
};

// The family's catalogue, over a service of its own (as the mock's test).
struct Catalogue {
  std::shared_ptr<Service> service = std::make_shared<Service>(NewKafkaBrokerStorage(),
                                                               RdKafkaClientFactory(log::Logger()), log::Logger());
  Adapter adapter{service, log::Logger()};
  std::shared_ptr<TopicService> topics = std::make_shared<TopicService>(TopicService::Deps{
      .admin = [s = service](const std::string& broker) { return s->AdminByName(broker); },
      .own_admin = nullptr,
      .favorites = nullptr,
      .logger = log::Logger(),
  });
  explicit Catalogue(const store::model::Broker& row) { adapter.UpdateBrokers(Context::Background(), {row}); }
  ~Catalogue() { topics->Stop(); }
};

TEST_P(KafkaViews, TheCatalogueAgreesWithKcat) {
  const std::string stem = Unique("cat");
  const std::string orders = stem + "-orders", audit = stem + "-audit";
  k_->CreateTopic(orders, 3);
  k_->CreateTopic(audit, 1);
  ProduceCount(*k_, orders, 0, 3);
  ProduceCount(*k_, orders, 1, 2);
  ProduceCount(*k_, audit, 0, 1);
  // A group's commit makes the cluster's offsets topic, an internal one.
  {
    Consumer c(*k_, stem + "-g", "cat", {audit});
    ASSERT_TRUE(test::WaitFor([&] { return !c.Assignment().empty(); }, 120s));
    c.Commit(audit, {{0, 1}});
  }
  Catalogue f(ClusterRow("k", k_->bootstrap));
  const Context ctx = Context::Background().WithTimeout(120s);

  // The first page, from the cluster, and the page of the filled catalogue.
  TopicListQuery mine;
  mine.search = stem;
  auto cold = f.topics->GetTopicsPaged(ctx, "k", mine);
  ASSERT_TRUE(cold) << cold.error().message();
  ASSERT_EQ(cold->topics->size(), 2u);
  EXPECT_EQ(cold->topics->at(0).name, audit);
  EXPECT_EQ(cold->topics->at(0).messageCount, 1);
  EXPECT_EQ(cold->topics->at(1).name, orders);
  EXPECT_EQ(cold->topics->at(1).messageCount, 5);
  EXPECT_EQ(cold->topics->at(1).partitionCount, 3);
  ASSERT_TRUE(test::WaitFor([&] { return f.topics->ready("k"); }, 120s));
  auto warm = f.topics->GetTopicsPaged(ctx, "k", mine);
  ASSERT_TRUE(warm) << warm.error().message();
  ASSERT_EQ(warm->topics->size(), 2u);
  EXPECT_EQ(warm->topics->at(1).messageCount, 5);

  // Internal topics: those of the cluster's own, as kcat lists them.
  TopicListQuery all;
  all.show_internal = true;
  all.per_page = 100000;
  auto every = f.topics->GetTopicsPaged(ctx, "k", all);
  ASSERT_TRUE(every) << every.error().message();
  std::map<std::string, bool> internal;
  for (const api::Topic& t : *every->topics) internal[t.name] = t.internal.value_or(false);
  EXPECT_EQ(internal["__consumer_offsets"], true);
  EXPECT_EQ(internal[orders], false);
  std::set<std::string> kcat_names;
  const json layout = KcatLayout(*k_);
  for (const auto& t : layout["topics"]) kcat_names.insert(t["topic"].get<std::string>());
  for (const std::string& n : {orders, audit, std::string("__consumer_offsets")}) {
    EXPECT_TRUE(kcat_names.contains(n)) << n;
    EXPECT_TRUE(internal.contains(n)) << n;
  }

  // Partitions, leaders, replicas and in-sync sets as kcat reads them; the
  // ends of each partition as written.
  auto details = f.topics->GetTopicDetails(ctx, "k", orders);
  ASSERT_TRUE(details) << details.error().message();
  const json t = KcatTopic(*k_, orders);
  ASSERT_EQ(t["partitions"].size(), (*details)->Partitions.size());
  for (const auto& p : t["partitions"]) {
    SCOPED_TRACE(p.dump());
    const PartitionInfo& ours = (*details)->Partitions.at(p["partition"].get<int64_t>());
    EXPECT_EQ(ours.Leader, p["leader"].get<int64_t>());
    std::vector<int64_t> replicas, ours_replicas;
    for (const auto& r : p["replicas"]) replicas.push_back(r["id"].get<int64_t>());
    for (const ReplicaInfo& r : ours.Replicas) {
      ours_replicas.push_back(r.Broker);
      EXPECT_TRUE(r.InSync);
      EXPECT_EQ(r.Leader, r.Broker == p["leader"].get<int64_t>());
    }
    EXPECT_EQ(ours_replicas, replicas);
    EXPECT_EQ(ours.InSyncReplicas, static_cast<int64_t>(p["isrs"].size()));
  }
  const std::map<int64_t, int64_t> written{{0, 3}, {1, 2}, {2, 0}};
  for (const auto& [id, count] : written) {
    EXPECT_EQ((*details)->Partitions.at(id).OffsetMin, 0);
    EXPECT_EQ((*details)->Partitions.at(id).OffsetMax, count);
  }
  // The settings the mock could not serve, as the broker's own tool says.
  auto configs = f.topics->GetTopicConfigs(ctx, "k", orders);
  ASSERT_TRUE(configs) << configs.error().message();
  std::map<std::string, std::string> byname;
  for (const api::TopicConfig& c : *configs) byname[c.name] = c.value.value_or("");
  EXPECT_EQ(byname["cleanup.policy"], "delete");
  EXPECT_EQ(byname["retention.ms"], "604800000");
  // Where each value comes from: a topic's own settings are the first of
  // their synonyms, and a setting at the built-in default has that as its
  // default, so the window marks none of them as changed.
  const std::string own = Unique("own-settings");
  k_->CreateTopic(own, 1, {{"retention.ms", "86400000"}, {"max.message.bytes", "2000000"}});
  auto owned = f.topics->GetTopicConfigs(ctx, "k", own);
  ASSERT_TRUE(owned) << owned.error().message();
  std::map<std::string, api::TopicConfig> setting;
  for (const api::TopicConfig& c : *owned) setting[c.name] = c;
  ASSERT_TRUE(setting.contains("retention.ms") && setting.contains("cleanup.policy"));
  EXPECT_EQ(setting["retention.ms"].value, "86400000");
  EXPECT_EQ(setting["retention.ms"].source->str(), "DYNAMIC_TOPIC_CONFIG");
  ASSERT_TRUE(setting["retention.ms"].synonyms.has_value());
  ASSERT_FALSE(setting["retention.ms"].synonyms->empty());
  EXPECT_EQ(setting["retention.ms"].synonyms->front().name->text(), R"("retention.ms")");
  EXPECT_EQ(setting["retention.ms"].synonyms->front().source->text(), R"("DYNAMIC_TOPIC_CONFIG")");
  EXPECT_EQ(setting["retention.ms"].synonyms->front().value->text(), R"("86400000")");
  EXPECT_EQ(setting["cleanup.policy"].source->str(), "DEFAULT_CONFIG");
  EXPECT_EQ(setting["cleanup.policy"].defaultValue, "delete");
  for (const auto& [name, c] : setting) {
    if (c.source->str() != "DEFAULT_CONFIG") continue;
    EXPECT_EQ(c.defaultValue, c.value) << name;
  }
  // The topic's own beside the broker's defaults they replace
  // (log.retention.hours=168 in milliseconds, message.max.bytes), which the
  // answer for the topic does not carry; only these two are changed.
  EXPECT_EQ(setting["retention.ms"].defaultValue, "604800000");
  EXPECT_EQ(setting["max.message.bytes"].defaultValue, "1048588");
  std::vector<std::string> changed;
  for (const auto& [name, c] : setting) {
    if (c.defaultValue && c.value != c.defaultValue) changed.push_back(name);
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"max.message.bytes", "retention.ms"}));

  // A topic the cluster does not have is not found, and the look-up made
  // none (the broker makes topics a client asks for by default).
  const std::string missing = stem + "-missing";
  auto none = f.topics->GetTopicDetails(ctx, "k", missing);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrTopicNotFound)) << none.error().message();
  EXPECT_TRUE(KcatTopic(*k_, missing).is_null() || KcatTopic(*k_, missing).contains("error"))
      << KcatTopic(*k_, missing).dump();

  // The same through the whole backend over HTTP, a backend started after
  // the topics were made (one started before lists them at its catalogue's
  // next refresh, within 30 s).
  test::RunningApp fresh("zevu-kafka-catalogue");
  ASSERT_TRUE(fresh.Start({.brokers = {ClusterRow("k", k_->bootstrap)}}));
  auto ask = [&](std::string_view method, const std::string& target) {
    return test::Call(fresh.port(), method, target, "");
  };
  test::Answer list = ask("GET", "/core/topics/k?perPage=10&search=" + stem);
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.Json()["topics"].size(), 2u) << list.body;
  EXPECT_EQ(list.Json()["topics"][1]["name"], orders);
  EXPECT_EQ(list.Json()["topics"][1]["messageCount"], 5);
  test::Answer one = ask("GET", "/core/topics/k/" + orders);
  ASSERT_EQ(one.status, 200) << one.body;
  ASSERT_EQ(one.Json()["partitions"].size(), 3u);
  EXPECT_EQ(one.Json()["partitions"][0]["offsetMax"], 3);
  test::Answer gone = ask("GET", "/core/topics/k/" + missing);
  EXPECT_EQ(gone.status, 404) << gone.body;
  EXPECT_EQ(gone.Json()["code"], "TOPIC_NOT_FOUND");
  EXPECT_EQ(gone.Json()["details"]["topicName"], missing);
  test::Answer elsewhere = ask("GET", "/core/topics/elsewhere");
  EXPECT_EQ(elsewhere.status, 404) << elsewhere.body;
  EXPECT_EQ(elsewhere.Json()["code"], "BROKER_NOT_FOUND");
  EXPECT_TRUE(KcatTopic(*k_, missing).is_null() || KcatTopic(*k_, missing).contains("error"));
  EXPECT_TRUE(fresh.Stop());
}

TEST_P(KafkaViews, NodesAndFiguresAgreeWithKcat) {
  k_->CreateTopic(Unique("figures"), 4);
  test::Answer nodes = Call("GET", "/core/kafka/nodes/k");
  ASSERT_EQ(nodes.status, 200) << nodes.body;
  ASSERT_EQ(nodes.Json().size(), 1u) << nodes.body;
  EXPECT_EQ(nodes.Json()[0]["id"], 1);
  EXPECT_EQ(nodes.Json()[0]["host"], "127.0.0.1");
  EXPECT_EQ(nodes.Json()[0]["port"], k_->port);
  EXPECT_FALSE(nodes.Json()[0].contains("bytesInPerSec")) << "no metrics settings: no rates";

  // The figures count what kcat sees, read on the same look (no topic of
  // this program is made or deleted meanwhile).
  json layout, s;
  int64_t partitions = 0, in_sync = 0;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        layout = KcatLayout(*k_);
        test::Answer stats = Call("GET", "/core/kafka/k/stats");
        if (stats.status != 200) return false;
        s = stats.Json();
        partitions = in_sync = 0;
        for (const auto& t : layout["topics"]) {
          for (const auto& p : t["partitions"]) {
            ++partitions;
            in_sync += static_cast<int64_t>(p["isrs"].size());
          }
        }
        return s["onlinePartitionCount"] == partitions && s["inSyncReplicasCount"] == in_sync;
      },
      60s, 500ms))
      << "zevu: " << s.dump() << "; kcat: " << partitions << " partitions, " << in_sync << " in sync";
  EXPECT_EQ(s["brokerCount"], 1);
  EXPECT_EQ(s["offlinePartitionCount"], 0);
  EXPECT_EQ(s["activeControllers"], layout.value("controllerid", -1) >= 0 ? 1 : 0) << layout.dump();

  test::Answer brokers = Call("GET", "/core/kafka/brokers");
  ASSERT_EQ(brokers.status, 200) << brokers.body;
  ASSERT_EQ(brokers.Json().size(), 1u) << brokers.body;
  EXPECT_EQ(brokers.Json()[0]["name"], "k");
  EXPECT_EQ(brokers.Json()[0]["status"], "online");
  EXPECT_EQ(brokers.Json()[0]["features"], json::array({"TOPIC_DELETION"}));

  test::Answer metrics = Call("GET", "/core/kafka/nodes/k/1/metrics");
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  EXPECT_EQ(metrics.Json()["metrics"], json::array());
  // The family lists no log folders, on a real broker too.
  test::Answer logdirs = Call("GET", "/core/kafka/nodes/k/logdirs?nodes=1");
  ASSERT_EQ(logdirs.status, 200) << logdirs.body;
  EXPECT_EQ(logdirs.Json(), json::array()) << logdirs.body;

  struct Refusal {
    std::string method, target, body;
    int status;
    std::string code;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"GET", "/core/kafka/nodes/k/9/metrics", "", 400, "VALIDATION_ERROR"},
           {"GET", "/core/kafka/nodes/elsewhere", "", 404, "BROKER_NOT_FOUND"},
           {"GET", "/core/kafka/elsewhere/stats", "", 404, "BROKER_NOT_FOUND"},
           {"GET", "/core/kafka/nodes/elsewhere/logdirs", "", 404, "BROKER_NOT_FOUND"},
           {"PUT", "/core/kafka/nodes/k/1/configs/num.io.threads", "{}", 400, "VALIDATION_ERROR"},
       }) {
    SCOPED_TRACE(r.method + " " + r.target);
    test::Answer a = Call(r.method, r.target, r.body);
    EXPECT_EQ(a.status, r.status) << a.body;
    EXPECT_EQ(a.Json()["code"], r.code) << a.body;
  }

  // The node's rates from the exporter its metrics settings name (our
  // page: the broker itself publishes none).
  testing::HttpFake exporter([](const testing::HttpSeen&) {
    return testing::HttpReply{.status = 200,
                              .reason = "OK",
                              .body = "kafka_server_brokertopicmetrics_fifteenminuterate{name=\"BytesInPerSec\",} 2048.5\n"
                                      "kafka_server_brokertopicmetrics_fiveminuterate{name=\"BytesOutPerSec\",} 512\n",
                              .headers = {}};
  });
  test::RunningApp rated("zevu-kafka-rates");
  ASSERT_TRUE(rated.Start({.brokers = {ClusterRow("k", k_->bootstrap,
                                                  {{"metrics.type", "Prometheus"},
                                                   {"metrics.port", std::to_string(exporter.port())}})}}));
  test::Answer with_rates = test::Call(rated.port(), "GET", "/core/kafka/nodes/k");
  ASSERT_EQ(with_rates.status, 200) << with_rates.body;
  ASSERT_EQ(with_rates.Json().size(), 1u) << with_rates.body;
  EXPECT_EQ(with_rates.Json()[0]["bytesInPerSec"], 2048.5) << with_rates.body;
  EXPECT_EQ(with_rates.Json()[0]["bytesOutPerSec"], 512) << with_rates.body;
  EXPECT_TRUE(rated.Stop());
}

TEST_P(KafkaViews, ATopicIsAnalysedToItsEnd) {
  const std::string events = Unique("analysed"), quiet = Unique("quiet");
  k_->CreateTopic(events, 2);
  k_->CreateTopic(quiet, 1);
  // Partition 0: 600 records over 40 keys of one length, 20 without a key;
  // partition 1: 150 records with 150 keys.
  std::string first, second;
  for (int i = 0; i < 600; ++i)
    first += (i % 30 == 29 ? std::string() : "key-" + std::to_string(10 + i % 40)) + ":v" + std::to_string(i) + "\n";
  for (int i = 0; i < 150; ++i) second += "other-" + std::to_string(1000 + i) + ":value\n";
  Produce(*k_, events, 0, first, true);
  Produce(*k_, events, 1, second, true);
  const std::string path = "/core/topics/k/" + events + "/analysis";

  test::Answer none = Call("GET", path);
  EXPECT_EQ(none.status, 404) << none.body;
  EXPECT_EQ(none.Json()["code"], "BROKER_ANALYSIS_NOT_FOUND");
  ASSERT_EQ(Call("POST", path).status, 200);
  json result;
  bool saw_only_one = true;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        test::Answer a = Call("GET", path);
        if (a.status != 200) return false;
        json j = a.Json();
        saw_only_one = saw_only_one && (j.contains("progress") != j.contains("result"));
        if (!j.contains("result")) return false;
        result = j["result"];
        return true;
      },
      120s, 50ms));
  EXPECT_TRUE(saw_only_one) << "progress or result, never both";
  ASSERT_FALSE(result.contains("error")) << result.dump();
  const json& total = result["totalStats"];
  EXPECT_EQ(total["totalMsgs"], 750) << "every record of both partitions";
  EXPECT_EQ(total["nullKeys"], 20);
  EXPECT_NEAR(total["approxUniqKeys"].get<double>(), 190, 3);
  EXPECT_EQ(total["keySize"]["max"], 10);
  EXPECT_EQ(total["keySize"]["min"], 6);
  int64_t hourly = 0;
  for (const auto& h : total["hourlyMsgCounts"]) hourly += h["count"].get<int64_t>();
  EXPECT_EQ(hourly, 750);
  ASSERT_EQ(result["partitionStats"].size(), 2u);
  for (const auto& p : result["partitionStats"]) {
    SCOPED_TRACE(p.dump());
    const bool zero = p["partition"] == 0;
    EXPECT_EQ(p["totalMsgs"], zero ? 600 : 150);
    EXPECT_EQ(p["minOffset"], 0);
    EXPECT_EQ(p["maxOffset"], zero ? 599 : 149);
    EXPECT_NEAR(p["approxUniqKeys"].get<double>(), zero ? 40 : 150, 2);
  }
  // The offsets and the record times as kcat reads them.
  peers::RunResult times = k_->Kcat({"-C", "-t", events, "-o", "beginning", "-e", "-q", "-f", "%T\n"});
  ASSERT_EQ(times.exit_code, 0) << times.Describe();
  int64_t lo = INT64_MAX, hi = 0;
  for (size_t at = 0; at < times.out.size();) {
    const size_t nl = times.out.find('\n', at);
    const int64_t ts = std::stoll(times.out.substr(at, nl - at));
    lo = std::min(lo, ts);
    hi = std::max(hi, ts);
    at = nl + 1;
  }
  EXPECT_EQ(total["minTimestamp"], lo) << total.dump();
  EXPECT_EQ(total["maxTimestamp"], hi) << total.dump();

  // Again, then cancelled: gone, and cancelling again is fine.
  ASSERT_EQ(Call("POST", path).status, 200);
  EXPECT_EQ(Call("DELETE", path).status, 200);
  EXPECT_EQ(Call("GET", path).status, 404);
  EXPECT_EQ(Call("DELETE", path).status, 200);
  // An empty topic.
  ASSERT_EQ(Call("POST", "/core/topics/k/" + quiet + "/analysis").status, 200);
  json empty;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        empty = Call("GET", "/core/topics/k/" + quiet + "/analysis").Json();
        return empty.contains("result");
      },
      60s, 50ms));
  EXPECT_EQ(empty["result"]["totalStats"]["totalMsgs"], 0) << empty.dump();
}

TEST_P(KafkaViews, GroupsOfRealMembersAsTheBrokerDescribesThem) {
  const std::string orders = Unique("billed"), group = Unique("billing");
  k_->CreateTopic(orders, 4);
  const int written[] = {5, 6, 7, 8};
  for (int p = 0; p < 4; ++p) ProduceCount(*k_, orders, p, written[p]);

  Consumer first(*k_, group, "billing-1", {orders});
  Consumer second(*k_, group, "billing-2", {orders});
  ASSERT_TRUE(test::WaitFor([&] { return first.Assignment().size() == 2 && second.Assignment().size() == 2; }, 120s))
      << "the two members did not settle on two partitions each";
  // Each commits partition p at p + 1, as a member of the group.
  for (Consumer* c : {&first, &second}) {
    std::map<int, int64_t> offsets;
    for (int p : c->Assignment()) offsets[p] = p + 1;
    c->Commit(orders, offsets);
  }
  json d;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        test::Answer a = Call("GET", "/core/kafka/consumer-groups/k/" + group);
        if (a.status != 200) return false;
        d = a.Json();
        return d["state"] == "STABLE" && d["members"] == 2 && d["messagesBehind"] == 16;
      },
      60s, 200ms))
      << d.dump();
  EXPECT_FALSE(d.contains("partitionAssignor")) << "never named";
  EXPECT_EQ(d["topics"], 1);
  EXPECT_EQ(d["coordinator"]["id"], 1);
  ASSERT_EQ(d["partitions"].size(), 4u) << d.dump();
  for (const auto& row : d["partitions"]) {
    SCOPED_TRACE(row.dump());
    const int p = row["partition"].get<int>();
    Consumer* owner = first.Assignment().contains(p) ? &first : &second;
    EXPECT_TRUE(owner->Assignment().contains(p));
    EXPECT_EQ(row["topic"], orders);
    EXPECT_EQ(row["consumerId"], owner->MemberId());
    EXPECT_EQ(row["host"], "/127.0.0.1");
    EXPECT_EQ(row["currentOffset"], p + 1);
    EXPECT_EQ(row["endOffset"], written[p]);
    EXPECT_EQ(row["messagesBehind"], written[p] - (p + 1));
  }
  // The broker's own tool sees the same members and offsets.
  peers::RunResult described = k_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                                        {"--bootstrap-server", k_->bootstrap, "--describe", "--group", group});
  ASSERT_EQ(described.exit_code, 0) << described.Describe();
  for (Consumer* c : {&first, &second}) EXPECT_NE(described.out.find(c->MemberId()), std::string::npos) << described.out;

  test::Answer page = Call("GET", "/core/kafka/consumer-groups/k/paged?perPage=100&search=" + group);
  ASSERT_EQ(page.status, 200) << page.body;
  ASSERT_EQ(page.Json()["consumerGroups"].size(), 1u) << page.body;
  const json listed = page.Json()["consumerGroups"][0];
  EXPECT_EQ(listed["members"], 2);
  EXPECT_EQ(listed["topics"], 1);
  EXPECT_EQ(listed["messagesBehind"], 16);
  EXPECT_EQ(listed["state"], "STABLE");
  test::Answer readers = Call("GET", "/core/kafka/consumer-groups/k/topics/" + orders);
  ASSERT_EQ(readers.status, 200) << readers.body;
  ASSERT_EQ(readers.Json().size(), 1u) << readers.body;
  EXPECT_EQ(readers.Json()[0]["groupId"], group);
  EXPECT_EQ(readers.Json()[0]["messagesBehind"], 16);

  // While the members are there, the group can be neither reset nor
  // deleted; once they left, both are done.
  test::Answer refused = Call("POST", "/core/kafka/consumer-groups/k/" + group + "/offsets",
                              json{{"resetType", "LATEST"}, {"topic", orders}}.dump());
  EXPECT_NE(refused.status, 200) << refused.body;
  test::Answer kept = Call("DELETE", "/core/kafka/consumer-groups/k/" + group);
  // The broker's refusal, with its reason.
  EXPECT_EQ(kept.status, 400) << kept.body;
  EXPECT_EQ(kept.Json()["code"], "BROKER_OPERATION_ERROR") << kept.body;
  EXPECT_EQ(kept.Json()["error"], "Error due to broker management: failed to delete group " + group +
                                      ": Broker: The group is not empty")
      << kept.body;
  EXPECT_NE(k_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                     {"--bootstrap-server", k_->bootstrap, "--list"})
                .out.find(group),
            std::string::npos);
  first.Close();
  second.Close();
  ASSERT_TRUE(test::WaitFor([&] { return Call("GET", "/core/kafka/consumer-groups/k/" + group).Json()["state"] == "EMPTY"; },
                            60s, 200ms));
  test::Answer reset = Call("POST", "/core/kafka/consumer-groups/k/" + group + "/offsets",
                            json{{"resetType", "LATEST"}, {"topic", orders}}.dump());
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(Call("GET", "/core/kafka/consumer-groups/k/" + group).Json()["messagesBehind"], 0);
  EXPECT_EQ(Call("DELETE", "/core/kafka/consumer-groups/k/" + group).status, 200);
  peers::RunResult list = k_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                                   {"--bootstrap-server", k_->bootstrap, "--list"});
  EXPECT_EQ(list.out.find(group), std::string::npos) << list.Describe();
}

// The groups on the cluster, as its own tool lists them.
std::string ListedGroups(const peers::Kafka& k) {
  return k.Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand", {"--bootstrap-server", k.bootstrap, "--list"})
      .out;
}

std::string Body(const std::string& marker) { return R"({"m":")" + marker + R"(","p":"{{p1}}"})"; }
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
bool Holds(const std::vector<std::string>& bodies, std::string_view marker) {
  for (const auto& b : bodies) {
    if (b.find(marker) != std::string::npos) return true;
  }
  return false;
}

// The scenario engine's use of the family, through the step contract
// alone (as tests/steps does on the mock): a send whose template's
// parameter is filled in, a listen that hears what is sent after it
// opened, a read of one that passes others by and gives up at its bound,
// a read of all narrowed by its filter. On the real broker a listen's
// group is deleted when it closes (the mock serves no deletion).
TEST_P(KafkaViews, StepsSendListenReadOneAndReadAll) {
  const std::string topic = Unique("steps");
  k_->CreateTopic(topic, 2);
  const core::StepRegistry* steps = nullptr;
  compose::Extensions ext;
  ext.families.push_back([&steps](core::Wiring& w) -> Status {
    steps = &w.steps;
    return {};
  });
  test::RunningApp app("zevu-kafka-steps");
  ASSERT_TRUE(app.Start({.settings = {{"statistic.interval", "1h"}},
                         .brokers = {ClusterRow("k", k_->bootstrap)},
                         .ext = std::move(ext)}));
  ASSERT_NE(steps, nullptr);
  auto family = steps->Get("KAFKA");
  ASSERT_TRUE(family) << family.error().message();
  const Context ctx = auth::WithCallContext(Context::Background().WithTimeout(300s), {.Login = "zevu-user"});
  const std::string selector = R"({"brokerType":"KAFKA","brokerName":"k","topicName":")" + topic + R"("})";
  auto put = [&](const std::string& marker) {
    const std::string message = R"({"type":"KAFKA","content":)" + Quoted(Body(marker)) +
                                R"(,"headers":{"h":"{{p1}}"},"paramsV1":[{"key":"p1","value":{"type":"STRING","value":"filled"}}]})";
    Status sent = (*family)->Send(ctx, {.brokerName = "k", .name = topic}, message);
    ASSERT_TRUE(sent) << sent.error().message();
  };

  // A listen hears what is sent after it opened, parameters filled in the
  // value and the headers; closing it deletes its group.
  const std::string before = ListedGroups(*k_);
  auto sub = (*family)->Listen(ctx, selector);
  ASSERT_TRUE(sub) << sub.error().message();
  put("heard");
  auto heard = (*sub)->Next(ctx.WithTimeout(120s));
  ASSERT_TRUE(heard && *heard) << (heard ? "the listen ended" : heard.error().message());
  EXPECT_EQ((*heard)->Body, R"({"m":"heard","p":"filled"})");
  EXPECT_EQ((*heard)->Headers["h"], "filled");
  std::string listen_group;
  {
    const std::string now = ListedGroups(*k_);
    for (size_t at = now.find("zevu-listen-"); at != std::string::npos; at = now.find("zevu-listen-", at + 1)) {
      const std::string name = now.substr(at, now.find('\n', at) - at);
      if (before.find(name) == std::string::npos) listen_group = name;
    }
  }
  EXPECT_NE(listen_group, "") << "the listen's group is not on the cluster";
  Status closed = (*sub)->Close();
  EXPECT_TRUE(closed) << closed.error().message();
  if (!listen_group.empty()) EXPECT_EQ(ListedGroups(*k_).find(listen_group), std::string::npos) << listen_group;

  // A read of one waits for the message it asks for, passing others by.
  std::atomic<bool> done = false;
  Result<listen::Envelope> one = Fail(Error("not read"));
  std::thread reader([&] {
    one = (*family)->ReadOne(
        ctx, selector, [](const listen::Envelope& e) { return e.Body.find("wanted") != std::string::npos; }, 120s);
    done = true;
  });
  for (int i = 0; i < 600 && !done; ++i) {
    put("noise");
    put("wanted");
    test::WaitFor([&] { return done.load(); }, 200ms, 20ms);
  }
  reader.join();
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_NE(one->Body.find("wanted"), std::string::npos) << one->Body;
  auto nothing = (*family)->ReadOne(ctx, selector, [](const listen::Envelope&) { return false; }, 1500ms);
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().Is(core::kErrNoMatchInTime)) << nothing.error().message();

  // A read of all: what the topic holds, narrowed by the filter; kcat
  // reads the same records.
  put("quebec");
  put("xray");
  std::vector<std::string> bodies;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        auto all = (*family)->ReadAll(ctx, selector, "");
        if (all) bodies = *all;
        return Holds(bodies, "quebec") && Holds(bodies, "xray");
      },
      60s, 200ms));
  auto only = (*family)->ReadAll(ctx, selector, R"({"search":"xray"})");
  ASSERT_TRUE(only) << only.error().message();
  EXPECT_TRUE(Holds(*only, "xray"));
  EXPECT_FALSE(Holds(*only, "quebec"));
  peers::RunResult kcat = k_->Kcat({"-C", "-t", topic, "-o", "beginning", "-e", "-q"});
  ASSERT_EQ(kcat.exit_code, 0) << kcat.Describe();
  EXPECT_NE(kcat.out.find(R"({"m":"xray","p":"filled"})"), std::string::npos) << kcat.out;
  EXPECT_TRUE(app.Stop());
}

// A PEM file holding the test client's certificate and key.
std::string ClientKeystore(const std::string& dir) {
  const peers::TlsFiles& t = peers::TestTls();
  std::string path = dir + "/client-keystore.pem";
  std::ofstream out(path);
  out << std::ifstream(t.client_cert_file).rdbuf() << std::ifstream(t.client_key_file).rdbuf();
  return path;
}

TEST_P(KafkaViews, TheBrokerIsVerifiedCheckedAndSeenAsKcatSeesIt) {
  const std::string topic = Unique("seen");
  k_->CreateTopic(topic, 2);
  auto service = std::make_shared<Service>(NewKafkaBrokerStorage(), RdKafkaClientFactory(log::Logger()),
                                           log::Logger());
  Adapter adapter{service, log::Logger()};
  StatisticBuilder stats{service};
  auto verify = [&](store::model::Broker row) {
    adapter.VerifyBroker(Context::Background(), row, false);
    return row.Verified ? std::string() : row.LastError.value_or("(no text)");
  };

  store::model::Broker up = ClusterRow("k", k_->bootstrap);
  EXPECT_EQ(verify(up), "");
  adapter.UpdateBrokers(Context::Background(), {up});
  api::BrokerStatistic health = stats.BuildStatistic(Context::Background().WithTimeout(60s), up);
  EXPECT_EQ(health.status.value().str(), "RUNNING") << health.errorMessage.value_or("");
  // A list whose first address is dead: the others are tried.
  EXPECT_EQ(verify(ClusterRow("k2", "127.0.0.1:1 , " + k_->bootstrap)), "");

  // The topics and brokers as kcat reads them, and nothing made by looking.
  std::set<std::string> kcat_topics, ours;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        kcat_topics.clear();
        const json layout = KcatLayout(*k_);
        for (const auto& t : layout["topics"]) kcat_topics.insert(t["topic"].get<std::string>());
        auto topics = service->GetTopics(Context::Background().WithTimeout(60s), "k");
        if (!topics) return false;
        ours = std::set<std::string>(topics->begin(), topics->end());
        return ours == kcat_topics;
      },
      60s, 500ms))
      << ours.size() << " topics, kcat " << kcat_topics.size();
  EXPECT_TRUE(ours.contains(topic));
  auto queues = adapter.GetAllQueues(Context::Background(), up);
  ASSERT_TRUE(queues) << queues.error().message();
  bool listed = false;
  for (const auto& q : *queues) listed = listed || q.Name == topic;
  EXPECT_TRUE(listed);
  auto client = service->ClientByName("k");
  ASSERT_TRUE(client);
  auto md = (*client)->Metadata(Context::Background().WithTimeout(60s), false);
  ASSERT_TRUE(md) << md.error().message();
  std::set<int> brokers;
  for (const auto& b : md->brokers) brokers.insert(b.id);
  EXPECT_EQ(brokers, (std::set<int>{1}));

  // Through TLS: stunnel in front of the broker asks for a client
  // certificate.
  peers::TlsFront front = peers::StartTlsFront({.target_port = k_->port, .client_auth = true});
  const peers::TlsFiles& t = peers::TestTls();
  auto tls_row = [&](bool trusted, bool with_key, const std::string& host) {
    store::model::Broker b = ClusterRow("tls", host + ":" + std::to_string(front.tls_port));
    b.Properties.Set("security.protocol", "SSL");
    if (trusted) b.Properties.Set("ssl.truststore.location", t.ca_file);
    if (with_key) {
      b.Properties.Set("ssl.keystore.location", ClientKeystore(front.data_dir()));
      b.Properties.Set("ssl.mtls", "true");
    }
    return b;
  };
  EXPECT_EQ(verify(tls_row(true, true, "localhost")), "");
  EXPECT_EQ(verify(tls_row(true, true, "127.0.0.1")), "");
  const std::string untrusted = verify(tls_row(false, true, "localhost"));
  EXPECT_TRUE(untrusted.starts_with("failed to connect to Kafka broker: ")) << untrusted;
  EXPECT_NE(untrusted.find("certificate verify failed"), std::string::npos) << untrusted;
  const std::string no_key = verify(tls_row(true, false, "localhost"));
  EXPECT_TRUE(no_key.starts_with("failed to connect to Kafka broker: ")) << no_key;
  EXPECT_FALSE(verify(ClusterRow("plain", "127.0.0.1:" + std::to_string(front.tls_port))).empty());

  // The backend verifies its brokers at start: this one, and not one
  // whose address takes no connection.
  test::RunningApp app("zevu-kafka-verified");
  ASSERT_TRUE(app.Start({.brokers = {ClusterRow("cluster", k_->bootstrap), ClusterRow("nowhere", "127.0.0.1:1")}}));
  ASSERT_TRUE(app.Stop());
  auto rows = app.Brokers();
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  for (const auto& b : *rows) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(b.Verified, b.Name == "cluster");
    EXPECT_EQ(b.LastError.has_value(), b.Name == "nowhere");
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, KafkaViews, ::testing::ValuesIn(peers::KafkaVersions()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = "Kafka" + i.param;
                           std::erase(n, '.');
                           return n;
                         });

}  // namespace
}  // namespace zevu::kafka::broker_views_peers_test
