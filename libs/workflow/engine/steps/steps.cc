/*
 * Fills the engine's step table by asking each kind's row for an executor; a null answer becomes a
 * no-op executor that carries that kind's own failure text.
 */
#include "libs/workflow/engine/steps/steps.h"

#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {

void AddKinds(engine::Executors& out, std::span<const StepKind> kinds, const StepServices& s) {
  for (const StepKind& kind : kinds) {
    std::shared_ptr<const engine::TaskExecutor> made = kind.make(s);
    out.Set(kind.type, made ? std::move(made) : engine::NoopExecutor(std::string(kind.unconfigured)));
  }
}

engine::Executors MakeExecutors(const StepServices& s) {
  engine::Executors out;
  AddKinds(out, ProgramKinds(), s);
  return out;
}

}  // namespace zevu::workflow::steps
