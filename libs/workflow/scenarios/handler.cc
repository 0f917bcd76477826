/*
 * Answers the scenarios API operations, most of them by checking the request, calling the shared
 * scenario service and wrapping its result in the operation's 200 response. A failed call goes
 * through Map, which picks an HTTP answer from a few special cases and then from the error table,
 * adding the ids or names the operation knows. Update, rename, move and copy have a second step,
 * Deploy, which runs between the save and the answer and can turn a stored change into an error
 * response. The monitoring list and the charts go through an object that the service may not have.
 * The handler changes none of its own members after construction.
 */
#include "libs/workflow/scenarios/handler.h"

#include <cstddef>
#include <string>
#include <utility>

#include "api/gen/scenarios/types.h"
#include "libs/common/base/text.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/scenarios.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/model/param_types.h"
#include "libs/workflow/scenarios/monitoring.h"

namespace zevu::workflow::scenarios {
namespace {

using apierror::Details;

// Given in the table for the rows that must answer 404; the other rows leave the status out or
// write 0, so they name none of their own.
constexpr int kNotFound = 404;

// Ties each service error to its catalogue code, with an optional status and a flag. The fields
// are positional, so a row that sets the flag has to write the status too, as 0 when it has none.
// kErrVersionNotFound shares its code with rows such as kErrScenarioRunning, and its 404 is what
// sets it apart from them. A row here also takes an error away from the general validation answer
// in Map.
constexpr core::ErrorMap::Entry kScenarioErrors[] = {
    {&kErrScenarioNotFound, apierror::kScenarioNotFound, kNotFound},
    {&kErrVersionNotFound, apierror::kScenarioValidationError, kNotFound, true},
    {&kErrGroupNotFound, apierror::kScenarioGroupNotFound, kNotFound},
    {&kErrScenarioAlreadyExists, apierror::kScenarioAlreadyExist},
    {&kErrGroupAlreadyExists, apierror::kScenarioGroupAlreadyExists},
    {&kErrScenarioRunning, apierror::kScenarioValidationError, 0, true},
    {&kErrGroupNotEmpty, apierror::kScenarioValidationError, 0, true},
    {&kErrGroupNameBlank, apierror::kScenarioGroupNameInvalid, 0, true},
    {&kErrMaxVersionsIncorrect, apierror::kScenarioValidationError, 0, true},
    {&kErrTooManyVersions, apierror::kScenarioTooMuchVersions},
    {&kErrActiveVersion, apierror::kScenarioActiveVersionCannotBeDeleted},
    {&kErrRunNotRecoverable, apierror::kScenarioValidationError, 0, true},
    // The monitoring's own refusals are the client's mistakes: charts of
    // another user, a chart time that does not read.
    {&kErrForbidden, apierror::kNotAllowed},
    {&kErrMonitoringValidation, apierror::kValidationError, 0, true},
};

// Builds the answer for an input refused before the service is called. The message becomes the
// argument of the catalogue code and the field name goes into the details, so a missing group name
// gives {"field": "groupName"}. The name is copied into a string because the details outlive the
// view.
Error FieldError(std::string_view field, std::string_view message) {
  return apierror::ToHTTPError(
      apierror::New(apierror::kValidationError, {message}, {}, 0, Details{{"field", std::string(field)}}));
}

// The engine and the window switch on a scenario's status: a value that is
// none of them is refused before anything is stored.
std::optional<Error> UnknownStatus(const std::optional<api::ScenarioStatus>& status) {
  // An absent status passes: the request simply does not set one. A value that is present but
  // fails Valid() is refused.
  if (!status || status->Valid()) return std::nullopt;
  return FieldError("status", "status must be one of CANCELED, CREATED, DONE, ERROR, RUNNING and UNKNOWN");
}

// Id 0 means that no id is known, so the details stay empty instead of naming scenario 0.
// UpdateScenario relies on this when the body has no id.
Details IDDetails(std::string_view key, std::int64_t id) {
  if (id == 0) return {};
  return {{std::string(key), id}};
}

// Each id is left out on its own when it is 0: (7, 3) gives both keys, (7, 0) gives {"scenarioId":
// 7}.
Details VersionDetails(std::int64_t scenario_id, std::int64_t version_id) {
  Details d = IDDetails("scenarioId", scenario_id);
  if (version_id != 0) d.emplace("versionId", version_id);
  return d;
}

// A failed check of the start variables or of another input: the code by
// what the check found.
Error ValidationAnswer(const Error& err, Details details) {
  // The typed problem decides the code when the error carries one. Errors without it, and problems
  // of the other kinds, fall through to the general code at the end, which passes on the error's
  // own message.
  if (const auto* p = err.Find<api::StartVariablesProblem>()) {
    using Kind = api::StartVariablesProblem::Kind;
    // The name of the offending variable is the argument of the message, so the client learns
    // which one to rename.
    if (p->kind == Kind::kSystemVariable) {
      return apierror::ToHTTPError(apierror::New(apierror::kSystemVariableOverride, {p->name}, {}, 0, details));
    }
    // Both size limits share one code, and the answer does not tell which of the two was exceeded.
    if (p->kind == Kind::kSizeExceeded || p->kind == Kind::kArraySizeExceeded) {
      return apierror::ToHTTPError(apierror::New(apierror::kVariablesSizeExceeded, {}, {}, 0, details));
    }
  }
  return apierror::ToHTTPError(apierror::New(apierror::kScenarioValidationError, {err.message()}, {}, 0, details));
}

}  // namespace

// A name made of white space alone comes out empty, so callers test for emptiness after this call,
// not before it.
std::string ScenarioNameFromPathParam(std::string_view name) { return TrimSpace(name); }

// The error map is built over kScenarioErrors, which has static storage and so outlives every
// handler. The label is the text under which the map logs. Sharing ownership of the service keeps
// it alive for as long as the handler exists.
ScenarioStrictHandler::ScenarioStrictHandler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(logger), errors_("scenario handler error", kScenarioErrors, logger) {}

// Turns a service error into the operation's answer. The special cases come first because they
// need something the table cannot express: their own status, an extra detail, a log line or a look
// inside the error. What they do not take goes to the table.
Error ScenarioStrictHandler::Map(const Error& err, Details details) const {
  // An error that already carries an HTTP or catalogue answer skips the special cases, so they
  // cannot replace its code.
  if (http::AsHTTPError(err) == nullptr && apierror::FromError(err) == nullptr) {
    // The monitoring methods also come here when the service has no monitoring object. The
    // caller's details are dropped from this answer.
    if (err.Is(kErrNotImplemented)) {
      return apierror::ToHTTPError(apierror::New(apierror::kSomethingWentWrong, {}, "not implemented", 501));
    }
    if (err.Is(kErrScenarioNameRequired)) {
      // Replaces a "field" the caller may have set and keeps the other details, so the answer
      // points at the name in any case.
      details.insert_or_assign("field", std::string("scenarioName"));
      return apierror::ToHTTPError(
          apierror::New(apierror::kValidationError, {"scenarioName is required"}, {}, 0, std::move(details)));
    }
    // A deploy that failed inside the service's import. It gets the same log text and code as a
    // failure in Deploy, and is logged here because it returns before the error map is reached.
    if (err.Is(kErrImportDeploy)) {
      logger_.Error("deploy scenario", {log::Err(err)});
      return apierror::ToHTTPError(apierror::New(apierror::kBpmDeployScenarioError, {err.message()}));
    }
    // The table is asked first: an error that has a row and also counts as kErrValidation keeps
    // the more specific code of its row. The details are moved only on this return, so they are
    // still intact for the call below.
    if (!errors_.Find(err) && err.Is(kErrValidation)) return ValidationAnswer(err, std::move(details));
  }
  return errors_.Map(err, std::move(details));
}

// Runs after the service has stored the scenario and undoes nothing on failure. The error is
// logged here because the answer is built directly, without Map. Callers must call it before they
// move the saved scenario into the response.
Status ScenarioStrictHandler::Deploy(const Context& ctx, const api::ScenarioDto& saved) const {
  Status st = service_->DeployIfValidated(ctx, &saved);
  if (st) return {};
  logger_.Error("deploy scenario", {log::Err(st.error())});
  return Fail(apierror::ToHTTPError(apierror::New(apierror::kBpmDeployScenarioError, {st.error().message()})));
}

// ---- groups ----------------------------------------------------------------

Result<api::GetGroupsResponseObject> ScenarioStrictHandler::GetGroups(Context& ctx, api::GetGroupsRequestObject) {
  auto groups = service_->GetScenarioGroups(ctx);
  // The request names no group, so there are no details to add.
  if (!groups) return Fail(Map(groups.error()));
  return api::GetGroups200JSONResponse{std::move(*groups)};
}

Result<api::CreateGroupResponseObject> ScenarioStrictHandler::CreateGroup(Context& ctx,
                                                                          api::CreateGroupRequestObject request) {
  // Refuses the empty string alone. A name of blanks goes on to the service, whose
  // kErrGroupNameBlank has its own row in the table.
  if (request.GroupName.empty()) return Fail(FieldError("groupName", "groupName is required"));
  auto group = service_->CreateScenarioGroup(ctx, request.GroupName);
  // A new group has no id yet, so the details carry the requested name instead.
  if (!group) return Fail(Map(group.error(), {{"groupName", request.GroupName}}));
  return api::CreateGroup200JSONResponse{std::move(*group)};
}

Result<api::RenameGroupResponseObject> ScenarioStrictHandler::RenameGroup(Context& ctx,
                                                                          api::RenameGroupRequestObject request) {
  if (request.Params.GroupName.empty()) return Fail(FieldError("groupName", "groupName is required"));
  auto group = service_->RenameScenarioGroup(ctx, request.Id, request.Params.GroupName);
  // Here the group exists under an id, so the details name that and not the new name.
  if (!group) return Fail(Map(group.error(), IDDetails("groupId", request.Id)));
  return api::RenameGroup200JSONResponse{std::move(*group)};
}

Result<api::DeleteGroupResponseObject> ScenarioStrictHandler::DeleteGroup(Context& ctx,
                                                                          api::DeleteGroupRequestObject request) {
  if (Status st = service_->DeleteScenarioGroup(ctx, request.Id, request.Params.Force); !st) {
    return Fail(Map(st.error(), IDDetails("groupId", request.Id)));
  }
  return api::DeleteGroup200Response{};
}

// ---- scenarios -------------------------------------------------------------

Result<api::GetScenariosResponseObject> ScenarioStrictHandler::GetScenarios(Context& ctx,
                                                                            api::GetScenariosRequestObject request) {
  const auto& p = request.Params;
  // The filters and paging values are passed on as received; nothing is checked or defaulted here.
  // Designated initializers must follow the declaration order of ListQuery.
  auto list = service_->GetScenarios(ctx, Service::ListQuery{.group_id = p.GroupId,
                                                             .search = p.Search,
                                                             .page = p.Page,
                                                             .per_page = p.PerPage,
                                                             .only_favorites = p.OnlyFavorites,
                                                             .states = p.State});
  if (!list) return Fail(Map(list.error()));
  return api::GetScenarios200JSONResponse{std::move(*list)};
}

Result<api::UpdateScenarioResponseObject> ScenarioStrictHandler::UpdateScenario(
    Context& ctx, api::UpdateScenarioRequestObject request) {
  // The body has to be tested first, because the status check and the error details below
  // dereference it.
  if (!request.Body) return Fail(FieldError("body", "invalid body"));
  if (auto refused = UnknownStatus(request.Body->status)) return Fail(*refused);
  // A request without the force parameter counts as not forced.
  auto saved = service_->UpdateScenario(ctx, request.Body, request.Params.Force.value_or(false));
  // A body without an id yields 0 here, which IDDetails turns into empty details.
  if (!saved) return Fail(Map(saved.error(), IDDetails("scenarioId", request.Body->id.value_or(0))));
  // A failed deploy returns from here, with the update already stored. It must stay above the next
  // line, which moves the scenario away.
  ZEVU_RETURN_IF_ERROR(Deploy(ctx, *saved));
  return api::UpdateScenario200JSONResponse{std::move(*saved)};
}

Result<api::GetScenarioResponseObject> ScenarioStrictHandler::GetScenario(Context& ctx,
                                                                          api::GetScenarioRequestObject request) {
  auto s = service_->GetScenario(ctx, request.Id);
  if (!s) return Fail(Map(s.error(), IDDetails("scenarioId", request.Id)));
  return api::GetScenario200JSONResponse{std::move(*s)};
}

Result<api::RenameScenarioResponseObject> ScenarioStrictHandler::RenameScenario(
    Context& ctx, api::RenameScenarioRequestObject request) {
  const auto& p = request.Params;
  // Tested as received, without trimming: this name comes from the parameters and not from the
  // path.
  if (p.ScenarioName.empty()) return Fail(FieldError("scenarioName", "scenarioName is required"));
  // The operation can change more than the name: timeout, group and version limit travel in the
  // same call, so one save covers them all.
  auto saved = service_->RenameScenario(ctx, request.Id, p.ScenarioName, p.Timeout, p.GroupId, p.MaxVersions,
                                        p.Force.value_or(false));
  if (!saved) return Fail(Map(saved.error(), IDDetails("scenarioId", request.Id)));
  ZEVU_RETURN_IF_ERROR(Deploy(ctx, *saved));
  return api::RenameScenario200JSONResponse{std::move(*saved)};
}

Result<api::MoveScenarioResponseObject> ScenarioStrictHandler::MoveScenario(Context& ctx,
                                                                            api::MoveScenarioRequestObject request) {
  auto saved = service_->MoveScenario(ctx, request.ScenarioId, request.GroupId);
  // The details name the scenario being moved, even when the error is about the target group.
  if (!saved) return Fail(Map(saved.error(), IDDetails("scenarioId", request.ScenarioId)));
  ZEVU_RETURN_IF_ERROR(Deploy(ctx, *saved));
  return api::MoveScenario200JSONResponse{std::move(*saved)};
}

Result<api::DeleteScenarioResponseObject> ScenarioStrictHandler::DeleteScenario(
    Context& ctx, api::DeleteScenarioRequestObject request) {
  if (Status st = service_->DeleteScenario(ctx, request.Id); !st) {
    return Fail(Map(st.error(), IDDetails("scenarioId", request.Id)));
  }
  return api::DeleteScenario200Response{};
}

Result<api::AddScenarioResponseObject> ScenarioStrictHandler::AddScenario(Context& ctx,
                                                                          api::AddScenarioRequestObject request) {
  // Trimming comes before the test, so a path name that is a single space is refused as missing.
  // The service and the error details both get the trimmed name.
  std::string name = ScenarioNameFromPathParam(request.ScenarioName);
  if (name.empty()) return Fail(FieldError("scenarioName", "scenarioName is required"));
  const auto& p = request.Params;
  // A request without a version limit gets 10; group and timeout are passed on as they came.
  auto s = service_->AddScenario(ctx, name, p.GroupId, p.Timeout, p.MaxVersions.value_or(10));
  if (!s) return Fail(Map(s.error(), {{"scenarioName", name}}));
  return api::AddScenario200JSONResponse{std::move(*s)};
}

Result<api::CopyScenarioResponseObject> ScenarioStrictHandler::CopyScenario(Context& ctx,
                                                                            api::CopyScenarioRequestObject request) {
  auto copy = service_->CopyScenario(ctx, request.Id);
  if (!copy) return Fail(Map(copy.error(), IDDetails("scenarioId", request.Id)));
  // The copy is needed for the deploy alone: the answer has no body, so the client does not get
  // the new scenario back from this call.
  ZEVU_RETURN_IF_ERROR(Deploy(ctx, *copy));
  return api::CopyScenario200Response{};
}

Result<api::ImportScenarioResponseObject> ScenarioStrictHandler::ImportScenario(
    Context& ctx, api::ImportScenarioRequestObject request) {
  if (!request.Body) return Fail(FieldError("body", "body required"));
  // The scenario part of the body is optional, and so is the status inside it; either may be
  // missing without a refusal.
  if (request.Body->scenario) {
    if (auto refused = UnknownStatus(request.Body->scenario->status)) return Fail(*refused);
  }
  // Both levels are optional and must be tested in this order, since the second is read through
  // the first.
  if (request.Body->resources && request.Body->resources->requests) {
    const auto& requests = *request.Body->resources->requests;
    // Stops at the first request with an unknown parameter type. The index in the path starts at
    // 0, so a problem in the second request is looked up under "resources.requests[1].params".
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const std::string field = "resources.requests[" + std::to_string(i) + "].params";
      if (auto bad = api::UnknownParamType(requests[i].params, field)) {
        // The answer uses the field and message that the check returned, not the path built above.
        return Fail(FieldError(bad->field, bad->message));
      }
    }
  }
  // An empty name is not refused here, unlike in AddScenario; it goes to the service, and Map has
  // a case for kErrScenarioNameRequired.
  std::string name = ScenarioNameFromPathParam(request.ScenarioName);
  auto s = service_->ImportScenario(ctx, name, request.Body);
  // With an empty name the details stay empty instead of carrying a blank "scenarioName".
  if (!s) return Fail(Map(s.error(), name.empty() ? Details{} : Details{{"scenarioName", name}}));
  return api::ImportScenario200JSONResponse{std::move(*s)};
}

