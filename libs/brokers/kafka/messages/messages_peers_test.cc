// Kafka messages against librdkafka's mock cluster, with kcat on the other
// side: records kcat wrote are browsed, filtered by partition, paged and
// searched (a typo within the tolerance included); records we send, with
// key, headers and partition, are what kcat reads back; a listen follows
// new records through a group of its own; record deletion, which the mock
// does not serve, fails at once saying why. Through the whole backend: the
// same over HTTP, and a live tail over STOMP that receives what kcat writes
// and ends with an error event when the cluster goes away.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/messages/messages.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/common/hub/hub_testing.h"
#include "tests/peers/kafka_mock.h"
#include "tests/support/wait.h"

namespace zevu::kafka::messages_peers_test {
namespace {

using namespace std::chrono_literals;
using testing::ClusterRow;
using testing::Kcat;
using Clock = std::chrono::steady_clock;
using hub::testing::Got;
using hub::testing::WsClient;

// kcat writes "key:value" lines into one partition, every record with the
// header source=kcat.
void Produce(const std::string& bootstrap, const std::string& topic, int partition,
             const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  peers::RunResult r = Kcat(
      {"-b", bootstrap, "-P", "-t", topic, "-p", std::to_string(partition), "-K", ":", "-H", "source=kcat"}, input);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
}

// What kcat reads of one partition from its start: "key|value|headers"
// lines.
std::string KcatRead(const std::string& bootstrap, const std::string& topic, int partition) {
  peers::RunResult r = Kcat({"-b", bootstrap, "-C", "-t", topic, "-p", std::to_string(partition), "-o", "beginning",
                             "-e", "-q", "-f", "%k|%s|%h\n"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  return r.out;
}

// The family's services over one cluster "k", with a repeat runner for the
// listens' tasks.
struct Family {
  std::shared_ptr<Service> service = std::make_shared<Service>(NewKafkaBrokerStorage(),
                                                               RdKafkaClientFactory(log::Logger()), log::Logger());
  Adapter adapter{service, log::Logger()};
  std::shared_ptr<repeat::Runner> runner = std::make_shared<repeat::Runner>(
      [](const Context&, std::string_view, std::string_view, int64_t, const std::optional<Error>&) {}, log::Logger());
  Context root = Context::Background().WithCancel();
  std::thread supervisor;
  std::unique_ptr<MessageService> messages;

  explicit Family(const store::model::Broker& row) {
    adapter.UpdateBrokers(Context::Background(), {row});
    supervisor = std::thread([this] { runner->Run(root); });
    while (!runner->Running()) std::this_thread::yield();
    messages = std::make_unique<MessageService>(MessageService::Deps{
        .storage = service->storage(),
        .admin = [s = service](const std::string& broker) { return s->AdminByName(broker); },
        .records = RdKafkaRecordClientFactory(log::Logger()),
        .tasks = runner,
        .params = nullptr,
        .refresh_topic = nullptr,
        .logger = log::Logger(),
        .limits = {},
    });
  }
  ~Family() {
    root.Cancel();
    supervisor.join();
  }

  api::KafkaTopicMessagesResponse Get(const std::string& topic, const MessageQuery& q) {
    auto r = messages->GetMessages(Context::Background().WithTimeout(60s), "k", topic, q);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? std::move(*r) : api::KafkaTopicMessagesResponse{};
  }
};

std::vector<std::string> Values(const api::KafkaTopicMessagesResponse& r) {
  std::vector<std::string> out;
  for (const auto& m : r.items.value_or(std::vector<api::TopicMessage>{})) out.push_back(m.content.value_or("?"));
  return out;
}

TEST(KafkaMessagePeers, BrowseSearchSendListenAndDeleteAgainstTheMockCluster) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 3, .topics = {"orders:3"}});
  Produce(mock.bootstrap, "orders", 0, {"a1:invoice paid", "a2:invoice failed", "a3:refund"});
  Produce(mock.bootstrap, "orders", 1, {"b1:shipment left", "b2:invoice paid twice"});
  Family f(ClusterRow("k", mock.bootstrap));

