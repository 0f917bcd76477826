// The schedule service: the user's operations on the schedules of his
// scenarios, and the time-driven side that fires them.
//
//   ScheduleService svc({.schedules = ScheduleRepository(db), .scenarios = scenarios::Repository(db),
//                        .users = users, .client = scenario_client, .logger = logger});
//   auto s = svc.AddSchedule(ctx, {.cron = "@hourly", .name = "hourly", .scenarioId = 7});
//   svc.Tick(ctx);   // every 15 s from the Runner: fires what is due
//
// Firing starts the scenario through the scenario client as the schedule's
// owner (scheduled flag set, token "."). The firing is recorded before the
// start, and only while the row still has the run count it was read with,
// so an activation fires at most once: when the record cannot be written
// nothing starts (the activation is tried again at the next tick); when
// the start fails the record is taken back. A CRON schedule that missed
// several activations (the backend was stopped, or its start kept
// failing) fires once for all of them, with the latest as its firing time.
//
// Errors: kErrScheduleNotFound and kErrValidation (wrapped with a detail:
// "validation error: name empty"), compared by identity; store and start
// failures as they come. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ScenarioScheduleDto.h"
#include "libs/core/user/service.h"
#include "libs/workflow/context/client.h"
#include "libs/workflow/scenarios/repository.h"
#include "libs/workflow/schedules/store.h"

namespace zevu::workflow::schedules {

inline constexpr Sentinel kErrScheduleNotFound{"scenario schedule not found"};
inline constexpr Sentinel kErrValidation{"validation error"};

// The kind that counts for firing: "ONCE" for a ONCE row, and for a row of
// kind "" or "CRON" with a fire time and no expression; else the kind.
std::string EffectiveScheduleKind(const ScheduleEntity& s);

// A stored schedule time in UTC: RFC 3339 (with or without a fraction), or
// without a zone (read as UTC): date "T" or blank, time, optional fraction
// of up to nine digits; or a date alone (midnight). "empty time", or
// "parse time: \"…\"".
Result<json::Time> ParseAnyTime(std::string_view text);

class ScheduleService {
 public:
  struct Deps {
    ScheduleRepository schedules;
    scenarios::Repository scenarios;
    std::shared_ptr<const core::user::Service> users;
    std::shared_ptr<context::ContextScenarioClient> client;
    log::Logger logger;
    std::function<json::Time()> now;  // the clock; empty: the system clock in UTC
  };
  explicit ScheduleService(Deps deps);

  // The call context's user's schedules.
  Result<api::ScenarioScheduleDto> AddSchedule(const Context& ctx, const api::ScenarioScheduleDto& in) const;
  Result<api::ScenarioScheduleDto> UpdateSchedule(const Context& ctx, const api::ScenarioScheduleDto& in) const;
  Result<api::ScenarioScheduleDto> GetSchedule(const Context& ctx, std::int64_t id) const;
  Result<std::vector<api::ScenarioScheduleDto>> ListSchedules(const Context& ctx, std::int64_t scenario_id) const;
  // The schedule as it was.
  Result<api::ScenarioScheduleDto> DeleteSchedule(const Context& ctx, std::int64_t id) const;
  // Fires now, enabled or not, whatever its kind; the schedule after it.
  Result<api::ScenarioScheduleDto> LaunchSchedule(const Context& ctx, std::int64_t id) const;
  // Disables; a run already started goes on.
  Result<api::ScenarioScheduleDto> StopSchedule(const Context& ctx, std::int64_t id) const;

  // One pass over the enabled schedules of every owner, at one `now`;
  // first the firings recorded whose run may not have started (the process
  // ended in between), started now, once.
  void Tick(const Context& ctx) const;
  void SettlePending(const Context& ctx) const;
  const log::Logger& logger() const { return deps_.logger; }

 private:
  json::Time Now() const;
  Status ProcessSchedule(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const;
  Status ProcessCron(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const;
  Status ProcessOnce(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const;
  // Records and starts one firing of `s` as read. False: the row had moved
  // on meanwhile (another firing counted), nothing started.
  Result<bool> FireOnce(const Context& ctx, const ScheduleEntity& s, const json::Time& at) const;
  // Starts the run of the recorded firing at `at` and settles it; a
  // failed start is taken back (UndoFiring) when `undo`, else left pending.
  Result<bool> StartFiring(const Context& ctx, const ScheduleEntity& s, const core::user::UserEntity& owner,
                           const std::string& at, bool disable, bool undo) const;
  Result<ScheduleEntity> BuildEntity(std::int64_t user_id, const api::ScenarioScheduleDto& in, bool creating) const;
  Result<api::ScenarioScheduleDto> Reread(const Context& ctx, std::int64_t id, std::int64_t user_id) const;

  Deps deps_;
};

// Calls Tick every `every` until the context ends; the first tick one
// interval after the start. Ticks never overlap; a tick that fails (an
// exception) is logged and the next one runs.
class Runner {
 public:
  Runner(std::shared_ptr<const ScheduleService> svc, std::chrono::milliseconds every)
      : svc_(std::move(svc)), every_(every) {}
  void Run(const Context& ctx) const;

 private:
  std::shared_ptr<const ScheduleService> svc_;
  std::chrono::milliseconds every_;
};

}  // namespace zevu::workflow::schedules
