// Messages against a real rabbitmq-server (management and stream
// plugins): first the family's Messages over its real clients, then the
// whole backend over HTTP. Publish, peek and read on classic and quorum
// queues; what a peek does to a quorum queue's delivery counts and why a
// delivery-limited one is not peeked; unroutable publishes; repeated sends
// over one connection; stream queues read over the stream protocol from
// their start and from an offset; a listen that receives, acknowledges
// after hand-off and loses nothing when closed.
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/rabbitmq/messages.h"
#include "tests/peers/rabbitmq.h"
#include "tests/support/wait.h"

namespace zevu::rabbitmq::messages_peers_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const peers::RabbitMq& Mq() { return peers::SharedRabbitMq(); }

size_t Keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The management interface as the administrator.
std::pair<long, std::string> Management(const std::string& method, const std::string& path,
                                        const std::string& body = "") {
  std::string out;
  long status = 0;
  CURL* h = curl_easy_init();
  const std::string url = Mq().ManagementUrl() + path;
  const std::string auth = Mq().user + ":" + Mq().password;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERPWD, auth.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return {status, out};
}

void DeclareQueue(const std::string& name, json arguments = json::object()) {
  auto [status, body] =
      Management("PUT", "/api/queues/%2F/" + name, json{{"durable", true}, {"arguments", arguments}}.dump());
  ASSERT_TRUE(status == 201 || status == 204) << name << ": " << status << " " << body;
}

RabbitBroker Record(const std::string& name = "mq") {
  RabbitBroker b;
  b.Name = name;
  b.Scheme = "amqp";
  b.Host = Mq().host;
  b.Port = Mq().amqp_port;
  b.Vhost = "/";
  b.ManagementPluginUrl = Mq().ManagementUrl();
  b.Username = Mq().user;
  b.Password = Mq().password;
  return b;
}

api::RabbitMessage Text(std::string payload) {
  api::RabbitMessage m;
  m.payload = std::move(payload);
  m.type = api::BrokerType("RABBITMQ");
  return m;
}

// The family's Messages over its real clients, with a repeat runner of its
// own.
class RabbitMessagesPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)Mq(); }

  RabbitMessagesPeers() {
    service_->UpdateBrokers({Record()});
    supervisor_ = std::thread([this] { runner_->Run(root_); });
    while (!runner_->Running()) std::this_thread::yield();
  }
  ~RabbitMessagesPeers() override {
    root_.Cancel();
    supervisor_.join();
  }

  Status Publish(const std::string& queue, api::RabbitMessage m) {
    return messages_.Send(ctx_, "mq", "ROUTING_KEY", queue, "", m);
  }
  std::vector<api::RabbitMessageDto> All(const std::string& queue) {
    auto r = messages_.GetAllMessages(ctx_, "mq", queue, {}, "OLDEST_FIRST");
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r->messages : std::vector<api::RabbitMessageDto>{};
  }
  // Whether the quorum queue `queue` holds `n` ready messages, as the broker
  // itself counts them, within a few minutes: a peek gives back what it read
  // when its channel closes, and a quorum queue takes it back through its
  // log, in its own time, so a read straight after it may find it empty.
  // (A classic queue has taken them back by then.)
  static bool Ready(const std::string& queue, int n) {
    int64_t last = -1;
    const bool ready = test::WaitFor(
        [&] {
          last = ReadyCount(queue);
          return last == n;
        },
        180s, 50ms);
    if (!ready) ADD_FAILURE() << queue << " does not hold " << n << " ready messages but " << last;
    return ready;
  }
  // The ready messages of `queue` as a passive declare answers them, over a
  // connection of its own (-1 when that fails).
  static int64_t ReadyCount(const std::string& queue) {
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    int64_t count = -1;
    if (socket != nullptr && amqp_socket_open(socket, Mq().host.c_str(), Mq().amqp_port) == AMQP_STATUS_OK &&
        amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, Mq().user.c_str(), Mq().password.c_str())
                .reply_type == AMQP_RESPONSE_NORMAL &&
        amqp_channel_open(conn, 1) != nullptr && amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL) {
      amqp_queue_declare_ok_t* ok =
          amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 1, 0, 0, 0, amqp_empty_table);
      if (ok != nullptr && amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL) count = ok->message_count;
      amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(conn);
    return count;
  }

  // A backstop only: the whole program may take up to its ctest limit (900 s),
  // and a test's own waits are what bound each step.
  Context ctx_ = Context::Background().WithTimeout(900s);
  Context root_ = Context::Background().WithCancel();
  std::shared_ptr<Service> service_ =
      std::make_shared<Service>(Service::Deps{.storage = NewRabbitBrokerStorage(),
                                              .management = NewCurlManagement(),
                                              .amqp = NewRabbitAmqp(),
                                              .favorites = nullptr,
                                              .logger = {}});
  std::shared_ptr<repeat::Runner> runner_ = std::make_shared<repeat::Runner>(repeat::Notifier{}, log::Logger());
  Messages messages_{Messages::Deps{.service = service_,
                                    .amqp = NewRabbitAmqpMessages(),
                                    .streams = NewStreamClient(),
                                    .tasks = runner_,
                                    .auditor = nullptr,
                                    .params = {},
                                    .logger = {}}};
  std::thread supervisor_;
};