Result<api::ShareScenarioResponseObject> ScenarioStrictHandler::ShareScenario(Context& ctx,
                                                                              api::ShareScenarioRequestObject request) {
  if (!request.Body) return Fail(FieldError("body", "invalid body"));
  // There is no success branch: the result is read as an error at once. This holds only while the
  // service's ShareScenario returns an error on every call.
  return Fail(Map(service_->ShareScenario(ctx, request.Id).error()));
}

// ---- runs ------------------------------------------------------------------

Result<api::RunScenarioResponseObject> ScenarioStrictHandler::RunScenario(Context& ctx,
                                                                          api::RunScenarioRequestObject request) {
  // An absent fresh flag counts as false, while the run id is passed on as received, so the
  // service sees whether one was given.
  auto launch =
      service_->RunScenario(ctx, request.Id, request.Params.Fresh.value_or(false), request.Params.RunId);
  if (!launch) return Fail(Map(launch.error(), IDDetails("scenarioId", request.Id)));
  return api::RunScenario200JSONResponse{std::move(*launch)};
}

Result<api::StopScenarioResponseObject> ScenarioStrictHandler::StopScenario(Context& ctx,
                                                                            api::StopScenarioRequestObject request) {
  if (Status st = service_->StopScenario(ctx, request.Id); !st) {
    return Fail(Map(st.error(), IDDetails("scenarioId", request.Id)));
  }
  return api::StopScenario200Response{};
}

