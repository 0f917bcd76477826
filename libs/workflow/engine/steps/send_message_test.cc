// The send step on its own: the template body with run variables put in,
// and the family its queue names.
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

// Each row pairs a body with the exact text expected back, so spacing and member order are checked
// too. In the second row the placeholder used as a member name stays while its value becomes
// alice, and 9007199254740993 is 2^53 + 1, which a double cannot hold: a reader that went through
// floating point would change its digits.
TEST(TemplateBodyTest, ReplacesPlaceholdersInNestedTextsOnly) {
  const engine::TextVariables vars{{"login", "alice"}, {"n", "5"}, {"tag", "<b>"}, {"q", "say \"hi\""}};
  struct Case {
    std::string body;
    // An unknown variable and a body that is one text alone both end up here, though the second
    // names a known variable.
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
  // A body cut short has to be an error, not the empty optional that means nothing was replaced.
  EXPECT_FALSE(ReplaceInTemplateBody(R"({"a":)", vars));
}

// A family that records what it is asked to send.
class Recorder final : public core::StepFamily {
 public:
  explicit Recorder(core::BrokerType t) : type_(t) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  // The registry's users ask this before sending; the last test relies on it to let a Tarantool
  // family take sends.
  bool Serves(core::StepKind kind) const override { return kind == core::StepKind::kSend; }
  // Const as the interface demands, yet it records, hence the mutable list and mutex below. The
  // body is copied because the view may not outlive the call.
  Status Send(const Context&, const api::Queue& q, std::string_view body) const override {
    std::lock_guard lock(mu_);
    sent_.push_back({q, std::string(body)});
    return {};
  }
  struct Sent {
    api::Queue queue;
    std::string body;
  };
  // Hands out a copy taken under the lock, so a test can read it while sends go on; each call
  // copies anew.
  std::vector<Sent> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  core::BrokerType type_;
  mutable std::mutex mu_;
  mutable std::vector<Sent> sent_;
};

// One good send first, then every refusal, against the same registry, store and recorder, so that
// the count at the end covers all of them.
TEST(SendMessageTest, SendsTheTemplateWithRunVariablesToItsFamily) {
  core::StepRegistry families;
  auto kafka = std::make_shared<Recorder>(core::BrokerType::kKafka);
  families.Register(kafka);
  families.Register(core::NewUnsupportedSteps(core::BrokerType::kTarantool));
  auto store = std::make_shared<context::Store>();
  // The 7 is what the calls below pass as well, which is how login is found. A variable that
  // exists with a null value counts as having none, so %{gone} must reach the broker unchanged.
  store->MergeVariables(7, {{"login", vars::Value("alice")}, {"gone", vars::Value()}});
  std::map<int64_t, core::templates::TemplateDtoRaw> stored;
  auto queue = [](std::string type, std::string broker, std::string name) {
    return api::Queue{.brokerName = std::move(broker), .brokerType = std::move(type), .name = std::move(name)};
  };
  stored[1] = {.Queue = queue("KAFKA", "k", "events"), .Template = R"({"content":"%{login} %{gone}"})"};
  // Template 2 names a family that is filed but refuses sends, template 3 one that is not filed at
  // all; the two give different errors.
  stored[2] = {.Queue = queue("TARANTOOL", "t", "tube"), .Template = "{}"};
  stored[3] = {.Queue = queue("NATS", "n", "s"), .Template = "{}"};
  // Templates 4 to 6 each lack one part of the address: the whole queue, the broker type, the
  // broker name.
  stored[4] = {.Template = "{}"};
  stored[5] = {.Queue = api::Queue{.brokerName = "k", .name = "x"}, .Template = "{}"};
  stored[6] = {.Queue = api::Queue{.brokerType = "KAFKA", .name = "x"}, .Template = "{}"};
  // The queue is valid here, so the broken body alone has to stop the send.
  stored[8] = {.Queue = queue("KAFKA", "k", "events"), .Template = R"({"content":)"};
  // The lookup refers to the local map and the executor keeps a plain pointer to the registry;
  // both are declared earlier and so outlive it.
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

  // An empty props leaves the properties member out of the node altogether. The rows show that a
  // number written as text is a decoding error, while a member name in the wrong case reads as an
  // absent one.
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
    // Compared by prefix, since the decoding and parsing rows end where the JSON reader's own
    // words begin.
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  // Still the one message of the good call: template 8 points at the recording Kafka family and
  // would show up here if its body were parsed too late.
  EXPECT_EQ(kafka->sent().size(), 1u) << "nothing else was sent";
}

// The send step goes to a family that says it sends, whichever its type,
// and refuses one that does not as it refuses an unknown type.
TEST(SendMessageTest, SendsThroughTheFamiliesThatServeSends) {
  // The roles of the first test are swapped: Tarantool records and Kafka refuses, so a choice made
  // by broker type instead of by Serves would fail both halves.
  core::StepRegistry families;
  auto tarantool = std::make_shared<Recorder>(core::BrokerType::kTarantool);
  families.Register(tarantool);
  families.Register(core::NewUnsupportedSteps(core::BrokerType::kKafka));
  std::map<int64_t, core::templates::TemplateDtoRaw> stored;
  stored[1] = {.Queue = api::Queue{.brokerName = "t", .brokerType = "TARANTOOL", .name = "tube"}, .Template = "{}"};
  stored[2] = {.Queue = api::Queue{.brokerName = "k", .brokerType = "KAFKA", .name = "events"}, .Template = "{}"};
  SendMessageExecutor send({.templates =
                                [&](const Context&, int64_t id) -> Result<core::templates::TemplateDtoRaw> {
                                  // Throws for an unknown id, which is enough as the nodes below
                                  // ask for 1 and 2, both stored.
                                  return stored.at(id);
                                },
                            .families = &families,
                            .context_store = std::make_shared<context::Store>()});
  auto node = [](int id) {
    return R"({"uuid":"s2","type":"SEND_MESSAGE","properties":{"type":"SEND_MESSAGE","templateHeaderId":)" +
           std::to_string(id) + "}}";
  };
  auto sent = Call(node(1), 7).Run(send);
  ASSERT_TRUE(sent) << sent.error().message();
  ASSERT_EQ(tarantool->sent().size(), 1u);
  EXPECT_EQ(tarantool->sent()[0].queue.name.value_or(""), "tube");
  auto refused = Call(node(2), 7).Run(send);
  ASSERT_FALSE(refused);
  // The whole text is compared, and it is the refusal Tarantool got in the first test with the
  // other type's name.
  EXPECT_EQ(refused.error().message(), "node s2: unsupported broker type for template send: KAFKA");
}

}  // namespace
}  // namespace zevu::workflow::steps
