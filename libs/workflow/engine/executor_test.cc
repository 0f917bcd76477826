#include "libs/workflow/engine/executor.h"

#include <gtest/gtest.h>

namespace zevu::workflow::engine {
namespace {

struct NoRunner final : ScenarioRunner {
  Result<ChildRun> RunChild(const Context&, std::int64_t, const vars::Variables&) const override {
    return ChildRun{};
  }
};

struct Fixed final : TaskExecutor {
  Result<int> Execute(const StepCall&) const override { return 7; }
};

TEST(ExecutorTest, NoopTwinsFailWithTheirKindsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"REST", "REST task executor is not configured"},
      {"SCRIPT", "SCRIPT task executor is not configured"},
      {"SEND_SQL", "SEND_SQL: executor is not configured"},
      {"READ_MESSAGE", "READ_MESSAGE: executor is not configured"},
      {"READ_ALL_MESSAGES", "READ_ALL_MESSAGES: executor is not configured"},
      {"SEND_MESSAGE", "SEND_MESSAGE: executor is not configured"},
      {"SUB_SCENARIO", "SUB_SCENARIO: scenario runner is not configured"},
  };
  Executors all = Executors{.rest = std::make_shared<Fixed>()}.WithNoopTwins();
  api::BpmnNodeDto node;
  NoRunner runner;
  RunScope scope;
  Context ctx = Context::Background();
  StepCall call{.ctx = ctx, .scope = scope, .node = node, .graph_text = "{}", .runner = runner};
  for (const auto& [type, text] : cases) {
    SCOPED_TRACE(type);
    const TaskExecutor* e = all.For(type);
    ASSERT_NE(e, nullptr);
    Result<int> r = e->Execute(call);
    if (std::string_view(type) == "REST") {
      EXPECT_EQ(r.value_or(0), 7) << "a given executor is kept";
      r = NoopExecutor(type)->Execute(call);
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), text);
  }
  for (const char* walked : {"TIMER", "SUB_PROCESS", "START", "PAUSE", "PARALLEL_GATEWAY", "NOPE"}) {
    EXPECT_EQ(all.For(walked), nullptr) << walked;
  }
}

TEST(ExecutorTest, RunScopeTravelsInTheContext) {
  Context base = Context::Background().WithCancel();
  EXPECT_EQ(RunScopeFrom(base), nullptr);
  Context run = WithRunScope(base, RunScope{.scenario_id = 4, .run_id = 9, .scheduled = true, .depth = 1,
                                            .chain = {2, 4}});
  Context step = run.WithTimeout(std::chrono::seconds(5));
  const RunScope* s = RunScopeFrom(step);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->scenario_id, 4);
  EXPECT_EQ(s->chain, (std::vector<std::int64_t>{2, 4}));
  base.Cancel();
  EXPECT_TRUE(step.Done()) << "the scope shares the run's cancellation";
}

}  // namespace
}  // namespace zevu::workflow::engine
