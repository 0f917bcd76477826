// The scenario step executors against real peers, each called as the walk
// calls it (a node, the graph's text, the run's context): the message
// steps over the broker families as the whole backend wires them (the step
// registry handed to the families), what they leave in the queues, and how
// soon a stopped run's read ends. Peers are set up and looked at beside
// the backend with their own tools or through the families' contract,
// never through the executor under test. The Kafka cases on a real Kafka
// 4.3 broker: scenario_steps_kafka_peers_test.cc.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/json/writer.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/wiring.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "tests/fakes/jolokia.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/support/wait.h"

namespace zevu::scenario_steps_peers_test {
namespace {

// A read-all filter that lists a queue in its own order: RabbitMQ lists
// newest first unless told otherwise, and its times have whole seconds, so
// messages sent together come back in queue order only oldest first.
std::string QueueOrder(std::string_view type) { return type == "RABBITMQ" ? R"({"orderBy":"OLDEST_FIRST"})" : ""; }


using namespace std::chrono_literals;
using workflow::steps::testing::Call;
namespace vars = workflow::vars;

// Gives the text as a JSON string literal with its quotes, for bodies and rules that are JSON
// themselves but travel as a string value of another document.
std::string Quoted(std::string_view text) {
  std::string out;
  json::AppendQuoted(out, text);
  return out;
}

// Builds an enabled broker row from plain name and value pairs. The map is created before the
// pairs are set, so a row with no pairs still has an empty map rather than none.
store::model::Broker Row(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> props) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::move(type);
  b.Properties.map.emplace();
  for (auto& [k, v] : props) b.Properties.Set(k, v);
  b.Enabled = true;
  return b;
}

// A libcurl write callback. The response may come in several pieces, so each one is appended, and
// the full byte count must be returned: any other number makes libcurl abort the transfer.
size_t Keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// RabbitMQ's management interface as its administrator: the status.
long RabbitManagement(const std::string& method, const std::string& path, const std::string& body) {
  const peers::RabbitMq& mq = peers::SharedRabbitMq();
  std::string out;
  // Stays 0 when no HTTP response arrives, which no caller mistakes for success, as the caller
  // compares with 201. The response body is collected in out and goes no further.
  long status = 0;
  CURL* h = curl_easy_init();
  const std::string url = mq.ManagementUrl() + path;
  const std::string auth = mq.user + ":" + mq.password;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERPWD, auth.c_str());
  // Names the verb outright. Setting POSTFIELDS further down would otherwise make the request a
  // POST, and the queues are created with PUT.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  // libcurl keeps the pointer and does not copy the body, so body has to live until the transfer
  // is over; as the caller's string, it does.
  if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The list is still in use during the transfer, so it is freed only after curl_easy_perform has
  // returned.
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return status;
}

// Puts one body on each line, for the messages of failed checks.
std::string Joined(const std::vector<std::string>& bodies) {
  std::string out;
  for (const auto& b : bodies) out += b + "\n";
  return out;
}

// Counts bodies, not hits: a body that holds the marker twice adds 1.
size_t CountHolding(const std::vector<std::string>& bodies, std::string_view marker) {
  size_t n = 0;
  for (const auto& b : bodies) n += b.find(marker) != std::string::npos;
  return n;
}

