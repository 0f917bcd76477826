// The Kafka family against real brokers, 4.3 and 3.9 (KRaft), through the
// whole backend over HTTP, for what the mock cluster cannot serve: topics
// made with settings, partitions added, records deleted, settings read and
// changed, consumer groups (empty, with a live member, behind), their offsets
// reset by each kind and refused while the group is active, groups deleted,
// the cluster's own topics never deleted, recreated or cleared, and names
// the cluster does not have answered at once; and the mock cluster's
// message tests (browsing, search, sends, the live tail) on the real
// brokers. What zevu did is checked with kcat and with a librdkafka client
// of the test's own.
#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/config.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/common/hub/hub_testing.h"
#include "tests/peers/kafka.h"
#include "tests/support/wait.h"

namespace zevu::kafka::broker_peers_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ClusterRow;
using Clock = std::chrono::steady_clock;

std::string Unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// A consumer of the test's own in `group` on `topic`: reads what is there,
// commits it, and stays a member until Leave() (or the end of the scope).
class Member {
 public:
  Member(const peers::Kafka& k, const std::string& group, const std::string& topic) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    for (auto [key, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"bootstrap.servers", k.bootstrap},
             {"group.id", group},
             {"auto.offset.reset", "earliest"},
             {"enable.auto.commit", "false"},
             {"session.timeout.ms", "10000"},
             {"log_level", "3"}}) {
      rd_kafka_conf_set(conf, key, v.c_str(), err, sizeof err);
    }
    rk_ = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
    rd_kafka_poll_set_consumer(rk_);
    rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(sub, topic.c_str(), RD_KAFKA_PARTITION_UA);
    rd_kafka_subscribe(rk_, sub);
    rd_kafka_topic_partition_list_destroy(sub);
    thread_ = std::thread([this] {
      while (!stop_) {
        rd_kafka_message_t* m = rd_kafka_consumer_poll(rk_, 100);
        if (!m) continue;
        if (!m->err) {
          ++read_;
          rd_kafka_commit_message(rk_, m, 0);
        }
        rd_kafka_message_destroy(m);
      }
    });
  }
  ~Member() { Leave(); }
  int read() const { return read_; }
  void Leave() {
    if (!rk_) return;
    stop_ = true;
    thread_.join();
    rd_kafka_consumer_close(rk_);
    rd_kafka_destroy(rk_);
    rk_ = nullptr;
  }

 private:
  rd_kafka_t* rk_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> read_{0};
};

// The group's committed offsets on `topic`'s partitions 0..n-1, as the
// cluster holds them (-1001: none), read with a client of our own.
std::vector<int64_t> Committed(const peers::Kafka& k, const std::string& group, const std::string& topic, int n) {
  char err[512];
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  rd_kafka_conf_set(conf, "bootstrap.servers", k.bootstrap.c_str(), err, sizeof err);
  rd_kafka_conf_set(conf, "group.id", group.c_str(), err, sizeof err);
  rd_kafka_conf_set(conf, "log_level", "3", err, sizeof err);
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
  rd_kafka_topic_partition_list_t* l = rd_kafka_topic_partition_list_new(n);
  for (int p = 0; p < n; ++p) rd_kafka_topic_partition_list_add(l, topic.c_str(), p);
  rd_kafka_resp_err_t e = rd_kafka_committed(rk, l, 60000);
  std::vector<int64_t> out;
  for (int i = 0; i < l->cnt; ++i) out.push_back(e ? -2 : l->elems[i].offset);
  rd_kafka_topic_partition_list_destroy(l);
  rd_kafka_destroy(rk);
  return out;
}

