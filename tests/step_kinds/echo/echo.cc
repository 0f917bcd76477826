/*
 * Each run appends the node's uuid to one process-wide list, then merges the node's description
 * into the variables of the scenario being run. The list is shared by all executors and is never
 * cleared here, so it keeps growing across runs.
 */
#include "tests/step_kinds/echo/echo.h"

#include <memory>
#include <mutex>
#include <utility>

#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace echo {
namespace {

std::mutex calls_mu;
std::vector<std::string> calls;

class Executor final : public engine::TaskExecutor {
 public:
  explicit Executor(std::shared_ptr<context::Store> store) : store_(std::move(store)) {}
  Result<int> Execute(const engine::StepCall& call) const override {
    {
      // The inner block releases the mutex before the store is called, so a slow merge never holds
      // up Calls() or another executor.
      std::lock_guard lock(calls_mu);
      calls.push_back(call.node.uuid.value_or(""));
    }
    store_->MergeVariables(call.scope.scenario_id,
                           vars::Variables{{std::string(kVariable), vars::Value(call.node.description.value_or(""))}});
    return 0;
  }

 private:
  std::shared_ptr<context::Store> store_;
};

}  // namespace

std::vector<std::string> Calls() {
  // The copy is made while the lock is held, so callers can keep or edit it while steps go on
  // appending.
  std::lock_guard lock(calls_mu);
  return calls;
}

}  // namespace echo

StepKind EchoKind() {
  return {echo::kType, "ECHO: executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            // Execute dereferences the store unchecked and relies on this test.
            if (!s.context_store) return nullptr;
            return std::make_shared<const echo::Executor>(s.context_store);
          }};
}

}  // namespace zevu::workflow::steps