// A READ_MESSAGE node.
std::string ReadNode(std::string_view uuid, std::string_view selector, std::string_view rest) {
  // The pieces are joined as raw text: selector is a whole JSON object, rest a list of members
  // without a leading comma. An empty rest gets no comma before it, so the node stays valid JSON.
  return std::string(R"({"uuid":")") + std::string(uuid) + R"(","type":"READ_MESSAGE","properties":{"queueSelector":)" +
         std::string(selector) + (rest.empty() ? "" : ",") + std::string(rest) + "}}";
}

// One family as the read steps meet it: a selector, and how a message with
// a body and an optional "kind" header gets into the selected queue.
struct Target {
  // The broker type as the registry knows it; the cases also use it in SCOPED_TRACE, to tell which
  // family failed, and to pick families out.
  std::string type;
  std::string selector;
  // The families whose messages carry no headers of ours take kind and ignore it, so a caller can
  // pass one for any family.
  std::function<void(const std::string& body, const std::string& kind)> put;
  // The header pattern that picks kind "order"; empty: the family's
  // messages carry no headers of ours.
  std::string order_pattern;
};

// One backend and its peers serve the whole suite, so queues keep what earlier cases left in them.
// The cases get by with separate queue names (orders, kept, quiet), scenario numbers of their own,
// and checks that do not mind leftovers where a queue is used twice.
class ScenarioSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kafka_ = new peers::KafkaMock(peers::StartKafkaMock({.brokers = 1, .topics = {"orders", "quiet"}}));
    const peers::RabbitMq& mq = peers::SharedRabbitMq();
    for (const char* q : {"orders", "kept", "quiet"}) {
      // %2F is the default virtual host "/" in a path. The management interface answers 201 for a
      // new queue and 204 for one that was already there, so asking for 201 also makes sure that
      // the queues start out new.
      ASSERT_EQ(RabbitManagement("PUT", std::string("/api/queues/%2F/") + q, R"({"durable":true})"), 201);
    }
    artemis_ = new fakes::JolokiaFake(fakes::StartJolokiaFake({}));
    // Address orders has the queue q1 and address quiet has q2. Targets() uses the same pairing,
    // so the two must change together.
    artemis_->SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}, {"Address": "quiet", "Name": "q2"}]})");
    // The script extends package.path before its first require('queue'), because Lua searches that
    // path when the module is first loaded. Each tube is a fifo, which is what the cases on order
    // rely on.
    tarantool_ = new peers::Tarantool(peers::StartTarantool(
        {.init_lua = "package.path = '" ZEVU_TARANTOOL_FAKES "/?.lua;' .. package.path\n"
                     "require('queue').create_tube('orders', 'fifo')\n"
                     "require('queue').create_tube('kept', 'fifo')\n"
                     "require('queue').create_tube('quiet', 'fifo')\n"}));
    redis_ = new peers::Redis(peers::StartRedis());
    for (const char* s : {"orders", "quiet"}) {
      // The $ makes the group g start after the stream's present end, and MKSTREAM creates the
      // stream, which does not exist yet and without which the command would fail.
      ASSERT_EQ(Redis({"XGROUP", "CREATE", s, "g", "$", "MKSTREAM"}), "OK");
    }
    nats_ = new peers::Nats(peers::StartNats());

    app_ = new test::RunningApp("zevu-scenario-steps");
    compose::Extensions ext;
    // Called during Start with the finished wiring; it keeps the registry's address so that the
    // executors and Family() use the very families the backend serves.
    ext.families.push_back([](core::Wiring& w) -> Status {
      families_ = &w.steps;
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
                     Row("js", "NATS", {{"url", nats_->Url()}})},
         .ext = std::move(ext)});
    ASSERT_TRUE(up) << up.error().message();
    ASSERT_NE(families_, nullptr);
    // The streams are made through the backend's own interface, so this has to wait until Start
    // has succeeded. The subject orders.* takes in orders.new, which the sends use; quiet.* does
    // the same for quiet.new.
    for (const char* s : {R"({"name":"orders","config":{"subjects":["orders.*"]}})",
                          R"({"name":"quiet","config":{"subjects":["quiet.*"]}})"}) {
      test::Answer stream = test::Call(app_->port(), "POST", "/core/nats/streams/js", s);
      ASSERT_EQ(stream.status, 200) << stream.body;
    }

    // Shared by the three executors and by Var(), so a case reads the very variables a step has
    // written.
    store_ = new std::shared_ptr<workflow::context::Store>(std::make_shared<workflow::context::Store>());
    // Templates come from the suite's map, which Template() fills, so no template has to be stored
    // in the backend. The lock is held for the lookup and the result is returned by value.
    send_ = new workflow::steps::SendMessageExecutor(
        {.templates = [](const Context&, int64_t id) -> Result<core::templates::TemplateDtoRaw> {
           std::lock_guard lock(templates_mu_);
           auto it = templates_.find(id);
           if (it == templates_.end()) return Fail("template not found");
           return it->second;
         },
         .families = families_,
         .context_store = *store_});
    read_ = new workflow::steps::ReadMessageExecutor({.families = families_, .context_store = *store_});
    read_all_ = new workflow::steps::ReadAllExecutor({.families = families_, .context_store = *store_});
  }
  static void TearDownTestSuite() {
    // Taken down in the reverse order of use: the executors point at the backend's registry, and
    // the backend is connected to the peers, so the peers go last.
    delete read_all_;
    delete read_;
    delete send_;
    delete store_;
    delete app_;
    delete nats_;
    delete redis_;
    delete tarantool_;
    delete artemis_;
    delete kafka_;
  }

  // The run's context: the default user, as a scenario run carries it.
  static Context RunContext(std::chrono::seconds limit = 180s) {
    return auth::WithCallContext(Context::Background().WithTimeout(limit), {.Login = "zevu-user"});
  }

  // A lookup that fails is recorded and gives a null pointer, as a function that returns a value
  // cannot use ASSERT; the callers assert on the pointer before they use it.
  static std::shared_ptr<const core::StepFamily> Family(std::string_view type) {
    auto f = families_->Get(type);
    EXPECT_TRUE(f) << f.error().message();
    return f ? *f : nullptr;
  }

  static std::string Redis(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"redis-cli", "-p", std::to_string(redis_->port)};
    argv.insert(argv.end(), args.begin(), args.end());
    peers::RunResult r = peers::RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    // redis-cli ends its answer with a newline, which is cut off here so that a caller can compare
    // with plain "OK".
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Stores the template under the id, replacing one already there, under the same lock that the
  // send's lookup takes.
  static void Template(int64_t id, api::Queue queue, std::string text) {
    std::lock_guard lock(templates_mu_);
    templates_[id] = {.Queue = std::move(queue), .Template = std::move(text)};
  }

  // Both an unknown scenario and an unset name give <unset>, so a check on a variable that was not
  // bound fails with a readable value.
  static vars::Value Var(int64_t scenario, const std::string& name) {
    auto v = (*store_)->GetContextMap(scenario);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }

  // A send through the families' contract (not the executor) of `body`,
  // with the header "kind" where the family carries headers.
  static void Put(const std::string& type, const api::Queue& queue, const std::string& message) {
    // The assertions here end Put alone, not the case that called it. The send runs under a
    // context of its own with 60 s, so stopping or timing out a case's run does not affect it.
    auto family = Family(type);
    ASSERT_TRUE(family);
    Status sent = family->Send(RunContext(60s), queue, message);
    ASSERT_TRUE(sent) << type << " send: " << sent.error().message();
  }

  // Builds the six families' targets for one queue name. The order counts:
  // ReadAllStoresWhatTheQueueHoldsAndLeavesIt takes RabbitMQ as [1] and Tarantool as [5]. The
  // lambdas copy queue, because they are called after this function has returned.
  static std::vector<Target> Targets(const std::string& queue) {
    return {
        {"KAFKA", R"({"brokerType":"KAFKA","brokerName":"k","topicName":")" + queue + R"("})",
         [queue](const std::string& body, const std::string& kind) {
           Put("KAFKA", {.brokerName = "k", .name = queue},
               R"({"type":"KAFKA","content":)" + Quoted(body) + R"(,"headers":{"kind":)" + Quoted(kind) + "}}");
         },
         R"("kind":"order")"},
        {"RABBITMQ", R"({"brokerType":"RABBITMQ","brokerName":"mq","queueName":")" + queue + R"("})",
         [queue](const std::string& body, const std::string& kind) {
           // The kind travels as the message's type property, and the read sees it under the name
           // TYPE; that is why this family's pattern differs from the "kind" of Kafka and NATS.
           Put("RABBITMQ", {.brokerName = "mq", .name = queue},
               R"({"type":"RABBITMQ","payload":)" + Quoted(body) + R"(,"properties":{"type":)" + Quoted(kind) +
                   "}}");
         },
         R"("TYPE":"order")"},
        {"NATS", R"({"brokerType":"NATS","brokerName":"js","streamName":")" + queue + R"("})",
         [queue](const std::string& body, const std::string& kind) {
           // The subject is the stream's name with .new behind it, such as orders.new, which the
           // stream's own subjects orders.* accept.
           Put("NATS", {.brokerName = "js", .name = queue},
               R"({"type":"NATS","subject":")" + queue + R"(.new","payload":)" + Quoted(body) +
                   R"(,"headers":{"kind":)" + Quoted(kind) + "}}");
         },
         R"("kind":"order")"},
        {"REDIS", R"({"brokerType":"REDIS","brokerName":"rd","streamName":")" + queue + R"(","groupName":"g"})",
         [queue](const std::string& body, const std::string&) {
           // For a Redis stream the consumer group is the queue's parent; g is the group made in
           // SetUpTestSuite.
           Put("REDIS", {.brokerName = "rd", .name = queue, .parent = "g"},
               R"({"type":"REDIS","payload":)" + Quoted(body) + "}");
         },
         ""},
        {"ARTEMIS",
         R"({"brokerType":"ARTEMIS","brokerName":"art","addressName":")" + queue + R"(","queueName":")" +
             (queue == "orders" ? "q1" : "q2") + R"("})",
         [queue](const std::string& body, const std::string&) {
           // Here the address is the parent and the queue under it the name: orders has q1,
           // anything else q2.
           Put("ARTEMIS", {.brokerName = "art", .name = queue == "orders" ? "q1" : "q2", .parent = queue},
               R"({"type":"ARTEMIS","body":)" + Quoted(body) + "}");
         },
         ""},
        {"TARANTOOL", R"({"brokerType":"TARANTOOL","brokerName":"tnt","spaceName":")" + queue + R"("})",
         [queue](const std::string& body, const std::string&) {
           // The task's data is the body's object.
           peers::RunResult r = tarantool_->Eval("local json = require('json') require('queue').tube." + queue +
                                                 ":put(json.decode(" + Quoted(body) + ")) return true");
           // The body went into the Lua source as a quoted string and was decoded there, so the
           // task holds an object, not a text. A failed command ends this lambda, and the failure
           // is recorded against the case.
           ASSERT_EQ(r.exit_code, 0) << r.Describe();
         },
         ""},
    };
  }

  static peers::KafkaMock* kafka_;
  static fakes::JolokiaFake* artemis_;
  static peers::Tarantool* tarantool_;
  static peers::Redis* redis_;
  static peers::Nats* nats_;
  static test::RunningApp* app_;
  static const core::StepRegistry* families_;
  static std::shared_ptr<workflow::context::Store>* store_;
  static workflow::steps::SendMessageExecutor* send_;
  static workflow::steps::ReadMessageExecutor* read_;
  static workflow::steps::ReadAllExecutor* read_all_;
  // Guards templates_, which Template() writes and the send executor's lookup reads.
  static std::mutex templates_mu_;
  static std::map<int64_t, core::templates::TemplateDtoRaw> templates_;
};
peers::KafkaMock* ScenarioSteps::kafka_ = nullptr;
fakes::JolokiaFake* ScenarioSteps::artemis_ = nullptr;
peers::Tarantool* ScenarioSteps::tarantool_ = nullptr;
peers::Redis* ScenarioSteps::redis_ = nullptr;
peers::Nats* ScenarioSteps::nats_ = nullptr;
test::RunningApp* ScenarioSteps::app_ = nullptr;
const core::StepRegistry* ScenarioSteps::families_ = nullptr;
std::shared_ptr<workflow::context::Store>* ScenarioSteps::store_ = nullptr;
workflow::steps::SendMessageExecutor* ScenarioSteps::send_ = nullptr;
workflow::steps::ReadMessageExecutor* ScenarioSteps::read_ = nullptr;
workflow::steps::ReadAllExecutor* ScenarioSteps::read_all_ = nullptr;
std::mutex ScenarioSteps::templates_mu_;
std::map<int64_t, core::templates::TemplateDtoRaw> ScenarioSteps::templates_;

