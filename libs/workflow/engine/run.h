// The run activity: one Activities::Start (or RunScenario, which waits
// for it) is one run of a stored scenario, from its run lock to its final
// status.
//
//   auto activities = std::make_shared<Activities>(RunServices{
//       .executors = steps, .scenarios = records, .context_store = store, .history = history,
//       .run_state = run_state, .notifier = notices, .logger = logger});
//   activities->Start(ctx, ScenarioRunInput{.scenario_id = 12}, [](Result<int> sent) { … });
//   Result<int> sent = activities->RunScenario(ctx, ScenarioRunInput{.scenario_id = 12});
//
// A run takes the scenario's run lock (runs of one scenario go one at a
// time; the wait ends with `ctx`), then its begin step (BeginRun) reads the
// scenario, inserts its STARTED history row together with its first
// snapshot, sets the scenario RUNNING and tells the users; it walks the
// graph (walk.cc), and on every way out its end step (EndRun) records its
// end: DONE (its snapshot deleted), ERROR with the error's text (a time
// limit passed among them), or CANCELED (stopped), then the scenario's
// status and a notice again. It returns the number of messages its
// SEND_MESSAGE steps sent.
//
// A run holds no thread while it waits: its lock, its walk and its steps
// wait on the runtime (runtime.h); the begin and end steps, which write
// the stores, run on the runtime's step threads.
//
// A run that is not a child calls the function its context carries
// (WithRunEnd) as it writes its end: what the function gives is written in
// the same store write as the run's history end, and it is told whether
// that write was committed, all before the run reports its final status:
// what the run belongs to records its end there first.
//
// A run interrupted by the backend's shut-down (its context ended with
// durable::kErrWorkerStopped) records no end: its history row stays
// STARTED and its snapshot stays, so the next start-up marks it
// TERMINATED and it can be resumed, as a run cut off by the end of the
// process can.
//
// Resuming. A run whose input names RecoverRunID walks the graph saved
// with that run's last snapshot, takes over its finished nodes, its
// gateway edges and its variables, and carries on where each of its
// branches stood (the snapshot's walk, state.h): finished steps do not run
// again, steps that were running run again from their start, join counts
// go on from what had arrived, and a timer waits out only what was left
// of it when the run stopped. The resumed run's snapshot is deleted once
// the new run's first snapshot is saved.
//
// A run whose context carries a durable begin mark (durable::BeginMark)
// writes it with its history row: from then on the run exists and can be
// resumed; before it, nothing of the run has happened.
//
// Threads: Start, RunScenario, StopScenario, RunChild and StartChild may be
// called from any thread at once; a run's parallel branches are
// coroutines of the runtime, all ended before the run's end step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/co.h"
#include "libs/workflow/engine/co_sync.h"
#include "libs/workflow/engine/conditions.h"
#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/records.h"
#include "libs/workflow/engine/runtime.h"
#include "libs/workflow/engine/state.h"

namespace zevu::workflow::engine {

// The one argument of a run: the durable workflow's input.
struct ScenarioRunInput {
  std::int64_t scenario_id = 0;
  bool scheduled = false;
  // The history id of the run to resume; 0 for a fresh run.
  std::int64_t recover_run_id = 0;
  std::string user_login{}, user_name{}, user_surname{}, user_email{}, user_company{}, user_token{};
  std::vector<std::string> user_roles{};
  friend bool operator==(const ScenarioRunInput&, const ScenarioRunInput&) = default;
};
std::string EncodeRunInput(const ScenarioRunInput& in);
Result<ScenarioRunInput> DecodeRunInput(std::string_view text);

// Bounds of one run, against graphs that loop or fan out without end.
struct RunLimits {
  // A node started more often than this in one run fails the run.
  int max_node_visits = 10000;
  // Branches of one run walking at once (a scenario of 10,000 parallel
  // steps fits; all runs together are bound by the runtime's
  // max_branches).
  int max_branches = 10000;
};

// What runs are made of. Everything but the executors may be absent: no
// scenario records fails every run ("scenario %d not found"); without a
// history a run has id 0 and keeps no snapshots; without a run-state store
// no snapshots either; without a notifier no notices.
struct RunServices {
  Executors executors{};
  std::shared_ptr<const ScenarioRecords> scenarios{};
  std::shared_ptr<context::Store> context_store{};
  std::shared_ptr<const RunHistory> history{};
  std::shared_ptr<StateStore> run_state{};
  std::shared_ptr<const StatusNotifier> notifier{};
  // Made when absent.
  std::shared_ptr<const Conditions> conditions{};
  std::optional<log::Logger> logger{};
  RunLimits limits{};
  // Where runs run; made (with its default options) when absent.
  std::shared_ptr<Runtime> runtime{};
};

// What a run's owner records with the run's end: `write` (when given)
// runs in the same transaction as the run's history end; `written` (when
// given) is then called with whether that transaction was committed (false
// also when there was no history end to write it with).
struct RunEndWrite {
  std::function<Status(store::Tx& tx)> write;
  std::function<void(bool committed)> written;
};
// Called with a run's outcome (the messages sent, or the error it ends
// with) as its end is written, before it reports its final status.
using RunEnd = std::function<RunEndWrite(const Result<int>& outcome)>;
// A child of `ctx` whose runs (not their child runs) call `fn` so.
Context WithRunEnd(const Context& ctx, RunEnd fn);

inline constexpr Sentinel kErrVisitLimit{"node visited too often"};
inline constexpr Sentinel kErrBranchLimit{"too many parallel branches"};
inline constexpr Sentinel kErrJoinIncomplete{"join incomplete"};

using RunDone = std::function<void(Result<int> outcome)>;

namespace walk {
struct RunShared;
}

class Activities final : public ScenarioRunner {
 public:
  explicit Activities(RunServices services);
  ~Activities() override;

