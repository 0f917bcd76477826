// The step executors on their own: what they read of a node, what they
// refuse before anything leaves the backend, and the script step against
// the real script engine. The peers' side is tests/scenario_steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#include "libs/workflow/engine/steps/testing/call.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;

TEST(NodePropertyRawTest, FindsTheFirstTopLevelNodeWithPropertiesAndReadsItsKeyAsWritten) {
  const std::string graph = GraphOf({
      R"({"uuid":"a"})",
      R"({"uuid":"a","properties":{"queueSelector":{"brokerType":"KAFKA","n":1.50},"messageFilter":null}})",
      R"({"uuid":"p","children":[{"uuid":"inner","properties":{"queueSelector":{}}}],"properties":{}})",
  });
  auto sel = NodePropertyRaw(graph, "a", "queueSelector", true);
  ASSERT_TRUE(sel) << sel.error().message();
  EXPECT_EQ(sel->value_or(""), R"({"brokerType":"KAFKA","n":1.50})");
  auto filter = NodePropertyRaw(graph, "a", "messageFilter", true);
  ASSERT_TRUE(filter);
  EXPECT_FALSE(*filter) << "null counts as absent when asked";
  auto kept = NodePropertyRaw(graph, "a", "messageFilter", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value_or(""), "null");

  struct Fault {
    std::string graph, uuid, text;
  } faults[] = {
      {graph, "", "node uuid is empty"},
      {graph, "inner", R"(node "inner" not found in BPMN)"},
      {graph, "A", R"(node "A" not found in BPMN)"},
      {graph, "a\"b", R"(node "a\"b" not found in BPMN)"},
  };
  for (const Fault& f : faults) {
    auto got = NodePropertyRaw(f.graph, f.uuid, "queueSelector", true);
    ASSERT_FALSE(got) << f.uuid;
    EXPECT_EQ(got.error().message(), f.text);
  }
  EXPECT_FALSE(NodePropertyRaw("[1]", "a", "queueSelector", true));
  EXPECT_FALSE(NodePropertyRaw(R"({"nodes":[{"uuid":5}]})", "a", "queueSelector", true));
}

TEST(TemplateBodyTest, ReplacesPlaceholdersInNestedTextsOnly) {
  const engine::TextVariables vars{{"login", "alice"}, {"n", "5"}, {"tag", "<b>"}, {"q", "say \"hi\""}};
  struct Case {
    std::string body;
    std::optional<std::string> want;  // none: left as it is
  } cases[] = {
      {R"({"user":"%{login}","n":5})", R"({"user":"alice","n":5})"},
      {R"({ "a" : [ "%{ n }x", {"%{login}":"%{login}"} ], "big": 9007199254740993 })",
       R"({ "a" : [ "5x", {"%{login}":"alice"} ], "big": 9007199254740993 })"},
      {R"({"h":{"k":"%{tag}"},"s":"%{q}"})", R"({"h":{"k":"\u003cb\u003e"},"s":"say \"hi\""})"},
      {R"({"user":"%{missing}","n":5})", std::nullopt},
      {R"("%{login}")", std::nullopt},
      {R"({"esc":"a\"%{login}\\"})", R"({"esc":"a\"alice\\"})"},
  };
  for (const Case& c : cases) {
    auto got = ReplaceInTemplateBody(c.body, vars);
    ASSERT_TRUE(got) << c.body;
    EXPECT_EQ(*got, c.want) << c.body;
  }
  EXPECT_FALSE(ReplaceInTemplateBody(R"({"a":)", vars));
}

// A family that records what it is asked to send.
class Recorder final : public core::StepFamily {
 public:
  explicit Recorder(core::BrokerType t) : type_(t) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  Status Send(const Context&, const api::Queue& q, std::string_view body) const override {
    std::lock_guard lock(mu_);
    sent_.push_back({q, std::string(body)});
    return {};
  }
  struct Sent {
    api::Queue queue;
    std::string body;
  };
  std::vector<Sent> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  core::BrokerType type_;
  mutable std::mutex mu_;
  mutable std::vector<Sent> sent_;
};

TEST(SendMessageTest, SendsTheTemplateWithRunVariablesToItsFamily) {
  core::StepRegistry families;
  auto kafka = std::make_shared<Recorder>(core::BrokerType::kKafka);
  families.Register(kafka);
  families.Register(core::NewUnsupportedSteps(core::BrokerType::kTarantool));
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(7, {{"login", vars::Value("alice")}, {"gone", vars::Value()}});
  std::map<int64_t, core::templates::TemplateDtoRaw> stored;
  auto queue = [](std::string type, std::string broker, std::string name) {
    return api::Queue{.brokerName = std::move(broker), .brokerType = std::move(type), .name = std::move(name)};
  };
  stored[1] = {.Queue = queue("KAFKA", "k", "events"), .Template = R"({"content":"%{login} %{gone}"})"};
  stored[2] = {.Queue = queue("TARANTOOL", "t", "tube"), .Template = "{}"};
  stored[3] = {.Queue = queue("NATS", "n", "s"), .Template = "{}"};
  stored[4] = {.Template = "{}"};
  stored[5] = {.Queue = api::Queue{.brokerName = "k", .name = "x"}, .Template = "{}"};
  stored[6] = {.Queue = api::Queue{.brokerType = "KAFKA", .name = "x"}, .Template = "{}"};
  stored[8] = {.Queue = queue("KAFKA", "k", "events"), .Template = R"({"content":)"};
  SendMessageExecutor send({.templates =
                                [&](const Context&, int64_t id) -> Result<core::templates::TemplateDtoRaw> {
                                  auto it = stored.find(id);
                                  if (it == stored.end()) return Fail("template not found");
                                  return it->second;
                                },
                            .families = &families,
                            .context_store = store});

  Call ok(R"({"uuid":"s1","type":"SEND_MESSAGE","properties":{"type":"SEND_MESSAGE","templateHeaderId":1}})", 7);
  auto sent = ok.Run(send);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, 1);
  ASSERT_EQ(kafka->sent().size(), 1u);
  EXPECT_EQ(kafka->sent()[0].body, R"({"content":"alice %{gone}"})");
  EXPECT_EQ(kafka->sent()[0].queue.name.value_or(""), "events");

  struct Fault {
    std::string props, text;
  } faults[] = {
      {"", "SEND_MESSAGE node s1: properties required"},
      {R"({"templateHeaderId":"12"})", "SEND_MESSAGE node s1: error reading 'templateHeaderId': "},
      {R"({"TemplateHeaderId":12})", "SEND_MESSAGE node s1: templateHeaderId is required"},
      {R"({"templateHeaderId":99})", "node s1: template not found"},
      {R"({"templateHeaderId":2})", "node s1: unsupported broker type for template send: TARANTOOL"},
      {R"({"templateHeaderId":3})", "node s1: nats sender is not configured"},
      {R"({"templateHeaderId":4})", "node s1: template: queue is missing"},
      {R"({"templateHeaderId":5})", "node s1: template: brokerType is required"},
      {R"({"templateHeaderId":6})", "node s1: template: brokerName and queue name are required"},
      {R"({"templateHeaderId":8})", "node s1: SEND_MESSAGE: parse template for context vars: "},
  };
  for (const Fault& f : faults) {
    std::string node = R"({"uuid":"s1","type":"SEND_MESSAGE")";
    if (!f.props.empty()) node += R"(,"properties":)" + f.props;
    auto got = Call(node + "}", 7).Run(send);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_EQ(kafka->sent().size(), 1u) << "nothing else was sent";
}