TEST_F(RabbitMessagesPeers, PublishAndPeekRoundTripOnClassicAndQuorumQueues) {
  for (const std::string type : {"classic", "quorum"}) {
    const std::string q = "m-round-" + type;
    DeclareQueue(q, {{"x-queue-type", type}});
    api::RabbitMessage m = Text("first");
    m.headers = std::map<std::string, std::string>{{"tenant", "acme"}};
    m.properties = std::map<std::string, std::string>{
        {"contentType", "text/plain"}, {"messageId", "m-1"}, {"priority", "3"}, {"correlationId", "c-1"}};
    m.deliveryMode = api::DeliveryMode(api::DeliveryMode::kPersistent);
    ASSERT_TRUE(Publish(q, m)) << type;
    ASSERT_TRUE(Publish(q, Text("second"))) << type;

    auto first = All(q);
    ASSERT_EQ(first.size(), 2u) << type;
    EXPECT_EQ(first[0].payload, "first");
    EXPECT_EQ(first[0].id, 1);
    EXPECT_EQ(first[0].routingKey, q);
    EXPECT_EQ(first[0].exchangeName, "");
    EXPECT_EQ(first[0].deliveryMode->str(), "PERSISTENT");
    EXPECT_EQ(first[1].deliveryMode->str(), "NON_PERSISTENT");
    EXPECT_EQ(first[0].headers->at("tenant").at("value"), zevu::json::Any("acme"));
    EXPECT_EQ(first[0].properties->at("messageId").at("value"), zevu::json::Any("m-1"));
    EXPECT_EQ(first[0].properties->at("priority").at("value"), zevu::json::Any("3"));
    EXPECT_EQ(first[0].properties->at("correlationId").at("value"), zevu::json::Any("c-1"));
    EXPECT_FALSE(first[0].createDateTime->IsZero());
    EXPECT_EQ(first[0].redelivered, false);

    // The peek gave everything back: the same messages, now redelivered.
    ASSERT_TRUE(type != "quorum" || Ready(q, 2));
    auto again = All(q);
    ASSERT_EQ(again.size(), 2u) << type;
    EXPECT_EQ(again[0].payload, "first");
    EXPECT_EQ(again[0].redelivered, true);
    ASSERT_TRUE(type != "quorum" || Ready(q, 2));
    auto one = messages_.Get(ctx_, "mq", q, 2);
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(one->payload, "second");
    EXPECT_TRUE(messages_.Get(ctx_, "mq", q, 3).error().Is(kErrMessageNotFound));
    ASSERT_TRUE(type != "quorum" || Ready(q, 2));
    auto page = messages_.GetMessages(ctx_, "mq", q, {.max_count = 1});
    ASSERT_TRUE(page);
    ASSERT_EQ(page->messages->size(), 1u);
    EXPECT_EQ(page->messages->front().payload, "first");
  }
}