  // Everything, oldest first within each partition; keys, headers and
  // sizes as kcat wrote them.
  MessageQuery all;
  all.limit = 100;
  api::KafkaTopicMessagesResponse page = f.Get("orders", all);
  std::vector<std::string> got = Values(page);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"invoice failed", "invoice paid", "invoice paid twice", "refund",
                                           "shipment left"}));
  EXPECT_FALSE(page.hasNext.value_or(false));
  for (const api::TopicMessage& m : page.items.value_or(std::vector<api::TopicMessage>{})) {
    SCOPED_TRACE(m.content.value_or(""));
    ASSERT_TRUE(m.key);
    EXPECT_EQ(m.key->substr(0, 1), m.partition == 0 ? "a" : "b");
    ASSERT_TRUE(m.headers);
    EXPECT_EQ(m.headers->at("source"), "kcat");
    EXPECT_EQ(m.valueSize, static_cast<int64_t>(m.content->size()));
    // The producer set each record's time: the details say so ("Тип даты").
    ASSERT_TRUE(m.timestampType);
    EXPECT_EQ(m.timestampType->str(), "CREATE_TIME");
  }

  struct Case {
    std::string name;
    MessageQuery query;
    std::vector<std::string> want;
    bool has_next;
  };
  auto q = [](std::function<void(MessageQuery&)> set) {
    MessageQuery m;
    set(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"one partition, newest first",
       q([](MessageQuery& m) {
         m.partitions = {0};
         m.seek_direction = "BACKWARD";
       }),
       {"refund", "invoice failed", "invoice paid"},
       false},
      {"an offset range",
       q([](MessageQuery& m) {
         m.partitions = {0};
         m.from_offset = 1;
         m.to_offset = 2;
       }),
       {"invoice failed"},
       false},
      {"a first page of two",
       q([](MessageQuery& m) {
         m.partitions = {0};
         m.limit = 2;
       }),
       {"invoice paid", "invoice failed"},
       true},
      {"the second page",
       q([](MessageQuery& m) {
         m.partitions = {0};
         m.limit = 2;
         m.page = 2;
       }),
       {"refund"},
       false},
      {"a search by word", q([](MessageQuery& m) { m.search = "shipment"; }), {"shipment left"}, false},
      {"a search with a typo", q([](MessageQuery& m) { m.search = "shipmnet"; }), {"shipment left"}, false},
      {"a search by key", q([](MessageQuery& m) { m.search = "a3"; }), {"refund"}, false},
      {"a search by a header's value and a word", q([](MessageQuery& m) { m.search = "kcat & shipment"; }),
       {"shipment left"}, false},
      {"nothing matches", q([](MessageQuery& m) { m.search = "zebra"; }), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::KafkaTopicMessagesResponse r = f.Get("orders", c.query);
    EXPECT_EQ(Values(r), c.want);
    EXPECT_EQ(r.hasNext.value_or(false), c.has_next);
  }

  // A send with key, headers and partition: kcat reads it back as sent.
  api::KafkaMessage out;
  out.content = "hello from zevu";
  out.key = "z1";
  out.partition = 2;
  out.headers = std::map<std::string, std::string>{{"trace", "t-1"}};
  ASSERT_TRUE(f.messages->SendMessage(Context::Background().WithTimeout(30s), "k", "orders", out));
  EXPECT_EQ(KcatRead(mock.bootstrap, "orders", 2), "z1|hello from zevu|trace=t-1\n");
  // Imported messages land in their partitions in file order.
  auto file = ParseImportFile(R"([{"content":"imp-1","key":"i1","partition":2},{"content":"imp-2","partition":2}])");
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(f.messages->ImportMessages(Context::Background().WithTimeout(30s), "k", "orders", *file));
  EXPECT_EQ(KcatRead(mock.bootstrap, "orders", 2), "z1|hello from zevu|trace=t-1\ni1|imp-1|\n|imp-2|\n");

  // A record the cluster cannot take (a partition the topic lacks) is a
  // failed send, and nothing was written.
  api::KafkaMessage astray = out;
  astray.partition = 7;
  Status refused = f.messages->SendMessage(Context::Background().WithTimeout(30s), "k", "orders", astray);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("failed to send message")) << refused.error().message();
  EXPECT_EQ(KcatRead(mock.bootstrap, "orders", 2), "z1|hello from zevu|trace=t-1\ni1|imp-1|\n|imp-2|\n");

  // A topic the cluster does not have is not made by sending to it.
  Status missing = f.messages->SendMessage(Context::Background().WithTimeout(30s), "k", "no-such-topic", out);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("not found"), std::string::npos) << missing.error().message();
  peers::RunResult layout = Kcat({"-b", mock.bootstrap, "-L", "-J"});
  EXPECT_EQ(layout.out.find("no-such-topic"), std::string::npos) << layout.out;

  // A listen receives what is written after it started, value as body.
  {
    auto sub = f.messages->Listen(Context::Background().WithTimeout(60s), "k", "orders");
    ASSERT_TRUE(sub) << sub.error().message();
    // The member has its partitions once a record written now reaches it.
    std::optional<listen::Envelope> env;
    for (int i = 0; i < 30 && !env; ++i) {
      Produce(mock.bootstrap, "orders", 1, {"l" + std::to_string(i) + ":listened"});
      auto next = (*sub)->Next(Context::Background().WithTimeout(2s));
      if (next && *next) env = std::move(**next);
    }
    ASSERT_TRUE(env) << "no record reached the listen";
    EXPECT_EQ(env->Body, "listened");
    // The mock serves no group deletion: the close says so, but returns.
    const auto begin = Clock::now();
    (void)(*sub)->Close();
    EXPECT_LT(Clock::now() - begin, 20s);
  }

  // The mock serves no DeleteRecords: the deletion fails promptly, saying
  // why, and the records stay.
  const auto begin = Clock::now();
  Status deleted = f.messages->DeleteMessages(Context::Background().WithTimeout(30s), "k", "orders", {0});
  EXPECT_FALSE(deleted);
  EXPECT_LT(Clock::now() - begin, 15s);
  if (!deleted) {
    EXPECT_TRUE(deleted.error().message().starts_with("failed to delete records")) << deleted.error().message();
  }
  MessageQuery p0;
  p0.partitions = {0};
  EXPECT_EQ(Values(f.Get("orders", p0)).size(), 3u);
}