// A family whose queue holds the messages a test gave it: a read of one
// takes the first that matches and is used well (the others stay), a read
// of all hands over every body.
class Holder final : public core::StepFamily {
 public:
  using core::StepFamily::ReadOne;
  explicit Holder(core::BrokerType t) : type_(t) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  void Put(listen::Envelope e) {
    std::lock_guard lock(mu_);
    held_.push_back(std::move(e));
  }
  Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                   std::optional<std::chrono::milliseconds> within,
                                   const core::MessageUse& use) const override {
    {
      std::lock_guard lock(mu_);
      selectors_.push_back(std::string(selector));
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (match && !match(*it)) continue;
        if (use) ZEVU_RETURN_IF_ERROR(use(*it));
        listen::Envelope e = *it;
        held_.erase(it);
        return e;
      }
    }
    const Context waiting = within ? ctx.WithTimeout(*within) : ctx;
    while (!waiting.Done()) waiting.SleepFor(std::chrono::hours(1));
    if (std::optional<Error> e = ctx.Err()) return Fail(*e);
    return Fail(core::kErrNoMatchInTime);
  }
  Result<std::vector<std::string>> ReadAll(const Context&, std::string_view selector,
                                           std::string_view filter) const override {
    std::lock_guard lock(mu_);
    selectors_.push_back(std::string(selector));
    filters_.push_back(std::string(filter));
    std::vector<std::string> out;
    for (const auto& e : held_) out.push_back(e.Body);
    return out;
  }
  size_t Held() const {
    std::lock_guard lock(mu_);
    return held_.size();
  }
  std::vector<std::string> selectors() const {
    std::lock_guard lock(mu_);
    return selectors_;
  }
  std::vector<std::string> filters() const {
    std::lock_guard lock(mu_);
    return filters_;
  }

 private:
  core::BrokerType type_;
  mutable std::mutex mu_;
  mutable std::vector<listen::Envelope> held_;
  mutable std::vector<std::string> selectors_, filters_;
};

listen::Envelope Message(std::string body, std::unordered_map<std::string, std::string> headers = {}) {
  listen::Envelope e;
  e.Body = std::move(body);
  e.Headers = std::move(headers);
  return e;
}

std::string ReadNode(std::string_view uuid, std::string_view type, std::string_view props) {
  return std::string(R"({"uuid":")") + std::string(uuid) + R"(","type":")" + std::string(type) +
         R"(","properties":)" + std::string(props) + "}";
}

TEST(HeadersJSONTest, SortsKeysAndQuotesValues) {
  EXPECT_EQ(HeadersJSONString({}), "{}");
  EXPECT_EQ(HeadersJSONString({{"b", "2"}, {"a", "x\"y"}, {"A", ""}}), R"({"A":"","a":"x\"y","b":"2"})");
}

TEST(BindingRulesTest, BindsLeavesAtTheSamePlace) {
  struct Case {
    std::string rules, body, want;
  } cases[] = {
      {R"({"id":"%{orderId}","items":[{"sku":"%{ firstSku }"}],"n":1})",
       R"({"id":"a-1","items":[{"sku":"X","q":2},{"sku":"Y"}],"n":{"deep":1},"other":true})",
       R"({"firstSku":"X","orderId":"a-1"})"},
      {R"({"user":{"name":"%{who}","tags":"%{tags}"}})", R"({"user":{"name":null,"tags":[1,"2"]}})",
       R"({"tags":[1,"2"],"who":null})"},
      {R"({"a":"%{x}"})", R"({"b":1})", "{}"},
      {R"({"a":"%{}","b":"%{x}y","c":" %{c} "})", R"({"a":1,"b":2,"c":3})", R"({"c":3})"},
      {R"(["%{first}","%{second}"])", R"([10])", R"({"first":10})"},
      {R"({"a":{"b":"%{x}"}})", R"({"a":[1]})", "{}"},
      {"", R"({"a":1})", "{}"},
      {R"({"a":"%{x}"})", "", "{}"},
  };
  for (const Case& c : cases) {
    vars::Variables out;
    Status s = ApplyNestedBindingRules(c.rules, c.body, out);
    ASSERT_TRUE(s) << c.rules << ": " << s.error().message();
    EXPECT_EQ(vars::ToJson(vars::Value(out)).value_or(""), c.want) << c.rules;
  }
  vars::Variables out;
  Status bad_rules = ApplyNestedBindingRules("{", "{}", out);
  ASSERT_FALSE(bad_rules);
  EXPECT_TRUE(bad_rules.error().message().starts_with("bindingRules JSON: ")) << bad_rules.error().message();
  Status bad_body = ApplyNestedBindingRules(R"({"a":"%{a}"})", "not json", out);
  ASSERT_FALSE(bad_body);
  EXPECT_TRUE(bad_body.error().message().starts_with("message body JSON: ")) << bad_body.error().message();
}

class ReadSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    families_.Register(kafka_);
    families_.Register(rabbit_);
    families_.Register(core::NewUnsupportedSteps(core::BrokerType::kEtcd));
  }
  vars::Value Var(std::int64_t scenario, const std::string& name) {
    auto v = store_->GetContextMap(scenario);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }

  core::StepRegistry families_;
  std::shared_ptr<Holder> kafka_ = std::make_shared<Holder>(core::BrokerType::kKafka);
  std::shared_ptr<Holder> rabbit_ = std::make_shared<Holder>(core::BrokerType::kRabbitMq);
  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
  ReadMessageExecutor one_{{.families = &families_, .context_store = store_}};
  ReadAllExecutor all_{{.families = &families_, .context_store = store_}};
};

TEST_F(ReadSteps, ReadOneTakesTheFirstMatchingMessageAndBindsItsValues) {
  rabbit_->Put(Message(R"({"id":"skip"})", {{"kind", "other"}}));
  rabbit_->Put(Message(R"({"id":"o-7","sum":12.50})", {{"kind", "order"}, {"v", "2"}}));
  const std::string selector = R"({"brokerType":"RABBITMQ","brokerName":"mq","queueName":"q","extra":[1.50]})";
  const std::string node = ReadNode("r1", "READ_MESSAGE",
                                    R"({"type":"READ_MESSAGE","queueSelector":)" + selector +
                                        R"(,"headerRegex":"\"kind\":\"order\"","timeout":5,)"
                                        R"("bindingRules":"{\"id\":\"%{orderId}\",\"sum\":\"%{sum}\"}"})");
  auto got = Call(node, 4).Run(one_);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, 0);
  EXPECT_EQ(Var(4, "orderId"), vars::Value("o-7"));
  EXPECT_EQ(Var(4, "sum"), vars::Value(12.5));
  EXPECT_EQ(rabbit_->Held(), 1u) << "the message passed by stays";
  ASSERT_FALSE(rabbit_->selectors().empty());
  EXPECT_EQ(rabbit_->selectors().back(), selector) << "the selector goes on as written";

  // A body the rules cannot read stays where it was, with nothing bound.
  rabbit_->Put(Message("not json", {{"kind", "order"}}));
  rabbit_->Put(Message(R"({"id":"later"})", {{"kind", "other"}}));
  auto bad = Call(ReadNode("r1", "READ_MESSAGE",
                           R"({"queueSelector":)" + selector +
                               R"(,"headerRegex":"order","bindingRules":"{\"id\":\"%{orderId}\"}"})"),
                  4)
                 .Run(one_);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("READ_MESSAGE r1: message body JSON: ")) << bad.error().message();
  EXPECT_EQ(rabbit_->Held(), 3u);
  EXPECT_EQ(Var(4, "orderId"), vars::Value("o-7"));
}

TEST_F(ReadSteps, ReadOneGivesUpAtItsBoundOrWhenTheRunStops) {
  const std::string props = R"({"queueSelector":{"brokerType":"KSQLDB","brokerName":"k","topicName":"t"},"timeout":1})";
  auto late = Call(ReadNode("r2", "READ_MESSAGE", props), 4).Run(one_);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "READ_MESSAGE r2: timeout waiting for a matching message");

  const Context run = Context::Background().WithCancel();
  std::atomic<bool> done = false;
  Result<int> stopped = 0;
  std::thread t([&] {
    stopped = Call(ReadNode("r2", "READ_MESSAGE", R"({"queueSelector":{"brokerType":"KAFKA"}})"), 4, run).Run(one_);
    done = true;
  });
  run.Cancel();
  t.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kErrCanceled)) << stopped.error().message();
}

TEST_F(ReadSteps, ReadOneRefusesFaultyNodes) {
  struct Fault {
    std::string node, graph, text;
  } faults[] = {
      {R"({"uuid":"r3","type":"READ_MESSAGE"})", "", "READ_MESSAGE node r3: properties required"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"timeout":"x"}})", "",
       "READ_MESSAGE node r3: error reading 'timeout': "},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{}})", "", "READ_MESSAGE r3: queueSelector is missing"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{}}})", "",
       "READ_MESSAGE r3: queueSelector.brokerType is empty"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{"brokerType":"KAFKA"},"headerRegex":"("}})",
       "", "READ_MESSAGE r3: headerRegex: "},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{"brokerType":"ETCD"}}})", "",
       R"(READ_MESSAGE r3: broker "ETCD" is not supported or service is nil)"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{"brokerType":"NATS"}}})", "",
       R"(READ_MESSAGE r3: broker "NATS" is not supported or service is nil)"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{"brokerType":"KAFKA"}}})",
       GraphOf({R"({"uuid":"other","properties":{}})"}), R"(READ_MESSAGE r3: node "r3" not found in BPMN)"},
      {R"({"uuid":"r3","type":"READ_MESSAGE","properties":{"queueSelector":{"brokerType":"KAFKA"},"bindingRules":"{"}})",
       "", "READ_MESSAGE r3: bindingRules JSON: "},
  };
  for (const Fault& f : faults) {
    auto got = Call(f.node, 4, Context::Background(), f.graph).Run(one_);
    ASSERT_FALSE(got) << f.node;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_TRUE(kafka_->selectors().empty()) << "no broker was asked";
}

TEST_F(ReadSteps, ReadAllStoresTheJSONObjectsTheQueueHolds) {
  kafka_->Put(Message(R"({"id":1,"v":"a"})"));
  kafka_->Put(Message("[1,2]"));
  kafka_->Put(Message("plain text"));
  kafka_->Put(Message(R"({"id":2,"v":"b"})"));
  const std::string selector = R"({"brokerType":"KAFKA","brokerName":"k","topicName":"t"})";
  const std::string filter = R"({"brokerType":"KSQLDB","search":"id"})";
  auto got = Call(ReadNode("a1", "READ_ALL_MESSAGES",
                           R"({"queueSelector":)" + selector + R"(,"messageFilter":)" + filter +
                               R"(,"resultProperty":"%{ all }"})"),
                  5)
                 .Run(all_);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(vars::ToJson(Var(5, "all")).value_or(""), R"([{"id":1,"v":"a"},{"id":2,"v":"b"}])");
  EXPECT_EQ(kafka_->filters().back(), filter);
  EXPECT_EQ(kafka_->selectors().back(), selector);
  EXPECT_EQ(kafka_->Held(), 4u);

  // Empty queue: an empty list replaces the older value.
  auto empty = Call(ReadNode("a1", "READ_ALL_MESSAGES",
                             R"({"queueSelector":{"brokerType":"RABBITMQ"},"resultProperty":"all"})"),
                    5)
                   .Run(all_);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(vars::ToJson(Var(5, "all")).value_or(""), "[]");
  EXPECT_EQ(rabbit_->filters().back(), "") << "no filter: the empty one";
}