TEST_F(RabbitMessagesPeers, APeekRaisesAQuorumQueuesDeliveryCountByOneAndALimitedQueueIsNotPeeked) {
  // Without a delivery limit each read adds one to every message it took,
  // never more: the count says how many reads there were.
  DeclareQueue("m-quorum-count", {{"x-queue-type", "quorum"}});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Publish("m-quorum-count", Text("c" + std::to_string(i))));
  for (int read = 1; read <= 3; ++read) {
    ASSERT_TRUE(Ready("m-quorum-count", 3)) << "read " << read;
    auto list = All("m-quorum-count");
    ASSERT_EQ(list.size(), 3u) << "read " << read;
    for (const auto& m : list) {
      if (read == 1) {
        EXPECT_FALSE(m.headers->contains("x-delivery-count"));
      } else {
        EXPECT_EQ(m.headers->at("x-delivery-count").at("value"), zevu::json::Any(int64_t{read - 1})) << "read " << read;
      }
    }
  }

  // With a limit of 2 the third read would have dropped them all: no read
  // is made at all, and the messages stay.
  DeclareQueue("m-quorum-limit", {{"x-queue-type", "quorum"}, {"x-delivery-limit", 2}});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Publish("m-quorum-limit", Text("l" + std::to_string(i))));
  for (int read = 1; read <= 4; ++read) {
    auto r = messages_.GetMessages(ctx_, "mq", "m-quorum-limit", {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrPeekWouldExhaust)) << r.error().message();
  }
  auto [status, body] = Management("GET", "/api/queues/%2F/m-quorum-limit");
  ASSERT_EQ(status, 200) << body;
  EXPECT_TRUE(test::WaitFor(
      [&] { return json::parse(Management("GET", "/api/queues/%2F/m-quorum-limit").second).value("messages", 0) == 3; },
      30s))
      << Management("GET", "/api/queues/%2F/m-quorum-limit").second;
}

TEST_F(RabbitMessagesPeers, UnroutablePublishesAreReportedAsFailures) {
  struct Case {
    const char* name;
    std::string type, key, exchange, says;
  } cases[] = {
      {"a fanout exchange without bindings", "EXCHANGE", "", "", "not routed"},
      {"a routing key no queue has", "ROUTING_KEY", "m-no-such-queue", "", "not routed"},
      {"an exchange that does not exist", "ALL", "k", "m-no-such-exchange", "404"},
  };
  for (const Case& c : cases) {
    Status st = messages_.Send(ctx_, "mq", c.type, c.key, c.exchange, Text("lost?"));
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error().message().starts_with("publish: ")) << c.name << ": " << st.error().message();
    EXPECT_NE(st.error().message().find(c.says), std::string::npos) << c.name << ": " << st.error().message();
  }
  // A routed publish after a refused one on the same broker goes through.
  DeclareQueue("m-routed");
  EXPECT_TRUE(Publish("m-routed", Text("ok")));
}

