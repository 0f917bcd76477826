// The step contract of the scenario engine: how the walk of a run calls
// the step of one node, what the step is given, and how step executors
// are handed to the engine.
//
// One executor serves one step kind (REST, SCRIPT, SEND_SQL, READ_MESSAGE,
// READ_ALL_MESSAGES, SEND_MESSAGE, SUB_SCENARIO) and owns everything of
// that kind: it decodes the node's properties into its own record
// ("REST node <uuid>: properties required", "… : <decoding error>"), writes
// the kind's log entries, does the work and leaves its results in the
// scenario's context variables (the context store it was made with). The
// walk itself runs TIMER and SUB_PROCESS nodes, passes over the other node
// types (START, PAUSE, …) with a warning, and returns an executor's error
// unchanged as the run's error: nothing is retried, and a node's
// "hasErrorEvent" plays no part.
//
//   engine::Executors steps;
//   steps.Set("REST", std::make_shared<RestExecutor>(…)).Set("SEND_SQL", std::make_shared<SqlExecutor>(…));
//   auto activities = std::make_shared<engine::Activities>(engine::RunServices{.executors = steps, …});
//
// Executors is a table by node type. The step kinds and their executors
// are the rows of one table in engine/steps/steps.cc (steps::MakeExecutors
// fills a row for every kind, a kind whose services are missing with its
// no-op twin, NoopExecutor, which fails every call with the kind's text for
// a missing executor: "REST task executor is not configured", …). A node
// type without a row is passed over by the walk like any node type it does
// not know.
//
// Threads. Execute is called from any thread, and calls run at the same
// time: the parallel branches of one run, the runs of different scenarios.
// An executor keeps no state of its own between calls, or guards it.
//
// Context. `call.ctx` is the run's context, and it ends when the run is
// stopped, reaches its time limit, when a parallel branch of the run has
// failed, and when the backend shuts down (its error then says which:
// kErrCanceled, kErrDeadlineExceeded, the failed branch's error, or
// durable::kErrWorkerStopped). A step that waits (a read, a request, SQL)
// stops waiting once it ends and returns the context's error, or an error
// wrapping it: the backend's shut-down joins every run before it closes
// the stores, so a step that ignores the context holds the shut-down up.
// The context also carries the acting user (auth::CallContextFrom: the
// user who started the run; none for a run started without one), the
// run's tracker (TrackerFrom) and its RunScope (RunScopeFrom).
//
// A step interrupted by a shut-down or by the end of the process runs
// again from its start when its run is resumed; a step that had finished
// does not. Steps with effects outside (a send, a request, SQL) therefore
// happen at least once, and exactly once unless the backend stopped while
// they ran.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/BpmnNodeDto.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

class Tracker;
class ScenarioRunner;

// A sub-scenario may nest at most this deep below the run started from
// outside.
inline constexpr int kMaxSubScenarioDepth = 32;

// Who a run is, as its steps and the runs it starts see it. Carried in the
// run's Context; read with RunScopeFrom.
struct RunScope {
  std::int64_t scenario_id = 0;
  // The run's history id; 0 when the backend keeps no run history.
  std::int64_t run_id = 0;
  // Started by a schedule; a child run inherits its parent's flag.
  bool scheduled = false;
  // 0 for a run started from outside, one more for each SUB_SCENARIO
  // level below it.
  int depth = 0;
  // The scenarios whose runs are in progress along this chain of
  // sub-scenarios, outermost first; the last is `scenario_id`. A child run
  // of a scenario already in the chain is refused (it would wait for its
  // own ancestor's run lock for ever).
  std::vector<std::int64_t> chain{};
};

// `ctx` with `scope`; the scope of `ctx`, or null outside a run.
Context WithRunScope(const Context& ctx, RunScope scope);
const RunScope* RunScopeFrom(const Context& ctx);