Result<api::GetScenarioHistoryResponseObject> ScenarioStrictHandler::GetScenarioHistory(
    Context& ctx, api::GetScenarioHistoryRequestObject request) {
  const auto& p = request.Params;
  // Converts an optional API enum to optional text. It is generic because the five values below
  // may have different types. An absent value stays absent, which lets the query tell "no filter"
  // from a given one.
  auto text = [](const auto& e) -> std::optional<std::string> {
    if (!e) return std::nullopt;
    return e->str();
  };
  // The values are not checked here. HistoryRepository::List, which takes this struct, reads a
  // missing date search type as LAUNCH and falls back to its defaults for unknown sort values.
  HistoryQuery q{.page = p.Page,
                 .per_page = p.PerPage,
                 .state = text(p.State),
                 .launch_type = text(p.LaunchType),
                 .date_search_type = text(p.DateSearchType),
                 .start_date = p.StartDate,
                 .end_date = p.EndDate,
                 .sort_by = text(p.SortBy),
                 .sort_order = text(p.SortOrder)};
  auto page = service_->GetScenarioHistory(ctx, request.ScenarioId, q);
  if (!page) return Fail(Map(page.error(), IDDetails("scenarioId", request.ScenarioId)));
  return api::GetScenarioHistory200JSONResponse{std::move(*page)};
}

