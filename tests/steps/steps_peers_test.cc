// A stand-in for the scenario engine, against the whole backend and real
// peers: what it knows of the broker families is the step registry the
// wiring hands the families (core::Wiring::steps) and the step contract
// (libs/core/steps.h). For every family it sends a template message,
// listens, reads one matching message within a bound and reads all that a
// queue holds, and it checks that what a family does not serve is said so.
// Peers are set up beside the backend with their own tools (queues,
// streams, tubes, a Redis group's pending entries), never through a
// family. Kafka's case on real brokers (Kafka 4.3 and 3.9):
// libs/brokers/kafka/broker_views_peers_test.cc.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/auth/call_context.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/wiring.h"
#include "tests/fakes/jolokia.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/support/wait.h"

namespace zevu::steps_peers_test {
namespace {

// A read-all filter that lists a queue in its own order: RabbitMQ lists
// newest first unless told otherwise, and its times have whole seconds, so
// messages sent together come back in queue order only oldest first.
std::string QueueOrder(std::string_view type) { return type == "RABBITMQ" ? R"({"orderBy":"OLDEST_FIRST"})" : ""; }


using namespace std::chrono_literals;

// A template's body: a JSON object naming the message and a parameter the
// send fills in.
std::string Body(const std::string& marker) { return R"({"m":")" + marker + R"(","p":"{{p1}}"})"; }
constexpr std::string_view kParams = R"("paramsV1":[{"key":"p1","value":{"type":"STRING","value":"filled"}}])";

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

store::model::Broker Row(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> props) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::move(type);
  b.Properties.map.emplace();
  for (auto& [k, v] : props) b.Properties.Set(k, v);
  b.Enabled = true;
  return b;
}

size_t Keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// RabbitMQ's management interface as its administrator: the status.
long RabbitManagement(const std::string& method, const std::string& path, const std::string& body) {
  const peers::RabbitMq& mq = peers::SharedRabbitMq();
  std::string out;
  long status = 0;
  CURL* h = curl_easy_init();
  const std::string url = mq.ManagementUrl() + path;
  const std::string auth = mq.user + ":" + mq.password;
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
  return status;
}

bool Holds(const std::vector<std::string>& bodies, std::string_view marker) {
  for (const auto& b : bodies) {
    if (b.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& bodies) {
  std::string out;
  for (const auto& b : bodies) out += b + "\n";
  return out;
}

core::MessageMatch BodyHolds(std::string marker) {
  return [marker](const listen::Envelope& e) { return e.Body.find(marker) != std::string::npos; };
}

// One family as the engine meets it: a step's selector, and how one
// message whose body holds a marker gets into the selected queue.
struct Target {
  std::string type;
  std::string selector;
  std::function<void(const std::string& marker)> put;
  // Makes what was put readable by a read of all, when the family's
  // listing needs more than the message (a Redis group's pending entries).
  std::function<void()> readable;
  // The peer cannot release what a listen made (librdkafka's mock cluster
  // serves no group deletion): the close says so, and returns.
  bool release_fails = false;
  // Whether `put` is a send of the contract, whose template's parameter
  // the send fills in.
  bool sends = true;
};

class StepUser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kafka_ = new peers::KafkaMock(peers::StartKafkaMock({.brokers = 1, .topics = {"events"}}));
    const peers::RabbitMq& mq = peers::SharedRabbitMq();
    ASSERT_EQ(RabbitManagement("PUT", "/api/queues/%2F/events", R"({"durable":true})"), 201);
    ASSERT_EQ(RabbitManagement("PUT", "/api/queues/%2F/kept", R"({"durable":true})"), 201);
    ASSERT_EQ(RabbitManagement("PUT", "/api/queues/%2F/limited",
                               R"({"durable":true,"arguments":{"x-queue-type":"quorum","x-delivery-limit":3}})"),
              201);
    artemis_ = new fakes::JolokiaFake(fakes::StartJolokiaFake({}));
    artemis_->SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
    tarantool_ = new peers::Tarantool(peers::StartTarantool(
        {.init_lua = "package.path = '" ZEVU_TARANTOOL_FAKES "/?.lua;' .. package.path\n"
                     "require('queue').create_tube('events', 'fifo')\n"
                     "require('queue').create_tube('kept', 'fifo')\n"}));
    redis_ = new peers::Redis(peers::StartRedis());
    ASSERT_EQ(Redis({"XGROUP", "CREATE", "events", "g", "$", "MKSTREAM"}), "OK");
    etcd_ = new peers::Etcd(peers::StartEtcd());
    nats_ = new peers::Nats(peers::StartNats());

    app_ = new test::RunningApp("zevu-steps");
    compose::Extensions ext;
    // The engine's view: the registry the families file their steps in.
    ext.families.push_back([](core::Wiring& w) -> Status {
      steps_ = &w.steps;
      return {};
    });
    Status up = app_->Start(
        {.settings = {{"statistic.interval", "1h"}},
         .brokers = {Row("k", "KAFKA", {{"bootstrap.servers", kafka_->bootstrap}}),
                     Row("mq", "RABBITMQ",
                         {{"rabbitmq.host", mq.host},
                          {"rabbitmq.port", std::to_string(mq.amqp_port)},
                          {"rabbitmq.management.plugin.url", mq.ManagementUrl()},
                          {"rabbitmq.username", mq.user},
                          {"rabbitmq.password", mq.password}}),
                     Row("art", "ARTEMIS",
                         {{"url", artemis_->BrokerUrl()},
                          {"artemis.username", artemis_->user},
                          {"artemis.password", artemis_->password},
                          {"artemis.management.address", "activemq.management"}}),
                     Row("tnt", "TARANTOOL",
                         {{"url", "tcp://" + tarantool_->host + ":" + std::to_string(tarantool_->port)},
                          {"tarantool.username", tarantool_->user},
                          {"tarantool.password", tarantool_->password}}),
                     Row("rd", "REDIS", {{"url", "127.0.0.1:" + std::to_string(redis_->port)}}),
                     Row("kv", "ETCD", {{"etcd.host", etcd_->Endpoint()}, {"etcd.timeout", "PT3S"}}),
                     Row("js", "NATS", {{"url", nats_->Url()}})},
         .ext = std::move(ext)});
    ASSERT_TRUE(up) << up.error().message();
    ASSERT_NE(steps_, nullptr);
    test::Answer stream = test::Call(app_->port(), "POST", "/core/nats/streams/js",
                                     R"({"name":"orders","config":{"subjects":["orders.*"]}})");
    ASSERT_EQ(stream.status, 200) << stream.body;
  }
  static void TearDownTestSuite() {
    delete app_;
    delete nats_;
    delete etcd_;
    delete redis_;
    delete tarantool_;
    delete artemis_;
    delete kafka_;
  }

  // The run's context: the default user, as a scenario run carries it.
  static Context RunContext(std::chrono::seconds limit = 180s) {
    return auth::WithCallContext(Context::Background().WithTimeout(limit), {.Login = "zevu-user"});
  }

  static std::shared_ptr<const core::StepFamily> Family(std::string_view type) {
    auto f = steps_->Get(type);
    EXPECT_TRUE(f) << f.error().message();
    return f ? *f : nullptr;
  }

  // A send through the contract of a template naming the marker.
  static std::function<void(const std::string&)> Sender(std::string type, api::Queue queue,
                                                        std::function<std::string(const std::string&)> message) {
    return [type, queue, message](const std::string& marker) {
      auto family = Family(type);
      ASSERT_TRUE(family);
      Status sent = family->Send(RunContext(60s), queue, message(Body(marker)));
      ASSERT_TRUE(sent) << type << " send: " << sent.error().message();
    };
  }

  static std::string Redis(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"redis-cli", "-p", std::to_string(redis_->port)};
    argv.insert(argv.end(), args.begin(), args.end());
    peers::RunResult r = peers::RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Listen, read one, read all, through the contract alone.
  static void Exercise(const Target& t) {
    SCOPED_TRACE(t.type);
    auto family = Family(t.type);
    ASSERT_TRUE(family);
    const Context ctx = RunContext();

    // A listen hands over what is put after it opened.
    auto sub = family->Listen(ctx, t.selector);
    ASSERT_TRUE(sub) << sub.error().message();
    t.put("heard");
    auto heard = (*sub)->Next(ctx.WithTimeout(60s));
    ASSERT_TRUE(heard && *heard) << (heard ? "the listen ended" : heard.error().message());
    EXPECT_NE((*heard)->Body.find("heard"), std::string::npos) << (*heard)->Body;
    if (t.sends) {
      EXPECT_NE((*heard)->Body.find(R"("p":"filled")"), std::string::npos) << (*heard)->Body;
    }
    Status closed = (*sub)->Close();
    EXPECT_TRUE(closed || t.release_fails) << closed.error().message();

    // A read of one waits for the message it asks for, passing others by;
    // messages keep coming until it has returned.
    std::atomic<bool> done = false;
    Result<listen::Envelope> one = Fail(Error("not read"));
    std::thread reader([&] {
      one = family->ReadOne(ctx, t.selector, BodyHolds("wanted"), 60s);
      done = true;
    });
    for (int i = 0; i < 600 && !done; ++i) {
      t.put("noise");
      t.put("wanted");
      test::WaitFor([&] { return done.load(); }, 200ms, 20ms);
    }
    reader.join();
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_NE(one->Body.find("wanted"), std::string::npos) << one->Body;
    // ... and gives up once its bound has passed.
    auto none = family->ReadOne(ctx, t.selector, [](const listen::Envelope&) { return false; }, 1500ms);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().Is(core::kErrNoMatchInTime)) << none.error().message();

    // A read of all: what the queue holds now, narrowed by the filter.
    t.put("quebec");
    t.put("xray");
    if (t.readable) t.readable();
    std::vector<std::string> bodies;
    EXPECT_TRUE(test::WaitFor(
        [&] {
          auto all = family->ReadAll(ctx, t.selector, "");
          if (all) bodies = *all;
          return Holds(bodies, "quebec") && Holds(bodies, "xray");
        },
        60s, 200ms))
        << Joined(bodies);
    auto only = family->ReadAll(ctx, t.selector, R"({"search":"xray"})");
    ASSERT_TRUE(only) << only.error().message();
    EXPECT_TRUE(Holds(*only, "xray")) << Joined(*only);
    EXPECT_FALSE(Holds(*only, "quebec")) << Joined(*only);
  }