TEST_F(RabbitMessagesPeers, RepeatedSendsGoOverOneConnectionAndStopWhenTheBrokerLeaves) {
  // Every iteration of a run arrives.
  DeclareQueue("m-repeat");
  api::RabbitMessage m = Text("again");
  m.iteration = 5;
  m.interval = "PT0.1S";
  ASSERT_TRUE(messages_.SendMessage(
      ctx_, {.broker = "mq", .publish_type = "ROUTING_KEY", .routing_key = "m-repeat", .message = m}));
  ASSERT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(120s)));
  EXPECT_EQ(All("m-repeat").size(), 5u);

  // A run far longer than any wait here: while it runs, the broker sees one
  // connection of ours, the same one each time, however long rabbitmqctl
  // (an Erlang node of its own) takes to answer.
  DeclareQueue("m-repeat-stop");
  m.iteration = repeat::kMaxIterations;
  m.interval = "PT1S";
  ASSERT_TRUE(messages_.SendMessage(
      ctx_, {.broker = "mq", .publish_type = "ROUTING_KEY", .routing_key = "m-repeat-stop", .message = m}));
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    peers::RunResult r = Mq().Ctl({"list_connections", "name", "--silent"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) seen.insert(line);
    }
    ASSERT_EQ(runner_->Active(), 1u) << "the listing fell inside the run";
  }
  EXPECT_EQ(seen.size(), 1u) << testing::PrintToString(seen);

  // It stops once its broker is no longer registered, hours before its
  // last iteration.
  service_->UpdateBrokers({});
  ASSERT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(120s)));
  service_->UpdateBrokers({Record()});
  EXPECT_GT(All("m-repeat-stop").size(), 0u);
}

TEST_F(RabbitMessagesPeers, StreamQueuesAreReadFromTheirStartAndFromAnOffset) {
  DeclareQueue("m-stream", {{"x-queue-type", "stream"}});
  for (int i = 1; i <= 500; ++i) {
    // One word no other payload resembles: searches tolerate typing errors.
    api::RabbitMessage m = Text(i == 150 ? std::string("marker") : "s" + std::to_string(i));
    m.headers = std::map<std::string, std::string>{{"n", std::to_string(i)}};
    m.properties =
        std::map<std::string, std::string>{{"messageId", "id-" + std::to_string(i)}, {"contentType", "text/plain"}};
    ASSERT_TRUE(Publish("m-stream", m)) << i;
  }
  // A whole-list read: the first 100, numbered from 1.
  auto all = messages_.GetAllMessages(ctx_, "mq", "m-stream", {}, "OLDEST_FIRST");
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->messages->size(), 100u);
  const api::RabbitMessageDto& first = all->messages->front();
  EXPECT_EQ(first.payload, "s1");
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.payloadBytes, "2");
  EXPECT_EQ(first.headers->at("n").at("value"), zevu::json::Any("1"));
  EXPECT_EQ(first.properties->at("messageId").at("value"), zevu::json::Any("id-1"));
  EXPECT_EQ(first.properties->at("contentType").at("value"), zevu::json::Any("text/plain"));
  EXPECT_EQ(first.routingKey, "m-stream");
  EXPECT_FALSE(first.createDateTime->IsZero());

  // maxCount 3 ends the read at the third message.
  auto three = messages_.GetMessages(ctx_, "mq", "m-stream", {.max_count = 3, .order = "OLDEST_FIRST"});
  ASSERT_TRUE(three);
  ASSERT_EQ(three->messages->size(), 3u);
  EXPECT_EQ(three->messages->back().payload, "s3");
  // A search only the 150th matches: one message, id 150.
  auto found = messages_.GetMessages(ctx_, "mq", "m-stream", {.filter = {.search = "marker"}, .max_count = 1000});
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->messages->size(), 1u);
  EXPECT_EQ(found->messages->front().id, 150);

  // From offset 250 (the 251st message): ids count from the start of the read.
  auto from = messages_.ReadStream(ctx_, "mq", "m-stream", {StreamOffset::Kind::kOffset, 250}, 5, {});
  ASSERT_TRUE(from) << from.error().message();
  ASSERT_EQ(from->size(), 5u);
  EXPECT_EQ((*from)[0].payload, "s251");
  EXPECT_EQ((*from)[0].id, 1);
  EXPECT_EQ((*from)[4].payload, "s255");
  // Reading from the end gives what comes next only: nothing here.
  auto next = messages_.ReadStream(ctx_, "mq", "m-stream", {StreamOffset::Kind::kNext, 0}, 5, {});
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_TRUE(next->empty());

  // Nothing was taken away: a second read sees the same.
  auto again = messages_.GetMessages(ctx_, "mq", "m-stream", {.max_count = 3, .order = "OLDEST_FIRST"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->messages->front().payload, "s1");
  EXPECT_TRUE(messages_.Get(ctx_, "mq", "m-stream", 1).error().Is(kErrStreamGetById));

  auto missing = messages_.ReadStream(ctx_, "mq", "m-no-such-stream", {}, 1, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "create stream consumer: subscribe to m-no-such-stream: stream does not exist");
}