// ---- monitoring ------------------------------------------------------------

Result<api::GetScenariosMonitoringResponseObject> ScenarioStrictHandler::GetScenariosMonitoring(
    Context& ctx, api::GetScenariosMonitoringRequestObject request) {
  // May be null. The test has to come before the first use, and the answer is then a 501 through
  // Map. The three chart methods follow the same steps.
  const Monitoring* m = service_->monitoring();
  if (m == nullptr) return Fail(Map(kErrNotImplemented));
  const auto& p = request.Params;
  auto r = m->GetScenariosMonitoring(ctx, p.Page, p.PerPage, p.SortBy, p.SortOrder);
  if (!r) return Fail(Map(r.error()));
  return api::GetScenariosMonitoring200JSONResponse{std::move(*r)};
}

Result<api::GetScenariosChart1ResponseObject> ScenarioStrictHandler::GetScenariosChart1(
    Context& ctx, api::GetScenariosChart1RequestObject request) {
  const Monitoring* m = service_->monitoring();
  if (m == nullptr) return Fail(Map(kErrNotImplemented));
  // The body is handed over as it came, present or not. Refusals come back as kErrForbidden or
  // kErrMonitoringValidation, which have rows in the table.
  auto r = m->GetScenariosChart1(ctx, request.Body);
  if (!r) return Fail(Map(r.error()));
  return api::GetScenariosChart1200JSONResponse{std::move(*r)};
}

