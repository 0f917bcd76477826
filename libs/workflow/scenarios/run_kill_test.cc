// A run whose process is killed mid-way: start-up marks it terminated, and
// it resumes from its snapshot without redoing the steps that finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "libs/common/auth/call_context.h"
#include "libs/workflow/durable/durable.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"

extern char** environ;

namespace zevu::workflow::engine::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class KillTest : public RunTest {
 protected:
  // Whether the latest run's snapshot has `hold` running and `c` counted
  // at the join, and `hold`'s executor has begun (the snapshot shows a step
  // running from when it is handed to its executor, which a loaded machine
  // may start a while later).
  bool Stands() {
    const Names begun = Executed();
    if (std::ranges::find(begun, "hold") == begun.end()) return false;
    std::optional<scenarios::HistoryRow> row = LastRun(1);
    std::optional<Snapshot> snap = row ? SnapshotOf(row->id) : std::nullopt;
    if (!snap) return false;
    GraphState g = Snapshot::Graph(&*snap);
    bool holding = false, arrived = false;
    for (const NodeStatus& n : g.nodes) {
      if (n.uuid == "hold" && n.state == "RUNNING") holding = true;
    }
    if (g.walk) {
      for (const WalkJoin& j : g.walk->joins) {
        if (j.join == "j" && j.arrived == 1) arrived = true;
      }
    }
    return holding && arrived;
  }

  // The steps the child's executors began, in the order they began.
  Names Executed() const {
    std::ifstream lines(dir / "executions");
    Names names;
    for (std::string l; std::getline(lines, l);) names.push_back(l);
    return names;
  }
};

TEST_F(KillTest, AKilledRunIsTerminatedAndResumesWithoutRedoingFinishedSteps) {
  const std::string graph =
      Graph({"a:SCRIPT", "p:PARALLEL_GATEWAY", "hold:SCRIPT", "c:SCRIPT", "j:PARALLEL_GATEWAY", "d:SCRIPT"},
            {"a>p", "p>hold", "p>c", "hold>j", "c>j", "j>d"});
  std::ofstream(dir / "graph.json") << graph;
  Scenario(1, graph);

  pid_t pid = 0;
  std::string program = ZEVU_SCENARIO_CHILD, where = dir.string();
  char* args[] = {program.data(), where.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
  bool stands = false;
  for (int i = 0; i < 6000 && !stands; ++i) {
    stands = Stands();
    if (!stands) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(stands) << "the child's run did not reach the join";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  Names before = Executed();
  std::sort(before.begin() + 1, before.end());
  EXPECT_EQ(before, (Names{"a", "c", "hold"}));

  // The next start-up.
  std::int64_t run = LastRun(1)->id;
  auto [marked, ok] = history->MarkInterrupted(Context::Background());
  ASSERT_TRUE(ok);
  EXPECT_EQ(marked, (std::vector<std::int64_t>{run}));
  EXPECT_EQ(LastRun(1)->state, "TERMINATED");
  ASSERT_TRUE(SnapshotOf(run));

  Engine();
  durable::Orchestrator::Options opts;
  opts.poll_interval = 50ms;
  auto engine = ScenarioEngine::New(db, activities, std::nullopt, opts);
  ASSERT_TRUE(engine) << engine.error().message();
  EXPECT_EQ((*engine)->orchestrator().AbandonedAtOpen(), (Names{"scenario-1"}))
      << "the dead process's instance is abandoned, not replayed";
  Context worker = Context::Background().WithCancel();
  std::thread th([&] { EXPECT_TRUE((*engine)->Start(worker)); });
  Context caller = auth::WithCallContext(Context::Background(), {.Login = "ann"});
  ASSERT_TRUE((*engine)->OnScenarioRecover(caller, 1, run, "t"));
  auto ended = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *(*engine)->LastInstance(1));
  worker.Cancel();
  th.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, durable::State::kCompleted) << ended->error.value_or("");
  EXPECT_EQ(steps->Ran(), (Names{"hold", "d"})) << "a, c and the join's arrival are not redone";
  EXPECT_EQ(LastRun(1)->state, "DONE");
  EXPECT_EQ((*history->Get(Context::Background(), run))->state, "TERMINATED");
  EXPECT_FALSE(SnapshotOf(run));
}

}  // namespace
}  // namespace zevu::workflow::engine::testing