// A STOMP session that asks for a live tail and follows its destination.
struct Follower {
  explicit Follower(int port) : ws(static_cast<uint16_t>(port)) {
    ws.Connect();
    ws.Subscribe("/user/queue/live/kafka", "reply");
  }
  std::string Ask(const std::string& request) {
    ws.Send("SEND", {{"destination", "/app/live/kafka"}, {"content-type", "application/json"}}, request);
    Got g = ws.Next();
    EXPECT_EQ(g.command, "MESSAGE");
    nlohmann::json reply = nlohmann::json::parse(g.body, nullptr, false);
    return reply.is_object() && reply.contains("topic") ? reply["topic"].get<std::string>() : "";
  }
  // The next MESSAGE whose body holds `part` (within `limit`), passing over
  // the idle cycles' events; "" when none came.
  std::string NextWith(std::string_view part, std::chrono::seconds limit = 30s) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      Got g = ws.Next();
      if (g.command.empty()) return "";
      if (g.command == "MESSAGE" && g.body.find(part) != std::string::npos) return g.body;
    }
    return "";
  }
  WsClient ws;
};

TEST(KafkaMessagePeers, TheBackendBrowsesSendsAndTailsLive) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"events:2"}});
  Produce(mock.bootstrap, "events", 0, {"e1:cart created", "e2:cart paid"});
  test::RunningApp app("zevu-kafka-messages");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap)}});
  ASSERT_TRUE(up) << up.error().message();

  // Browse and search (a typo included) over HTTP.
  test::Answer page = test::Call(app.port(), "GET", "/core/kafka/messages/cluster/events?limit=10&q=craeted");
  ASSERT_EQ(page.status, 200) << page.body;
  ASSERT_EQ(page.Json()["items"].size(), 1u) << page.body;
  EXPECT_EQ(page.Json()["items"][0]["content"], "cart created");
  EXPECT_EQ(page.Json()["items"][0]["key"], "e1");
  EXPECT_EQ(page.Json()["items"][0]["headers"]["source"], "kcat");

  // A send with headers, read back by kcat and by the interface.
  test::Answer sent = test::Call(app.port(), "POST", "/core/kafka/messages/cluster/events",
                                 R"({"content":"from the interface","key":"web","partition":1,)"
                                 R"("headers":{"origin":"zevu"}})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(KcatRead(mock.bootstrap, "events", 1), "web|from the interface|origin=zevu\n");
  test::Answer back = test::Call(app.port(), "GET", "/core/kafka/messages/cluster/events?partitions=1");
  ASSERT_EQ(back.status, 200) << back.body;
  ASSERT_EQ(back.Json()["items"].size(), 1u) << back.body;
  EXPECT_EQ(back.Json()["items"][0]["headers"]["origin"], "zevu");

  test::Answer unknown = test::Call(app.port(), "GET", "/core/kafka/messages/cluster/nope");
  EXPECT_EQ(unknown.status, 400) << unknown.body;
  EXPECT_EQ(unknown.Json()["code"], "BROKER_OPERATION_ERROR");
  EXPECT_EQ(unknown.Json()["error"], "Error due to broker management: topic nope not found");

  // A live tail over STOMP receives what kcat writes after it started.
  {
    Follower f(app.port());
    const std::string topic = f.Ask(R"({"broker":"cluster","topicName":"events"})");
    ASSERT_EQ(topic, "/user/queue/kafka/cluster/events/default/default/all");
    f.ws.Subscribe(topic, "tail");
    // The first phase comes once the tail stands at the end: what is written after it arrives.
    ASSERT_NE(f.NextWith("Polling"), "") << "the tail did not start";
    Produce(mock.bootstrap, "events", 0, {"t0:tailed live"});
    std::string record = f.NextWith("tailed live", 60s);
    ASSERT_NE(record, "") << "the record written after the first phase did not reach the tail";
    nlohmann::json ev = nlohmann::json::parse(record, nullptr, false);
    EXPECT_EQ(ev["message"]["type"], "MESSAGE") << record;
    EXPECT_EQ(ev["message"]["message"]["headers"]["source"], "kcat") << record;
    EXPECT_EQ(ev["message"]["message"]["partition"], 0) << record;

    // The cluster goes away: the tail ends with an error event.
    mock.SetBrokerDown(1);
    std::string error = f.NextWith("topicError", 90s);
    EXPECT_NE(error, "") << "the tail did not end with an error";
    EXPECT_NE(error.find("live tail ended"), std::string::npos) << error;
  }
  ASSERT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::messages_peers_test