TEST_F(ReadSteps, ReadAllRefusesFaultyNodesBeforeReading) {
  struct Fault {
    std::string props, text;
  } faults[] = {
      {R"({"queueSelector":{"brokerType":"KAFKA"}})", "READ_ALL_MESSAGES a2: resultProperty is required"},
      {R"({"queueSelector":{"brokerType":"KAFKA"},"resultProperty":"%{ }"})",
       "READ_ALL_MESSAGES a2: resultProperty is required"},
      {R"({"resultProperty":"x"})", "READ_ALL_MESSAGES a2: queueSelector is missing"},
      {R"({"queueSelector":null,"resultProperty":"x"})", "READ_ALL_MESSAGES a2: queueSelector is missing"},
      {R"({"queueSelector":{"brokerType":"KAFKA"},"messageFilter":{"brokerType":"RABBITMQ"},"resultProperty":"x"})",
       R"(READ_ALL_MESSAGES a2: messageFilter.brokerType "RABBITMQ" does not match queueSelector.brokerType "KAFKA")"},
      {R"({"queueSelector":{"brokerType":"ETCD"},"resultProperty":"x"})",
       R"(READ_ALL_MESSAGES a2: broker "ETCD" is not supported or service is nil)"},
  };
  for (const Fault& f : faults) {
    auto got = Call(ReadNode("a2", "READ_ALL_MESSAGES", f.props), 5).Run(all_);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_TRUE(kafka_->filters().empty()) << "nothing was read";
}

// The stored scenarios a test names: id to owner.
class Owners final : public engine::ScenarioRecords {
 public:
  explicit Owners(std::map<std::int64_t, std::int64_t> owners) : owners_(std::move(owners)) {}
  Result<std::optional<engine::ScenarioRecord>> Get(const Context&, std::int64_t id) const override {
    if (id == 666) return Fail("store down");
    auto it = owners_.find(id);
    if (it == owners_.end()) return std::optional<engine::ScenarioRecord>();
    engine::ScenarioRecord r;
    r.id = id;
    r.user_id = it->second;
    return std::optional<engine::ScenarioRecord>(std::move(r));
  }
  Status SetStatus(const Context&, std::int64_t, std::string_view) const override { return {}; }

 private:
  std::map<std::int64_t, std::int64_t> owners_;
};

// A request service that answers what the test set and records what it
// was sent.
class Answering final : public params::RestParamRunner {
 public:
  Result<api::HttpRequestDto> GetRequestDTO(const Context&, int64_t id) override {
    if (id == 3) return Fail("request not found");
    return stored;
  }
  Result<api::HttpResponseDto> SendRequest(const Context&, const api::HttpRequestDto& r) override {
    sent.push_back(r);
    if (!answer) return Fail(answer.error());
    return *answer;
  }
  api::HttpRequestDto stored;
  Result<api::HttpResponseDto> answer = api::HttpResponseDto{};
  std::vector<api::HttpRequestDto> sent;
};

api::HttpResponseDto Answer(int64_t status, std::string body, std::map<std::string, std::string> headers = {}) {
  api::HttpResponseDto a;
  a.status = status;
  a.body = json::Bytes(std::move(body));
  a.headers = std::move(headers);
  return a;
}

TEST(RestStep, SendsTheStoredRequestWithRunVariablesAndBindsTheAnswer) {
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(8, {{"id", vars::Value(int64_t{42})}, {"token", vars::Value("t-1")}, {"old", vars::Value("keep")}});
  auto service = std::make_shared<Answering>();
  service->stored.url = "http://svc.test/users/%{id}?t=%{token}";
  service->stored.headers = std::vector<api::HttpHeader>{{.key = "X-Token", .value = "%{token}"}};
  service->answer = Answer(200, R"({"data":{"id":5,"name":null,"tags":[1]},"n":1.5})",
                           {{"Content-Type", "application/json"}, {"X-Empty", ""}});
  RestExecutor rest({.requests = service,
                     .collection_of = [](const Context&, int64_t id) -> Result<int64_t> {
                       if (id == 4) return Fail("not allowed");
                       return id == 2 ? 20 : 10;
                     },
                     .context_store = store});
  auto node = [](std::string props) { return R"({"uuid":"r1","type":"REST","properties":)" + props + "}"; };
  auto ok = Call(node(R"({"type":"REST","requestId":1,"collectionId":10,)"
                      R"("bindingRules":"{\"data.id\":\"%{userId}\",\"data.name\":\"nobody\",\"data.tags\":\"tags\",)"
                      R"(\"missing.path\":\"x\",\"n\":null}",)"
                      R"("headersBindingRules":[{"header":"content-type","propertyName":"%{ ct }"},)"
                      R"({"header":"X-Empty","propertyName":"old"},{"enabled":false,"header":"content-type",)"
                      R"("propertyName":"off"},{"header":"content-type"}]})"),
                 8)
                .Run(rest);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(service->sent.size(), 1u);
  EXPECT_EQ(service->sent[0].url.value_or(""), "http://svc.test/users/42?t=t-1");
  EXPECT_EQ(service->sent[0].headers->at(0).value.value_or(""), "t-1");
  auto vars = *store->GetContextMap(8);
  EXPECT_EQ(vars.at("userId"), vars::Value(5.0)) << "JSON numbers bind as doubles";
  EXPECT_TRUE(vars.at("nobody").is_null());
  EXPECT_EQ(vars::ToJson(vars.at("tags")).value_or(""), "[1]");
  EXPECT_EQ(vars.at("ct"), vars::Value("application/json"));
  EXPECT_EQ(vars.at("old"), vars::Value("keep")) << "an empty header binds nothing";
  EXPECT_FALSE(vars.contains("off"));
  EXPECT_FALSE(vars.contains("x"));

  // Rules with a value that is no text bind nothing from the body; the
  // headers still bind; a list body binds nothing.
  auto mixed = RestResponseBindings(R"({"data.id":"a","n":5})",
                                    std::vector<api::HeaderBindingRuleDto>{{.header = "CONTENT-TYPE", .propertyName = "h"}},
                                    Answer(200, R"({"data":{"id":1},"n":2})", {{"Content-Type", "text/plain"}}));
  EXPECT_EQ(vars::ToJson(vars::Value(mixed)).value_or(""), R"({"h":"text/plain"})");
  EXPECT_TRUE(RestResponseBindings(R"({"a":"a"})", std::nullopt, Answer(200, "[1]")).empty());
  EXPECT_TRUE(RestResponseBindings(R"({"a":"a"})", std::nullopt, Answer(200, "not json")).empty());

  struct Fault {
    std::string props, text;
  } faults[] = {
      {R"({})", "REST: requestId is required"},
      {R"({"collectionId":10})", "REST: requestId is required"},
      {R"({"requestId":1})", "REST: collectionId is required"},
      {R"({"requestId":2,"collectionId":10})", "REST: request 2 does not belong to collection 10"},
      {R"({"requestId":4,"collectionId":10})", "REST: load request: not allowed"},
      {R"({"requestId":3,"collectionId":10})", "REST: build request DTO: request not found"},
      {R"({"requestId":"1","collectionId":10})", "REST node r1: error reading 'requestId'"},
  };
  for (const Fault& f : faults) {
    auto got = Call(node(f.props), 8).Run(rest);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  service->answer = Answer(404, R"({"data":{"id":9}})");
  auto missing = Call(node(R"({"requestId":1,"collectionId":10,"bindingRules":"{\"data.id\":\"userId\"}"})"), 8).Run(rest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "REST: HTTP status 404");
  EXPECT_EQ(store->GetContextMap(8)->at("userId"), vars::Value(5.0)) << "a failed step binds nothing";
  service->answer = Answer(302, R"({"data":{"id":7}})");
  ASSERT_TRUE(Call(node(R"({"requestId":1,"collectionId":10,"bindingRules":"{\"data.id\":\"userId\"}"})"), 8).Run(rest));
  EXPECT_EQ(store->GetContextMap(8)->at("userId"), vars::Value(7.0));
  service->answer = Fail(Error("request send error: connection refused"));
  auto down = Call(node(R"({"requestId":1,"collectionId":10})"), 8).Run(rest);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(), "REST: send: request send error: connection refused");

  RestExecutor bare({});
  auto unconfigured = Call(node(R"({"requestId":1,"collectionId":10})"), 8).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "REST executor is not configured");
  EXPECT_EQ(UrlForLog("https://u:p@svc.test:8/a/b?token=1#x"), "https://svc.test:8/a/b");
  EXPECT_EQ(UrlForLog("http://svc.test/a@b"), "http://svc.test/a@b");
}

TEST(SqlBinding, ValuesBecomeParametersAndNamesAreChecked) {
  const vars::Variables vars{{"id", vars::Value(int64_t{7})},
                             {"name", vars::Value("O'Brien'); DROP TABLE t; --")},
                             {"t", vars::Value("orders")},
                             {"bad", vars::Value("orders; DROP TABLE t")},
                             {"ok", vars::Value(true)},
                             {"r", vars::Value(2.5)},
                             {"nothing", vars::Value()}};
  using E = sqlclient::Engine;
  using P = sqlclient::Param;
  struct Case {
    std::string sql;
    E engine;
    std::string text;
    std::vector<P> params;
    bool unresolved = false;
  } cases[] = {
      {"SELECT * FROM %{t} WHERE id = %{id} AND name = %{name}", E::kPostgres,
       "SELECT * FROM orders WHERE id = $1 AND name = $2", {P::Integer(7), P::Text("O'Brien'); DROP TABLE t; --")}},
      {"select * from \"%{t}\" s join public.%{t} o on o.id=s.id where s.flag = %{ok} and s.r > %{r}", E::kSqlite,
       "select * from \"orders\" s join public.orders o on o.id=s.id where s.flag = ?1 and s.r > ?2",
       {P::Bool(true), P::Real("2.5")}},
      {"SELECT 'id=%{id}, it''s %{name}' AS a, '%{nothing}' AS b, 'plain' AS c", E::kPostgres,
       "SELECT $1 AS a, '%{nothing}' AS b, 'plain' AS c", {P::Text("id=7, it's O'Brien'); DROP TABLE t; --")}, true},
      {"SELECT $$%{id}$$, $q$x$q$ -- %{id} stays\n/* %{name} */", E::kPostgres,
       "SELECT $1, $q$x$q$ -- %{id} stays\n/* %{name} */", {P::Text("7")}},
      {"SELECT %{nothing}, %{unknown}, %{}", E::kSqlite, "SELECT %{nothing}, %{unknown}, %{}", {}, true},
      {"UPDATE %{t} SET n = $1 WHERE id = %{id}", E::kPostgres, "UPDATE orders SET n = $1 WHERE id = $2",
       {P::Null(), P::Integer(7)}},
      {"SELECT * FROM t ORDER BY %{t}", E::kSqlite, "SELECT * FROM t ORDER BY orders", {}},
      {"select 1", E::kSqlite, "select 1", {}},
  };
  for (const Case& c : cases) {
    auto got = BindRunVariables(c.sql, c.engine, vars);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    EXPECT_EQ(got->logged, c.text) << c.sql;
    ASSERT_EQ(got->statements.size(), 1u) << c.sql;
    EXPECT_EQ(got->statements[0].text, c.text);
    ASSERT_EQ(got->statements[0].params.size(), c.params.size()) << c.sql;
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(got->statements[0].params[i].kind, c.params[i].kind) << c.sql << " #" << i;
      EXPECT_EQ(got->statements[0].params[i].text, c.params[i].text) << c.sql << " #" << i;
    }
    EXPECT_EQ(got->unresolved, c.unresolved) << c.sql;
  }
  // Several statements with values run one by one, blank ones left out.
  auto split = BindRunVariables("INSERT INTO t VALUES (%{id}); ; SELECT * FROM t WHERE name = %{name};", E::kPostgres, vars);
  ASSERT_TRUE(split);
  ASSERT_EQ(split->statements.size(), 2u);
  EXPECT_EQ(split->statements[0].text, "INSERT INTO t VALUES ($1);");
  EXPECT_EQ(split->statements[1].text, " SELECT * FROM t WHERE name = $1;");
  EXPECT_EQ(split->logged, "INSERT INTO t VALUES ($1); ; SELECT * FROM t WHERE name = $1;");
  // Without values the text goes as one.
  auto whole = BindRunVariables("CREATE TABLE %{t} (id int); INSERT INTO %{t} VALUES (1)", E::kSqlite, vars);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->statements.size(), 1u);
  EXPECT_EQ(whole->statements[0].text, "CREATE TABLE orders (id int); INSERT INTO orders VALUES (1)");

  struct Refused {
    std::string sql;
    E engine;
    std::string text;
  } refused[] = {
      {"SELECT * FROM %{bad}", E::kPostgres, R"(variable "bad" cannot name an identifier: its value is no plain name)"},
      {"SELECT \"%{name}\" FROM t", E::kPostgres, R"(variable "name" cannot name an identifier)"},
      {"SELECT [%{bad}] FROM t", E::kSqlite, R"(variable "bad" cannot name an identifier)"},
      {"SELECT x FROM s.%{id}", E::kSqlite, R"(variable "id" cannot name an identifier)"},
      {"SELECT %{bad}.x FROM t", E::kSqlite, R"(variable "bad" cannot name an identifier)"},
      {"SELECT E'\\n%{id}'", E::kPostgres, "placeholder inside an E'…' string cannot be bound"},
  };
  for (const Refused& r : refused) {
    auto got = BindRunVariables(r.sql, r.engine, vars);
    ASSERT_FALSE(got) << r.sql;
    EXPECT_TRUE(got.error().message().starts_with(r.text)) << got.error().message();
  }
  EXPECT_TRUE(PlainName("a_Z9"));
  EXPECT_TRUE(PlainName(std::string(63, 'a')));
  EXPECT_FALSE(PlainName(std::string(64, 'a')));
  for (const char* no : {"", "9a", "a-b", "a b", "a\"", "é"}) EXPECT_FALSE(PlainName(no)) << no;
}

// The SQL step over a real SQLite file.
class SqlStep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zevu-sql-step-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "data.db").string();
    auto c = sqlclient::Open(Context::Background(), {sqlclient::Engine::kSqlite, ":memory:"});
    ASSERT_TRUE(c);
    // The file is made through a client of its own with ATTACH.
    ASSERT_TRUE((*c)->Exec(Context::Background(), "ATTACH DATABASE '" + path_ + "' AS f; "
                                                  "CREATE TABLE f.people (id INTEGER PRIMARY KEY, name TEXT, n REAL)"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SqlExecutor Executor() {
    return SqlExecutor({.credentials = [this](const Context&, int64_t id) -> Result<std::optional<SqlCredentials>> {
                          if (id == 13) return Fail("credentials store down");
                          if (id == 1) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 100, .url = "sqlite:" + path_});
                          if (id == 2) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 200, .url = "sqlite:" + path_});
                          if (id == 3) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 300, .url = "sqlite:" + path_});
                          if (id == 4) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 100, .url = "mysql://x"});
                          return std::optional<SqlCredentials>();
                        },
                        .shared = [](const Context&, int64_t id, int64_t user) -> Result<bool> {
                          if (id == 3) return Fail("shares down");
                          return id == 2 && user == 100;
                        },
                        .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{9, 100}}),
                        .context_store = store_});
  }
  std::string Node(std::string props) { return R"({"uuid":"q1","type":"SEND_SQL","properties":)" + props + "}"; }

  std::filesystem::path dir_;
  std::string path_;
  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
};