class KafkaBroker : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    k_ = &peers::SharedKafka(GetParam());
    ASSERT_TRUE(app_.Start({.brokers = {ClusterRow("k", k_->bootstrap)}}));
  }
  void TearDown() override { EXPECT_TRUE(app_.Stop()); }

  test::Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return test::Call(app_.port(), method, target, body);
  }
  // The topic's partitions as kcat reads the cluster's metadata.
  json KcatTopic(const std::string& topic) {
    peers::RunResult r = k_->Kcat({"-L", "-J", "-t", topic});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    json doc = json::parse(r.out, nullptr, false);
    for (const auto& t : doc["topics"]) {
      if (t["topic"] == topic) return t;
    }
    return json();
  }
  json Config(const std::string& topic) {
    test::Answer a = Call("GET", "/core/topics/k/" + topic + "/config");
    EXPECT_EQ(a.status, 200) << a.body;
    json byname = json::object();
    for (const auto& c : a.Json()) byname[c["name"].get<std::string>()] = c;
    return byname;
  }
  // The group as zevu's group page reads it.
  json Group(const std::string& id) {
    test::Answer a = Call("GET", "/core/kafka/consumer-groups/k/" + id);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }

  const peers::Kafka* k_ = nullptr;
  test::RunningApp app_{"zevu-kafka-broker"};
};

TEST_P(KafkaBroker, TopicsAreMadeWithSettingsGetPartitionsAndChangedSettingsAsTheClusterShows) {
  const std::string t = Unique("made");
  test::Answer made = Call("POST", "/core/topics/k",
                           json{{"name", t},
                                {"partitions", 3},
                                {"configs", {{"cleanup.policy", "compact"}, {"retention.ms", "86400000"}}}}
                               .dump());
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.Json()["partitionCount"], 3);
  EXPECT_EQ(KcatTopic(t)["partitions"].size(), 3u);
  json cfg = Config(t);
  EXPECT_EQ(cfg["cleanup.policy"]["value"], "compact");
  EXPECT_EQ(cfg["cleanup.policy"]["source"], "DYNAMIC_TOPIC_CONFIG");
  EXPECT_EQ(cfg["retention.ms"]["value"], "86400000");
  // The details say the policy the settings hold (the window offers the
  // clearing of records by it).
  test::Answer details = Call("GET", "/core/topics/k/" + t);
  ASSERT_EQ(details.status, 200) << details.body;
  EXPECT_EQ(details.Json()["cleanUpPolicy"], "COMPACT") << details.body;

  test::Answer more = Call("PATCH", "/core/topics/k/" + t + "/partitions", R"({"totalPartitionsCount":5})");
  ASSERT_EQ(more.status, 200) << more.body;
  EXPECT_EQ(more.Json()["totalPartitionsCount"], 5);
  EXPECT_EQ(KcatTopic(t)["partitions"].size(), 5u);
  test::Answer fewer = Call("PATCH", "/core/topics/k/" + t + "/partitions", R"({"totalPartitionsCount":5})");
  EXPECT_EQ(fewer.status, 400) << fewer.body;
  EXPECT_EQ(fewer.Json()["code"], "NEW_PARTITION_AMOUNT_IS_LOWER_THAN_CURRENT");

  // A change of one setting keeps the others the topic has.
  test::Answer changed = Call("PATCH", "/core/topics/k/" + t, R"({"configs":{"retention.ms":"3600000"}})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  cfg = Config(t);
  EXPECT_EQ(cfg["retention.ms"]["value"], "3600000");
  EXPECT_EQ(cfg["cleanup.policy"]["value"], "compact");
  peers::RunResult desc = k_->Tool("org.apache.kafka.tools.TopicCommand",
                                   {"--bootstrap-server", k_->bootstrap, "--describe", "--topic", t});
  EXPECT_NE(desc.out.find("retention.ms=3600000"), std::string::npos) << desc.Describe();
  EXPECT_NE(desc.out.find("cleanup.policy=compact"), std::string::npos) << desc.Describe();

  test::Answer again = Call("POST", "/core/topics/k", json{{"name", t}, {"partitions", 1}}.dump());
  EXPECT_EQ(again.status, 400) << again.body;
  EXPECT_NE(again.body.find("already exists"), std::string::npos) << again.body;

  ASSERT_EQ(Call("DELETE", "/core/topics/k/" + t).status, 200);
  ASSERT_TRUE(test::WaitFor([&] { return KcatTopic(t).value("error", "").find("Unknown topic") != std::string::npos ||
                                         KcatTopic(t)["partitions"].empty(); },
                            60s));
}