  static peers::KafkaMock* kafka_;
  static fakes::JolokiaFake* artemis_;
  static peers::Tarantool* tarantool_;
  static peers::Redis* redis_;
  static peers::Etcd* etcd_;
  static peers::Nats* nats_;
  static test::RunningApp* app_;
  static const core::StepRegistry* steps_;
};
peers::KafkaMock* StepUser::kafka_ = nullptr;
fakes::JolokiaFake* StepUser::artemis_ = nullptr;
peers::Tarantool* StepUser::tarantool_ = nullptr;
peers::Redis* StepUser::redis_ = nullptr;
peers::Etcd* StepUser::etcd_ = nullptr;
peers::Nats* StepUser::nats_ = nullptr;
test::RunningApp* StepUser::app_ = nullptr;
const core::StepRegistry* StepUser::steps_ = nullptr;

TEST_F(StepUser, Kafka) {
  auto send = Sender("KAFKA", {.brokerName = "k", .name = "events"}, [](const std::string& body) {
    return R"({"type":"KAFKA","content":)" + Quoted(body) + R"(,"headers":{"h":"{{p1}}"},)" + std::string(kParams) +
           "}";
  });
  Exercise({.type = "KAFKA",
            .selector = R"({"brokerType":"KAFKA","brokerName":"k","topicName":"events"})",
            .put = send,
            .release_fails = true});
  // The parameters were filled in, in the value and the headers alike.
  auto sub = Family("KAFKA")->Listen(RunContext(), R"({"brokerName":"k","topicName":"events"})");
  ASSERT_TRUE(sub);
  send("params");
  auto m = (*sub)->Next(RunContext(60s));
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->Body, R"({"m":"params","p":"filled"})");
  EXPECT_EQ((*m)->Headers["h"], "filled");
  (void)(*sub)->Close();
}

