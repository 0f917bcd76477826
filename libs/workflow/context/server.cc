/*
 * Translates each operation of the interface into store calls and, for deploys, starts and stops,
 * an engine call after them. Missing bodies and parameters are replaced by defaults before
 * anything is stored, so most operations have no failure of their own. Where the store has no
 * entry, the optional it returns becomes a 404 or, for the variables, an empty object. The store's
 * change is kept when the engine then fails, so a 500 does not mean that nothing happened.
 */
#include "libs/workflow/context/server.h"

#include "api/context/gen/context/types.h"
#include "libs/common/errors/http_error.h"

namespace zevu::workflow::context {
namespace ac = api::context;

namespace {

// The engine's failure, answered 500 with its text.
Error EngineError(const Error& e) { return http::NewHTTPError(500, e.message()); }

}  // namespace

Result<ac::ContextMessageResponseObject> Server::ContextMessage(Context&, ac::ContextMessageRequestObject request) {
  // A request without a body counts as one with neither rules nor message, and still replaces the
  // last stored message.
  ac::ContextFoundMessageDto found = request.Body.value_or(ac::ContextFoundMessageDto{});
  store_->ContextMessage(request.Params.ScenarioUuid, found.bindingRules, found.message);
  return ac::ContextMessage200Response{};
}

Result<ac::GetMessagesResponseObject> Server::GetMessages(Context&, ac::GetMessagesRequestObject) {
  ac::GetMessages200JSONResponse r;
  // Gives the body a default-made value instead of leaving it unset.
  r.body.emplace();
  return r;
}

Result<ac::SendMessageResponseObject> Server::SendMessage(Context&, ac::SendMessageRequestObject) {
  return ac::SendMessage200Response{};
}

Result<ac::GetRequestResponseObject> Server::GetRequest(Context&, ac::GetRequestRequestObject request) {
  std::optional<ac::HttpRequestDto> draft = store_->GetRestRequest(request.ScenarioId, request.TaskId);
  if (!draft) return Fail(http::NewHTTPError(404, "request draft not found"));
  ac::GetRequest200JSONResponse r;
  // The response type derives from the record, so assigning through the base fills in its fields.
  // The move empties only the local copy; the store keeps its draft.
  static_cast<ac::HttpRequestDto&>(r) = std::move(*draft);
  return r;
}

Result<ac::SendRequestResponseObject> Server::SendRequest(Context&, ac::SendRequestRequestObject request) {
  store_->PutRestRequest(request.ScenarioId, request.TaskId, request.Body.value_or(ac::HttpRequestDto{}));
  ac::HttpResponseDto answer;
  answer.status = 200;
  // The answer is passed by value, so the store gets its own copy and the original can still be
  // moved into the response below. Draft and answer are stored under separate locks, so a reader
  // may see the new draft before its answer.
  store_->PutRestResponse(request.ScenarioId, request.TaskId, answer);
  ac::SendRequest200JSONResponse r;
  static_cast<ac::HttpResponseDto&>(r) = std::move(answer);
  return r;
}

Result<ac::DeployScenarioResponseObject> Server::DeployScenario(Context& ctx, ac::DeployScenarioRequestObject request) {
  ac::DeployScenarioRequest req = request.Body.value_or(ac::DeployScenarioRequest{});
  // The store refuses only a request without a scenario id, which is the caller's mistake and
  // hence a 400; the engine is not told in that case.
  if (Status s = store_->Deploy(&req); !s) return Fail(http::NewHTTPError(400, s.error().message()));
  if (Status s = engine_->Deploy(ctx, req); !s) return Fail(EngineError(s.error()));
  return ac::DeployScenario200JSONResponse{};
}

Result<ac::StopScenarioResponseObject> Server::StopScenario(Context& ctx, ac::StopScenarioRequestObject request) {
  // The flag is cleared before the engine is asked, so it reads not running even when the answer
  // is a 500.
  store_->Stop(request.Uuid);
  if (Status s = engine_->OnScenarioStopped(ctx, request.Uuid); !s) return Fail(EngineError(s.error()));
  return ac::StopScenario200Response{};
}

Result<ac::GetTaskResponseObject> Server::GetTask(Context&, ac::GetTaskRequestObject request) {
  std::optional<ac::BpmTaskDto> task = store_->GetTask(request.ScenarioUuid, request.TaskUuid);
  if (!task) return Fail(http::NewHTTPError(404, "task not found"));
  ac::GetTask200JSONResponse r;
  static_cast<ac::BpmTaskDto&>(r) = std::move(*task);
  return r;
}

Result<ac::DeleteScenarioResponseObject> Server::DeleteScenario(Context&, ac::DeleteScenarioRequestObject request) {
  // The engine is not told, so this call cancels no run.
  store_->Delete(request.Uuid);
  return ac::DeleteScenario200Response{};
}

Result<ac::StartScenarioResponseObject> Server::StartScenario(Context& ctx, ac::StartScenarioRequestObject request) {
  const std::optional<std::string>& auth = request.Params.Authorization;
  // An absent and an empty header both give "."; any other value is passed on whole, with its
  // scheme prefix if it has one.
  std::string token = auth && !auth->empty() ? *auth : std::string(".");
  bool scheduled = request.Params.Scheduled.value_or(false);
  store_->Start(request.Uuid);
  if (Status s = engine_->OnScenarioStarted(ctx, request.Uuid, scheduled, token); !s) {
    return Fail(EngineError(s.error()));
  }
  return ac::StartScenario200Response{};
}

Result<ac::ExecuteSqlResponseObject> Server::ExecuteSql(Context&, ac::ExecuteSqlRequestObject) {
  return ac::ExecuteSql200JSONResponse{};
}

Result<ac::GetContextResponseObject> Server::GetContext(Context&, ac::GetContextRequestObject request) {
  std::optional<vars::Variables> v = store_->GetContextMap(request.ScenarioId);
  // A scenario without a record and one without variables get the same answer, so a caller cannot
  // tell them apart here.
  Result<std::string> text = vars::ToJson(v.value_or(vars::Variables{}));
  // A variable without a JSON form (a NaN a script stored) cannot be
  // written; say so rather than answer half an object.
  if (!text) return Fail(http::NewHTTPError(500, text.error().message()));
  ac::GetContext200JSONResponse r;
  // The text is JSON already; wrapping it as a raw value keeps it from being encoded again as a
  // string.
  r.body = json::RawValue(std::move(*text));
  return r;
}

Result<ac::UpdateContextResponseObject> Server::UpdateContext(Context&, ac::UpdateContextRequestObject request) {
  // Without a body no variable is set, but the store still makes a record for the scenario.
  store_->UpdateContext(request.ScenarioId, request.Body.value_or(ContextGroups{}));
  return ac::UpdateContext200Response{};
}

}  // namespace zevu::workflow::context