TEST_P(KafkaBroker, RecordsAreDeletedUpToTheEndOfThePartitionsAsked) {
  const std::string t = Unique("cleared");
  k_->CreateTopic(t, 2);
  std::vector<peers::KafkaRecord> records;
  for (int i = 0; i < 10; ++i) records.push_back({.key = "", .value = "v" + std::to_string(i), .partition = i % 2});
  k_->Produce(t, records);

  test::Answer cleared = Call("DELETE", "/core/kafka/messages/k/" + t + "?partitions=0");
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  peers::RunResult p0 = k_->Kcat({"-C", "-t", t, "-p", "0", "-o", "beginning", "-e", "-q"});
  EXPECT_EQ(p0.out, "") << p0.Describe();
  peers::RunResult p1 = k_->Kcat({"-C", "-t", t, "-p", "1", "-o", "beginning", "-e", "-q"});
  EXPECT_EQ(p1.out, "v1\nv3\nv5\nv7\nv9\n") << p1.Describe();
  test::Answer details = Call("GET", "/core/topics/k/" + t);
  ASSERT_EQ(details.status, 200) << details.body;
  EXPECT_EQ(details.Json()["cleanUpPolicy"], "DELETE") << "the broker's default";
  // (Held first: a range over a member of a temporary would outlive it.)
  const json partitions = details.Json()["partitions"];
  ASSERT_EQ(partitions.size(), 2u) << details.body;
  for (const auto& p : partitions) {
    EXPECT_EQ(p["offsetMin"], p["partition"] == 0 ? 5 : 0) << p.dump();
    EXPECT_EQ(p["offsetMax"], 5) << p.dump();
  }
  // A partition the topic does not have: answered at once, nothing deleted.
  auto begin = Clock::now();
  test::Answer none = Call("DELETE", "/core/kafka/messages/k/" + t + "?partitions=7");
  EXPECT_LT(Clock::now() - begin, 10s);
  EXPECT_EQ(none.status / 100, 4) << none.body;
  EXPECT_NE(none.body.find("partition 7"), std::string::npos) << none.body;
}

TEST_P(KafkaBroker, GroupsEmptyWithAMemberAndBehindAsTheClusterHasThem) {
  const std::string t = Unique("grouped");
  const std::string g = Unique("readers");
  k_->CreateTopic(t, 2);
  std::vector<peers::KafkaRecord> records;
  for (int i = 0; i < 8; ++i) records.push_back({.key = "", .value = "r" + std::to_string(i), .partition = i % 2});
  k_->Produce(t, records);

  Member m(*k_, g, t);
  ASSERT_TRUE(test::WaitFor([&] { return m.read() == 8; }, 120s)) << m.read();
  ASSERT_TRUE(test::WaitFor([&] { return Group(g)["state"] == "STABLE" && Group(g)["members"] == 1; }, 60s))
      << Group(g).dump();
  // Active: the reset is refused and changes nothing.
  const auto before = Committed(*k_, g, t, 2);
  EXPECT_EQ(before, (std::vector<int64_t>{4, 4}));
  test::Answer refused =
      Call("POST", "/core/kafka/consumer-groups/k/" + g + "/offsets", json{{"resetType", "EARLIEST"}, {"topic", t}}.dump());
  EXPECT_NE(refused.status, 200) << refused.body;
  EXPECT_EQ(Committed(*k_, g, t, 2), before);

  m.Leave();
  k_->Produce(t, {{.key = "", .value = "late", .partition = 0}, {.key = "", .value = "later", .partition = 0}});
  ASSERT_TRUE(test::WaitFor([&] { return Group(g)["state"] == "EMPTY"; }, 60s)) << Group(g).dump();
  json d = Group(g);
  EXPECT_EQ(d["members"], 0);
  EXPECT_EQ(d["messagesBehind"], 2) << d.dump();
  test::Answer page = Call("GET", "/core/kafka/consumer-groups/k/paged?perPage=100&search=" + g);
  ASSERT_EQ(page.status, 200) << page.body;
  ASSERT_EQ(page.Json()["consumerGroups"].size(), 1u) << page.body;
  EXPECT_EQ(page.Json()["consumerGroups"][0]["groupId"], g);
  EXPECT_EQ(page.Json()["consumerGroups"][0]["state"], "EMPTY");
}

