// The echo step kind, entered in the tests' list of kinds only: the
// program's table never holds it, and a scenario of ECHO nodes is read,
// walked and recorded by the engine as any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libs/workflow/engine/steps/kind.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"
#include "tests/step_kinds/echo/echo.h"
#include "tests/step_kinds/test_kinds.h"

namespace zevu::workflow::engine::testing {
namespace {

using steps::AddKinds;
using steps::MakeExecutors;
using steps::StepServices;
using steps::TestKinds;

TEST(EchoStepKindTable, OnlyTheTestsTableHoldsIt) {
  const StepServices services{.context_store = std::make_shared<context::Store>()};
  Executors program = MakeExecutors(services);
  EXPECT_EQ(program.For(steps::echo::kType), nullptr);
  const std::vector<std::string> kinds = {"READ_ALL_MESSAGES", "READ_MESSAGE", "REST",        "SCRIPT",
                                          "SEND_MESSAGE",      "SEND_SQL",     "SUB_SCENARIO"};
  // Sorted because the comparison below is of whole vectors, and the expected names are listed
  // alphabetically.
  std::vector<std::string> types = program.Types();
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, kinds);

  // The test kinds go into a second table that starts from the program's. Seven types growing to
  // eight shows that ECHO was added and displaced none of them.
  Executors tests = program;
  AddKinds(tests, TestKinds(), services);
  EXPECT_NE(tests.For(steps::echo::kType), nullptr);
  EXPECT_EQ(tests.Types().size(), kinds.size() + 1);

  // Without the services it needs, the kind is its no-op twin.
  Executors bare;
  // A default StepServices has a null context_store, so the kind's factory returns nullptr. The
  // lookup must still give an executor, one whose run fails with the kind's own message.
  AddKinds(bare, TestKinds(), StepServices{});
  const TaskExecutor* noop = bare.For(steps::echo::kType);
  ASSERT_NE(noop, nullptr);
  Result<int> r = steps::testing::Call(R"({"uuid":"e","type":"ECHO"})", 1).Run(*noop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ECHO: executor is not configured");
}

class EchoStepKind : public RunTest {
 protected:
  // Rebuilds the fixture's activities with ECHO among the executors, so it has to come before Run.
  // The echo executor and the activities get the same store, contexts: what a node merges there is
  // what the test later reads back.
  void UseProgramAndTestKinds() {
    const StepServices services{.context_store = contexts};
    Executors all = MakeExecutors(services);
    AddKinds(all, TestKinds(), services);
    activities = std::make_shared<Activities>(RunServices{.executors = all,
                                                          .scenarios = records,
                                                          .context_store = contexts,
                                                          .history = history,
                                                          .run_state = states,
                                                          .notifier = notices,
                                                          .limits = limits,
                                                          .runtime = runtime});
  }
};

TEST_F(EchoStepKind, RunsAScenarioThroughTheEngine) {
  UseProgramAndTestKinds();
  // With n = 2 the run goes e1, then the gateway: 2 > 1 holds and leads to e2, while 2 > 5 does
  // not, so e3 stays unrun.
  Scenario(1, R"({"nodes":[
    {"uuid":"e1","type":"ECHO","description":"hello"},
    {"uuid":"g","type":"EXCLUSIVE_GATEWAY"},
    {"uuid":"e2","type":"ECHO","description":"again"},
    {"uuid":"e3","type":"ECHO","description":"never"}],
   "edges":[{"sourceRef":"e1","targetRef":"g"},
            {"sourceRef":"g","targetRef":"e2","conditionExpression":"n > 1"},
            {"sourceRef":"g","targetRef":"e3","conditionExpression":"n > 5"}]})");
  // Set before the run, since both conditions on the gateway's edges need n.
  contexts->MergeVariables(1, vars::Variables{{"n", vars::Value(2)}});
  // The call list may already hold entries from earlier runs in this process, so its size is noted
  // first.
  const std::size_t before = steps::echo::Calls().size();
  Result<int> ran = Run(1);
  ASSERT_TRUE(ran) << ran.error().message();

  std::vector<std::string> calls = steps::echo::Calls();
  // Drops the entries that were there before: with 3 noted and 5 now, the last 2 remain. The cast
  // is there because iterator offsets are signed.
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(calls, (std::vector<std::string>{"e1", "e2"}));
  std::optional<scenarios::HistoryRow> last = LastRun(1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state, "DONE");
  EXPECT_EQ(records->StatusOf(1), "DONE");
  std::optional<vars::Variables> variables = contexts->GetContextMap(1);
  ASSERT_TRUE(variables);
  // Asserted first because at() throws on a missing key.
  ASSERT_TRUE(variables->count(std::string(steps::echo::kVariable)));
  // Both nodes write the same variable: e1 sets "hello", then e2 replaces it with "again", so the
  // later value is the one left.
  EXPECT_EQ(variables->at(std::string(steps::echo::kVariable)), vars::Value("again"));
}

}  // namespace
}  // namespace zevu::workflow::engine::testing