// A template send with the run's variables in its texts reaches every
// family that sends templates, once; Tarantool's refusal comes before it.
TEST_F(ScenarioSteps, SendWritesRunVariablesIntoTheTemplateAndSendsItOnce) {
  // The variable n is 2^53 + 1, one more than a double can count to without gaps. Through a double
  // it would become 9007199254740992, so the exact digits in each received body show that it was
  // carried as an integer.
  const int64_t scenario = 11;
  (*store_)->MergeVariables(scenario, {{"who", vars::Value("alice")}, {"n", vars::Value(int64_t{9007199254740993})}});
  // selector and queue name the same place in two ways: the selector is for the listen that
  // watches, the queue is stored with the template and tells the send where to go. If they
  // differed, the listen would wait in vain.
  struct Case {
    std::string type, selector;
    api::Queue queue;
    std::string text;  // the stored template
  } cases[] = {
      {"KAFKA", R"({"brokerName":"k","topicName":"orders"})", {.brokerName = "k", .brokerType = "KAFKA", .name = "orders"},
       R"({"type":"KAFKA","content":"{\"who\":\"%{who}\",\"n\":%{n}}","headers":{"by":"%{who}"}})"},
      {"RABBITMQ", R"({"brokerName":"mq","queueName":"orders"})",
       {.brokerName = "mq", .brokerType = "RABBITMQ", .name = "orders"},
       R"({"type":"RABBITMQ","payload":"{\"who\":\"%{who}\",\"n\":%{n}}"})"},
      {"NATS", R"({"brokerName":"js","streamName":"orders"})", {.brokerName = "js", .brokerType = "NATS", .name = "orders"},
       R"({"type":"NATS","subject":"orders.new","payload":"{\"who\":\"%{who}\",\"n\":%{n}}"})"},
      {"REDIS", R"({"brokerName":"rd","streamName":"orders","groupName":"g"})",
       {.brokerName = "rd", .brokerType = "REDIS", .name = "orders", .parent = "g"},
       R"({"type":"REDIS","payload":"{\"who\":\"%{who}\",\"n\":%{n}}"})"},
      {"ARTEMIS", R"({"brokerName":"art","addressName":"orders","queueName":"q1"})",
       {.brokerName = "art", .brokerType = "ARTEMIS", .name = "q1", .parent = "orders"},
       R"({"type":"ARTEMIS","body":"{\"who\":\"%{who}\",\"n\":%{n}}"})"},
  };
  // Raised before each use, so the five cases get the templates 101 to 105 and Tarantool's gets
  // 106.
  int64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Template(++id, c.queue, c.text);
    auto family = Family(c.type);
    ASSERT_TRUE(family);
    const Context ctx = RunContext();
    // The listen is opened before the send, since on some families it sees nothing that was sent
    // earlier.
    auto sub = family->Listen(ctx, c.selector);
    ASSERT_TRUE(sub) << sub.error().message();
    auto sent = Call(R"({"uuid":"send-1","type":"SEND_MESSAGE","properties":{"type":"SEND_MESSAGE","templateHeaderId":)" +
                         std::to_string(id) + "}}",
                     scenario, ctx)
                    .Run(*send_);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(*sent, 1);
    auto got = (*sub)->Next(ctx.WithTimeout(60s));
    // Next can fail or can give an empty result when the listen has ended, so both are checked
    // before the message is used, and the text tells the two apart.
    ASSERT_TRUE(got && *got) << (got ? "the listen ended" : got.error().message());
    EXPECT_EQ((*got)->Body, R"({"who":"alice","n":9007199254740993})");
    if (c.type == "KAFKA") EXPECT_EQ((*got)->Headers["by"], "alice");
    // Exactly one message: nothing else arrives.
    auto more = (*sub)->Next(ctx.WithTimeout(500ms));
    // Half a second without a message, whether Next reports that as an error or as an empty
    // result, passes; an actual message fails and is printed.
    EXPECT_FALSE(more && *more) << "a second message: " << (*more)->Body;
    (void)(*sub)->Close();
  }
  // The refusal is expected from the executor itself, and its text names the node, so a user can
  // find the step in the graph.
  Template(++id, {.brokerName = "tnt", .brokerType = "TARANTOOL", .name = "orders"}, R"({"type":"TARANTOOL"})");
  auto refused = Call(R"({"uuid":"send-2","type":"SEND_MESSAGE","properties":{"templateHeaderId":)" +
                          std::to_string(id) + "}}",
                      scenario, RunContext())
                     .Run(*send_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "node send-2: unsupported broker type for template send: TARANTOOL");
}