Result<api::GetScenariosChart2ResponseObject> ScenarioStrictHandler::GetScenariosChart2(
    Context& ctx, api::GetScenariosChart2RequestObject request) {
  const Monitoring* m = service_->monitoring();
  if (m == nullptr) return Fail(Map(kErrNotImplemented));
  auto r = m->GetScenariosChart2(ctx, request.Body);
  if (!r) return Fail(Map(r.error()));
  return api::GetScenariosChart2200JSONResponse{std::move(*r)};
}

Result<api::GetScenariosChart3ResponseObject> ScenarioStrictHandler::GetScenariosChart3(
    Context& ctx, api::GetScenariosChart3RequestObject) {
  const Monitoring* m = service_->monitoring();
  if (m == nullptr) return Fail(Map(kErrNotImplemented));
  // Takes nothing from the request, so the context is its only input.
  auto r = m->GetScenariosChart3(ctx);
  if (!r) return Fail(Map(r.error()));
  return api::GetScenariosChart3200JSONResponse{std::move(*r)};
}

Result<api::GetScenarioMonitoringResponseObject> ScenarioStrictHandler::GetScenarioMonitoring(
    Context&, api::GetScenarioMonitoringRequestObject request) {
  // A static call on the service class: it needs neither the service object nor its monitoring, so
  // there is no null test and no error branch.
  return api::GetScenarioMonitoring200JSONResponse{Service::GetScenarioMonitoring(request.ScenarioId)};
}

