/*
 * Builds deploy requests from scenarios and passes deploys, starts, stops and recoveries to the
 * store and then to the engine. A deploy ends early when the request cannot be built or the store
 * refuses it; the store's start and stop return no status, so the engine is told in those cases
 * regardless.
 */
#include "libs/workflow/context/client.h"

#include "libs/common/json/codec.h"

namespace zevu::workflow::context {

Result<api::context::DeployScenarioRequest> DeployRequestFromModel(const api::ScenarioDto* scenario) {
  if (scenario == nullptr || !scenario->id) return Fail(kErrScenarioIdRequired);
  api::context::DeployScenarioRequest req;
  req.scenarioId = *scenario->id;
  req.scenarioName = scenario->name;
  if (scenario->schema) {
    // The graph crosses between the two types as JSON text, so a field survives only where both
    // use the same key. Without a schema, process stays unset.
    ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(*scenario->schema));
    api::context::BpmnProcessDto process;
    ZEVU_RETURN_IF_ERROR(json::Decode(text, process));
    req.process = std::move(process);
  }
  return req;
}

Status ScenarioClient::DeployScenario(const Context& ctx, const api::ScenarioDto& scenario) {
  ZEVU_ASSIGN_OR_RETURN(api::context::DeployScenarioRequest req, DeployRequestFromModel(&scenario));
  ZEVU_RETURN_IF_ERROR(store_->Deploy(&req));
  return engine_->Deploy(ctx, req);
}

Status ScenarioClient::StartScenario(const Context& ctx, std::int64_t scenario_id, bool scheduled,
                                     std::string_view token) {
  store_->Start(scenario_id);
  return engine_->OnScenarioStarted(ctx, scenario_id, scheduled, token);
}

Status ScenarioClient::StopScenario(const Context& ctx, std::int64_t scenario_id) {
  store_->Stop(scenario_id);
  return engine_->OnScenarioStopped(ctx, scenario_id);
}

Status ScenarioClient::RecoverScenario(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                                       std::string_view token) {
  // A recovery goes through the same Start as a new run, so old variables are emptied here, or
  // later if a run still holds a lease.
  store_->Start(scenario_id);
  return engine_->OnScenarioRecover(ctx, scenario_id, run_id, token);
}

}  // namespace zevu::workflow::context