TEST_F(SqlStep, InsertsWithBoundValuesAndStoresTheRowsOfAQuery) {
  store_->MergeVariables(9, {{"name", vars::Value("x'); DROP TABLE people; --")}, {"n", vars::Value(2.5)},
                             {"table", vars::Value("people")}});
  SqlExecutor sql = Executor();
  auto inserted = Call(Node(R"j({"connectionCredentialsId":1,"sql":"INSERT INTO %{table} (name, n) VALUES (%{name}, %{n})"})j"), 9)
                      .Run(sql);
  ASSERT_TRUE(inserted) << inserted.error().message();
  ASSERT_TRUE(Call(Node(R"j({"connectionCredentialsId":2,"sql":"INSERT INTO people (name) VALUES ('second')"})j"), 9).Run(sql));
  auto rows = Call(Node(R"({"connectionCredentialsId":1,"sql":" SELECT id, name, n FROM people ORDER BY id ","resultProperty":"%{ rows }"})"), 9)
                  .Run(sql);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("rows")).value_or(""),
            R"([{"id":1,"n":2.5,"name":"x'); DROP TABLE people; --"},{"id":2,"n":null,"name":"second"}])");
  auto picked = Call(Node(R"({"connectionCredentialsId":1,"sql":"SELECT id, name FROM people WHERE id = 1",)"
                          R"("resultProperty":"picked","bindingRules":[{"columnName":"name","propertyName":"who"}]})"),
                     9)
                    .Run(sql);
  ASSERT_TRUE(picked) << picked.error().message();
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("picked")).value_or(""), R"([{"who":"x'); DROP TABLE people; --"}])");
  auto none = Call(Node(R"({"connectionCredentialsId":1,"sql":"SELECT * FROM people WHERE id > 99","resultProperty":"rows"})"), 9)
                  .Run(sql);
  ASSERT_TRUE(none);
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("rows")).value_or(""), "[]");
}