TEST_F(StepUser, RabbitMq) {
  Exercise({.type = "RABBITMQ",
            .selector = R"({"brokerType":"RABBITMQ","brokerName":"mq","queueName":"events"})",
            .put = Sender("RABBITMQ", {.brokerName = "mq", .name = "events"}, [](const std::string& body) {
              return R"({"type":"RABBITMQ","payload":)" + Quoted(body) + R"(,"properties":{"type":"{{p1}}"},)" +
                     std::string(kParams) + "}";
            })});
}

TEST_F(StepUser, Artemis) {
  Exercise({.type = "ARTEMIS",
            .selector = R"({"brokerType":"ARTEMIS","brokerName":"art","addressName":"orders","queueName":"q1"})",
            .put = Sender("ARTEMIS", {.brokerName = "art", .name = "q1", .parent = "orders"},
                          [](const std::string& body) {
                            return R"({"type":"ARTEMIS","body":)" + Quoted(body) + "," + std::string(kParams) + "}";
                          })});
}

TEST_F(StepUser, TarantoolReadsButSendsNoTemplate) {
  auto family = Family("TARANTOOL");
  ASSERT_TRUE(family);
  Status sent = family->Send(RunContext(), {.brokerName = "tnt", .name = "events"}, R"({"type":"TARANTOOL"})");
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().Is(core::kErrStepUnsupported)) << sent.error().message();
  EXPECT_EQ(sent.error().message(), "send on TARANTOOL: not supported by this broker family");
  Exercise({.type = "TARANTOOL",
            .selector = R"({"brokerType":"TARANTOOL","brokerName":"tnt","spaceName":"events"})",
            .put = [](const std::string& marker) {
              peers::RunResult r = tarantool_->Eval("require('queue').tube.events:put({m = '" + marker +
                                                    "'}) return true");
              ASSERT_EQ(r.exit_code, 0) << r.Describe();
            },
            .sends = false});
}