// A read of one waits for the first message whose headers match, passing
// others by, and binds values of its body; on every family.
TEST_F(ScenarioSteps, ReadOneBindsTheFirstMatchingMessageOnEveryFamily) {
  // Raised for each family, so they use 21 to 26. A value bound for one family cannot satisfy the
  // check for the next, and the family's name in the id, as in o-KAFKA, guards against the same
  // mix-up.
  int64_t scenario = 20;
  for (const Target& t : Targets("orders")) {
    SCOPED_TRACE(t.type);
    ++scenario;
    const std::string wanted = R"({"id":"o-)" + t.type + R"(","total":12.5,"lines":[{"sku":"A-1"}]})";
    // The rules repeat the body's shape with %{name} at the places to bind. A value that is
    // nothing but a placeholder takes over the body's own type, so total becomes the number 12.5
    // although the rule has it in quotes.
    std::string rest = R"("timeout":60,"bindingRules":)" +
                       Quoted(R"({"id":"%{orderId}","total":"%{ total }","lines":[{"sku":"%{firstSku}"}]})");
    // Without a pattern the node gets no headerRegex, and the read takes the first message it
    // meets.
    if (!t.order_pattern.empty()) rest += R"(,"headerRegex":)" + Quoted(t.order_pattern);
    const Context ctx = RunContext();
    std::atomic<bool> done = false;
    // Set by the reader thread before done and looked at here after the join, so the flag is the
    // one thing both threads touch at the same time.
    Result<int> read = 0;
    std::thread reader([&] {
      read = Call(ReadNode("read-1", t.selector, rest), scenario, ctx).Run(*read_);
      done = true;
    });
    // Messages keep coming until the read has returned (a listen sees
    // only what arrives after it opened on some families).
    for (int i = 0; i < 300 && !done; ++i) {
      // Noise is sent only where a pattern can tell it apart. On the other families the read would
      // rightly take it as the first message and bind the wrong id.
      if (!t.order_pattern.empty()) t.put(R"({"id":"noise"})", "other");
      t.put(wanted, "order");
      // Gives the read up to 200 ms before the next round and ends at once when it is done. If the
      // read never returned, 300 rounds would mean about 60 s of waiting, the same as the node's
      // own timeout.
      test::WaitFor([&] { return done.load(); }, 200ms, 10ms);
    }
    // Joined before the ASSERT below, because returning from the case with a joinable thread would
    // end the program.
    reader.join();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(Var(scenario, "orderId"), vars::Value("o-" + t.type));
    EXPECT_EQ(Var(scenario, "total"), vars::Value(12.5));
    EXPECT_EQ(Var(scenario, "firstSku"), vars::Value("A-1"));
  }
}