TEST_F(SqlStep, RefusesWhatItMayNotRun) {
  store_->MergeVariables(9, {{"t", vars::Value("people; DROP TABLE people")}});
  SqlExecutor sql = Executor();
  struct Fault {
    std::int64_t scenario;
    std::string props, text;
  } faults[] = {
      {9, R"({"sql":"select 1"})", "SEND_SQL q1: connectionCredentialsId is required"},
      {9, R"({"connectionCredentialsId":1,"sql":"  "})", "SEND_SQL q1: sql is required"},
      {10, R"({"connectionCredentialsId":1,"sql":"select 1"})", "SEND_SQL q1: scenario 10 not found"},
      {666, R"({"connectionCredentialsId":1,"sql":"select 1"})", "SEND_SQL q1: load scenario: store down"},
      {9, R"({"connectionCredentialsId":5,"sql":"select 1"})", "SEND_SQL q1: connection credentials 5 not found"},
      {9, R"({"connectionCredentialsId":13,"sql":"select 1"})", "SEND_SQL q1: credentials: credentials store down"},
      {9, R"({"connectionCredentialsId":3,"sql":"select 1"})", "SEND_SQL q1: share check: shares down"},
      {9, R"({"connectionCredentialsId":4,"sql":"select 1"})", "SEND_SQL q1: dsn: unsupported database URL"},
      {9, R"({"connectionCredentialsId":1,"sql":"DROP TABLE %{t}"})",
       R"(SEND_SQL q1: variable "t" cannot name an identifier: its value is no plain name)"},
      {9, R"({"connectionCredentialsId":1,"sql":"select nope from people"})", "SEND_SQL q1: query: no such column: nope"},
      {9, R"({"connectionCredentialsId":1,"sql":"delete from nowhere"})", "SEND_SQL q1: exec: no such table: nowhere"},
      {9, R"({"connectionCredentialsId":"1","sql":"select 1"})", "SEND_SQL node q1: error reading 'connectionCredentialsId'"},
  };
  for (const Fault& f : faults) {
    auto got = Call(Node(f.props), f.scenario).Run(sql);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  // Credentials of another user, not shared with the scenario's owner.
  store_->MergeVariables(77, {});
  SqlExecutor other({.credentials = [this](const Context&, int64_t) -> Result<std::optional<SqlCredentials>> {
                       return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 5, .url = "sqlite:" + path_});
                     },
                     .shared = [](const Context&, int64_t, int64_t) -> Result<bool> { return false; },
                     .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{9, 100}}),
                     .context_store = store_});
  auto forbidden = Call(Node(R"({"connectionCredentialsId":8,"sql":"select 1"})"), 9).Run(other);
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().message(), "SEND_SQL q1: forbidden credentials 8");
  SqlExecutor bare({});
  auto unconfigured = Call(Node(R"({"connectionCredentialsId":1,"sql":"select 1"})"), 9).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "SEND_SQL: executor is not configured");
  // A stopped run ends its statement.
  const Context run = Context::Background().WithTimeout(300ms);
  auto stopped = Call(Node(R"({"connectionCredentialsId":1,"sql":"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"})"),
                      9, run)
                     .Run(sql);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kErrDeadlineExceeded)) << stopped.error().message();
}

