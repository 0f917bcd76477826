// The read-one step on its own, over a family that holds messages in
// memory (testing/reads.h).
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
#include "libs/workflow/engine/steps/testing/reads.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Message;
using testing::ReadNode;
using testing::ReadSteps;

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

}  // namespace
}  // namespace zevu::workflow::steps
