// The SUB_SCENARIO step: runs another stored scenario of the same owner
// (the child) from start to end as one step of the running one, waiting
// for it without a thread, through the engine's runner (engine::ScenarioRunner): a run
// of its own with its run lock, history row, status and snapshots, under
// the same user, stopped with its parent.
//
// "inputVariables" maps a child variable to the parent variable that gives
// its value; the child starts with those values alone (its context emptied
// once it holds its run lock). "outputVariables" maps a parent variable to
// the child variable that gives its value, copied once the child ended
// well; a source variable that does not exist sets nothing. Values pass
// unchanged.
//
// Failures, <uuid> the node's: "SUB_SCENARIO: context store is not
// configured", "SUB_SCENARIO <uuid>: properties required", "… : <decoding
// error>", "… : scenarioId is required", "… : scenarioId must differ from
// current scenario", "… : nesting deeper than 32 is not allowed", "… :
// parent scenario: <cause>", "… : parent scenario <id> not found", "… :
// child scenario: <cause>", "… : child scenario <id> not found", "… : child
// scenario belongs to another user" (nothing started, nothing reset), "… :
// run child <id>: <cause>" (a scenario already running in this chain of
// sub-scenarios is refused there: "sub-scenario cycle"; the child's own
// failure, or the run's end; the parent's variables stay as they were).
//
// Keeps no state; calls run at once from any thread.
#pragma once

#include <memory>

#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/records.h"

namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

class SubScenarioExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    std::shared_ptr<const engine::ScenarioRecords> scenarios{};
    std::shared_ptr<context::Store> context_store{};
  };
  explicit SubScenarioExecutor(Deps deps);

  // Start, waiting for the child's end.
  Result<int> Execute(const engine::StepCall& call) const override;
  // The walk starts the step: the child reports its end, and the step waits
  // without a thread.
  bool Starts() const override { return true; }
  void Start(const engine::StepCall& call, engine::StepDone done) const override;

 private:
  Deps deps_;
};

}  // namespace zevu::workflow::steps