TEST(SubScenarioStep, RunsTheChildWithItsInputsAndCopiesItsOutputsBack) {
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(1, {{"y", vars::Value("from-parent")}, {"result", vars::Value("old")}, {"other", vars::Value(1)}});
  SubScenarioExecutor sub({.scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{1, 100}, {2, 100}, {3, 200}}),
                           .context_store = store});
  std::vector<vars::Variables> inputs;
  auto node = [](std::string props) { return R"({"uuid":"s","type":"SUB_SCENARIO","properties":)" + props + "}"; };
  Call ok(node(R"({"type":"REST","scenarioId":2,"inputVariables":{"x":"y","z":"y","w":"absent"},)"
               R"("outputVariables":{"result":"out","kept":"never"}})"),
          1);
  ok.runner.child = [&](const Context&, std::int64_t id, const vars::Variables& in) -> Result<engine::ChildRun> {
    EXPECT_EQ(id, 2);
    inputs.push_back(in);
    return engine::ChildRun{.messages = 3, .variables = {{"out", vars::Value("from-child")}}};
  };
  auto ran = ok.Run(sub);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(*ran, 0) << "the child's messages are its own";
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(vars::ToJson(vars::Value(inputs[0])).value_or(""), R"({"x":"from-parent","z":"from-parent"})");
  auto parent = *store->GetContextMap(1);
  EXPECT_EQ(parent.at("result"), vars::Value("from-child"));
  EXPECT_EQ(parent.at("other"), vars::Value(1));
  EXPECT_FALSE(parent.contains("kept"));

  struct Fault {
    std::string props, text;
    int depth = 0;
  } faults[] = {
      {"", "SUB_SCENARIO s: properties required"},
      {R"({"scenarioId":"2"})", "SUB_SCENARIO s: error reading 'scenarioId'"},
      {R"({})", "SUB_SCENARIO s: scenarioId is required"},
      {R"({"scenarioId":1})", "SUB_SCENARIO s: scenarioId must differ from current scenario"},
      {R"({"scenarioId":2})", "SUB_SCENARIO s: nesting deeper than 32 is not allowed", 32},
      {R"({"scenarioId":5})", "SUB_SCENARIO s: child scenario 5 not found"},
      {R"({"scenarioId":666})", "SUB_SCENARIO s: child scenario: store down"},
      {R"({"scenarioId":3})", "SUB_SCENARIO s: child scenario belongs to another user"},
      {R"({"scenarioId":2,"outputVariables":{"result":"out"}})", "SUB_SCENARIO s: run child 2: boom"},
  };
  for (const Fault& f : faults) {
    std::string n = f.props.empty() ? std::string(R"({"uuid":"s","type":"SUB_SCENARIO"})") : node(f.props);
    Call c(n, 1);
    c.scope.depth = f.depth;
    c.runner.child = [](const Context&, std::int64_t, const vars::Variables&) -> Result<engine::ChildRun> {
      return Fail("boom");
    };
    auto got = c.Run(sub);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_EQ(store->GetContextMap(1)->at("result"), vars::Value("from-child")) << "a failed child copies nothing";
  Call orphan(node(R"({"scenarioId":2})"), 4);
  auto lost = orphan.Run(sub);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "SUB_SCENARIO s: parent scenario 4 not found");
  SubScenarioExecutor bare({});
  auto unconfigured = Call(node(R"({"scenarioId":2})"), 1).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "SUB_SCENARIO: context store is not configured");
}

TEST(MakeExecutors, EveryKindWhoseServicesExistAndTheRestLeftToTheirTwins) {
  engine::Executors none = MakeExecutors({});
  EXPECT_FALSE(none.send_message);
  EXPECT_FALSE(none.read_message);
  EXPECT_FALSE(none.send_sql);
  EXPECT_FALSE(none.script);
  EXPECT_TRUE(none.rest) << "the request step says itself that it is not configured";
  EXPECT_TRUE(none.sub_scenario);
  core::StepRegistry families;
  engine::Executors all = MakeExecutors(
      {.families = &families,
       .templates = [](const Context&, int64_t) -> Result<core::templates::TemplateDtoRaw> { return Fail("x"); },
       .requests = std::make_shared<Answering>(),
       .request_collection = [](const Context&, int64_t) -> Result<int64_t> { return 1; },
       .sql_credentials = [](const Context&, int64_t) -> Result<std::optional<SqlCredentials>> { return std::nullopt; },
       .sql_shared = [](const Context&, int64_t, int64_t) -> Result<bool> { return false; },
       .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{}),
       .context_store = std::make_shared<context::Store>()});
  for (const char* kind : {"SEND_MESSAGE", "READ_MESSAGE", "READ_ALL_MESSAGES", "REST", "SEND_SQL", "SUB_SCENARIO"}) {
    EXPECT_NE(all.For(kind), nullptr) << kind;
  }