TEST_P(KafkaBroker, OffsetsAreResetByEachKindAndTheGroupDeleted) {
  const std::string t = Unique("reset");
  const std::string g = Unique("resetters");
  // The records' times are years old: without retention.ms=-1 the broker's
  // retention check (every 5 minutes) could delete them mid-test and move
  // each partition's earliest offset to its end.
  k_->CreateTopic(t, 2, {{"retention.ms", "-1"}});
  const long long t0 = 1'700'000'000'000;
  std::vector<peers::KafkaRecord> records;
  for (int i = 0; i < 10; ++i) {
    records.push_back({.key = "", .value = "x", .partition = i % 2, .headers = {}, .timestamp_ms = t0 + i * 1000});
  }
  k_->Produce(t, records);  // each partition: offsets 0..4
  {
    Member m(*k_, g, t);
    ASSERT_TRUE(test::WaitFor([&] { return m.read() == 10; }, 120s)) << m.read();
  }
  ASSERT_TRUE(test::WaitFor([&] { return Group(g)["state"] == "EMPTY"; }, 60s)) << Group(g).dump();
  EXPECT_EQ(Committed(*k_, g, t, 2), (std::vector<int64_t>{5, 5}));

  auto reset = [&](json body) {
    body["topic"] = t;
    test::Answer a = Call("POST", "/core/kafka/consumer-groups/k/" + g + "/offsets", body.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return Committed(*k_, g, t, 2);
  };
  EXPECT_EQ(reset({{"resetType", "EARLIEST"}}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(reset({{"resetType", "LATEST"}, {"partitions", {1}}}), (std::vector<int64_t>{0, 5}));
  EXPECT_EQ(reset({{"resetType", "OFFSET"}, {"partitionsOffsets", {{{"partition", 0}, {"offset", 3}}}}}),
            (std::vector<int64_t>{3, 5}));
  // Partition 0 holds the even seconds (t0, t0+2 s, ...), partition 1 the
  // odd ones: the first record at or after t0+4.5 s is offset 3 in 1 and 3 in 0.
  EXPECT_EQ(reset({{"resetType", "TIMESTAMP"}, {"resetToTimestamp", t0 + 4500}}), (std::vector<int64_t>{3, 2}));
  // A time after the last record: each partition's end.
  EXPECT_EQ(reset({{"resetType", "TIMESTAMP"}, {"resetToTimestamp", t0 + 3'600'000}}), (std::vector<int64_t>{5, 5}));

  // Names the cluster does not have: answered at once, nothing committed.
  for (const json& body : {json{{"resetType", "EARLIEST"}, {"topic", "no-such-topic-here"}},
                           json{{"resetType", "EARLIEST"}, {"topic", t}, {"partitions", {0, 9}}},
                           json{{"resetType", "OFFSET"}, {"topic", t}, {"partitionsOffsets", {{{"partition", 9}, {"offset", 1}}}}}}) {
    SCOPED_TRACE(body.dump());
    auto begin = Clock::now();
    test::Answer a = Call("POST", "/core/kafka/consumer-groups/k/" + g + "/offsets", body.dump());
    EXPECT_LT(Clock::now() - begin, 10s);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.Json()["code"], "VALIDATION_ERROR") << a.body;
  }
  EXPECT_EQ(Committed(*k_, g, t, 2), (std::vector<int64_t>{5, 5}));

  ASSERT_EQ(Call("DELETE", "/core/kafka/consumer-groups/k/" + g).status, 200);
  peers::RunResult list = k_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                                   {"--bootstrap-server", k_->bootstrap, "--list"});
  EXPECT_EQ(list.out.find(g), std::string::npos) << list.Describe();
}

TEST_P(KafkaBroker, TheClustersOwnTopicsAreMarkedAndNeverDeletedRecreatedOrCleared) {
  const std::string t = Unique("kept");
  const std::string g = Unique("keepers");
  k_->CreateTopic(t, 1);
  k_->Produce(t, {{.key = "", .value = "a"}, {.key = "", .value = "b"}});
  {
    Member m(*k_, g, t);
    ASSERT_TRUE(test::WaitFor([&] { return m.read() == 2; }, 120s));
  }
  ASSERT_EQ(Committed(*k_, g, t, 1), (std::vector<int64_t>{2}));

  test::Answer list = Call("GET", "/core/topics/k?perPage=1000&showInternal=true&search=__consumer_offsets");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.Json()["topics"].size(), 1u) << list.body;
  EXPECT_EQ(list.Json()["topics"][0]["internal"], true);

  struct Case {
    std::string method, target;
  } cases[] = {
      {"DELETE", "/core/topics/k/__consumer_offsets"},
      {"POST", "/core/topics/k/__consumer_offsets"},
      {"DELETE", "/core/kafka/messages/k/__consumer_offsets"},
      {"DELETE", "/core/topics/k/__cluster_metadata"},
      {"POST", "/core/topics/k/__transaction_state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    test::Answer a = Call(c.method, c.target);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.Json()["code"], "TOPIC_DELETION_IS_RESTRICTED") << a.body;
  }
  // The group's offsets are still there, for the cluster's own tool too.
  EXPECT_EQ(Committed(*k_, g, t, 1), (std::vector<int64_t>{2}));
  peers::RunResult described = k_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                                        {"--bootstrap-server", k_->bootstrap, "--describe", "--group", g});
  EXPECT_EQ(described.exit_code, 0) << described.Describe();
  EXPECT_NE(described.out.find(t), std::string::npos) << described.Describe();
  EXPECT_EQ(KcatTopic("__consumer_offsets").value("error", ""), "");
}