TEST_F(StepUser, Redis) {
  Exercise({.type = "REDIS",
            .selector = R"({"brokerType":"REDIS","brokerName":"rd","streamName":"events","groupName":"g"})",
            .put = Sender("REDIS", {.brokerName = "rd", .name = "events", .parent = "g"},
                          [](const std::string& body) {
                            return R"({"type":"REDIS","payload":)" + Quoted(body) + "," + std::string(kParams) + "}";
                          }),
            // The group's consumer reads what was added: its pending entries.
            .readable = [] { Redis({"XREADGROUP", "GROUP", "g", "c1", "STREAMS", "events", ">"}); }});
}

TEST_F(StepUser, Nats) {
  Exercise({.type = "NATS",
            .selector = R"({"brokerType":"NATS","brokerName":"js","streamName":"orders"})",
            .put = Sender("NATS", {.brokerName = "js", .name = "orders"}, [](const std::string& body) {
              return R"({"type":"NATS","subject":"orders.new","payload":)" + Quoted(body) +
                     R"(,"headers":{"h":"{{p1}}"},)" + std::string(kParams) + "}";
            })});
}

TEST_F(StepUser, EtcdServesNoStep) {
  auto family = Family("ETCD");
  ASSERT_TRUE(family);
  const Context ctx = RunContext();
  const std::string selector = R"({"brokerType":"ETCD","brokerName":"kv"})";
  std::vector<Error> failures;
  if (Status s = family->Send(ctx, {.brokerName = "kv", .name = "k"}, "{}"); !s) failures.push_back(s.error());
  if (auto s = family->Listen(ctx, selector); !s) failures.push_back(s.error());
  if (auto s = family->ReadOne(ctx, selector, {}, 5s); !s) failures.push_back(s.error());
  if (auto s = family->ReadAll(ctx, selector, ""); !s) failures.push_back(s.error());
  ASSERT_EQ(failures.size(), 4u);
  const char* calls[] = {"send", "listen", "read one", "read all"};
  for (size_t i = 0; i < failures.size(); ++i) {
    EXPECT_TRUE(failures[i].Is(core::kErrStepUnsupported));
    EXPECT_EQ(failures[i].message(), std::string(calls[i]) + " on ETCD: not supported by this broker family");
  }
}

