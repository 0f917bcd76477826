/*
 * Walks small scenario graphs with fake step behaviours and checks which nodes ran, how the run
 * ended, and what it left in its history row, snapshot, status and notices. A test stores a graph
 * with Scenario, gives nodes a behaviour through steps->On, starts the run with Run or through a
 * ScenarioEngine, and reads the outcome from the fixture's shared stores. Run answers once the run
 * is over, so a test that must act during a run puts it on a thread and waits for a node to start
 * first. Some tests also count store writes, to pin which changes are saved together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

#include "libs/common/auth/call_context.h"
#include "libs/workflow/durable/durable.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"

namespace zevu::workflow::engine::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// One row of the graph table. The defaults describe a run that succeeds, so a row for a failing
// run has to name both its state and a part of its error. The order of the fields matters, because
// the rows fill them by position.
struct WalkCase {
  const char* name;
  // The JSON text that Scenario stores. Most rows build it with Graph: nodes are "uuid:TYPE" with
  // an optional third part such as "default=c2", and edges are "a>b" or, with a condition, "g>c1?x
  // > 1".
  std::string graph;
  // Set before the run: variables, behaviours, limits.
  std::function<void(RunTest&)> setup;
  // Lists the steps that were executed. Gateways, START and PAUSE nodes and the sub-process node
  // itself do not appear in it, even when the walk goes through them.
  Names want_ran;  // in order, unless any_order
  // Needed where branches run side by side. With this set and want_ran left empty, the list of
  // executed steps is not compared, which suits rows where timing decides how far a sibling gets.
  bool any_order = false;
  Names never = {};  // nodes that must not run
  std::string want_state = "DONE";
  // Leaving this empty says more than "no error expected": the loop below then requires success
  // and checks that no snapshot is left, while a non-empty text requires a failure that kept its
  // snapshot.
  std::string want_error = {};  // a part of the run's error
  // The number a successful run answers. It stays 0 for script and REST steps; the row with two
  // SEND_MESSAGE nodes in parallel branches expects 2, so the branches' counts are added up.
  int want_count = 0;
};

// Takes its argument by value, so the caller's list keeps its order. Duplicates stay in, which
// lets a loop's repeated nodes be counted: {"b", "a", "a"} becomes {"a", "a", "b"}.
Names Sorted(Names n) {
  std::sort(n.begin(), n.end());
  return n;
}

// Nested by hand: c1, c2 and the edge between them belong to sp, and the outer edges know just s,
// sp and t. The walk has to finish the inner graph before it follows sp>t, giving s, c1, c2, t.
const std::string kSubProcess = R"({"nodes":[
  {"uuid":"s","type":"SCRIPT"},
  {"uuid":"sp","type":"SUB_PROCESS","children":[{"uuid":"c1","type":"REST"},{"uuid":"c2","type":"REST"}],
   "edges":[{"sourceRef":"c1","targetRef":"c2"}]},
  {"uuid":"t","type":"SCRIPT"}],
 "edges":[{"sourceRef":"s","targetRef":"sp"},{"sourceRef":"sp","targetRef":"t"}]})";

class WalkTest : public RunTest {};

// Checks the walk's rules for each kind of node, one small graph per row, all through the same
// loop. A new rule is best added as a row, since the loop also checks the run's state, its status
// and whether its snapshot was kept.
TEST_F(WalkTest, GraphTables) {
  // Makes a setup function that puts one variable into the context of scenario 1 before the run.
  // Name and value are captured by copy because the function is called long after this call has
  // returned.
  auto var = [](std::string name, vars::Value v) {
    return [name, v](RunTest& t) { t.contexts->MergeVariables(1, vars::Variables{{name, v}}); };
  };
  // With x = 0, both "x > 1" and "x > 5" are false, so the default flow to c2 is taken although
  // c2's own condition fails. In the loop row, inc raises i to 1, 2 and 3; "i < 3" holds twice and
  // fails at 3, so inc and body run three times before end. The join inside a loop uses "i < 2"
  // and therefore makes two rounds, with two entries for each of its nodes.
  const WalkCase cases[] = {
      {"a chain runs in order", Graph({"a:SCRIPT", "b:SCRIPT", "c:SCRIPT"}, {"a>b", "b>c"}), nullptr, {"a", "b", "c"}},
      {"exclusive: the default flow when no condition holds",
       Graph({"s:SCRIPT", "g:EXCLUSIVE_GATEWAY:default=c2", "c1:SCRIPT", "c2:SCRIPT"},
             {"s>g", "g>c1?x > 1", "g>c2?x > 5"}),
       var("x", vars::Value(0)),
       {"s", "c2"}},
      {"exclusive: an unconditioned edge comes before the default flow",
       Graph({"s:SCRIPT", "g:EXCLUSIVE_GATEWAY:default=c1", "c1:SCRIPT", "c2:SCRIPT"}, {"s>g", "g>c1?x > 1", "g>c2"}),
       var("x", vars::Value(0)),
       {"s", "c2"}},
      {"exclusive: a hyphenated variable is read with an underscore",
       Graph({"s:SCRIPT", "g:EXCLUSIVE_GATEWAY", "c1:SCRIPT", "c2:SCRIPT"}, {"s>g", "g>c1?retry_count > 2", "g>c2"}),
       var("retry-count", vars::Value(3)),
       {"s", "c1"}},
      {"exclusive: a condition that is no expression fails the run",
       Graph({"s:SCRIPT", "g:EXCLUSIVE_GATEWAY", "c1:SCRIPT", "c2:SCRIPT"}, {"s>g", "g>c1?x >", "g>c2?x > 5"}),
       var("x", vars::Value(0)),
       {"s"},
       false,
       {},
       "ERROR",
       "EXCLUSIVE_GATEWAY g: edge -> c1: "},
      {"inclusive: two of three branches, joined once",
       Graph({"s:SCRIPT", "i:INCLUSIVE_GATEWAY", "b1:SCRIPT", "b2:SCRIPT", "b3:SCRIPT", "j:INCLUSIVE_GATEWAY",
              "after:SCRIPT"},
             {"s>i", "i>b1?x == 0", "i>b2?true", "i>b3?x > 5", "b1>j", "b2>j", "b3>j", "j>after"}),
       var("x", vars::Value(0)),
       {"s", "b1", "b2", "after"},
       true,
       {"b3"}},
      {"parallel: three branches, joined once",
       Graph(
           {"s:SCRIPT", "p:PARALLEL_GATEWAY", "a:SCRIPT", "b:SCRIPT", "c:SCRIPT", "q:PARALLEL_GATEWAY", "after:SCRIPT"},
           {"s>p", "p>a", "p>b", "p>c", "a>q", "b>q", "c>q", "q>after"}),
       nullptr,
       {"s", "a", "b", "c", "after"},
       true},
      {"parallel: a failing branch ends the run and its sibling",
       Graph({"p:PARALLEL_GATEWAY", "a:SCRIPT", "b:SCRIPT", "q:PARALLEL_GATEWAY", "after:SCRIPT"},
             {"p>a", "p>b", "a>q", "b>q", "q>after"}),
       [](RunTest& t) {
         t.steps->On("a", FailWith("boom"));
         // The sibling never finishes by itself, so the run can end only if the failure of a also
         // ends b. The node after the join must not start.
         t.steps->On("b", Block());
       },
       {},
       true,
       {"after"},
       "ERROR",
       "boom"},
      {"a loop goes round until its gateway leaves it",
       Graph({"st:START", "inc:SCRIPT", "body:REST", "g:EXCLUSIVE_GATEWAY", "end:SCRIPT"},
             {"st>inc", "inc>body", "body>g", "g>inc?i < 3", "g>end"}),
       [](RunTest& t) { t.steps->On("inc", Increment(t.contexts, "i")); },
       {"inc", "body", "inc", "body", "inc", "body", "end"}},
      {"a loop that never leaves ends at the visit bound",
       Graph({"st:START", "inc:SCRIPT", "g:EXCLUSIVE_GATEWAY", "end:SCRIPT"},
             {"st>inc", "inc>g", "g>inc?true", "g>end?false"}),
       [](RunTest& t) { t.limits.max_node_visits = 50; },
       {},
       true,
       {"end"},
       "ERROR",
       "started more than 50 times in one run"},
      {"a join inside a loop joins each round once",
       Graph({"st:START", "inc:SCRIPT", "p:PARALLEL_GATEWAY", "a:SCRIPT", "b:SCRIPT", "q:PARALLEL_GATEWAY", "k:SCRIPT",
              "g:EXCLUSIVE_GATEWAY", "end:SCRIPT"},
             {"st>inc", "inc>p", "p>a", "p>b", "a>q", "b>q", "q>k", "k>g", "g>inc?i < 2", "g>end"}),
       [](RunTest& t) { t.steps->On("inc", Increment(t.contexts, "i")); },
       {"inc", "inc", "a", "a", "b", "b", "k", "k", "end"},
       true},
      {"two outgoing edges need a fork gateway",
       Graph({"a:SCRIPT", "b:SCRIPT", "c:SCRIPT"}, {"a>b", "a>c"}),
       nullptr,
       {"a"},
       false,
       {},
       "ERROR",
       "node a: 2 outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)"},
      {"an edge to no node",
       Graph({"a:SCRIPT"}, {"a>zz"}),
       nullptr,
       {"a"},
       false,
       {},
       "ERROR",
       "BPMN node zz not found in scenario 1"},
      {"START, PAUSE and nodes without a type are passed over",
       Graph({"st:START", "pa:PAUSE", "u:", "a:SCRIPT"}, {"st>pa", "pa>u", "u>a"}),
       nullptr,
       {"a"}},
      {"two entries run one after the other",
       Graph({"a:REST", "a2:REST", "b:REST", "b2:REST"}, {"a>a2", "b>b2"}),
       nullptr,
       {"a", "a2", "b", "b2"}},
      {"a failure in the first entry's walk never starts the second",
       Graph({"a:REST", "b:REST"}, {}),
       [](RunTest& t) { t.steps->On("a", FailWith("first failed")); },
       {"a"},
       false,
       {"b"},
       "ERROR",
       "first failed"},
      {"an exclusive merge passes every arriving branch",
       Graph({"p:PARALLEL_GATEWAY", "x:SCRIPT", "y:SCRIPT", "m:EXCLUSIVE_GATEWAY", "after:SCRIPT"},
             {"p>x", "p>y", "x>m", "y>m", "m>after"}),
       nullptr,
       {"x", "y", "after", "after"},
       true},
      {"a sub-process walks its children", kSubProcess, nullptr, {"s", "c1", "c2", "t"}},
      {"a parallel join that only one branch can reach fails the run",
       Graph({"s:SCRIPT", "g:EXCLUSIVE_GATEWAY", "a:SCRIPT", "b:SCRIPT", "j:PARALLEL_GATEWAY", "after:SCRIPT"},
             {"s>g", "g>a", "g>b?false", "a>j", "b>j", "j>after"}),
       nullptr,
       {"s", "a"},
       false,
       {"after", "b"},
       "ERROR",
       "PARALLEL_GATEWAY j: 1 branch(es) arrived and the others ended without reaching it"},
      {"sends in two parallel branches count two",
       Graph({"p:PARALLEL_GATEWAY", "m1:SEND_MESSAGE", "m2:SEND_MESSAGE"}, {"p>m1", "p>m2"}),
       nullptr,
       {"m1", "m2"},
       true,
       {},
       "DONE",
       {},
       2},
      {"nested inclusive splits are joined each at its own join",
       Graph({"i1:INCLUSIVE_GATEWAY", "o1:SCRIPT", "o2:SCRIPT", "o3:SCRIPT", "o4:SCRIPT", "i2:INCLUSIVE_GATEWAY",
              "n1:SCRIPT", "n2:SCRIPT", "j2:INCLUSIVE_GATEWAY", "o1e:SCRIPT", "j1:INCLUSIVE_GATEWAY", "after:SCRIPT"},
             {"i1>o1?true", "i1>o2?true", "i1>o3?true", "i1>o4?false", "o1>i2", "i2>n1", "i2>n2", "n1>j2", "n2>j2",
              "j2>o1e", "o1e>j1", "o2>j1", "o3>j1", "o4>j1", "j1>after"}),
       nullptr,
       {"o1", "o2", "o3", "n1", "n2", "o1e", "after"},
       true,
       {"o4"}},
  };
  // The rows share one store and one scenario id, so anything a row must not inherit from the row
  // before it is replaced at the top of the loop.
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine and fresh steps per case; scenario ids stay apart.
    steps = std::make_shared<FakeSteps>();
    // Variables live in this store under the scenario's id. Keeping the old one would let x or i
    // from an earlier row decide a gateway in this one.
    contexts = std::make_shared<context::Store>();
    // Undoes the bound of 50 node visits that one row sets in its setup.
    limits = RunLimits{};
    // Drops the activities of the previous row, which would otherwise go on with that row's steps,
    // variables and limits.
    activities.reset();
    Scenario(1, c.graph);
    // Has to come after the replacements above and before Run: a behaviour or variable set earlier
    // would land in an object this row no longer uses.
    if (c.setup) c.setup(*this);
    Result<int> r = Run(1);
    Names ran = steps->Ran();
    if (c.any_order) {
      // An empty list under any_order means "not checked", not "nothing ran". What must not run is
      // then covered by the never list.
      if (!c.want_ran.empty()) {
        EXPECT_EQ(Sorted(ran), Sorted(c.want_ran));
      }
    } else {
      EXPECT_EQ(ran, c.want_ran);
    }
    for (const std::string& n : c.never) EXPECT_EQ(steps->Count(n), 0) << n;
    auto row = LastRun(1);
    // A missing row ends the whole table, because ASSERT returns from the test and the checks
    // below read through row.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, c.want_state);
    // The scenario's own stored status has to agree with the state of its latest run, on success
    // and on failure alike.
    EXPECT_EQ(records->StatusOf(1), c.want_state);
    if (c.want_error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
      // EXPECT does not leave the test, so the value is read only when there is one.
      if (r) {
        EXPECT_EQ(*r, c.want_count);
      }
      EXPECT_FALSE(SnapshotOf(row->id)) << "a finished run cannot be resumed";
    } else {
      // A row that expects an error stops the test if the run succeeded, since there would be no
      // error to read the message from.
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find(c.want_error), std::string::npos) << r.error().message();
      EXPECT_TRUE(SnapshotOf(row->id)) << "a failed run keeps its snapshot";
    }
  }
}

// The text "x >" cannot be evaluated. The test looks at where that failure is kept in the
// snapshot, so that a reader of the graph state can see which edge broke the run and not just that
// it broke.
TEST_F(WalkTest, AFailedConditionIsRecordedOnItsEdge) {
  Scenario(1, Graph({"g:EXCLUSIVE_GATEWAY", "c1:SCRIPT", "c2:SCRIPT"}, {"g>c1?x >", "g>c2"}));
  ASSERT_FALSE(Run(1));
  auto snap = SnapshotOf(LastRun(1)->id);
  ASSERT_TRUE(snap);
  GraphState g = Snapshot::Graph(&*snap);
  // One edge is recorded and not two: the gateway stops at the condition it cannot evaluate, and
  // the edge to c2 is never reached.
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].source_uuid, "g");
  EXPECT_EQ(g.edges[0].target_uuid, "c1");
  EXPECT_EQ(g.edges[0].state, "FAILED");
  EXPECT_FALSE(g.edges[0].error.empty());
  for (const NodeStatus& n : g.nodes) {
    if (n.uuid == "g") {
      EXPECT_EQ(n.state, "FAILED");
    }
  }
}

// A scenario with nothing to walk still goes through both statuses, RUNNING and then DONE, and
// answers a count of 0. Listeners can therefore rely on the same pair of notices as for a run with
// steps.
TEST_F(WalkTest, ARunWithoutAGraphIsDoneAtOnce) {
  Scenario(1, "");
  Result<int> r = Run(1);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, 0);
  std::vector<Notice> n = notices->All();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].status, "RUNNING");
  EXPECT_EQ(n[0].previous, "CREATED");
  EXPECT_EQ(n[1].status, "DONE");
  EXPECT_EQ(LastRun(1)->state, "DONE");
  // An unknown scenario is different from one without a graph: it is an error of its own and not a
  // run that finishes at once.
  auto missing = Run(99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "scenario 99 not found");
}

// A run that ends DONE leaves no snapshot: it goes with the row's end, or
// on its own when that end cannot be written; other ends keep theirs.
TEST_F(WalkTest, ADoneRunLeavesNoSnapshotEvenWhenItsEndCannotBeWritten) {
  // Pairs what goes wrong during the run with what must be left afterwards. The middle row is the
  // delicate one: the history row still says STARTED, yet no snapshot may remain beside it.
  struct Case {
    const char* name;
    bool spoil_row;  // the history row cannot be ended
    bool fail;       // the step fails: ERROR
    std::string want_row;
    bool snapshot_left;
  };
  const Case cases[] = {
      {"DONE", false, false, "DONE", false},
      {"DONE, its end not written", true, false, "STARTED", false},
      {"ERROR keeps it", false, true, "ERROR", true},
  };
  std::int64_t scenario = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is raised before use, so the rows work on scenarios 1, 2 and 3 and none sees
    // another's history.
    Scenario(++scenario, Graph({"a:SCRIPT", "b:REST"}, {"a>b"}));
    // Captures by reference, which holds because Run returns within the same round, and the next
    // round sets a new behaviour for b before it starts its run.
    steps->On("b", [&](const StepCall& call) -> Result<int> {
      // The history row exists by the time b runs, so it can be damaged from inside the step,
      // between the run's start and its end. The call's scope gives the id of that row.
      if (c.spoil_row) {
        EXPECT_TRUE(db.Exec(Context::Background(), "UPDATE scenario_runs_history SET start_time = 'x' WHERE id = ?",
                            {call.scope.run_id}));
      }
      if (c.fail) return Fail("b failed");
      return 0;
    });
    (void)Run(scenario);
    std::optional<scenarios::HistoryRow> row = LastRun(scenario);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, c.want_row);
    // The snapshot is looked up by the row's id even when the row was never ended. With spoil_row
    // set, its absence shows that the deletion does not depend on the row's end being written.
    EXPECT_EQ(SnapshotOf(row->id).has_value(), c.snapshot_left);
  }
}

// The timer would wait 60 seconds but the scenario may take one, so the limit has to interrupt the
// wait. Running out of time ends the run as ERROR, unlike a stop, which ends it as CANCELED, and
// the step after the timer never starts.
TEST_F(WalkTest, ATimeLimitEndsTheRunAsAnError) {
  Scenario(1, Graph({"s:SCRIPT", "t:TIMER:PT60S", "e:SCRIPT"}, {"s>t", "t>e"}), "PT1S");
  Result<int> r = Run(1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
  EXPECT_EQ(LastRun(1)->state, "ERROR");
  std::vector<Notice> n = notices->All();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back().status, "ERROR");
  EXPECT_NE(n.back().error.find("deadline"), std::string::npos) << n.back().error;
  EXPECT_EQ(steps->Count("e"), 0);
}

// Waits (bounded) until the node has the state in the run's snapshot.
bool WaitNode(RunTest& t, std::int64_t scenario, const std::string& uuid, std::string_view state) {
  // Up to 6000 rounds with a sleep of 10 ms each come to about 60 seconds. Row and snapshot are
  // read anew in each round, because either may not be written yet when the first round looks.
  for (int i = 0; i < 6000; ++i) {
    if (auto row = t.LastRun(scenario)) {
      if (auto s = t.SnapshotOf(row->id)) {
        for (const NodeStatus& n : Snapshot::Graph(&*s).nodes) {
          if (n.uuid == uuid && n.state == state) return true;
        }
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Follows a stop from the call to the stored outcome while the run sits in a timer. Joining the
// run without waiting out the 60 seconds is itself part of the check.
TEST_F(WalkTest, AStopEndsAWaitingTimerAtOnce) {
  Scenario(1, Graph({"s:SCRIPT", "t:TIMER:PT60S", "e:SCRIPT"}, {"s>t", "t>e"}));
  // Set up before the thread starts, because this thread uses activities for the stop while the
  // other one is inside Run.
  Engine();
  Result<int> r = Fail("not run");
  std::thread run([&] { r = Run(1); });
  // Without this wait the stop could arrive before the run has begun, and it would then find
  // nothing to stop.
  ASSERT_TRUE(WaitNode(*this, 1, "t", "RUNNING"));
  EXPECT_TRUE(activities->StopScenario(1));
  run.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled));
  EXPECT_EQ(LastRun(1)->state, "CANCELED");
  EXPECT_EQ(notices->All().back().status, "CANCELED");
  // A stop is not a failure, so its last notice carries no error text, although Run itself answers
  // with the cancel error.
  EXPECT_EQ(notices->All().back().error, "");
  EXPECT_FALSE(activities->StopScenario(1)) << "nothing left to stop";
}

// Starts four runs of one scenario at once and measures how many are inside its step together. All
// four must succeed, so a run that finds another under way waits for its turn here and is not
// refused.
TEST_F(WalkTest, RunsOfOneScenarioGoOneAtATime) {
  Scenario(1, Graph({"a:SCRIPT"}, {}));
  std::atomic<int> inside{0}, most{0};
  steps->On("a", [&](const StepCall&) -> Result<int> {
    // The count includes this call, so it is 1 when the run is alone and at least 2 when another
    // run is inside the step.
    int n = ++inside;
    most = std::max(most.load(), n);
    // Keeps the step open for a while, so that runs which are not held apart would overlap here
    // and raise the peak.
    std::this_thread::sleep_for(20ms);
    --inside;
    return 0;
  });
  // Built once before the four threads start, so that they share the same activities.
  Engine();
  std::vector<std::thread> runs;
  for (int i = 0; i < 4; ++i) runs.emplace_back([&] { EXPECT_TRUE(Run(1)); });
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(steps->Count("a"), 4);
  EXPECT_EQ(most.load(), 1);
}

// A scenario whose SUB_SCENARIO node runs the scenario named by the
// node's name through the runner.
Behaviour RunsChild(std::int64_t child, vars::Variables inputs = {}, vars::Variables* out = nullptr) {
  // The inputs are copied into the behaviour, but out stays a plain pointer: the variable it
  // points to has to live until the run that calls the behaviour is over.
  return [child, inputs, out](const StepCall& c) -> Result<int> {
    // A child that cannot be run makes this step fail with the child's own error. That is how a
    // refusal deep in a chain of scenarios reaches the outermost run with its kind and message
    // intact.
    ZEVU_ASSIGN_OR_RETURN(ChildRun r, c.runner.RunChild(c.ctx, child, inputs));
    if (out != nullptr) *out = r.variables;
    return 0;
  };
}

// Covers how a run inside a run gets its inputs, hands back its variables and is refused. The
// depth starts at 0 for the outer run and the chain lists the scenario ids from the outermost run
// inwards.
TEST_F(WalkTest, SubScenarios) {
  // 1 runs 2, which sets a variable from its input; 1 gets it back.
  Scenario(1, Graph({"call:SUB_SCENARIO"}, {}));
  Scenario(2, Graph({"child:SCRIPT"}, {}));
  vars::Variables got;
  steps->On("call", RunsChild(2, {{"in", vars::Value("x")}}, &got));
  steps->On("child", [this](const StepCall& c) -> Result<int> {
    EXPECT_EQ(c.scope.depth, 1);
    EXPECT_EQ(c.scope.chain, (std::vector<std::int64_t>{1, 2}));
    // The child reads its input under its own id, 2, and writes its result there too. The input
    // "x" becomes "x!" in out, and the caller receives it through the variables of the finished
    // child run.
    auto in = contexts->GetContextMap(2);
    std::string v = in && in->count("in") ? in->at("in").as_string() : "";
    contexts->MergeVariables(2, {{"out", vars::Value(v + "!")}});
    return 0;
  });
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(got.count("out") ? got.at("out").as_string() : "", "x!");
  EXPECT_EQ(LastRun(2)->state, "DONE") << "the child is a run of its own";

  // 3 runs 4, which runs 3 again: refused at once instead of waiting for
  // its own ancestor's run lock.
  Scenario(3, Graph({"to4:SUB_SCENARIO"}, {}));
  Scenario(4, Graph({"to3:SUB_SCENARIO"}, {}));
  steps->On("to4", RunsChild(4));
  steps->On("to3", RunsChild(3));
  Result<int> r = Fail("not run");
  std::thread run([&] { r = Run(3); });
  run.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrSubScenarioCycle)) << r.error().message();
  // The message shows the whole way round. The refusal fails the step in 4, that ends run 4, its
  // error fails the step in 3, and so both history rows end as ERROR.
  EXPECT_NE(r.error().message().find("3 -> 4 -> 3"), std::string::npos) << r.error().message();
  EXPECT_EQ(LastRun(3)->state, "ERROR");
  EXPECT_EQ(LastRun(4)->state, "ERROR");

  // The depth bound.
  Context deep =
      WithRunScope(Context::Background(), RunScope{.scenario_id = 9, .depth = kMaxSubScenarioDepth, .chain = {9}});
  // The scope is built by hand at the greatest depth, with a chain that does not contain scenario
  // 2. The refusal can then come from the depth alone and not from the cycle check.
  auto too_deep = activities->RunChild(deep, 2, {});
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().Is(kErrSubScenarioTooDeep));
}

// Only the parent is stopped, while the step being executed belongs to the child. The cancel has
// to travel down through the context that RunChild was given, and both runs must record it.
TEST_F(WalkTest, AStopReachesAChildRun) {
  Scenario(1, Graph({"call:SUB_SCENARIO"}, {}));
  Scenario(2, Graph({"wait:SCRIPT"}, {}));
  steps->On("call", RunsChild(2));
  steps->On("wait", Block());
  Engine();
  Result<int> r = Fail("not run");
  std::thread run([&] { r = Run(1); });
  ASSERT_TRUE(steps->WaitStarted("wait"));
  EXPECT_TRUE(activities->StopScenario(1));
  run.join();
  EXPECT_EQ(LastRun(1)->state, "CANCELED");
  EXPECT_EQ(LastRun(2)->state, "CANCELED");
}

// Takes one scenario through start, refused second start, stop, worker shut-down and resume. The
// steps object is kept throughout, so its counts add up over all runs and over the change of
// engine.
TEST_F(WalkTest, TheEngineRunsScenariosAsDurableInstances) {
  Scenario(5, Graph({"a:SCRIPT", "b:SCRIPT"}, {"a>b"}));
  std::string login;
  steps->On("a", [&](const StepCall& c) -> Result<int> {
    // Reads the login from the step's context, far from the call that started the run. It can be
    // there only if the engine carried the caller along with the instance.
    if (const auth::CallContext* cc = auth::CallContextFrom(c.ctx)) login = cc->Login;
    return Block()(c);
  });
  Engine();
  durable::Orchestrator::Options opts;
  // Shortens the orchestrator's polling, so that the test does not spend its time waiting for the
  // worker to look for work.
  opts.poll_interval = 50ms;
  auto engine = ScenarioEngine::New(db, activities, std::nullopt, opts);
  ASSERT_TRUE(engine) << engine.error().message();
  Context worker = Context::Background().WithCancel();
  // The engine's worker occupies this thread until its context is cancelled. Start must then
  // return success, so an orderly shut-down is not reported as an error.
  std::thread th([&] { EXPECT_TRUE((*engine)->Start(worker)); });
  Context caller = auth::WithCallContext(Context::Background(), {.Login = "ann"});

  ASSERT_TRUE((*engine)->OnScenarioStarted(caller, 5, false, "."));
  std::optional<durable::Instance> first = (*engine)->LastInstance(5);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "scenario-5");
  auto again = (*engine)->OnScenarioStarted(caller, 5, false, ".");
  ASSERT_FALSE(again) << "a second start of a running scenario is refused";
  EXPECT_TRUE(again.error().Is(durable::kErrInstanceActive));
  EXPECT_EQ((*engine)->LastInstance(5), first) << "the first handle stays";

  // The stop below is meant for a step in progress, so the test first waits until a has really
  // begun.
  ASSERT_TRUE(steps->WaitStarted("a"));
  ASSERT_TRUE((*engine)->OnScenarioStopped(caller, 5));
  auto ended = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *first);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, durable::State::kCanceled);
  // The instance's end can be seen before the history row has changed, so the row is polled for up
  // to about 60 seconds before its state is checked.
  for (int i = 0; i < 6000 && LastRun(5)->state == "STARTED"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(LastRun(5)->state, "CANCELED");
  EXPECT_EQ(login, "ann") << "the run works for the user who started it";
  EXPECT_TRUE((*engine)->OnScenarioStopped(caller, 77)) << "nothing to stop is no error";

  // A shut-down of the worker leaves the running run resumable, and a new
  // process replays nothing: the run is resumed on request.
  steps->On("a", Block());
  ASSERT_TRUE((*engine)->OnScenarioStarted(caller, 5, false, "."));
  // The fake counts starts from the beginning of the test. The stopped run was the first, so this
  // waits for the second.
  ASSERT_TRUE(steps->WaitStarted("a", 2));
  // Ends the worker, not the scenario. The difference shows in the store: a stopped run is
  // CANCELED, while this one stays STARTED with its instance marked abandoned, which leaves it
  // open to be resumed.
  worker.Cancel();
  th.join();
  std::int64_t run = LastRun(5)->id;
  EXPECT_EQ(LastRun(5)->state, "STARTED");
  EXPECT_EQ((*engine)->orchestrator().GetStatus(Context::Background(), *(*engine)->LastInstance(5))->state,
            durable::State::kAbandoned);

  engine->reset();
  // Plays the part of the next process's start-up, which deals with runs left STARTED. It comes
  // after the old engine is gone and before the new one takes the request to resume.
  ASSERT_TRUE(history->MarkInterrupted(Context::Background()).second);
  steps->On("a", [](const StepCall&) -> Result<int> { return 0; });
  activities.reset();
  Engine();
  auto next = ScenarioEngine::New(db, activities, std::nullopt, opts);
  ASSERT_TRUE(next);
  Context worker2 = Context::Background().WithCancel();
  std::thread th2([&] { EXPECT_TRUE((*next)->Start(worker2)); });
  ASSERT_TRUE((*next)->OnScenarioRecover(caller, 5, run, "."));
  std::optional<durable::Instance> h = (*next)->LastInstance(5);
  // A resume gets an instance id of its own, built from the scenario and the run it continues: run
  // 2 of scenario 5 would give "scenario-5-recover-2".
  EXPECT_EQ(h->id, "scenario-5-recover-" + std::to_string(run));
  auto done = (*next)->orchestrator().Wait(Context::Background().WithTimeout(60s), *h);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, durable::State::kCompleted) << done->error.value_or("");
  EXPECT_EQ(LastRun(5)->state, "DONE");
  // Three starts of a: the stopped run, the run cut off by the shut-down, and the resume, which
  // repeats a because it never finished. The walk got past a just once, so b ran once.
  EXPECT_EQ(steps->Count("a"), 3);
  EXPECT_EQ(steps->Count("b"), 1);
  worker2.Cancel();
  th2.join();
}


// A run's end (its history row, its snapshot's deletion) and its durable
// instance's end are one store write: from its last step's end to its
// instance's end a run writes the step's end and then that one write.
// When the history's end cannot be written, the instance's end is written
// alone all the same.
TEST_F(WalkTest, ARunsEndAndItsInstancesEndAreOneWrite) {
  Scenario(6, Graph({"a:SCRIPT"}, {}));
  // Holds the step until the test has counted the writes made so far. The behaviour keeps its own
  // shared future, so it can wait on the gate however often it is called.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  steps->On("a", [open](const StepCall&) -> Result<int> {
    open.wait();
    return 0;
  });
  Engine();
  durable::Orchestrator::Options opts;
  opts.poll_interval = 50ms;
  auto engine = ScenarioEngine::New(db, activities, std::nullopt, opts);
  ASSERT_TRUE(engine) << engine.error().message();
  Context worker = Context::Background().WithCancel();
  std::thread th([&] { EXPECT_TRUE((*engine)->Start(worker)); });
  // Stops and joins the worker even when an ASSERT leaves the test early; a thread destroyed while
  // still joinable would end the process. Being declared last, it is destroyed first, while the
  // engine and the context are still alive.
  struct Join {
    Context& worker;
    std::thread& th;
    ~Join() {
      worker.Cancel();
      th.join();
    }
  } join{worker, th};

  ASSERT_TRUE((*engine)->OnScenarioStarted(Context::Background(), 6, false, "."));
  ASSERT_TRUE(steps->WaitStarted("a"));
  // Taken while the step is held, so the writes for the run's row and the step's start are already
  // counted and the difference below covers the end alone.
  const store::DB::WriteCounts before = db.Writes();
  gate->set_value();
  auto ended = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *(*engine)->LastInstance(6));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, durable::State::kCompleted) << ended->error.value_or("");
  const store::DB::WriteCounts after = db.Writes();
  EXPECT_EQ(after.writes - before.writes, 2) << "the step's end, then the run's end with its instance's";
  EXPECT_EQ(LastRun(6)->state, "DONE");
  // A failed query or a missing row gives -1, so it cannot pass for a count of 0.
  auto count = [&](const char* sql) {
    auto row = db.QueryRow(Context::Background(), sql);
    return row && *row ? (*row)->Int(0) : -1;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM scenario_run_metadata"), 0) << "a DONE run's snapshot goes with its end";
  EXPECT_EQ(count("SELECT COUNT(*) FROM durable_activities a JOIN durable_instances i ON a.instance = i.id "
                  "WHERE i.instance_id = 'scenario-6' AND a.state = 'COMPLETED'"),
            1);

  // The history's end fails: the instance still ends, alone.
  ASSERT_TRUE(db.Exec(Context::Background(),
                      "CREATE TRIGGER no_end BEFORE UPDATE OF end_time ON scenario_runs_history "
                      "BEGIN SELECT RAISE(ABORT, 'no end here'); END"));
  // The trigger fires on updates of end_time alone, so a new row can still be inserted and read
  // but not ended. The earlier behaviour is replaced by one that finishes without the gate.
  steps->On("a", [](const StepCall&) -> Result<int> { return 0; });
  ASSERT_TRUE((*engine)->OnScenarioStarted(Context::Background(), 6, false, "."));
  auto alone = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *(*engine)->LastInstance(6));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->state, durable::State::kCompleted) << alone->error.value_or("");
  // The two records now differ on purpose: the instance is completed while the history row still
  // says STARTED. A failed history write must not leave the instance active, since an active
  // instance blocks the next start.
  EXPECT_EQ(LastRun(6)->state, "STARTED") << "its end was not written";
}

// A fresh run makes the run before it no longer resumable: that run's
// snapshot is deleted in the same write as the new run's row (a write of
// its own before it held every start back by one commit).
TEST_F(WalkTest, AFreshRunDeletesTheStaleSnapshotWithItsOwnRow) {
  Scenario(8, Graph({"a:SCRIPT"}, {}));
  steps->On("a", FailWith("broken"));
  // This first run fails so that it leaves a snapshot behind for the second run to clear away.
  ASSERT_FALSE(Run(8));
  const std::int64_t failed = LastRun(8)->id;
  ASSERT_TRUE(SnapshotOf(failed)) << "an ERROR run stays resumable";

  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  steps->On("a", [open](const StepCall&) -> Result<int> {
    open.wait();
    return 0;
  });
  const store::DB::WriteCounts before = db.Writes();
  std::thread run([&] { EXPECT_TRUE(Run(8)); });
  // The failed run started a once, so the second start belongs to the new run. The gate then keeps
  // that run from finishing while the store is read.
  ASSERT_TRUE(steps->WaitStarted("a", 2));
  const store::DB::WriteCounts begun = db.Writes();
  EXPECT_FALSE(SnapshotOf(failed)) << "the stale snapshot is gone";
  EXPECT_NE(LastRun(8)->id, failed);
  gate->set_value();
  run.join();
  // A separate write for the deletion would make this 3.
  EXPECT_EQ(begun.writes - before.writes, 2)
      << "the new run's row, its first snapshot and the deletion in one write, then the step's start";
}

// Nodes the walk passes over (a START node, an END node, a node of a type
// no step kind serves) do nothing but warn, so none is a write of its own
// the run waits for: each is saved with what comes after it. From the
// run's row to the first step's start a run writes its row and then that
// step's start with the START node's pass; its snapshot says both. Ended,
// the run has passed every node once.
TEST_F(WalkTest, NodesPassedOverAreSavedWithTheNextStep) {
  Scenario(9, Graph({"st:START", "a:SCRIPT", "en:END"}, {"st>a", "a>en"}));
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  steps->On("a", [open](const StepCall&) -> Result<int> {
    open.wait();
    return 0;
  });
  // Counted after the scenario has been stored, so that storing it does not enter the difference.
  const store::DB::WriteCounts before = db.Writes();
  std::thread run([&] { EXPECT_TRUE(Run(9)); });
  ASSERT_TRUE(steps->WaitStarted("a"));
  const store::DB::WriteCounts begun = db.Writes();
  std::optional<scenarios::HistoryRow> row = LastRun(9);
  ASSERT_TRUE(row);
  std::optional<Snapshot> snap = SnapshotOf(row->id);
  // Counted again while a is still held, which splits the run's writes in two: those up to a's
  // start and those from its end onwards.
  const store::DB::WriteCounts at_end_of_a = db.Writes();
  gate->set_value();
  run.join();
  const store::DB::WriteCounts after = db.Writes();
  EXPECT_EQ(begun.writes - before.writes, 2) << "the run's row with its first snapshot, then a's start with st's pass";
  ASSERT_TRUE(snap);
  // Indexing by node id makes the checks independent of the order in which the snapshot lists its
  // nodes. At this moment st is behind the run, a is in progress and en is still ahead.
  std::map<std::string, std::string> states;
  for (const NodeStatus& n : Snapshot::Graph(&*snap).nodes) states[n.uuid] = n.state;
  EXPECT_EQ(states["st"], NodeState::kDone);
  EXPECT_EQ(states["a"], NodeState::kRunning);
  EXPECT_EQ(states["en"], NodeState::kPending);
  EXPECT_EQ(after.writes - at_end_of_a.writes, 2) << "a's end with en's pass, then the run's end";
  EXPECT_EQ(LastRun(9)->state, "DONE");
  // START and END are marked as passed in the snapshot but are never handed to a step behaviour.
  EXPECT_EQ(steps->Ran(), (Names{"a"}));
}

// A run's first step does not wait for its RUNNING status to be written
// (the run's row and snapshot are what a restart goes by): the step starts
// while that write is held, and the final status still comes after it.
TEST_F(WalkTest, TheFirstStepDoesNotWaitForTheRunningStatus) {
  Scenario(10, Graph({"st:START", "a:SCRIPT"}, {"st>a"}));
  auto started_meanwhile = std::make_shared<std::promise<bool>>();
  std::future<bool> seen = started_meanwhile->get_future();
  // Blocks inside the RUNNING notice until a has started. If the run waited for the notice before
  // its first step, the wait could not succeed and the promise would receive false. The steps
  // pointer is copied into the function so that it does not depend on the fixture.
  notices->OnNotice([started_meanwhile, steps = steps](const Notice& n) {
    if (n.scenario_id == 10 && n.status == "RUNNING") started_meanwhile->set_value(steps->WaitStarted("a"));
  });
  EXPECT_TRUE(Run(10));
  // Takes the function out again before its promise is examined, so that later notices no longer
  // reach it.
  notices->OnNotice(nullptr);
  ASSERT_EQ(seen.wait_for(60s), std::future_status::ready) << "no RUNNING notice";
  EXPECT_TRUE(seen.get()) << "the first step waited for the RUNNING status";
  std::vector<std::string> told;
  for (const Notice& n : notices->All()) {
    if (n.scenario_id == 10) told.push_back(n.status);
  }
  // Although the RUNNING notice was held up while the step ran, DONE must not overtake it.
  EXPECT_EQ(told, (Names{"RUNNING", "DONE"}));
  EXPECT_EQ(records->StatusOf(10), "DONE");
  EXPECT_EQ(LastRun(10)->state, "DONE");
}

// A user who starts a scenario the moment its run is reported over starts
// a new run; one who starts it while it runs is refused. The start is made
// from the notice itself, on the run's thread, so that nothing the run
// does after reporting its status comes before it.
TEST_F(WalkTest, AStartOnTheNoticeOfARunsEndStartsANewRun) {
  // One moment for the second start and what must come of it. The refused case guards the other
  // two: the engine must not get past the refusal by letting any start through.
  struct Case {
    const char* name;
    std::int64_t scenario;
    std::string told;  // the status on whose notice the start is made
    bool fails;        // the run's last step fails
    bool refused;
  };
  const Case cases[] = {
      {"while it runs", 21, "RUNNING", false, true},
      {"once DONE", 22, "DONE", false, false},
      {"once ERROR", 23, "ERROR", true, false},
  };
  Engine();
  durable::Orchestrator::Options opts;
  opts.poll_interval = 50ms;
  auto engine = ScenarioEngine::New(db, activities, std::nullopt, opts);
  ASSERT_TRUE(engine) << engine.error().message();
  Context worker = Context::Background().WithCancel();
  std::thread th([&] { EXPECT_TRUE((*engine)->Start(worker)); });
  struct Join {
    Context& worker;
    std::thread& th;
    ~Join() {
      worker.Cancel();
      th.join();
    }
  } join{worker, th};
  const Context caller = Context::Background();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nodes carry the scenario's id, such as a22 and b22, because all rows share one steps
    // object and the count of the last node is compared per scenario.
    const std::string last = "b" + std::to_string(c.scenario);
    Scenario(c.scenario, Graph({"a" + std::to_string(c.scenario) + ":SCRIPT", last + ":SCRIPT"},
                               {"a" + std::to_string(c.scenario) + ">" + last}));
    if (c.fails) steps->On(last, FailWith("broken"));
    // Shared with the notice function, which may outlive this round.
    struct Second {
      // The second run sends the same notices as the first. This flag lets just one of them
      // through, since a promise can be given its value only once.
      std::atomic<bool> asked{false};
      std::promise<Status> result;
      // The second start waits until the first run's instance has been read
      // here: a short run can end before its start has returned.
      std::promise<void> first_read;
      // Declared after first_read because members are initialised in order of declaration and this
      // one is made from that promise.
      std::shared_future<void> first_known = first_read.get_future().share();
    };
    auto second = std::make_shared<Second>();
    std::future<Status> answered = second->result.get_future();
    notices->OnNotice([second, e = *engine, id = c.scenario, told = c.told, caller](const Notice& n) {
      // The order of the tests matters: asked is set only by a notice for the right scenario and
      // status, so other notices do not use up the single chance.
      if (n.scenario_id != id || n.status != told || second->asked.exchange(true)) return;
      (void)second->first_known.wait_for(60s);
      second->result.set_value(e->OnScenarioStarted(caller, id, false, "."));
    });
    ASSERT_TRUE((*engine)->OnScenarioStarted(caller, c.scenario, false, "."));
    std::optional<durable::Instance> first = (*engine)->LastInstance(c.scenario);
    // Opened once first holds the first run's instance. Were the second start let through earlier,
    // LastInstance could already answer with the second one and the comparison below would mean
    // nothing.
    second->first_read.set_value();
    ASSERT_TRUE(first);
    auto ended = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *first);
    ASSERT_TRUE(ended) << ended.error().message();
    ASSERT_EQ(answered.wait_for(60s), std::future_status::ready) << "no " << c.told << " notice";
    notices->OnNotice(nullptr);
    const Status got = answered.get();
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(durable::kErrInstanceActive)) << got.error().message();
      // A refused start must leave the handle of the running instance in place, or a later stop
      // would look for the wrong one.
      EXPECT_EQ((*engine)->LastInstance(c.scenario), first);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(ended->state, c.fails ? durable::State::kFailed : durable::State::kCompleted);
    std::optional<durable::Instance> next = (*engine)->LastInstance(c.scenario);
    ASSERT_TRUE(next);
    // The execution tells the two runs of one scenario apart, so the second start made a new
    // instance and did not just hand back the finished one.
    EXPECT_NE(next->execution, first->execution);
    auto done = (*engine)->orchestrator().Wait(Context::Background().WithTimeout(60s), *next);
    ASSERT_TRUE(done) << done.error().message();
    // In the ERROR row the last node fails both times, but it is still started twice, so the same
    // count holds for both rows that get this far.
    EXPECT_EQ(steps->Count(last), 2) << "the second start ran the scenario again";
    auto runs = history->List(Context::Background(), c.scenario, {});
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->rows.size(), 2u);
  }
}

}  // namespace
}  // namespace zevu::workflow::engine::testing