TEST_P(KafkaBroker, ANodeTheClusterDoesNotHaveIsAnsweredAtOnce) {
  test::Answer nodes = Call("GET", "/core/kafka/nodes/k");
  ASSERT_EQ(nodes.status, 200) << nodes.body;
  ASSERT_EQ(nodes.Json().size(), 1u);
  EXPECT_EQ(nodes.Json()[0]["id"], 1);
  test::Answer own = Call("GET", "/core/kafka/configs/k/1");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_FALSE(own.Json().empty());

  for (const std::string target : {"/core/kafka/configs/k/12345", "/core/kafka/nodes/k/12345/metrics"}) {
    SCOPED_TRACE(target);
    auto begin = Clock::now();
    test::Answer a = Call("GET", target);
    EXPECT_LT(Clock::now() - begin, 10s);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.Json()["code"], "VALIDATION_ERROR") << a.body;
    EXPECT_NE(a.body.find("kafka node 12345 not found"), std::string::npos) << a.body;
  }
}

// The lines a logger was given, librdkafka's own among them.
class Lines final : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::string line(msg);
    for (const log::Field& f : fields) line += " " + f.key + "=" + f.json;
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  void Flush() override {}
  std::vector<std::string> Since(size_t mark) const {
    std::lock_guard lock(mu_);
    return {lines_.begin() + static_cast<ptrdiff_t>(std::min(mark, lines_.size())), lines_.end()};
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A request that goes to the controller (the settings of topics, topic
// creation ...) after a listing of every topic sends no metadata request
// of its own: librdkafka's request that names no topic names every topic
// it has seen (10,000 on a large cluster).
TEST_P(KafkaBroker, RequestsForTheControllerAfterAListingAskNoMetadata) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back(Unique("ctl"));
    k_->CreateTopic(names.back(), 1);
  }
  store::model::KafkaBroker b;
  b.Name = "k";
  b.BootstrapServers = k_->bootstrap;
  auto config = BuildClientConfig(b, HandleKind::kAdmin);
  ASSERT_TRUE(config) << config.error().message();
  config->properties.emplace_back("debug", "metadata");
  auto lines = std::make_shared<Lines>();
  auto client = NewRdKafkaClient(*config, log::Logger(lines));
  ASSERT_TRUE(client) << client.error().message();
  const Context ctx = Context::Background().WithTimeout(60s);
  auto md = (*client)->Metadata(ctx, /*all_topics=*/true);
  ASSERT_TRUE(md) << md.error().message();
  ASSERT_GE(md->topics.size(), names.size());
  const size_t mark = lines->size();
  std::shared_ptr<Admin> admin = (*client)->admin();
  ASSERT_NE(admin, nullptr);
  auto described = admin->DescribeTopicConfigs(ctx, {names.front()});
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->size(), 1u);
  EXPECT_EQ(described->front().error, "");
  for (const std::string& line : lines->Since(mark)) {
    EXPECT_EQ(line.find("Request metadata for"), std::string::npos) << line;
  }
  (*client)->Close();
}

