#include "libs/workflow/engine/steps/sub_scenario.h"

#include <string>
#include <utility>

#include "libs/common/model/gen/SubScenarioPropertiesDto.h"
#include "libs/workflow/context/store.h"

namespace zevu::workflow::steps {

SubScenarioExecutor::SubScenarioExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> SubScenarioExecutor::Execute(const engine::StepCall& call) const {
  if (!deps_.context_store) return Fail("SUB_SCENARIO: context store is not configured");
  const std::string prefix = "SUB_SCENARIO " + call.node.uuid.value_or("");
  if (!call.node.properties) return Fail(prefix + ": properties required");
  Result<api::SubScenarioPropertiesDto> props = call.node.properties->AsSubScenarioPropertiesDto();
  if (!props) return Fail(Wrap(prefix, props.error()));
  if (!props->scenarioId) return Fail(prefix + ": scenarioId is required");
  const std::int64_t parent = call.scope.scenario_id, child = *props->scenarioId;
  if (child == parent) return Fail(prefix + ": scenarioId must differ from current scenario");
  if (call.scope.depth >= engine::kMaxSubScenarioDepth) {
    return Fail(prefix + ": nesting deeper than " + std::to_string(engine::kMaxSubScenarioDepth) + " is not allowed");
  }
  if (!deps_.scenarios) return Fail(prefix + ": parent scenario: scenario records are not configured");
  Result<std::optional<engine::ScenarioRecord>> mine = deps_.scenarios->Get(call.ctx, parent);
  if (!mine) return Fail(Wrap(prefix + ": parent scenario", mine.error()));
  if (!*mine) return Fail(prefix + ": parent scenario " + std::to_string(parent) + " not found");
  Result<std::optional<engine::ScenarioRecord>> theirs = deps_.scenarios->Get(call.ctx, child);
  if (!theirs) return Fail(Wrap(prefix + ": child scenario", theirs.error()));
  if (!*theirs) return Fail(prefix + ": child scenario " + std::to_string(child) + " not found");
  if ((*mine)->user_id != (*theirs)->user_id) return Fail(prefix + ": child scenario belongs to another user");

  vars::Variables inputs;
  if (props->inputVariables && !props->inputVariables->empty()) {
    const vars::Variables now = deps_.context_store->GetContextMap(parent).value_or(vars::Variables{});
    for (const auto& [to, from] : *props->inputVariables) {
      if (auto it = now.find(from); it != now.end()) inputs[to] = it->second;
    }
  }
  Result<engine::ChildRun> ran = call.runner.RunChild(call.ctx, child, inputs);
  if (!ran) return Fail(Wrap(prefix + ": run child " + std::to_string(child), ran.error()));
  if (props->outputVariables && !props->outputVariables->empty()) {
    vars::Variables outputs;
    for (const auto& [to, from] : *props->outputVariables) {
      if (auto it = ran->variables.find(from); it != ran->variables.end()) outputs[to] = it->second;
    }
    if (!outputs.empty()) deps_.context_store->MergeVariables(parent, outputs);
  }
  return 0;
}

}  // namespace zevu::workflow::steps