// What the engine gets back for a step whose selector or template is
// faulty, before anything reaches a broker.
// Each family says which step calls it serves, as the calls themselves
// answer: ETCD none, TARANTOOL no send, the others every call.
TEST_F(StepUser, EveryFamilySaysWhichStepKindsItServes) {
  using K = core::StepKind;
  const struct {
    const char* type;
    bool send, listen, read_one, read_all;
  } families[] = {
      {"KAFKA", true, true, true, true},     {"RABBITMQ", true, true, true, true}, {"ARTEMIS", true, true, true, true},
      {"TARANTOOL", false, true, true, true}, {"REDIS", true, true, true, true},    {"ETCD", false, false, false, false},
      {"NATS", true, true, true, true},
  };
  for (const auto& f : families) {
    auto family = Family(f.type);
    ASSERT_TRUE(family) << f.type;
    EXPECT_EQ(family->Serves(K::kSend), f.send) << f.type;
    EXPECT_EQ(family->Serves(K::kListen), f.listen) << f.type;
    EXPECT_EQ(family->Serves(K::kReadOne), f.read_one) << f.type;
    EXPECT_EQ(family->Serves(K::kReadAll), f.read_all) << f.type;
  }
}

TEST_F(StepUser, FaultyStepsAreAnsweredInTheFamiliesWords) {
  const Context ctx = RunContext();
  struct Listen {
    std::string type, selector, error;
  } listens[] = {
      {"KAFKA", R"({"brokerName":"k"})", "kafka: brokerName and topicName required"},
      {"KAFKA", R"({"brokerType":"KSQLDB","brokerName":"k","topicName":""})",
       "ksqldb: brokerName and topicName required"},
      {"RABBITMQ", R"({"queueName":"events"})", "rabbitmq: brokerName and queueName required"},
      {"ARTEMIS", R"({"brokerName":"art","queueName":"q1"})",
       "artemis: brokerName, addressName and queueName required"},
      {"TARANTOOL", R"({"brokerName":"tnt"})", "tarantool: brokerName and spaceName required"},
      {"REDIS", R"({"brokerName":"rd","groupName":"g"})", "redis: brokerName and streamName required"},
      {"NATS", R"({"brokerName":"js"})", "nats: brokerName and streamName required"},
  };
  for (const Listen& c : listens) {
    auto got = Family(c.type)->Listen(ctx, c.selector);
    ASSERT_FALSE(got) << c.type << " " << c.selector;
    EXPECT_EQ(got.error().message(), c.error);
    auto one = Family(c.type)->ReadOne(ctx, c.selector, {}, 5s);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message(), c.error);
  }
  struct Typed {
    std::string type, selector, prefix;
  } typed[] = {
      {"RABBITMQ", R"({"brokerName":"mq","queueName":5})", "rabbit selector: "},
      {"KAFKA", R"({"brokerName":"k","topicName":[]})", "kafka selector: "},
      {"KAFKA", R"({"brokerType":"KSQLDB","brokerName":"k","topicName":[]})", "ksql selector: "},
  };
  for (const Typed& c : typed) {
    auto got = Family(c.type)->Listen(ctx, c.selector);
    ASSERT_FALSE(got) << c.selector;
    EXPECT_TRUE(got.error().message().starts_with(c.prefix)) << got.error().message();
  }

  struct ReadAll {
    std::string type, selector, filter, error;
  } reads[] = {
      {"KAFKA", R"({"brokerName":"k"})", "", "kafka: topicName required"},
      {"REDIS", R"({"brokerName":"rd","streamName":"events"})", "", "redis: groupName required"},
      {"ARTEMIS", R"({"brokerName":"art","addressName":"orders","queueName":7})", "", "artemis: queueName required"},
      {"TARANTOOL", R"({"spaceName":"events"})", "", "tarantool: brokerName required"},
  };
  for (const ReadAll& c : reads) {
    auto got = Family(c.type)->ReadAll(ctx, c.selector, c.filter);
    ASSERT_FALSE(got) << c.type << " " << c.selector;
    EXPECT_EQ(got.error().message(), c.error);
  }
  struct Filter {
    std::string type, selector, filter, prefix;
  } filters[] = {
      {"RABBITMQ", R"({"brokerName":"mq","queueName":"events"})", R"({"fromSize":"10"})", "rabbit filter: "},
      {"KAFKA", R"({"brokerName":"k","topicName":"events"})", R"({"fromDate":"yesterday"})", "kafka filter: "},
      {"NATS", R"({"brokerName":"js","streamName":"orders"})", R"({"toSize":[1]})", "nats filter: "},
  };
  for (const Filter& c : filters) {
    auto got = Family(c.type)->ReadAll(ctx, c.selector, c.filter);
    ASSERT_FALSE(got) << c.type << " " << c.filter;
    EXPECT_TRUE(got.error().message().starts_with(c.prefix)) << got.error().message();
  }

  Status no_subject = Family("NATS")->Send(ctx, {.brokerName = "js", .name = "orders"}, R"({"type":"NATS"})");
  ASSERT_FALSE(no_subject);
  EXPECT_EQ(no_subject.error().message(), "nats template: subject is required");
  Status no_group = Family("REDIS")->Send(ctx, {.brokerName = "rd", .name = "events"}, R"({"type":"REDIS"})");
  ASSERT_FALSE(no_group);
  EXPECT_EQ(no_group.error().message(), "redis template: consumer group (queue.parent) is required");
  Status not_json = Family("KAFKA")->Send(ctx, {.brokerName = "k", .name = "events"}, "{");
  EXPECT_FALSE(not_json);
}

