// Every step executor of the engine, made from the services the backend
// holds (the wiring calls this once, at start-up):
//
//   engine::Executors steps = steps::MakeExecutors({.families = &g.steps, .templates = …, …});
//   RunServices{.executors = steps, …};
//
// The step kinds are the rows of one table (kind.h), made by the build
// from the list of kinds (kinds.cmake): each kind's own file pair in this
// folder defines its row, its node type, the text it fails with when its
// services are missing, and how its executor is made from StepServices.
// Every kind gets a row of the engine's table: a kind whose services are
// missing gets its no-op twin, which fails the step ("<KIND>: executor is
// not configured"). The script step runs only in builds with the script
// engine.
#pragma once

#include <memory>

#include "libs/common/log/log.h"
#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/records.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"

namespace zevu::core {
class StepRegistry;
}
namespace zevu::params {
class RestParamRunner;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

struct StepServices {
  // The broker families' steps (core::Wiring::steps); outlives the
  // executors.
  const core::StepRegistry* families = nullptr;
  TemplateLookup templates{};
  std::shared_ptr<params::RestParamRunner> requests{};
  RequestCollectionLookup request_collection{};
  SqlCredentialsLookup sql_credentials{};
  SqlShareCheck sql_shared{};
  std::shared_ptr<const engine::ScenarioRecords> scenarios{};
  std::shared_ptr<context::Store> context_store{};
  log::Logger logger{};
};

engine::Executors MakeExecutors(const StepServices& s);

}  // namespace zevu::workflow::steps
