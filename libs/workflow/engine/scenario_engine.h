// The scenario engine: scenario runs as durable-workflow instances. One
// workflow, "ScenarioWorkflow", runs one activity, "RunScenario" (the run
// activity of run.h), once, never retried. A start creates the instance
// "scenario-<id>", a recovery "scenario-<id>-recover-<run>"; the durable
// layer refuses an id while an active instance holds it, so a second start
// of a running scenario fails while a recovery can queue behind it (the
// run lock orders them). A run records its instance's end before it
// reports its final status, so a start made on a DONE (or ERROR) notice
// finds the id free. A stop cancels the instance, then the run in process.
//
//   auto engine = *ScenarioEngine::New(workflow_db, activities, logger);
//   tasks.Start("workflow worker", [engine](const Context& c) { (void)engine->Start(c); });
//   ScenarioClient client(context_store, engine);   // what scenario management calls
//
// Starts, recoveries and stops come from any thread at once; the worker
// runs the instances on tasks of its own and joins them before Start
// returns, so a shut-down that waits for Start leaves no run behind.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "libs/common/base/thread_annotations.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"
#include "libs/workflow/context/engine.h"
#include "libs/workflow/durable/durable.h"
#include "libs/workflow/engine/run.h"

namespace zevu::workflow::engine {

inline constexpr std::string_view kScenarioWorkflow = "ScenarioWorkflow";
inline constexpr std::string_view kRunScenarioActivity = "RunScenario";

class ScenarioEngine final : public context::Engine {
 public:
  // Opens the durable layer on the workflow store (abandoning what an
  // earlier process left active) and registers the workflow and its
  // activity. Failures: "register ScenarioWorkflow: …", "register
  // activities: …", or the durable layer's.
  static Result<std::shared_ptr<ScenarioEngine>> New(store::DB workflow_db,
                                                     std::shared_ptr<const Activities> activities,
                                                     std::optional<log::Logger> logger,
                                                     durable::Orchestrator::Options options = {});

  // The worker: runs instances until `ctx` ends, then joins them.
  Status Start(const Context& ctx);

  Status Deploy(const Context& ctx, const api::context::DeployScenarioRequest& request) override;
  Status OnScenarioStarted(const Context& ctx, std::int64_t scenario_id, bool scheduled,
                           std::string_view token) override;
  Status OnScenarioRecover(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                           std::string_view token) override;
  Status OnScenarioStopped(const Context& ctx, std::int64_t scenario_id) override;

  durable::Orchestrator& orchestrator() { return *orch_; }
  // The handle of the instance last created for the scenario, if any.
  std::optional<durable::Instance> LastInstance(std::int64_t scenario_id) const;

 private:
  ScenarioEngine(std::shared_ptr<durable::Orchestrator> o, std::shared_ptr<const Activities> a,
                 std::optional<log::Logger> l)
      : orch_(std::move(o)), activities_(std::move(a)), log_(std::move(l)) {}
  Status CreateInstance(const Context& ctx, const std::string& instance_id, const ScenarioRunInput& in);

  std::shared_ptr<durable::Orchestrator> orch_;
  std::shared_ptr<const Activities> activities_;
  std::optional<log::Logger> log_;
  mutable Mutex mu_;
  // The instance of each scenario's latest start. Starts of one scenario can
  // overlap (a start made on the notice of a run's end may finish before the
  // start of that run has recorded it), so each start takes its place in
  // `started_` before creating its instance, and only the latest one is kept.
  std::unordered_map<std::int64_t, durable::Instance> runs_ GUARDED_BY(mu_);
  std::unordered_map<std::int64_t, std::uint64_t> recorded_ GUARDED_BY(mu_);
  std::uint64_t started_ GUARDED_BY(mu_) = 0;
};

// The run input of a start: the scenario, the flag, and the user of the
// call context of `ctx` (none there: `token` as its token).
ScenarioRunInput RunInputFor(const Context& ctx, std::int64_t scenario_id, bool scheduled, std::string_view token);

}  // namespace zevu::workflow::engine
