// The step executors on their own: what they read of a node, what they
// refuse before anything leaves the backend, and the script step against
// the real script engine. The peers' side is steps_peers_test.cc.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/send_message.h"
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