  // Starts a run of `in`; `done` is called once with its outcome, on one of
  // the runtime's step threads (it may write to a store), also when no run
  // could start ("start thread scenario worker: …").
  void Start(const Context& ctx, ScenarioRunInput in, RunDone done) const;
  // Start, waiting for the outcome.
  Result<int> RunScenario(const Context& ctx, const ScenarioRunInput& in) const;
  // Cancels the scenario's run in progress in this process; false when
  // there is none.
  bool StopScenario(std::int64_t scenario_id) const;
  Result<ChildRun> RunChild(const Context& ctx, std::int64_t scenario_id, const vars::Variables& inputs) const override;
  void StartChild(const Context& ctx, std::int64_t scenario_id, const vars::Variables& inputs,
                  std::function<void(Result<ChildRun>)> done) const override;

  const RunServices& services() const { return services_; }
  Runtime& runtime() const { return *services_.runtime; }

 private:
  struct Registered {
    Context ctx;
    std::uint64_t token;
  };
  struct Begun;
  // The run: its lock, its begin step, its walk, its end step.
  co::Task<Result<int>> Run(Context ctx, ScenarioRunInput in, std::optional<RunScope> parent,
                            std::optional<vars::Variables> child_inputs, vars::Variables* child_outputs) const;
  // Everything before the walk that writes: the scenario read, the stale
  // snapshot gone, the resumed one loaded, the run's row with its first
  // snapshot, RUNNING. An error ends the run before it began (nothing to
  // record); a run that began with an error to report says so in Begun.
  Result<Begun> BeginRun(const Context& ctx, const ScenarioRunInput& in, const std::optional<RunScope>& parent,
                         const std::optional<vars::Variables>& child_inputs, walk::RunShared& shared) const;
  // Everything after the walk: the run's end in its history, the owner's
  // end (WithRunEnd), the final status, the child's variables.
  Result<int> EndRun(const Context& base, const Context& ctx, Begun& b, walk::RunShared& shared, Status walked,
                     bool is_child, vars::Variables* child_outputs) const;
  std::shared_ptr<TurnLock> LockOf(std::int64_t scenario_id) const EXCLUDES(mu_);
  void ApplyStatus(const Context& ctx, const ScenarioRecord& rec, std::string_view status, const std::string& previous,
                   const std::string& error) const;
  // The write that deletes it (to go with the new run's row), or none
  // when there is nothing to delete or it was deleted on its own.
  RunHistory::AlsoInWrite DiscardStaleSnapshot(const Context& ctx, std::int64_t scenario_id) const;
  // Calls `done` on a step thread (at once when none can be made).
  void Finish(RunDone done, Result<int> outcome) const;

  RunServices services_;
  std::shared_ptr<StateWriter> writer_;

  mutable Mutex mu_;
  mutable std::unordered_map<std::int64_t, std::shared_ptr<TurnLock>> locks_ GUARDED_BY(mu_);
  mutable std::unordered_map<std::int64_t, Registered> cancels_ GUARDED_BY(mu_);
  mutable std::uint64_t next_token_ GUARDED_BY(mu_) = 0;
};

}  // namespace zevu::workflow::engine
