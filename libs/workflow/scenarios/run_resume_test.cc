// Runs interrupted by a shut-down of the backend, and their resumption.
#include <gtest/gtest.h>

#include <thread>

#include "libs/workflow/durable/durable.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"

namespace zevu::workflow::engine::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class ResumeTest : public RunTest {
 protected:
  // Runs scenario 1 until `uuid` has started `n` times, then ends the run as
  // the worker's stop does; returns the interrupted run's id.
  std::int64_t Interrupt(const std::string& uuid, int n = 1, std::string_view arrived_at = {}) {
    Context worker = Context::Background().WithCancel();
    Result<int> r = Fail("not run");
    Engine();
    std::thread run([&] { r = Run(1, 0, worker); });
    EXPECT_TRUE(steps->WaitStarted(uuid, n));
    if (!arrived_at.empty()) {
      EXPECT_TRUE(WaitArrival(arrived_at));
    }
    worker.Cancel(Error(durable::kErrWorkerStopped));
    run.join();
    EXPECT_FALSE(r);
    auto row = LastRun(1);
    EXPECT_TRUE(row);
    return row ? row->id : 0;
  }
  // What start-up does, then a resume of `run` with `then` in place of the
  // blocking behaviours.
  Result<int> Restart(std::int64_t run) {
    EXPECT_TRUE(history->MarkInterrupted(Context::Background()).second);
    activities.reset();
    return Run(1, run);
  }
  // Waits (bounded) until the latest run's snapshot counts an arrival at
  // the join.
  bool WaitArrival(std::string_view join) {
    for (int i = 0; i < 6000; ++i) {
      std::optional<scenarios::HistoryRow> row = LastRun(1);
      std::optional<Snapshot> snap = row ? SnapshotOf(row->id) : std::nullopt;
      if (snap) {
        GraphState g = Snapshot::Graph(&*snap);
        if (g.walk) {
          for (const WalkJoin& j : g.walk->joins) {
            if (j.join == join && j.arrived > 0) return true;
          }
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::map<std::string, int> Counts() {
    std::map<std::string, int> c;
    for (const std::string& n : steps->Ran()) c[n]++;
    return c;
  }
};

TEST_F(ResumeTest, AShutDownLeavesTheRunResumable) {
  Scenario(1, Graph({"a:SCRIPT", "b:SCRIPT", "c:SCRIPT"}, {"a>b", "b>c"}));
  steps->On("b", Block());
  std::int64_t run = Interrupt("b");
  auto row = history->Get(Context::Background(), run);
  EXPECT_EQ((*row)->state, "STARTED") << "not recorded as cancelled";
  EXPECT_EQ(records->StatusOf(1), "RUNNING");
  std::optional<Snapshot> left = SnapshotOf(run);
  ASSERT_TRUE(left);
  for (const NodeStatus& n : Snapshot::Graph(&*left).nodes) {
    if (n.uuid == "b") {
      EXPECT_EQ(n.state, "RUNNING") << "cut off, not failed";
    }
  }

  // The resumed run's state says that b was cut off and runs again.
  int marked = -1;
  steps->On("b", [&](const StepCall&) -> Result<int> {
    std::optional<Snapshot> now = SnapshotOf(LastRun(1)->id);
    for (const NodeStatus& n : Snapshot::Graph(now ? &*now : nullptr).nodes) {
      if (n.uuid == "b") {
        marked = n.interrupted;
      }
    }
    return 0;
  });
  Result<int> r = Restart(run);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(marked, 1);
  EXPECT_EQ((*history->Get(Context::Background(), run))->state, "TERMINATED");
  EXPECT_EQ(steps->Ran(), (Names{"a", "b", "b", "c"})) << "a finished step does not run again";
  EXPECT_FALSE(SnapshotOf(run)) << "the resumed run's snapshot goes";
  auto resumed = LastRun(1);
  EXPECT_NE(resumed->id, run);
  EXPECT_EQ(resumed->state, "DONE");
}

TEST_F(ResumeTest, AJoinCarriesOnWithTheArrivalsItHad) {
  // x has arrived at the join; y is running.
  Scenario(1, Graph({"p:PARALLEL_GATEWAY", "x:SCRIPT", "y:SCRIPT", "y2:SCRIPT", "j:PARALLEL_GATEWAY", "after:SCRIPT"},
                    {"p>x", "p>y", "y>y2", "x>j", "y2>j", "j>after"}));
  steps->On("y2", Block());
  std::int64_t run = Interrupt("y2", 1, "j");
  steps->On("y2", [](const StepCall&) -> Result<int> { return 0; });
  Result<int> r = Restart(run);
  ASSERT_TRUE(r) << r.error().message();
  std::map<std::string, int> c = Counts();
  EXPECT_EQ(c["x"], 1);
  EXPECT_EQ(c["y"], 1);
  EXPECT_EQ(c["y2"], 2);
  EXPECT_EQ(c["after"], 1) << "the join neither waits for x again nor counts it twice";
}

TEST_F(ResumeTest, AnInclusiveJoinKeepsItsSplitsCount) {
  Scenario(1, Graph({"i:INCLUSIVE_GATEWAY", "a:SCRIPT", "b:SCRIPT", "c:SCRIPT", "j:INCLUSIVE_GATEWAY", "after:SCRIPT"},
                    {"i>a?true", "i>b?true", "i>c?false", "a>j", "b>j", "c>j", "j>after"}));
  steps->On("b", Block());
  std::int64_t run = Interrupt("b", 1, "j");
  steps->On("b", [](const StepCall&) -> Result<int> { return 0; });
  Result<int> r = Restart(run);
  ASSERT_TRUE(r) << r.error().message();
  std::map<std::string, int> c = Counts();
  EXPECT_EQ(c["a"], 1);
  EXPECT_EQ(c["b"], 2);
  EXPECT_EQ(c["c"], 0);
  EXPECT_EQ(c["after"], 1);
}

TEST_F(ResumeTest, ATimerThatFellDueFiresOnceAtTheResume) {
  Scenario(1, Graph({"s:SCRIPT", "t:TIMER:PT1H", "e:SCRIPT"}, {"s>t", "t>e"}));
  Context worker = Context::Background().WithCancel();
  Engine();
  Result<int> r = Fail("not run");
  std::thread th([&] { r = Run(1, 0, worker); });
  std::int64_t run = 0;
  for (int i = 0; i < 6000 && run == 0; ++i) {
    std::optional<scenarios::HistoryRow> row = LastRun(1);
    std::optional<Snapshot> snap = row ? SnapshotOf(row->id) : std::nullopt;
    if (snap) {
      for (const NodeStatus& n : Snapshot::Graph(&*snap).nodes) {
        if (n.uuid == "t" && n.state == "RUNNING") run = row->id;
      }
    }
    if (run == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(run, 0);
  worker.Cancel(Error(durable::kErrWorkerStopped));
  th.join();
  // The backend stayed down for two hours: the timer's start is moved back.
  auto snap = SnapshotOf(run);
  GraphState g = Snapshot::Graph(&*snap);
  for (NodeStatus& n : g.nodes) {
    if (n.uuid == "t") n.started_at = "2020-01-01T00:00:00Z";
  }
  snap->state_graph = EncodeGraphState(g);
  ASSERT_TRUE(states->Save(Context::Background(), *snap));

  Result<int> resumed = Fail("not run");
  std::thread again([&] { resumed = Restart(run); });
  again.join();  // an hour-long wait would end the test by its time limit
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(steps->Ran(), (Names{"s", "e"}));
}

TEST_F(ResumeTest, ResumingFromASnapshotWithoutItsWalk) {
  // A snapshot as an earlier release wrote it: node states only. The node
  // that failed runs again, the finished one does not.
  Scenario(1, Graph({"a:SCRIPT", "b:SCRIPT", "c:SCRIPT"}, {"a>b", "b>c"}));
  auto run = history->InsertStart(Context::Background(), 1, "s", false, nullptr);
  ASSERT_TRUE(run);
  ASSERT_TRUE(history->Complete(Context::Background(), *run, "ERROR"));
  Snapshot s;
  s.run_id = *run;
  s.scenario_id = 1;
  s.initial_graph = *(*records->Get(Context::Background(), 1))->bpmn_process;
  s.state_graph =
      R"({"nodes":[{"uuid":"a","type":"SCRIPT","state":"DONE"},{"uuid":"b","type":"SCRIPT","state":"FAILED"},)"
      R"({"uuid":"c","type":"SCRIPT","state":"PENDING"}]})";
  s.variables = vars::Variables{{"k", vars::Value("v")}};
  ASSERT_TRUE(states->Save(Context::Background(), s));
  Result<int> r = Run(1, *run);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(steps->Ran(), (Names{"b", "c"}));
  EXPECT_EQ(contexts->GetContextMap(1)->at("k").as_string(), "v") << "the saved variables come back";
}

TEST_F(ResumeTest, AResumedRunWalksTheGraphItWasStartedWith) {
  Scenario(1, Graph({"a:SCRIPT", "b:SCRIPT"}, {"a>b"}));
  steps->On("b", Block());
  std::int64_t run = Interrupt("b");
  Scenario(1, Graph({"a:SCRIPT", "z:SCRIPT"}, {"a>z"}));  // edited meanwhile
  steps->On("b", [](const StepCall&) -> Result<int> { return 0; });
  ASSERT_TRUE(Restart(run));
  EXPECT_EQ(steps->Ran(), (Names{"a", "b", "b"}));
}

TEST_F(ResumeTest, WhatMakesARunNoLongerResumable) {
  Scenario(1, Graph({"a:SCRIPT"}, {}));
  // No snapshot: the run fails before its status changes, its row stays
  // STARTED.
  Result<int> r = Run(1, 42);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "scenario run 42: saved context not found");
  EXPECT_EQ(LastRun(1)->state, "STARTED");
  EXPECT_EQ(records->StatusOf(1), "CREATED");
  EXPECT_TRUE(notices->All().empty());

  // A fresh start while the latest run is STARTED keeps that run's
  // snapshot; after an ERROR run it deletes it.
  steps->On("a", FailWith("no"));
  ASSERT_FALSE(Run(1));
  std::int64_t failed = LastRun(1)->id;
  ASSERT_TRUE(SnapshotOf(failed));
  ASSERT_TRUE(
      db.Exec(Context::Background(), "UPDATE scenario_runs_history SET state = 'STARTED' WHERE id = ?", {failed}));
  steps->On("a", [](const StepCall&) -> Result<int> { return 0; });
  ASSERT_TRUE(Run(1));
  EXPECT_TRUE(SnapshotOf(failed));
  ASSERT_TRUE(
      db.Exec(Context::Background(), "UPDATE scenario_runs_history SET state = 'ERROR' WHERE id = ?", {failed}));
  ASSERT_TRUE(
      db.Exec(Context::Background(), "UPDATE scenario_runs_history SET start_time = '9999' WHERE id = ?", {failed}));
  ASSERT_TRUE(Run(1));
  EXPECT_FALSE(SnapshotOf(failed));
}

// A step's finish and the next step's start share one save; whichever way
// the walk goes on, what a step sees saved is every step before it DONE,
// itself RUNNING, and its strand at it.
TEST_F(ResumeTest, WhatARunningStepFindsSaved) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes, edges;
    Names done;  // when "last" runs
  };
  const std::vector<Case> cases = {
      {"step after step", {"a:SCRIPT", "b:SCRIPT", "last:SCRIPT"}, {"a>b", "b>last"}, {"a", "b"}},
      {"step after a gateway", {"a:SCRIPT", "x:EXCLUSIVE_GATEWAY", "last:SCRIPT"}, {"a>x", "x>last?true"}, {"a", "x"}},
      {"step after a join",
       {"p:PARALLEL_GATEWAY", "a:SCRIPT", "b:SCRIPT", "j:PARALLEL_GATEWAY", "last:SCRIPT"},
       {"p>a", "p>b", "a>j", "b>j", "j>last"},
       {"a", "b", "j", "p"}},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Scenario(id, Graph(c.nodes, c.edges));
    Names done, running;
    std::vector<WalkStrand> strands;
    steps->On("last", [&, id](const StepCall&) -> Result<int> {
      std::optional<Snapshot> now = SnapshotOf(LastRun(id)->id);
      GraphState g = Snapshot::Graph(now ? &*now : nullptr);
      for (const NodeStatus& n : g.nodes) {
        if (n.state == "DONE") done.push_back(n.uuid);
        if (n.state == "RUNNING") running.push_back(n.uuid);
      }
      if (g.walk) strands = g.walk->strands;
      return 0;
    });
    Result<int> r = Run(id);
    ASSERT_TRUE(r) << r.error().message();
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(running, Names{"last"});
    ASSERT_EQ(strands.size(), 1u);
    EXPECT_EQ(strands[0].node, "last");
    EXPECT_FALSE(strands[0].after);
  }
}

// A step that finishes as its run is stopped is saved finished, with its
// strand moved past it: a resume would not run it again.
TEST_F(ResumeTest, AStepFinishedAsTheRunStopsIsSavedFinished) {
  Scenario(1, Graph({"a:SCRIPT", "b:SCRIPT"}, {"a>b"}));
  Engine();
  steps->On("a", [&](const StepCall&) -> Result<int> {
    EXPECT_TRUE(activities->StopScenario(1));
    return 0;
  });
  Result<int> r = Run(1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled)) << r.error().message();
  EXPECT_EQ(steps->Ran(), Names{"a"});
  std::optional<Snapshot> left = SnapshotOf(LastRun(1)->id);
  ASSERT_TRUE(left);
  GraphState g = Snapshot::Graph(&*left);
  for (const NodeStatus& n : g.nodes) {
    if (n.uuid == "a") EXPECT_EQ(n.state, "DONE");
    if (n.uuid == "b") EXPECT_EQ(n.state, "PENDING");
  }
  ASSERT_TRUE(g.walk);
  ASSERT_EQ(g.walk->strands.size(), 1u);
  EXPECT_EQ(g.walk->strands[0].node, "b");
}

}  // namespace
}  // namespace zevu::workflow::engine::testing
