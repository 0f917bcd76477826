// The run activity: one call of Activities::RunScenario is one run of a
// stored scenario, from its run lock to its final status.
//
//   auto activities = std::make_shared<Activities>(RunServices{
//       .executors = steps, .scenarios = records, .context_store = store, .history = history,
//       .run_state = run_state, .notifier = notices, .logger = logger});
//   Result<int> sent = activities->RunScenario(ctx, ScenarioRunInput{.scenario_id = 12});
//
// A run takes the scenario's run lock (runs of one scenario go one at a
// time; the wait ends with `ctx`), reads the scenario, inserts its STARTED
// history row together with its first snapshot, sets the scenario RUNNING
// and tells the users, walks the graph (walk.cc) and on every way out
// records its end: DONE (its snapshot deleted), ERROR with the error's
// text (a time limit passed among them), or CANCELED (stopped), then the
// scenario's status and a notice again. It returns the number of messages
// its SEND_MESSAGE steps sent.
//
// A run that is not a child calls the function its context carries
// (WithRunEnd) once its end is in its history and before it reports its
// final status: what the run belongs to can record its end there first.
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
// Threads: RunScenario, StopScenario and RunChild may be called from any
// thread at once; a run's parallel branches run on tasks of their own,
// all joined before the run returns.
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
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/conditions.h"
#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/records.h"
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
  // Branches of one run walking at once.
  int max_branches = 1024;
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
};

// Called with a run's outcome (the messages sent, or the error it ends
// with) before it reports its final status.
using RunEnd = std::function<void(const Result<int>& outcome)>;
// A child of `ctx` whose runs (not their child runs) call `fn` so.
Context WithRunEnd(const Context& ctx, RunEnd fn);

inline constexpr Sentinel kErrVisitLimit{"node visited too often"};
inline constexpr Sentinel kErrBranchLimit{"too many parallel branches"};
inline constexpr Sentinel kErrJoinIncomplete{"join incomplete"};

class Activities final : public ScenarioRunner {
 public:
  explicit Activities(RunServices services);

  Result<int> RunScenario(const Context& ctx, const ScenarioRunInput& in) const;
  // Cancels the scenario's run in progress in this process; false when
  // there is none.
  bool StopScenario(std::int64_t scenario_id) const;
  Result<ChildRun> RunChild(const Context& ctx, std::int64_t scenario_id, const vars::Variables& inputs) const override;

  const RunServices& services() const { return services_; }

 private:
  struct RunLock;
  struct Registered {
    Context ctx;
    std::uint64_t token;
  };
  Result<int> Run(const Context& ctx, const ScenarioRunInput& in, const RunScope* parent,
                  const vars::Variables* child_inputs, vars::Variables* child_outputs) const;
  std::shared_ptr<RunLock> LockOf(std::int64_t scenario_id) const;
  void ApplyStatus(const Context& ctx, const ScenarioRecord& rec, std::string_view status, const std::string& previous,
                   const std::string& error) const;
  void DiscardStaleSnapshot(const Context& ctx, std::int64_t scenario_id) const;

  RunServices services_;

  mutable std::mutex mu_;
  mutable std::unordered_map<std::int64_t, std::shared_ptr<RunLock>> locks_;
  mutable std::unordered_map<std::int64_t, Registered> cancels_;
  mutable std::uint64_t next_token_ = 0;
};

}  // namespace zevu::workflow::engine
