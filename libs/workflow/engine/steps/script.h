// The SCRIPT step: runs the node's ECMAScript in a fresh runtime of the
// request scripts' engine (libs/requests/script), whose only addition to
// the standard built-ins is the global "execution" with one operation,
// setVariable(name, value). The run variables are written into the text
// first as JSON literals ("%{total}" -> 3, "%{name}" -> "Ann"); what the
// script sets is merged into the run variables once it ended without an
// error, and dropped otherwise.
//
// Limits, as the request scripts have them (script::Limits): a time limit
// ("execution timed out"), a heap limit ("out of memory: …"), and the end
// of the run: a stopped run interrupts its script at once and the step
// fails with the run's own error (cancelled, time limit). At most
// script::kConcurrentRuns scripts run in the process at once; a step waits
// for a place within the run's context.
//
// Failures: "SCRIPT node <uuid>: properties required", "SCRIPT node <uuid>:
// <decoding error>", "SCRIPT: script is required" (absent or blank),
// "SCRIPT: <engine's text>" (a syntax error, an uncaught exception, a
// limit). setVariable with an empty name (or none) throws
// "setVariable: имя переменной пустое" inside the script, which the script
// may catch. Values a script sets: undefined and null as null, whole
// numbers up to 2^53 as integers, other numbers as doubles, texts, byte
// lists as byte strings, arrays as lists, objects as maps (functions as
// null).
//
// Keeps no state; calls run at once from any thread.
#pragma once

#include <memory>

#include "libs/workflow/engine/executor.h"

namespace zevu::script {
struct Limits;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

class ScriptExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    // None: scripts run without placeholders and what they set is dropped.
    std::shared_ptr<context::Store> context_store{};
  };
  explicit ScriptExecutor(Deps deps);
  ScriptExecutor(Deps deps, const script::Limits& limits);
  ~ScriptExecutor() override;

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Deps deps_;
  std::unique_ptr<const script::Limits> limits_;
};

}  // namespace zevu::workflow::steps