TEST_F(RabbitMessagesPeers, AListenReceivesInQueueOrderAndLosesNothingWhenClosed) {
  DeclareQueue("m-listen");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Publish("m-listen", Text("waiting " + std::to_string(i))));
  auto sub = messages_.Listen(ctx_, "mq", "m-listen");
  ASSERT_TRUE(sub) << sub.error().message();
  for (int i = 1; i <= 3; ++i) {
    auto e = (*sub)->Next(Context::Background().WithTimeout(60s));
    ASSERT_TRUE(e && *e) << i;
    EXPECT_EQ((*e)->Body, "waiting " + std::to_string(i));
    EXPECT_EQ((*e)->Headers.at("DELIVERY_MODE"), "1");
  }
  // Then a message published while it listens.
  api::RabbitMessage live = Text("live");
  live.headers = std::map<std::string, std::string>{{"CONTENT_TYPE", "from-header"}};
  live.properties = std::map<std::string, std::string>{{"contentType", "text/plain"}};
  ASSERT_TRUE(Publish("m-listen", live));
  auto e = (*sub)->Next(Context::Background().WithTimeout(60s));
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->Body, "live");
  EXPECT_EQ((*e)->Headers.at("CONTENT_TYPE"), "from-header");

  // 100 more, of which the reader takes 10 before it closes: every one is
  // either with the reader (taken, or still in the subscription) or back
  // in the queue.
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(Publish("m-listen", Text("n" + std::to_string(i))));
  int read = 0;
  for (; read < 10; ++read) {
    auto next = (*sub)->Next(Context::Background().WithTimeout(60s));
    ASSERT_TRUE(next && *next);
  }
  EXPECT_TRUE(test::WaitFor([&] { return static_cast<listen::ChanSub*>(sub->get())->pending() > 0; }, 60s));
  ASSERT_TRUE((*sub)->Close());
  for (;;) {
    auto next = (*sub)->Next(Context::Background().WithTimeout(60s));
    ASSERT_TRUE(next);
    if (!*next) break;
    ++read;
  }
  const auto left = All("m-listen");
  EXPECT_EQ(read + static_cast<int>(left.size()), 100) << read << " read, " << left.size() << " left";
  if (!left.empty()) EXPECT_EQ(left.front().payload, "n" + std::to_string(read + 1));

  auto missing = messages_.Listen(ctx_, "mq", "m-no-such-queue");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("rabbit listen: consume: ")) << missing.error().message();
}

// ---- the whole backend ----

class RabbitMessagesApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new test::RunningApp("zevu-rabbitmq-messages");
    store::model::Broker row;
    row.Name = "mq";
    row.Type = "RABBITMQ";
    row.Enabled = true;
    row.Properties.map = {{"rabbitmq.host", Mq().host},
                          {"rabbitmq.port", std::to_string(Mq().amqp_port)},
                          {"rabbitmq.management.plugin.url", Mq().ManagementUrl()},
                          {"rabbitmq.username", Mq().user},
                          {"rabbitmq.password", Mq().password}};
    Status up = app_->Start({.settings = {{"statistic.interval", "1h"}}, .brokers = {row}});
    ASSERT_TRUE(up) << up.error().message();
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static test::Answer Do(const std::string& method, const std::string& target, const std::string& body = "") {
    return test::Call(app_->port(), method, target, body);
  }
  static inline test::RunningApp* app_ = nullptr;
};

