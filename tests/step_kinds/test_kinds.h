// The tests' step kinds (tests/step_kinds/<kind>, the list
// ZEVU_TEST_STEP_KINDS), which the program never builds:
//
//   engine::Executors steps = steps::MakeExecutors(services);
//   steps::AddKinds(steps, steps::TestKinds(), services);
#pragma once

#include <span>

#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {

std::span<const StepKind> TestKinds();

}  // namespace zevu::workflow::steps