// kcat writes "key:value" lines into one partition, each with the header
// source=kcat (as the mock cluster's message tests do).
void ProduceLines(const peers::Kafka& k, const std::string& topic, int partition,
                  const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  peers::RunResult r =
      k.Kcat({"-P", "-t", topic, "-p", std::to_string(partition), "-K", ":", "-H", "source=kcat"}, input);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
}

// What kcat reads of one partition from its start: "key|value|headers" lines.
std::string KcatRead(const peers::Kafka& k, const std::string& topic, int partition) {
  peers::RunResult r = k.Kcat(
      {"-C", "-t", topic, "-p", std::to_string(partition), "-o", "beginning", "-e", "-q", "-f", "%k|%s|%h\n"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  return r.out;
}

std::vector<std::string> Contents(const test::Answer& a) {
  std::vector<std::string> out;
  const json doc = a.Json();
  for (const auto& m : doc["items"]) out.push_back(m.value("content", "?"));
  return out;
}

// The mock cluster's message tests (messages/messages_peers_test.cc) on the
// real broker: browsing, paging and searching what kcat wrote, a send read
// back by kcat, a record the cluster cannot take, and a topic the cluster
// does not have, which a send never makes (the broker makes topics on
// demand: auto.create.topics.enable is on by default).
TEST_P(KafkaBroker, MessagesAreBrowsedPagedSearchedAndSentAsKcatReadsThem) {
  const std::string t = Unique("orders");
  k_->CreateTopic(t, 3);
  ProduceLines(*k_, t, 0, {"a1:invoice paid", "a2:invoice failed", "a3:refund"});
  ProduceLines(*k_, t, 1, {"b1:shipment left", "b2:invoice paid twice"});
  const std::string path = "/core/kafka/messages/k/" + t;

  test::Answer all = Call("GET", path + "?limit=100");
  ASSERT_EQ(all.status, 200) << all.body;
  std::vector<std::string> got = Contents(all);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"invoice failed", "invoice paid", "invoice paid twice", "refund",
                                           "shipment left"}));
  EXPECT_FALSE(all.Json().value("hasNext", false));
  const json items = all.Json()["items"];
  for (const auto& m : items) {
    SCOPED_TRACE(m.dump());
    EXPECT_EQ(m["key"].get<std::string>().substr(0, 1), m["partition"] == 0 ? "a" : "b");
    EXPECT_EQ(m["headers"]["source"], "kcat");
    EXPECT_EQ(m["valueSize"], m["content"].get<std::string>().size());
  }

  struct Case {
    std::string name, query;
    std::vector<std::string> want;
    bool has_next;
  };
  const std::vector<Case> cases = {
      {"one partition, newest first", "partitions=0&seekDirection=BACKWARD", {"refund", "invoice failed", "invoice paid"},
       false},
      {"an offset range", "partitions=0&fromOffset=1&toOffset=2", {"invoice failed"}, false},
      {"a first page of two", "partitions=0&limit=2", {"invoice paid", "invoice failed"}, true},
      {"the second page", "partitions=0&limit=2&page=2", {"refund"}, false},
      {"a search by word", "q=shipment", {"shipment left"}, false},
      {"a search with a typo", "q=shipmnet", {"shipment left"}, false},
      {"a search by key", "q=a3", {"refund"}, false},
      {"nothing matches", "q=zebra", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Answer a = Call("GET", path + "?" + c.query);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Contents(a), c.want);
    EXPECT_EQ(a.Json().value("hasNext", false), c.has_next);
  }

  // A send with key, headers and partition: kcat reads it back as sent.
  test::Answer sent =
      Call("POST", path, R"({"content":"hello from zevu","key":"z1","partition":2,"headers":{"trace":"t-1"}})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(KcatRead(*k_, t, 2), "z1|hello from zevu|trace=t-1\n");
  // A partition the topic lacks: a failed send, nothing written.
  test::Answer astray = Call("POST", path, R"({"content":"astray","partition":7})");
  EXPECT_EQ(astray.status / 100, 4) << astray.body;
  EXPECT_EQ(KcatRead(*k_, t, 2), "z1|hello from zevu|trace=t-1\n");
  // A topic the cluster does not have is not made by sending to it.
  const std::string missing = Unique("no-such-topic");
  test::Answer nowhere = Call("POST", "/core/kafka/messages/k/" + missing, R"({"content":"lost"})");
  EXPECT_EQ(nowhere.status / 100, 4) << nowhere.body;
  EXPECT_NE(nowhere.body.find("not found"), std::string::npos) << nowhere.body;
  peers::RunResult layout = k_->Kcat({"-L", "-J"});
  EXPECT_EQ(layout.out.find(missing), std::string::npos) << "the send made the topic";
}