// What a step executor is given for one node.
struct StepCall {
  // The run's context (see above). Ends the step when it ends.
  const Context& ctx;
  const RunScope& scope;
  // The node, as the graph the run walks holds it; its "properties" carry
  // the step's complete JSON text (TaskPropertiesDto::union_json()).
  const api::BpmnNodeDto& node;
  // The raw JSON text of the graph the run walks (the stored graph, or the
  // resumed run's saved one). The read steps take parts of a node's
  // properties from it.
  std::string_view graph_text;
  // The run's state tracker, or null when the run keeps no snapshots. The
  // walk marks the node itself; a step need not touch it.
  Tracker* tracker = nullptr;
  // Runs a child scenario in the calling task (SUB_SCENARIO); never null.
  const ScenarioRunner& runner;
};

// How a step that reports its own end hands over its outcome.
using StepDone = std::function<void(Result<int>)>;

class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;
  // Runs the step of `call.node` to its end. Returns how many messages it
  // sent (SEND_MESSAGE: 1 on success; others 0), which the run counts; an
  // error ends the run with that error. The walk calls it on one of the
  // engine's step threads (a bounded pool: a step that waits on a peer
  // holds one while it waits).
  virtual Result<int> Execute(const StepCall& call) const = 0;

  // A kind that waits without a thread of its own says so here and serves
  // Start instead: it begins the step, returns soon, and calls `done` once,
  // from any thread, when the step has ended. `call` and what it refers to
  // stay valid until then.
  virtual bool Starts() const { return false; }
  virtual void Start(const StepCall& call, StepDone done) const { done(Execute(call)); }
};

// What a child run hands back: its message count and its context
// variables as they stood when it ended.
struct ChildRun {
  int messages = 0;
  vars::Variables variables{};
};

// Runs child scenarios for the SUB_SCENARIO step. The engine's run
// activity implements it.
class ScenarioRunner {
 public:
  virtual ~ScenarioRunner() = default;
  // Runs scenario `scenario_id` to its end in the calling task, as a run
  // of its own (its own run lock, history row, status changes and
  // snapshot) below the run of `ctx`: under the same user, sharing that
  // run's cancellation and time limit, with its scheduled flag, its depth
  // plus one and its chain plus the child. Once it holds the child's run
  // lock it empties the child's context entry and sets `inputs` there, so
  // nothing another run of the child does can come between. Refused
  // without running anything when the child is already in the chain
  // (kErrSubScenarioCycle) or the depth would pass kMaxSubScenarioDepth
  // (kErrSubScenarioTooDeep); a child that ends with an error returns it.
  virtual Result<ChildRun> RunChild(const Context& ctx, std::int64_t scenario_id,
                                    const vars::Variables& inputs) const = 0;
  // The same, without holding the calling thread: `done` gets the outcome
  // once, from any thread. The default calls RunChild.
  virtual void StartChild(const Context& ctx, std::int64_t scenario_id, const vars::Variables& inputs,
                          std::function<void(Result<ChildRun>)> done) const {
    done(RunChild(ctx, scenario_id, inputs));
  }
};

inline constexpr Sentinel kErrSubScenarioCycle{"sub-scenario cycle"};
inline constexpr Sentinel kErrSubScenarioTooDeep{"sub-scenario nesting too deep"};

// The step executors of the engine by node type ("REST", …): one row a
// step kind.
class Executors {
 public:
  using Row = std::pair<std::string_view, std::shared_ptr<const TaskExecutor>>;
  Executors() = default;
  Executors(std::initializer_list<Row> rows);

  // Files `executor` under `node_type`, in place of one filed before; a
  // null executor takes the row out.
  Executors& Set(std::string_view node_type, std::shared_ptr<const TaskExecutor> executor);
  // The executor of a node type, or null for a type without a row (TIMER,
  // SUB_PROCESS, START, PAUSE, gateways, unknown ones).
  const TaskExecutor* For(std::string_view node_type) const;
  // The node types with a row, in their order.
  std::vector<std::string> Types() const;

 private:
  std::map<std::string, std::shared_ptr<const TaskExecutor>, std::less<>> rows_;
};

// The no-op twin of a step kind: fails every call with `text` (the kind's
// text for a missing executor).
std::shared_ptr<const TaskExecutor> NoopExecutor(std::string text);

}  // namespace zevu::workflow::engine
