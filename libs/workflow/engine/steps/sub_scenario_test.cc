// The sub-scenario step on its own, with a child runner of the test.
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
#include "libs/workflow/engine/steps/testing/fakes.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Owners;

// One executor and one store serve the whole test, so the order counts: the successful run leaves
// "from-child" in scenario 1, and the faults that follow must not change it.
TEST(SubScenarioStep, RunsTheChildWithItsInputsAndCopiesItsOutputsBack) {
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(1, {{"y", vars::Value("from-parent")}, {"result", vars::Value("old")}, {"other", vars::Value(1)}});
  // Scenarios 1 and 2 share owner 100 and 3 belongs to 200, so from parent 1 only child 2 is
  // allowed. Ids 4 and 5 are left out on purpose, and Owners fails for 666.
  SubScenarioExecutor sub({.scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{1, 100}, {2, 100}, {3, 200}}),
                           .context_store = store});
  std::vector<vars::Variables> inputs;
  auto node = [](std::string props) { return R"({"uuid":"s","type":"SUB_SCENARIO","properties":)" + props + "}"; };
  // Inputs map a child's name to a parent's variable: x and z both read y, and w names one the
  // parent lacks. Outputs map a parent's name to a child's: result takes out, and kept asks for
  // one the child never returns.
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
  // The child reports 3 messages, yet the step must return 0.
  EXPECT_EQ(*ran, 0) << "the child's messages are its own";
  ASSERT_EQ(inputs.size(), 1u);
  // An input whose source is absent is left out altogether, not passed as null, so w does not show
  // here.
  EXPECT_EQ(vars::ToJson(vars::Value(inputs[0])).value_or(""), R"({"x":"from-parent","z":"from-parent"})");
  auto parent = *store->GetContextMap(1);
  EXPECT_EQ(parent.at("result"), vars::Value("from-child"));
  EXPECT_EQ(parent.at("other"), vars::Value(1));
  EXPECT_FALSE(parent.contains("kept"));

  // Each row is the node's properties, the start of the expected message and the depth of the
  // calling scope. An empty props stands for a node with no properties key at all.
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
    // This child fails whenever it is reached. The last row alone expects its "boom"; the others
    // must be refused with a text of their own.
    c.runner.child = [](const Context&, std::int64_t, const vars::Variables&) -> Result<engine::ChildRun> {
      return Fail("boom");
    };
    auto got = c.Run(sub);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_EQ(store->GetContextMap(1)->at("result"), vars::Value("from-child")) << "a failed child copies nothing";
  // Child 2 exists here but scenario 4, the caller, has no record, so the parent's lookup is what
  // must fail.
  Call orphan(node(R"({"scenarioId":2})"), 4);
  auto lost = orphan.Run(sub);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "SUB_SCENARIO s: parent scenario 4 not found");
  // With no dependencies given the step must answer with an error instead of using a null store,
  // and that message carries no node uuid.
  SubScenarioExecutor bare({});
  auto unconfigured = Call(node(R"({"scenarioId":2})"), 1).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "SUB_SCENARIO: context store is not configured");
}

}  // namespace
}  // namespace zevu::workflow::steps