// RabbitMQ and Tarantool hand a listen's messages over by taking them out
// of the queue: a read of one leaves there what it passes by, and the
// message it keeps when that one's body does not bind.
TEST_F(ScenarioSteps, ReadOneLeavesInTheQueueWhatItDoesNotTake) {
  for (const Target& t : Targets("kept")) {
    if (t.type != "RABBITMQ" && t.type != "TARANTOOL") continue;
    SCOPED_TRACE(t.type);
    auto family = Family(t.type);
    ASSERT_TRUE(family);
    const Context ctx = RunContext();
    // Looks into the queue through the family's ReadAll, which leaves the messages there, so it
    // can be polled freely. An error is recorded and counts as an empty queue.
    auto held = [&] {
      auto all = family->ReadAll(ctx, t.selector, QueueOrder(t.type));
      EXPECT_TRUE(all) << all.error().message();
      return all ? *all : std::vector<std::string>{};
    };
    std::vector<std::string> now;
    t.put(R"({"id":"noise-1"})", "other");
    t.put(R"({"id":"noise-2"})", "other");
    // The bodies seen last stay in now, so a wait that runs out can print what the queue did hold.
    ASSERT_TRUE(test::WaitFor([&] { return (now = held()).size() == 2; }, 30s, 50ms)) << Joined(now);

    // Nothing matches within the bound: both stay.
    auto late = Call(ReadNode("read-2", t.selector, R"("timeout":1,"headerRegex":"\"kind\":\"never\"")"), 30, ctx)
                    .Run(*read_);
    ASSERT_FALSE(late);
    // The run itself has 180 s, so after the node's 1 s it is the node's timeout that ends the
    // read, and the error says so with the node's name.
    EXPECT_EQ(late.error().message(), "READ_MESSAGE read-2: timeout waiting for a matching message");
    // Polled rather than checked once, as messages the read has passed by may need a moment to
    // show up in the queue again.
    ASSERT_TRUE(test::WaitFor([&] { return (now = held()).size() == 2; }, 30s, 50ms)) << Joined(now);

    // The families part here because a RabbitMQ message can be picked by its type property, while
    // a Tarantool task has nothing of the kind to match on.
    if (t.type == "RABBITMQ") {
      // The matching one is taken, the others stay, in their order.
      t.put(R"({"id":"o-kept"})", "order");
      auto got = Call(ReadNode("read-2", t.selector,
                               R"("timeout":30,"headerRegex":"\"TYPE\":\"order\"","bindingRules":"{\"id\":\"%{kept}\"}")"),
                      30, ctx)
                     .Run(*read_);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(Var(30, "kept"), vars::Value("o-kept"));
      ASSERT_TRUE(test::WaitFor([&] { return (now = held()).size() == 2; }, 30s, 50ms)) << Joined(now);
      // Checked by position: the two passed by must come back in front in their old order, noise-1
      // before noise-2, not merely be present.
      EXPECT_NE(now[0].find("noise-1"), std::string::npos) << Joined(now);
      EXPECT_NE(now[1].find("noise-2"), std::string::npos) << Joined(now);
      // A body that does not bind stays in the queue.
      t.put("not json", "order");
      auto bad = Call(ReadNode("read-2", t.selector,
                               R"("timeout":30,"headerRegex":"\"TYPE\":\"order\"","bindingRules":"{\"id\":\"%{kept}\"}")"),
                      30, ctx)
                     .Run(*read_);
      // The message matches by its type, so the read does select it and fails afterwards, when the
      // body is parsed for the binding rules.
      ASSERT_FALSE(bad);
      EXPECT_TRUE(bad.error().message().starts_with("READ_MESSAGE read-2: message body JSON: "))
          << bad.error().message();
      ASSERT_TRUE(test::WaitFor([&] { return (now = held()).size() == 3; }, 30s, 50ms)) << Joined(now);
      // Two noises and this one make three, and the message is there exactly once: neither lost
      // with the failed read nor put back twice.
      EXPECT_EQ(CountHolding(now, "not json"), 1u) << Joined(now);
    } else {
      // The first one is taken (a tube's tasks carry no headers of ours).
      auto got = Call(ReadNode("read-2", t.selector, R"("timeout":30,"bindingRules":"{\"id\":\"%{kept}\"}")"), 31, ctx)
                     .Run(*read_);
      ASSERT_TRUE(got) << got.error().message();
      // noise-1 was put first and the tube is a fifo, so this also shows that the timed-out read
      // before it did not change the order of the tasks. One task is left.
      EXPECT_EQ(Var(31, "kept"), vars::Value("noise-1"));
      ASSERT_TRUE(test::WaitFor([&] { return (now = held()).size() == 1; }, 30s, 50ms)) << Joined(now);
      EXPECT_NE(now[0].find("noise-2"), std::string::npos) << Joined(now);
    }
  }
}

// A read of all stores the JSON objects the queue holds and takes nothing
// from it; a NATS read names the user's durable consumer only for its
// subjects and leaves that consumer as it was.
TEST_F(ScenarioSteps, ReadAllStoresWhatTheQueueHoldsAndLeavesIt) {
  const Context ctx = RunContext();
  // RabbitMQ: a peek.
  Target rabbit = Targets("quiet")[1];
  // The target is taken by its index, so this stops the case if the order in Targets() has
  // changed.
  ASSERT_EQ(rabbit.type, "RABBITMQ");
  rabbit.put(R"({"n":1})", "a");
  rabbit.put("plain text", "a");
  rabbit.put(R"({"n":2})", "b");
  std::string rabbit_node = R"({"uuid":"all-1","type":"READ_ALL_MESSAGES","properties":{"queueSelector":)" +
                            rabbit.selector + R"(,"resultProperty":"%{rows}"}})";
  // Repeats the whole step until both objects are listed, as a message just sent may not be
  // visible yet. Each try replaces rows, so an early, partial result does no harm.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        auto r = Call(rabbit_node, 40, ctx).Run(*read_all_);
        // newest first, the step's default order
        return r && vars::ToJson(Var(40, "rows")).value_or("") == R"([{"n":2},{"n":1}])";
      },
      30s, 100ms))
      << vars::ToJson(Var(40, "rows")).value_or("");
  // The same step once more must give the same rows; had the first read taken messages out, fewer
  // would be left.
  auto again = Call(rabbit_node, 40, ctx).Run(*read_all_);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(vars::ToJson(Var(40, "rows")).value_or(""), R"([{"n":2},{"n":1}])") << "the peek took nothing";

  // NATS with the user's durable consumer.
  for (int i = 1; i <= 3; ++i) {
    Put("NATS", {.brokerName = "js", .name = "quiet"},
        R"({"type":"NATS","subject":"quiet.new","payload":"{\"i\":)" + std::to_string(i) + R"(}"})");
  }
  // With explicit acknowledgement, a message delivered through keeper stays counted as
  // unacknowledged, so a read that used this consumer would leave a trace in its counters.
  test::Answer consumer = test::Call(app_->port(), "POST", "/core/nats/consumers/js",
                                     R"({"streamName":"quiet","name":"keeper","config":{"durable":"keeper",)"
                                     R"("ackPolicy":"explicit","filterSubject":"quiet.*"}})");
  ASSERT_EQ(consumer.status, 200) << consumer.body;
  // Gives the consumer's counters as pending/unacknowledged/redelivered, with -1 for one that is
  // missing. 3/0/0 means three messages wait and none was delivered; a read that pulled them
  // through keeper without acknowledging would give 0/3/0.
  auto state = [&] {
    test::Answer a = test::Call(app_->port(), "GET", "/core/nats/consumers/js/quiet");
    for (const auto& c : a.Json().value("items", nlohmann::json::array())) {
      if (c.value("name", "") == "keeper") {
        return std::to_string(c.value("numPending", -1)) + "/" + std::to_string(c.value("numAckPending", -1)) + "/" +
               std::to_string(c.value("numRedelivered", -1));
      }
    }
    return std::string("missing: ") + a.body;
  };
  ASSERT_EQ(state(), "3/0/0");
  // The binding rule picks i out of each body and stores it as n, so {"i":3} becomes {"n":3}. The
  // result property is a plain name here, while the RabbitMQ node writes it as %{rows}; both name
  // a variable.
  auto listed = Call(R"({"uuid":"all-2","type":"READ_ALL_MESSAGES","properties":{"queueSelector":)"
                     R"({"brokerType":"NATS","brokerName":"js","streamName":"quiet"},)"
                     R"("messageFilter":{"brokerType":"NATS","durableName":"keeper"},"resultProperty":"seen",)"
                     R"("bindingRules":[{"sourcePath":"i","propertyName":"n"}]}})",
                     41, ctx)
                    .Run(*read_all_);
  ASSERT_TRUE(listed) << listed.error().message();
  // In the family's order: the newest first.
  EXPECT_EQ(vars::ToJson(Var(41, "seen")).value_or(""), R"([{"n":3},{"n":2},{"n":1}])");
  EXPECT_EQ(state(), "3/0/0") << "the user's consumer has delivered nothing";

  // Tarantool: the tube's tasks stay ready.
  Target tube = Targets("quiet")[5];
  // The same guard for the index 5 as for RabbitMQ above.
  ASSERT_EQ(tube.type, "TARANTOOL");
  tube.put(R"({"t":1})", "");
  tube.put(R"({"t":2})", "");
  auto tasks = Call(R"({"uuid":"all-3","type":"READ_ALL_MESSAGES","properties":{"queueSelector":)" + tube.selector +
                        R"(,"resultProperty":"tasks"}})",
                    42, ctx)
                   .Run(*read_all_);
  ASSERT_TRUE(tasks) << tasks.error().message();
  EXPECT_EQ(vars::ToJson(Var(42, "tasks")).value_or(""), R"([{"t":1},{"t":2}])");
  // take(0) does not wait: it gives nil unless a task is ready at once, so true shows that the
  // read did not keep the tasks. It takes a task itself, which is why it comes last.
  peers::RunResult ready = tarantool_->Eval("return require('queue').tube.quiet:take(0) ~= nil");
  EXPECT_EQ(ready.exit_code, 0) << ready.Describe();
  EXPECT_NE(ready.out.find("true"), std::string::npos) << ready.out;
}