// ---- versions --------------------------------------------------------------

Result<api::GetScenarioVersionsResponseObject> ScenarioStrictHandler::GetScenarioVersions(
    Context& ctx, api::GetScenarioVersionsRequestObject request) {
  auto r = service_->GetScenarioVersions(ctx, request.ScenarioId, request.Params.Page, request.Params.PerPage);
  if (!r) return Fail(Map(r.error(), IDDetails("scenarioId", request.ScenarioId)));
  return api::GetScenarioVersions200JSONResponse{std::move(*r)};
}

Result<api::CreateVersionResponseObject> ScenarioStrictHandler::CreateVersion(
    Context& ctx, api::CreateVersionRequestObject request) {
  if (Status st = service_->CreateVersion(ctx, request.ScenarioId, request.Params.VersionName); !st) {
    return Fail(Map(st.error(), IDDetails("scenarioId", request.ScenarioId)));
  }
  return api::CreateVersion200Response{};
}

Result<api::GetScenarioVersionResponseObject> ScenarioStrictHandler::GetScenarioVersion(
    Context& ctx, api::GetScenarioVersionRequestObject request) {
  auto r = service_->GetScenarioVersion(ctx, request.ScenarioId, request.VersionId);
  // Both ids go into the details, so a 404 for a missing version also tells in which scenario it
  // was looked for.
  if (!r) return Fail(Map(r.error(), VersionDetails(request.ScenarioId, request.VersionId)));
  return api::GetScenarioVersion200JSONResponse{std::move(*r)};
}

Result<api::ChangeVersionResponseObject> ScenarioStrictHandler::ChangeVersion(
    Context& ctx, api::ChangeVersionRequestObject request) {
  // No Deploy follows: this handler calls it after update, rename, move and copy.
  if (Status st = service_->ChangeVersion(ctx, request.ScenarioId, request.VersionId); !st) {
    return Fail(Map(st.error(), VersionDetails(request.ScenarioId, request.VersionId)));
  }
  return api::ChangeVersion200Response{};
}

Result<api::DeleteVersionResponseObject> ScenarioStrictHandler::DeleteVersion(
    Context& ctx, api::DeleteVersionRequestObject request) {
  // A refusal with kErrActiveVersion gets its own code from the table, so a client can tell it
  // from a missing version.
  if (Status st = service_->DeleteVersion(ctx, request.ScenarioId, request.VersionId); !st) {
    return Fail(Map(st.error(), VersionDetails(request.ScenarioId, request.VersionId)));
  }
  return api::DeleteVersion200Response{};
}

}  // namespace zevu::workflow::scenarios
