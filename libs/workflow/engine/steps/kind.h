// A step kind's row of the engine's table: its node type, the text its
// no-op twin fails with, and how its executor is made from the backend's
// services (null when they are missing). Each kind's own file defines its
// row, `StepKind <Kind>Kind()` (send_message.cc: SendMessageKind()); the
// build makes the table of the program's kinds from the list of kinds
// (kinds.cmake), and the tests' table of their own kinds beside it.
//
//   engine::Executors steps;
//   steps::AddKinds(steps, steps::ProgramKinds(), services);
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/steps/steps.h"

namespace zevu::workflow::steps {

struct StepKind {
  std::string_view type;
  std::string_view unconfigured;
  std::shared_ptr<const engine::TaskExecutor> (*make)(const StepServices& s);
};

// The program's step kinds, in the list's order (generated).
std::span<const StepKind> ProgramKinds();

// Gives every kind its row of `out`: its executor, or its no-op twin when
// its services are missing.
void AddKinds(engine::Executors& out, std::span<const StepKind> kinds, const StepServices& s);

}  // namespace zevu::workflow::steps
