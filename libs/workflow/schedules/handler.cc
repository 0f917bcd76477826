/*
 * Maps the generated schedule operations onto the schedule service, one service call for each, and
 * wraps the result in the operation's 200 response. Operations that answer a single schedule go
 * through Reply, which sends failures through Answer; the list operation takes the same two steps
 * by hand, because its response holds the records in a body member.
 */
#include "libs/workflow/schedules/handler.h"

#include "api/gen/scenario_schedules/types.h"
#include "libs/common/errors/http_error.h"
#include "libs/store/errors.h"

namespace zevu::workflow::schedules {
namespace {

// The last line catches whatever the named kinds do not, such as a start refused by the scenario
// client. The validation case passes the error's whole message on, so text added to such an error
// in the service reaches the caller.
Error Answer(const Error& err) {
  if (err.Is(kErrScheduleNotFound)) return http::NewHTTPError(404, std::string(kErrScheduleNotFound.text));
  if (err.Is(store::kErrNotFound)) return http::NewHTTPError(404, "not found");
  if (err.Is(kErrValidation)) return http::NewHTTPError(400, err.message());
  return http::NewHTTPError(500, "internal error");
}

// Response cannot be deduced and has to be named by the caller; it must have the schedule record
// as its base.
template <class Response>
Result<Response> Reply(Result<api::ScenarioScheduleDto> r) {
  if (!r) return Fail(Answer(r.error()));
  Response out;
  // Assigns to the base part of the response, since a bare record cannot be assigned to the
  // derived type.
  static_cast<api::ScenarioScheduleDto&>(out) = std::move(*r);
  return out;
}

// A body without one: nothing to build a schedule from.
const api::ScenarioScheduleDto& BodyOr(const std::optional<api::ScenarioScheduleDto>& body) {
  // Static, so that the returned reference stays valid after the call; it is const and can be
  // shared by concurrent requests.
  static const api::ScenarioScheduleDto kEmpty{};
  // Both branches are const lvalues of one type, so this refers to the body without copying it.
  // The reference lasts as long as the request.
  return body ? *body : kEmpty;
}

}  // namespace

Result<api::AddScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::AddScenarioSchedule(
    Context& ctx, api::AddScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::AddScenarioSchedule200JSONResponse>(
                                    svc_->AddSchedule(ctx, BodyOr(request.Body))));
  return r;
}

// The id comes in the body, not in the path, so a request without a body is one without an id.
Result<api::UpdateScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::UpdateScenarioSchedule(
    Context& ctx, api::UpdateScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::UpdateScenarioSchedule200JSONResponse>(
                                    svc_->UpdateSchedule(ctx, BodyOr(request.Body))));
  return r;
}

Result<api::LaunchScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::LaunchScenarioSchedule(
    Context& ctx, api::LaunchScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::LaunchScenarioSchedule200JSONResponse>(
                                    svc_->LaunchSchedule(ctx, request.ScheduleId)));
  return r;
}

Result<api::StopScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::StopScenarioSchedule(
    Context& ctx, api::StopScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::StopScenarioSchedule200JSONResponse>(
                                    svc_->StopSchedule(ctx, request.ScheduleId)));
  return r;
}

Result<api::DeleteScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::DeleteScenarioSchedule(
    Context& ctx, api::DeleteScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::DeleteScenarioSchedule200JSONResponse>(
                                    svc_->DeleteSchedule(ctx, request.ScheduleId)));
  return r;
}

Result<api::GetScenarioScheduleResponseObject> ScenarioScheduleStrictHandler::GetScenarioSchedule(
    Context& ctx, api::GetScenarioScheduleRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto r, Reply<api::GetScenarioSchedule200JSONResponse>(
                                    svc_->GetSchedule(ctx, request.ScheduleId)));
  return r;
}

Result<api::GetAllScenarioSchedulesResponseObject> ScenarioScheduleStrictHandler::GetAllScenarioSchedules(
    Context& ctx, api::GetAllScenarioSchedulesRequestObject request) {
  auto list = svc_->ListSchedules(ctx, request.ScenarioId);
  if (!list) return Fail(Answer(list.error()));
  // A scenario without schedules is a 200 with an empty list, not a 404.
  return api::GetAllScenarioSchedules200JSONResponse{.body = std::move(*list)};
}

}  // namespace zevu::workflow::schedules