TEST_F(RabbitMessagesApi, SendPeekAndReadOverTheInterface) {
  DeclareQueue("api-q");
  json body = {{"type", "RABBITMQ"},
               {"payload", "aGVsbG8gd29ybGQ="},
               {"payloadEncoding", "BASE64"},
               {"headers", {{"tenant", "acme"}}},
               {"properties", {{"contentType", "text/plain"}}}};
  test::Answer sent = Do("POST", "/core/rabbitmq/messages/mq/ROUTING_KEY?routingKey=api-q", body.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  test::Answer page = Do("GET", "/core/rabbitmq/messages/mq/api-q?perPage=5");
  ASSERT_EQ(page.status, 200) << page.body;
  json p = page.Json();
  EXPECT_EQ(p["pageCount"], 1);
  ASSERT_EQ(p["messages"].size(), 1u) << page.body;
  EXPECT_EQ(p["messages"][0]["payload"], "hello world");
  EXPECT_EQ(p["messages"][0]["payloadBytes"], "11");
  EXPECT_EQ(p["messages"][0]["headers"]["tenant"]["value"], "acme");
  EXPECT_EQ(p["messages"][0]["properties"]["contentType"]["value"], "text/plain");
  EXPECT_EQ(Do("GET", "/core/rabbitmq/messages/mq/api-q/1").Json()["payload"], "hello world");
  test::Answer beyond = Do("GET", "/core/rabbitmq/messages/mq/api-q/2");
  EXPECT_EQ(beyond.Json().value("code", ""), "RABBIT_MESSAGE_NOT_FOUND") << beyond.body;
  EXPECT_EQ(beyond.Json().value("error", ""), "Rabbit message: 2 not found");
  EXPECT_EQ(Do("GET", "/core/rabbitmq/messages/mq/api-q/all").Json()["messages"].size(), 1u);

  // Refusals: an unroutable message, a payload that is no Base64, a
  // delivery-limited quorum queue.
  test::Answer lost = Do("POST", "/core/rabbitmq/messages/mq/EXCHANGE", json{{"type", "RABBITMQ"}}.dump());
  EXPECT_EQ(lost.status, 500) << lost.body;
  EXPECT_EQ(lost.Json().value("code", ""), "RABBIT_INTERNAL_ERROR");
  EXPECT_NE(lost.Json().value("error", "").find("not routed"), std::string::npos) << lost.body;
  test::Answer bad = Do("POST", "/core/rabbitmq/messages/mq/ROUTING_KEY?routingKey=api-q",
                        json{{"type", "RABBITMQ"}, {"payload", "%%%"}, {"payloadEncoding", "BASE64"}}.dump());
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.Json()["details"]["field"], "payload");
  DeclareQueue("api-limited", {{"x-queue-type", "quorum"}, {"x-delivery-limit", 5}});
  test::Answer limited = Do("GET", "/core/rabbitmq/messages/mq/api-limited");
  EXPECT_EQ(limited.status, 400) << limited.body;
  EXPECT_NE(limited.Json().value("error", "").find("delivery limit of 5"), std::string::npos) << limited.body;
  EXPECT_EQ(Do("POST", "/core/rabbitmq/messages/mq/exchange", json{{"type", "RABBITMQ"}}.dump()).status, 400);
}