// A read of one on a family whose listen takes messages out of the queue
// (RabbitMQ, Tarantool) leaves there every message it passes by, and the
// one it keeps while that one's use fails.
TEST_F(StepUser, ReadOneLeavesInTheQueueWhatItDoesNotKeep) {
  struct Kind {
    std::string type, selector;
    std::function<void(const std::string&)> put;
  } kinds[] = {
      {"RABBITMQ", R"({"brokerType":"RABBITMQ","brokerName":"mq","queueName":"kept"})",
       Sender("RABBITMQ", {.brokerName = "mq", .name = "kept"},
              [](const std::string& body) {
                return R"({"type":"RABBITMQ","payload":)" + Quoted(body) + "," + std::string(kParams) + "}";
              })},
      {"TARANTOOL", R"({"brokerType":"TARANTOOL","brokerName":"tnt","spaceName":"kept"})",
       [](const std::string& marker) {
         peers::RunResult r =
             tarantool_->Eval("require('queue').tube.kept:put({m = '" + marker + "'}) return true");
         ASSERT_EQ(r.exit_code, 0) << r.Describe();
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.type);
    auto family = Family(k.type);
    ASSERT_TRUE(family);
    const Context ctx = RunContext();
    auto held = [&] {
      auto all = family->ReadAll(ctx, k.selector, QueueOrder(k.type));
      EXPECT_TRUE(all) << all.error().message();
      return all ? *all : std::vector<std::string>{};
    };
    k.put("first-noise");
    k.put("kept-one");
    k.put("second-noise");
    ASSERT_TRUE(test::WaitFor([&] { return held().size() == 3; }, 30s, 50ms)) << Joined(held());

    std::vector<std::string> used;
    auto got = family->ReadOne(ctx, k.selector, BodyHolds("kept-one"), 30s, [&](const listen::Envelope& m) -> Status {
      used.push_back(m.Body);
      return {};
    });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_NE(got->Body.find("kept-one"), std::string::npos);
    ASSERT_EQ(used.size(), 1u);
    // Only the kept one is gone; the others are back, in their order.
    std::vector<std::string> left;
    ASSERT_TRUE(test::WaitFor([&] { return (left = held()).size() == 2; }, 30s, 50ms)) << Joined(left);
    EXPECT_NE(left[0].find("first-noise"), std::string::npos) << Joined(left);
    EXPECT_NE(left[1].find("second-noise"), std::string::npos) << Joined(left);

    // A use that fails leaves the message in the queue too.
    auto refused = family->ReadOne(ctx, k.selector, BodyHolds("second-noise"), 30s,
                                   [](const listen::Envelope&) -> Status { return Fail("cannot bind"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "cannot bind");
    ASSERT_TRUE(test::WaitFor([&] { return (left = held()).size() == 2; }, 30s, 50ms)) << Joined(left);

    // Nothing matches: everything stays, and the bound ends the read.
    auto none = family->ReadOne(ctx, k.selector, BodyHolds("absent"), 1500ms);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().Is(core::kErrNoMatchInTime)) << none.error().message();
    ASSERT_TRUE(test::WaitFor([&] { return (left = held()).size() == 2; }, 30s, 50ms)) << Joined(left);

    // A stopped read ends within a second: stopped once it holds a message
    // it passed by, which then is back in the queue.
    k.put("third-noise");
    const Context run = RunContext().WithCancel();
    std::atomic<bool> seen = false, done = false;
    std::thread reader([&] {
      (void)family->ReadOne(run, k.selector, [&](const listen::Envelope& m) {
        if (m.Body.find("third-noise") != std::string::npos) seen = true;
        return false;
      }, std::nullopt);
      done = true;
    });
    ASSERT_TRUE(test::WaitFor([&] { return seen.load(); }, 30s, 5ms));
    const auto stopped_at = std::chrono::steady_clock::now();
    run.Cancel();
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 1s, 5ms)) << "the read did not end within a second";
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    ASSERT_TRUE(test::WaitFor([&] { return (left = held()).size() == 3; }, 30s, 50ms)) << Joined(left);
    // Emptied for the next kind's count.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(family->ReadOne(ctx, k.selector, {}, 30s));
  }
}

// A read that passes messages by raises their delivery count on a quorum
// queue: with a delivery limit, such a read is refused before it begins.
TEST_F(StepUser, RabbitMqRefusesAFilteredReadOfAQuorumQueueWithADeliveryLimit) {
  auto family = Family("RABBITMQ");
  ASSERT_TRUE(family);
  const std::string selector = R"({"brokerType":"RABBITMQ","brokerName":"mq","queueName":"limited"})";
  auto got = family->ReadOne(RunContext(), selector, BodyHolds("x"), 5s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with(R"(read refused: quorum queue "limited" has a delivery limit of 3)"))
      << got.error().message();
}

}  // namespace
}  // namespace zevu::steps_peers_test
