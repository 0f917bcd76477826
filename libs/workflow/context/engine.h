// What the context interface and the scenario client tell the scenario
// engine: a deploy, the start, recovery and stop of a scenario's runs. The
// engine implements it; the context store is updated first by the callers.
//
// Implementations are called from many tasks at once (HTTP requests, the
// scenario service, the schedule runner) and guard their own state.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/context/gen/model/DeployScenarioRequest.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::workflow::context {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Status Deploy(const Context& ctx, const api::context::DeployScenarioRequest& request) = 0;
  // Starts a run; the run takes its user from the call context of `ctx`,
  // `token` standing in when that has none.
  virtual Status OnScenarioStarted(const Context& ctx, std::int64_t scenario_id, bool scheduled,
                                   std::string_view token) = 0;
  // Starts a run that resumes the run `run_id` from its last snapshot.
  virtual Status OnScenarioRecover(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                                   std::string_view token) = 0;
  // Cancels the scenario's running run, if any.
  virtual Status OnScenarioStopped(const Context& ctx, std::int64_t scenario_id) = 0;
};

inline constexpr Sentinel kErrEngineNotRunning{"scenario engine is not running"};

// What a start stands for, when it may be asked for twice (a schedule's
// firing, asked again by a process that does not know whether the one
// before it got that far): starts with the same origin make one run, the
// second one answering as the first did.
inline constexpr ContextKey<std::string> kStartOriginKey{"scenario start origin"};
inline Context WithStartOrigin(const Context& ctx, std::string origin) {
  return ctx.WithValue(kStartOriginKey, std::move(origin));
}
inline const std::string* StartOriginFrom(const Context& ctx) { return ctx.Value(kStartOriginKey); }

// The engine of a backend that runs no scenarios: deploys are accepted
// (they change no run), there is never a run to stop, and a start or a
// recovery fails with kErrEngineNotRunning rather than report a run that
// never happens.
class NoEngine final : public Engine {
 public:
  Status Deploy(const Context&, const api::context::DeployScenarioRequest&) override { return {}; }
  Status OnScenarioStarted(const Context&, std::int64_t, bool, std::string_view) override {
    return Fail(kErrEngineNotRunning);
  }
  Status OnScenarioRecover(const Context&, std::int64_t, std::int64_t, std::string_view) override {
    return Fail(kErrEngineNotRunning);
  }
  Status OnScenarioStopped(const Context&, std::int64_t) override { return {}; }
};

}  // namespace zevu::workflow::context