#ifdef ZEVU_STEPS_HAVE_SCRIPT
  EXPECT_TRUE(all.script);
#endif
}

#ifdef ZEVU_STEPS_HAVE_SCRIPT
class ScriptStep : public ::testing::Test {
 protected:
  Result<int> Run(const std::string& script, const Context& ctx = Context::Background()) {
    std::string text;
    json::AppendQuoted(text, script);
    return Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"type":"REST","script":)" + text + "}}", 3, ctx)
        .Run(exec_);
  }
  vars::Value Var(const std::string& name) {
    auto v = store_->GetContextMap(3);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }

  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
  ScriptExecutor exec_{{.context_store = store_}};
};

TEST_F(ScriptStep, SetsVariablesOnlyWhenTheScriptEndsWell) {
  store_->MergeVariables(3, {{"name", vars::Value("Ann")},
                             {"order", *vars::FromJson(R"({"id":"a-1","lines":[1,2]})")},
                             {"nothing", vars::Value()}});
  auto r = Run(R"(
    execution.setVariable("total", 3);
    execution.setVariable("half", 1.5);
    execution.setVariable("who", %{name} + "!");
    execution.setVariable("lines", %{order}.lines.length);
    execution.setVariable(5, [true, null, {"a": undefined}]);
    execution.setVariable("twice", 1);
    execution.setVariable("twice", 2);
    execution.setVariable("with.dots and spaces", "x");
    execution.setVariable("novalue");
    try { execution.setVariable("", 1); } catch (e) { execution.setVariable("caught", e.message); }
    try { execution.setVariable(null, 1); } catch (e) { execution.setVariable("caught2", String(e)); }
  )");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(Var("total"), vars::Value(int64_t{3}));
  EXPECT_EQ(Var("half"), vars::Value(1.5));
  EXPECT_EQ(Var("who"), vars::Value("Ann!"));
  EXPECT_EQ(Var("lines"), vars::Value(int64_t{2}));
  EXPECT_EQ(vars::ToJson(Var("5")).value_or(""), R"([true,null,{"a":null}])");
  EXPECT_EQ(Var("twice"), vars::Value(int64_t{2}));
  EXPECT_EQ(Var("with.dots and spaces"), vars::Value("x"));
  EXPECT_TRUE(Var("novalue").is_null());
  EXPECT_EQ(Var("caught"), vars::Value("setVariable: имя переменной пустое"));
  EXPECT_EQ(Var("caught2"), vars::Value("Error: setVariable: имя переменной пустое"));

  // A later script sees the integer as a literal; null and unknown
  // variables leave their placeholder, which is then script text.
  ASSERT_TRUE(Run("execution.setVariable('next', %{total} + 1)"));
  EXPECT_EQ(Var("next"), vars::Value(int64_t{4}));
  auto unknown = Run("execution.setVariable('x', %{nothing})");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("SCRIPT: SyntaxError")) << unknown.error().message();

  // A script that sets and then throws stores nothing.
  auto threw = Run("execution.setVariable('lost', 1); throw new Error('boom')");
  ASSERT_FALSE(threw);
  EXPECT_TRUE(threw.error().message().starts_with("SCRIPT: Error: boom")) << threw.error().message();
  EXPECT_EQ(Var("lost"), vars::Value("<unset>"));
  auto uncaught = Run("execution.setVariable('', 1)");
  ASSERT_FALSE(uncaught);
  EXPECT_TRUE(uncaught.error().message().starts_with("SCRIPT: Error: setVariable: имя переменной пустое"))
      << uncaught.error().message();
}

TEST_F(ScriptStep, RefusesWhatItCannotRun) {
  struct Case {
    std::string node, text;
  } cases[] = {
      {R"({"uuid":"sc","type":"SCRIPT"})", "SCRIPT node sc: properties required"},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":5}})", "SCRIPT node sc: error reading 'script': "},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":null,"outputParam":"x"}})",
       "SCRIPT: script is required"},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"  \n "}})", "SCRIPT: script is required"},
  };
  for (const Case& c : cases) {
    auto got = Call(c.node, 3).Run(exec_);
    ASSERT_FALSE(got) << c.node;
    EXPECT_TRUE(got.error().message().starts_with(c.text)) << got.error().message();
  }
}

TEST_F(ScriptStep, AScriptIsBoundedByTimeHeapAndTheRunsEnd) {
  ScriptExecutor quick({.context_store = store_}, script::Limits{.time = 300ms});
  auto loop = Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"for(;;){}"}})", 3).Run(quick);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message(), "SCRIPT: execution timed out");

  ScriptExecutor small({.context_store = store_}, script::Limits{.time = std::chrono::minutes(2), .heap_bytes = 16 << 20});
  auto heap = Call(R"js({"uuid":"sc","type":"SCRIPT","properties":{"script":"let a = []; for (;;) a.push('x'.repeat(1 << 20) + a.length)"}})js", 3)
                  .Run(small);
  ASSERT_FALSE(heap);
  EXPECT_TRUE(heap.error().message().starts_with("SCRIPT: out of memory")) << heap.error().message();

  // A stopped run ends its script at once, with the run's own error.
  ScriptExecutor patient({.context_store = store_}, script::Limits{.time = std::chrono::minutes(5)});
  const Context run = Context::Background().WithCancel();
  std::atomic<bool> done = false;
  Result<int> stopped = 0;
  std::thread t([&] {
    stopped = Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"for(;;){}"}})", 3, run).Run(patient);
    done = true;
  });
  // Stopped while it runs (its runtime exists), or else before it began.
  for (int i = 0; i < 2000 && script::LiveRuntimes() == 0 && !done; ++i) std::this_thread::sleep_for(5ms);
  run.Cancel();
  t.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kErrCanceled)) << stopped.error().message();
  EXPECT_EQ(stopped.error().message(), "SCRIPT: context canceled");
}
#endif

}  // namespace
}  // namespace zevu::workflow::steps
