/*
 * Turns requests on stored credentials into service calls, and the service's failures into coded
 * HTTP errors. A successful result is moved into the 200 response; on failure the method gathers
 * the id or name it knows as details and hands them to Map with the error. Create, Update and
 * Share answer a request without a body first, so the service gets a pointer to a real one.
 * CredentialsHTTPError then picks the code by the error's kind; the details go out with some
 * answers and into the log for unknown kinds.
 */
#include "libs/databases/credentials/handler.h"

#include "api/gen/credentials/types.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/databases.h"
#include "libs/common/errors/codes/users.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/user/service.h"
#include "libs/databases/credentials/errors.h"
#include "libs/databases/credentials/service.h"
#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::credentials {
namespace {

Error Coded(std::string_view code, std::vector<apierror::Arg> args, std::optional<apierror::Details> details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

// Works on its own copy, since the caller holds the details by const reference.
apierror::Details WithField(apierror::Details d, const char* field) {
  d["field"] = std::string(field);
  return d;
}

// Id 0 stands for no id and gives empty details.
apierror::Details IdDetails(int64_t id) {
  apierror::Details d;
  if (id != 0) d["credentialsId"] = id;
  return d;
}

// A create passes id 0 and so reports the name alone; an update of record 3 to "Main" reports
// both. An empty name is left out.
apierror::Details WriteDetails(int64_t id, const std::optional<api::ConnectionCredentialsDto>& body) {
  apierror::Details d = IdDetails(id);
  if (body && !body->name.empty()) d["name"] = body->name;
  return d;
}

// "credentialsId=3, name=Main" (the details name no secrets).
std::string DetailsText(const apierror::Details& details) {
  std::string out;
  for (const auto& [key, value] : details) {
    if (!out.empty()) out += ", ";
    out += key + "=";
    // A value that is neither a string nor an int64_t leaves its key with nothing after the equals
    // sign.
    if (const auto* s = std::get_if<std::string>(&value)) {
      out += *s;
    } else if (const auto* i = std::get_if<int64_t>(&value)) {
      out += std::to_string(*i);
    }
  }
  return out;
}

}  // namespace

Error CredentialsHTTPError(const Error& err, const apierror::Details& details, const log::Logger& log,
                           std::string_view log_message) {
  // The order matters: an error that already holds an HTTP answer goes out unchanged, and an
  // APIError keeps its own code, before the kinds below are tried. Neither takes up the details or
  // is logged here.
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  if (err.Is(kErrNotFound)) return Coded(apierror::kConnectionCredentialsNotFound, {}, details);
  if (err.Is(kErrForbidden)) return Coded(apierror::kNotAllowed, {}, std::nullopt);
  if (err.Is(kErrUsersRequired)) {
    return Coded(apierror::kValidationError, {"userDtos required"}, WithField(details, "userDtos"));
  }
  if (err.Is(kErrBodyRequired)) return Coded(apierror::kValidationError, {"body required"}, WithField(details, "body"));
  if (err.Is(kErrNameInUse)) {
    // The name comes from the details, which WriteDetails fills from the body; if it is absent or
    // not a string, the code's argument is an empty string.
    std::string name;
    if (auto it = details.find("name"); it != details.end()) {
      if (const auto* s = std::get_if<std::string>(&it->second)) name = *s;
    }
    return Coded(apierror::kConnectionCredentialsNameInUse, {name}, details);
  }
  if (err.Is(sqlclient::kErrUnsupportedUrl)) return Coded(apierror::kPostgresqlNotPostgresqlUrl, {}, std::nullopt);
  // Both kinds share one code and one field, so the error's own message goes in as the argument to
  // tell them apart.
  if (err.Is(sqlclient::kErrUrlEmpty) || err.Is(sqlclient::kErrParsePostgresUrl)) {
    return Coded(apierror::kValidationError, {err.message()}, WithField(details, "url"));
  }
  if (err.Is(core::user::kErrUserNotFound)) return Coded(apierror::kUserNotFound, {}, std::nullopt);
  // Only a failure that matched no kind above gets here. The client sees the generic code, while
  // the cause and the details go to the log.
  if (details.empty()) {
    log.Error(log_message, {log::Err(err)});
  } else {
    log.Error(log_message, {log::Err(err), log::F("details", DetailsText(details))});
  }
  return Coded(apierror::kSomethingWentWrong, {}, std::nullopt);
}

Handler::Handler(std::shared_ptr<const Service> svc, log::Logger log) : svc_(std::move(svc)), log_(std::move(log)) {}

// Leaves log_message at its default, so failures logged through this class share one text.
Error Handler::Map(const Error& err, const apierror::Details& details) const {
  return CredentialsHTTPError(err, details, log_);
}

Result<api::GetAllDbCredentialsResponseObject> Handler::GetAllDbCredentials(
    Context& ctx, api::GetAllDbCredentialsRequestObject request) {
  auto r = svc_->List(ctx, request.Params.Search, request.Params.Page, request.Params.PerPage);
  if (!r) return Fail(Map(r.error()));
  return api::GetAllDbCredentials200JSONResponse{std::move(*r)};
}

Result<api::CreateDbCredentialsResponseObject> Handler::CreateDbCredentials(
    Context& ctx, api::CreateDbCredentialsRequestObject request) {
  if (!request.Body) return Fail(Map(Error(kErrBodyRequired)));
  auto r = svc_->Create(ctx, &*request.Body);
  if (!r) return Fail(Map(r.error(), WriteDetails(0, request.Body)));
  return api::CreateDbCredentials200JSONResponse{std::move(*r)};
}

Result<api::UpdateDbCredentialsResponseObject> Handler::UpdateDbCredentials(
    Context& ctx, api::UpdateDbCredentialsRequestObject request) {
  if (!request.Body) return Fail(Map(Error(kErrBodyRequired)));
  auto r = svc_->Update(ctx, request.CredentialsId, &*request.Body);
  if (!r) return Fail(Map(r.error(), WriteDetails(request.CredentialsId, request.Body)));
  return api::UpdateDbCredentials200JSONResponse{std::move(*r)};
}

Result<api::ShareCredentialsResponseObject> Handler::ShareCredentials(Context& ctx,
                                                                      api::ShareCredentialsRequestObject request) {
  if (!request.Body) return Fail(Map(Error(kErrBodyRequired)));
  auto r = svc_->Share(ctx, request.Id, &*request.Body);
  if (!r) return Fail(Map(r.error(), IdDetails(request.Id)));
  return api::ShareCredentials200JSONResponse{std::move(*r)};
}

Result<api::VerifyDbCredentialsResponseObject> Handler::VerifyDbCredentials(
    Context& ctx, api::VerifyDbCredentialsRequestObject request) {
  auto r = svc_->Verify(ctx, request.CredentialsId);
  if (!r) return Fail(Map(r.error(), IdDetails(request.CredentialsId)));
  return api::VerifyDbCredentials200JSONResponse{std::move(*r)};
}

Result<api::DeleteDbCredentialsResponseObject> Handler::DeleteDbCredentials(
    Context& ctx, api::DeleteDbCredentialsRequestObject request) {
  // Delete yields no value on success, so the answer is an empty 200 response.
  if (auto st = svc_->Delete(ctx, request.CredentialsId); !st) {
    return Fail(Map(st.error(), IdDetails(request.CredentialsId)));
  }
  return api::DeleteDbCredentials200Response{};
}

Result<api::GetDbCredentialsResponseObject> Handler::GetDbCredentials(Context& ctx,
                                                                      api::GetDbCredentialsRequestObject request) {
  auto r = svc_->Get(ctx, request.CredentialsId);
  if (!r) return Fail(Map(r.error(), IdDetails(request.CredentialsId)));
  return api::GetDbCredentials200JSONResponse{std::move(*r)};
}

}  // namespace zevu::credentials
