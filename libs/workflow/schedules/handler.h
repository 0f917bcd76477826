// The interface's scenario-schedules area over the schedule service.
//
// Errors are answered as the HTTP layer's, {"error": text}: the store's
// no-rows error 404 "not found", kErrScheduleNotFound 404 with its text, a
// validation error 400 with its full text ("validation error: name
// empty"), anything else 500 "internal error" (the cause is not shown).
// Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/scenario_schedules/operations.h"
#include "libs/workflow/schedules/service.h"

namespace zevu::workflow::schedules {

class ScenarioScheduleStrictHandler final : public api::ScenarioSchedulesOperations {
 public:
  explicit ScenarioScheduleStrictHandler(std::shared_ptr<const ScheduleService> svc) : svc_(std::move(svc)) {}

  Result<api::AddScenarioScheduleResponseObject> AddScenarioSchedule(
      Context& ctx, api::AddScenarioScheduleRequestObject request) override;
  Result<api::UpdateScenarioScheduleResponseObject> UpdateScenarioSchedule(
      Context& ctx, api::UpdateScenarioScheduleRequestObject request) override;
  Result<api::LaunchScenarioScheduleResponseObject> LaunchScenarioSchedule(
      Context& ctx, api::LaunchScenarioScheduleRequestObject request) override;
  Result<api::StopScenarioScheduleResponseObject> StopScenarioSchedule(
      Context& ctx, api::StopScenarioScheduleRequestObject request) override;
  Result<api::DeleteScenarioScheduleResponseObject> DeleteScenarioSchedule(
      Context& ctx, api::DeleteScenarioScheduleRequestObject request) override;
  Result<api::GetScenarioScheduleResponseObject> GetScenarioSchedule(
      Context& ctx, api::GetScenarioScheduleRequestObject request) override;
  Result<api::GetAllScenarioSchedulesResponseObject> GetAllScenarioSchedules(
      Context& ctx, api::GetAllScenarioSchedulesRequestObject request) override;

 private:
  std::shared_ptr<const ScheduleService> svc_;
};

}  // namespace zevu::workflow::schedules