// A message's parameters: drawn afresh for every copy of a repeat, the
// caller's global parameter taking over the message's own, in the payload,
// the header values and the property values; one that cannot be resolved
// refuses the send and nothing is published.
TEST_F(RabbitMessagesApi, ParametersAreResolvedForEveryCopy) {
  DeclareQueue("api-params");
  ASSERT_EQ(Do("POST", "/core/parameters", R"([{"key":"env","value":{"type":"STRING","value":"prod"}}])").status, 200);
  json body = json::parse(R"({"type":"RABBITMQ","payload":"n={{n}} env=${env} id={{id}} keep={{other}}",
      "headers":{"h":"{{n}}"},"properties":{"messageId":"m-{{id}}","correlationId":"${n}"},
      "iteration":3,"interval":"PT0S","params":[
        {"key":"n","value":{"type":"RANDOM_LONG","from":7,"to":7}},
        {"key":"env","value":{"type":"DEFAULT","value":"dev"}},
        {"key":"id","value":{"type":"RANDOM_UUID"}}]})");
  test::Answer sent = Do("POST", "/core/rabbitmq/messages/mq/ROUTING_KEY?routingKey=api-params", body.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_TRUE(test::WaitFor(
      [] { return json::parse(Management("GET", "/api/queues/%2F/api-params").second).value("messages", 0) >= 3; }, 30s,
      50ms));
  json all = Do("GET", "/core/rabbitmq/messages/mq/api-params/all").Json()["messages"];
  ASSERT_EQ(all.size(), 3u) << all.dump();
  const std::regex form(R"(n=7 env=prod id=([0-9a-f-]{36}) keep=\{\{other\}\})");
  std::set<std::string> ids;
  for (const auto& m : all) {
    std::smatch match;
    const std::string payload = m["payload"];
    ASSERT_TRUE(std::regex_match(payload, match, form)) << payload;
    ids.insert(match[1]);
    EXPECT_EQ(m["headers"]["h"]["value"], "7") << m.dump();
    EXPECT_EQ(m["properties"]["messageId"]["value"], "m-" + match[1].str()) << m.dump();
    EXPECT_EQ(m["properties"]["correlationId"]["value"], "7") << m.dump();
  }
  EXPECT_EQ(ids.size(), 3u) << "each copy draws its own values: " << all.dump();

  json bad = json::parse(R"({"type":"RABBITMQ","payload":"{{bad}}","iteration":2,"params":[
      {"key":"bad","value":{"type":"RANDOM_REGEXP","value":"(x"}}]})");
  test::Answer refused = Do("POST", "/core/rabbitmq/messages/mq/ROUTING_KEY?routingKey=api-params", bad.dump());
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.Json().value("code", ""), "VALIDATION_ERROR") << refused.body;
  EXPECT_NE(refused.Json().value("error", "").find(R"(parameter "bad": RANDOM_REGEXP: invalid regular expression)"),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(Do("GET", "/core/rabbitmq/messages/mq/api-params/all").Json()["messages"].size(), 3u);
}

TEST_F(RabbitMessagesApi, AStreamQueueIsReadThroughTheInterface) {
  DeclareQueue("api-stream", {{"x-queue-type", "stream"}});
  for (int i = 1; i <= 5; ++i) {
    json m = {{"type", "RABBITMQ"}, {"payload", "st" + std::to_string(i)}};
    ASSERT_EQ(Do("POST", "/core/rabbitmq/messages/mq/ROUTING_KEY?routingKey=api-stream", m.dump()).status, 200);
  }
  test::Answer page = Do("GET", "/core/rabbitmq/messages/mq/api-stream?orderBy=OLDEST_FIRST");
  ASSERT_EQ(page.status, 200) << page.body;
  json p = page.Json();
  ASSERT_EQ(p["messages"].size(), 5u) << page.body;
  EXPECT_EQ(p["messages"][0]["payload"], "st1");
  EXPECT_EQ(p["messages"][4]["id"], 5);
  EXPECT_EQ(p["messages"][0]["deliveryMode"], "PERSISTENT");
  test::Answer by_id = Do("GET", "/core/rabbitmq/messages/mq/api-stream/1");
  EXPECT_EQ(by_id.status, 500) << by_id.body;
  EXPECT_NE(by_id.body.find("stream queues not supported for get by id"), std::string::npos) << by_id.body;
}

}  // namespace
}  // namespace zevu::rabbitmq::messages_peers_test
