/*
 * Checks the executor table's lookups and the scope's passage through derived contexts, calling
 * executors directly on a hand-built StepCall.
 */
#include "libs/workflow/engine/executor.h"

#include <gtest/gtest.h>

namespace zevu::workflow::engine {
namespace {

// StepCall holds a runner by reference, so one must exist even though neither executor here starts
// a child.
struct NoRunner final : ScenarioRunner {
  Result<ChildRun> RunChild(const Context&, std::int64_t, const vars::Variables&) const override {
    return ChildRun{};
  }
};

TEST(ExecutorTest, ATableOfKindsByNodeType) {
  struct Fixed final : TaskExecutor {
    Result<int> Execute(const StepCall&) const override { return 7; }
  };
  Executors table{{"REST", std::make_shared<Fixed>()}, {"SEND_SQL", NoopExecutor("SEND_SQL: executor is not configured")}};
  api::BpmnNodeDto node;
  NoRunner runner;
  RunScope scope;
  Context ctx = Context::Background();
  // The call refers to these locals without copying them, so they must outlive both Execute calls;
  // tracker is left null.
  StepCall call{.ctx = ctx, .scope = scope, .node = node, .graph_text = "{}", .runner = runner};
  ASSERT_NE(table.For("REST"), nullptr);
  // An error would become 0 here and fail against 7.
  EXPECT_EQ(table.For("REST")->Execute(call).value_or(0), 7);
  Result<int> twin = table.For("SEND_SQL")->Execute(call);
  ASSERT_FALSE(twin);
  EXPECT_EQ(twin.error().message(), "SEND_SQL: executor is not configured");
  EXPECT_EQ(table.Types(), (std::vector<std::string>{"REST", "SEND_SQL"}));
  // "rest" shows that the lookup minds case.
  for (const char* walked : {"TIMER", "SUB_PROCESS", "START", "PAUSE", "PARALLEL_GATEWAY", "NOPE", "rest"}) {
    EXPECT_EQ(table.For(walked), nullptr) << walked;
  }
}

TEST(ExecutorTest, RunScopeTravelsInTheContext) {
  Context base = Context::Background().WithCancel();
  EXPECT_EQ(RunScopeFrom(base), nullptr);
  Context run = WithRunScope(base, RunScope{.scenario_id = 4, .run_id = 9, .scheduled = true, .depth = 1,
                                            .chain = {2, 4}});
  // The scope is read from a context derived later, not from the one it was set on.
  Context step = run.WithTimeout(std::chrono::seconds(5));
  const RunScope* s = RunScopeFrom(step);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->scenario_id, 4);
  EXPECT_EQ(s->chain, (std::vector<std::int64_t>{2, 4}));
  // Cancelling the ancestor two levels up must reach the step, so neither derivation may cut the
  // link.
  base.Cancel();
  EXPECT_TRUE(step.Done()) << "the scope shares the run's cancellation";
}

}  // namespace
}  // namespace zevu::workflow::engine