// A stopped run's read of one, waiting on a queue that holds nothing for
// it, ends with the run's own error, on every family (how soon is measured
// by bench/scenarios/stop).
TEST_F(ScenarioSteps, AStoppedRunsReadEnds) {
  // The queue may still hold what the read-all case put there. No message of ours has the kind
  // "never", so the read finds no match either way and goes on waiting.
  for (const Target& t : Targets("quiet")) {
    SCOPED_TRACE(t.type);
    // A new cancellable context for each family, since one that has been cancelled would end the
    // next family's read at once.
    const Context run = RunContext().WithCancel();
    std::atomic<bool> done = false;
    Result<int> read = 0;
    std::thread reader([&] {
      // The node sets no timeout of its own, and nothing is bound, so one scenario number does for
      // all families.
      read = Call(ReadNode("read-3", t.selector, R"("headerRegex":"\"kind\":\"never\"")"), 50, run).Run(*read_);
      done = true;
    });
    // Still waiting after a while: nothing will match.
    EXPECT_FALSE(test::WaitFor([&] { return done.load(); }, 700ms, 10ms))
        << (read ? std::string("read") : read.error().message());
    run.Cancel();
    // Well within the run's 180 s, so an end seen here comes from the cancel; the check on
    // kErrCanceled below confirms the reason.
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 60s, 2ms)) << "the read did not end";
    reader.join();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().Is(kErrCanceled)) << read.error().message();
  }
}

}  // namespace
}  // namespace zevu::scenario_steps_peers_test
