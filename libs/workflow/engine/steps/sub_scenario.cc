/*
 * Checks a child scenario against the running one, hands it to the call's runner with the mapped
 * inputs, and copies its outputs back when it ends. Start does the work and Execute only blocks on
 * it. A failure found before the child is started reaches the done callback from within Start;
 * after that, the runner's callback owns done and reports the end.
 */
#include "libs/workflow/engine/steps/sub_scenario.h"

#include <future>
#include <string>
#include <utility>

#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/common/model/gen/SubScenarioPropertiesDto.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {

SubScenarioExecutor::SubScenarioExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> SubScenarioExecutor::Execute(const engine::StepCall& call) const {
  // The callback may hold this local by reference because get() keeps the frame until a value is
  // set. It must be called exactly once: with no call get() waits for ever, and a second set_value
  // throws.
  std::promise<Result<int>> ended;
  std::future<Result<int>> outcome = ended.get_future();
  Start(call, [&ended](Result<int> r) { ended.set_value(std::move(r)); });
  return outcome.get();
}

void SubScenarioExecutor::Start(const engine::StepCall& call, engine::StepDone done) const {
  // Refers to done, so it must not be used once done is moved into the child's callback.
  auto fail = [&done](auto e) { done(Fail(std::move(e))); };
  if (!deps_.context_store) return fail("SUB_SCENARIO: context store is not configured");
  const std::string prefix = "SUB_SCENARIO " + call.node.uuid.value_or("");
  if (!call.node.properties) return fail(prefix + ": properties required");
  Result<api::SubScenarioPropertiesDto> props = call.node.properties->AsSubScenarioPropertiesDto();
  if (!props) return fail(Wrap(prefix, props.error()));
  if (!props->scenarioId) return fail(prefix + ": scenarioId is required");
  const std::int64_t parent = call.scope.scenario_id, child = *props->scenarioId;
  // Catches only a scenario that names itself; longer cycles are left to the runner.
  if (child == parent) return fail(prefix + ": scenarioId must differ from current scenario");
  // With the limit of 32, a step at depth 31 may still start a child and one at depth 32 may not.
  if (call.scope.depth >= engine::kMaxSubScenarioDepth) {
    return fail(prefix + ": nesting deeper than " + std::to_string(engine::kMaxSubScenarioDepth) + " is not allowed");
  }
  if (!deps_.scenarios) return fail(prefix + ": parent scenario: scenario records are not configured");
  Result<std::optional<engine::ScenarioRecord>> mine = deps_.scenarios->Get(call.ctx, parent);
  if (!mine) return fail(Wrap(prefix + ": parent scenario", mine.error()));
  if (!*mine) return fail(prefix + ": parent scenario " + std::to_string(parent) + " not found");
  Result<std::optional<engine::ScenarioRecord>> theirs = deps_.scenarios->Get(call.ctx, child);
  if (!theirs) return fail(Wrap(prefix + ": child scenario", theirs.error()));
  if (!*theirs) return fail(prefix + ": child scenario " + std::to_string(child) + " not found");
  if ((*mine)->user_id != (*theirs)->user_id) return fail(prefix + ": child scenario belongs to another user");

  vars::Variables inputs;
  if (props->inputVariables && !props->inputVariables->empty()) {
    // A parent without a context counts as having no variables, so the child starts with none.
    const vars::Variables now = deps_.context_store->GetContextMap(parent).value_or(vars::Variables{});
    for (const auto& [to, from] : *props->inputVariables) {
      if (auto it = now.find(from); it != now.end()) inputs[to] = it->second;
    }
  }
  // The child reports its own end; the step waits without a thread.
  call.runner.StartChild(
      call.ctx, child, inputs,
      [store = deps_.context_store, prefix, parent, child, outputs_map = props->outputVariables,
       done = std::move(done)](Result<engine::ChildRun> ran) {
        // Start may have returned by now, so this callback works on its own copies and not on call
        // or props.
        if (!ran) {
          done(Fail(Wrap(prefix + ": run child " + std::to_string(child), ran.error())));
          return;
        }
        if (outputs_map && !outputs_map->empty()) {
          vars::Variables outputs;
          for (const auto& [to, from] : *outputs_map) {
            if (auto it = ran->variables.find(from); it != ran->variables.end()) outputs[to] = it->second;
          }
          // Merged before done(0), so whatever done sets going already finds the outputs.
          if (!outputs.empty()) store->MergeVariables(parent, outputs);
        }
        done(0);
      });
}

StepKind SubScenarioKind() {
  return {api::BpmnNodeType::kSubScenario, "SUB_SCENARIO: scenario runner is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            // Never null, so AddKinds puts no no-op in its place; Start itself reports a missing
            // store.
            return std::make_shared<const SubScenarioExecutor>(
                SubScenarioExecutor::Deps{.scenarios = s.scenarios, .context_store = s.context_store});
          }};
}

}  // namespace zevu::workflow::steps
