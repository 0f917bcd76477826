// How scenario management deploys scenarios and starts, stops and
// recovers their runs: first the scenario's record in the context store,
// then the engine. The store's step is never undone: a failed start or
// recovery leaves the context emptied and marked running, a failed stop
// leaves it marked not running.
//
// Safe from any number of tasks at once (the store and the engine guard
// themselves); the two steps of one call are not atomic together.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "api/context/gen/model/DeployScenarioRequest.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/ScenarioDto.h"
#include "libs/workflow/context/engine.h"
#include "libs/workflow/context/store.h"

namespace zevu::workflow::context {

inline constexpr Sentinel kErrScenarioIdRequired{"scenario id required"};

// What scenario management needs of the runs of its scenarios.
class ContextScenarioClient {
 public:
  virtual ~ContextScenarioClient() = default;
  virtual Status DeployScenario(const Context& ctx, const api::ScenarioDto& scenario) = 0;
  virtual Status RecoverScenario(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                                 std::string_view token) = 0;
  virtual Status StartScenario(const Context& ctx, std::int64_t scenario_id, bool scheduled,
                               std::string_view token) = 0;
  virtual Status StopScenario(const Context& ctx, std::int64_t scenario_id) = 0;
};

class ScenarioClient final : public ContextScenarioClient {
 public:
  ScenarioClient(std::shared_ptr<Store> store, std::shared_ptr<Engine> engine)
      : store_(std::move(store)), engine_(std::move(engine)) {}

  Status DeployScenario(const Context& ctx, const api::ScenarioDto& scenario) override;
  Status RecoverScenario(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                         std::string_view token) override;
  Status StartScenario(const Context& ctx, std::int64_t scenario_id, bool scheduled, std::string_view token) override;
  Status StopScenario(const Context& ctx, std::int64_t scenario_id) override;

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<Engine> engine_;
};

// The deploy request of a scenario of the core interface: its id and name,
// and its graph re-read as the context interface's smaller records (node
// positions, edge names and every step property but "type" dropped).
// Fails with kErrScenarioIdRequired without an id, and with the JSON
// layer's error when the graph does not convert.
Result<api::context::DeployScenarioRequest> DeployRequestFromModel(const api::ScenarioDto* scenario);

}  // namespace zevu::workflow::context
