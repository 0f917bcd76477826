#include "libs/databases/sql/handler.h"

#include "api/gen/sql/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/databases.h"
#include "libs/common/errors/http_error.h"
#include "libs/databases/credentials/errors.h"
#include "libs/databases/credentials/handler.h"
#include "libs/databases/sql/service.h"
#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sql {

Error SqlHTTPError(const Error& err, std::optional<int64_t> credentials_id, const log::Logger& log) {
  apierror::Details details;
  if (credentials_id && *credentials_id != 0) details["credentialsId"] = *credentials_id;
  auto validation = [&](const char* field) {
    apierror::Details d = details;
    d["field"] = std::string(field);
    return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {err.message()}, {}, 0, std::move(d)));
  };
  if (err.Is(kErrCredentialIdRequired)) return validation("credentialId");
  if (err.Is(kErrSqlRequired)) return validation("sql");
  if (err.Is(credentials::kErrBodyRequired)) return validation("body");
  if (err.Is(kErrResultGone)) return http::NewHTTPError(404, err.message());
  if (sqlclient::IsDatabaseFailure(err)) {
    return apierror::ToHTTPError(apierror::New(apierror::kSqlExecutionError, {err.message()}));
  }
  return credentials::CredentialsHTTPError(err, details, log, "sql handler error");
}

SQLHandler::SQLHandler(std::shared_ptr<const Service> svc, log::Logger log)
    : svc_(std::move(svc)), log_(std::move(log)) {}

Result<api::ExecuteSqlAndGetResultResponseObject> SQLHandler::ExecuteSqlAndGetResult(
    Context& ctx, api::ExecuteSqlAndGetResultRequestObject request) {
  auto r = svc_->Execute(ctx, request.Body ? &*request.Body : nullptr, request.Params.Page, request.Params.PerPage);
  if (!r) return Fail(SqlHTTPError(r.error(), request.Body ? request.Body->credentialId : std::nullopt, log_));
  return api::ExecuteSqlAndGetResult200JSONResponse{std::move(*r)};
}

}  // namespace zevu::sql