// The live tail of the mock cluster's test on the real broker: over STOMP,
// what kcat writes after the tail stands at the partitions' end arrives
// with its key, headers and partition.
TEST_P(KafkaBroker, ALiveTailReceivesWhatKcatWritesAfterItStarted) {
  const std::string t = Unique("events");
  k_->CreateTopic(t, 2);
  ProduceLines(*k_, t, 0, {"e1:cart created", "e2:cart paid"});
  hub::testing::WsClient ws(static_cast<uint16_t>(app_.port()));
  ws.Connect();
  ws.Subscribe("/user/queue/live/kafka", "reply");
  ws.Send("SEND", {{"destination", "/app/live/kafka"}, {"content-type", "application/json"}},
          R"({"broker":"k","topicName":")" + t + R"("})");
  hub::testing::Got reply = ws.Next();
  ASSERT_EQ(reply.command, "MESSAGE") << reply.body;
  const std::string destination = json::parse(reply.body).value("topic", "");
  ASSERT_EQ(destination, "/user/queue/kafka/k/" + t + "/default/default/all");
  ws.Subscribe(destination, "tail");
  // The next MESSAGE whose body holds `part`, passing over the idle cycles.
  auto next_with = [&](std::string_view part, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      hub::testing::Got g = ws.Next();
      if (g.command.empty()) return std::string();
      if (g.command == "MESSAGE" && g.body.find(part) != std::string::npos) return g.body;
    }
    return std::string();
  };
  ASSERT_NE(next_with("Polling", 60s), "") << "the tail did not start";
  ProduceLines(*k_, t, 1, {"t0:tailed live"});
  const std::string record = next_with("tailed live", 60s);
  ASSERT_NE(record, "") << "the record written after the first phase did not reach the tail";
  json ev = json::parse(record, nullptr, false);
  EXPECT_EQ(ev["message"]["type"], "MESSAGE") << record;
  EXPECT_EQ(ev["message"]["message"]["headers"]["source"], "kcat") << record;
  EXPECT_EQ(ev["message"]["message"]["partition"], 1) << record;
  EXPECT_EQ(ev["message"]["message"]["key"], "t0") << record;
  EXPECT_EQ(KcatRead(*k_, t, 1), "t0|tailed live|source=kcat\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, KafkaBroker, ::testing::ValuesIn(peers::KafkaVersions()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = "Kafka" + i.param;
                           std::erase(n, '.');
                           return n;
                         });

}  // namespace
}  // namespace zevu::kafka::broker_peers_test
