/*
 * Answers the generated HTTP interface for stored connections, SQL statements and metadata by
 * passing each request to one of two services and wrapping the result in the response type of its
 * status. The methods keep no state between requests; they share the two services and a logger. A
 * failure takes one path: the method collects details from the request, Map adds the logger, and
 * DatabaseHTTPError picks the status and code from the error's type or kind, not from its words.
 * The checks there run in a fixed order, and the first that matches decides.
 */
#include "libs/databases/database/handler.h"

#include "api/gen/databases/types.h"
#include "libs/common/base/text.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/databases.h"
#include "libs/common/errors/http_error.h"
#include "libs/databases/database/errors.h"
#include "libs/databases/database/metadata.h"
#include "libs/databases/database/service.h"
#include "libs/databases/drivers/driver_error.h"

namespace zevu::database {
namespace {

// An empty message and a status of 0 leave both to what the code itself defines, with `args`
// filled into its text: kValidationError with "schema is required" reads "Exception thrown due to
// validation. schema is required" and answers 400. Callers that pass a message or a status
// override these.
Error Coded(std::string_view code, std::vector<apierror::Arg> args, std::string message, int status,
            std::optional<apierror::Details> details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), std::move(message), status, std::move(details)));
}

// The code in the driver's error decides, trimmed and in upper case, since drivers may spell it
// differently. An unknown code answers 500 but keeps the driver's text, so a syntax error in a
// statement still reaches the user.
Error DriverHTTPError(const drivers::DriverError& d, const apierror::Details& details) {
  std::string message = d.Text();
  std::string code = TrimSpace(d.Code);
  // toupper is undefined for negative values other than EOF, and a plain char may be negative;
  // hence the cast to unsigned char first.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (code == "CONNECTION_ERROR" || code == "CONNECTION_NOT_FOUND") {
    return Coded(apierror::kDatabaseDriverConnectionFailed, {}, message, 503, details);
  }
  // The text goes in as an argument, not as the message, so the code's own sentence is kept around
  // it.
  if (code == "VALIDATION_ERROR") return Coded(apierror::kValidationError, {message}, {}, 0, details);
  // A missing result set is a plain 404 without code or details, the same form DatabaseHTTPError
  // gives for kErrResultSetNotFound.
  if (code == "RESULT_SET_NOT_FOUND") return http::NewHTTPError(404, message);
  return Coded(apierror::kSomethingWentWrong, {}, message, 500, details);
}

// A blank id adds no entry, so the client does not see an empty connectionId.
apierror::Details IdDetails(std::string_view id) {
  apierror::Details d;
  if (std::string t = TrimSpace(id); !t.empty()) d["connectionId"] = t;
  return d;
}

// Only the name and the driver key are copied from the body; nothing else of it enters an answer.
// The "name" entry is also read back by DatabaseHTTPError for its name-in-use message, so the key
// must stay the same in both places.
apierror::Details WriteDetails(std::string_view id, const std::optional<api::DatabaseConnectionDto>& body) {
  apierror::Details d = IdDetails(id);
  if (body) {
    if (!body->name.empty()) d["name"] = body->name;
    if (!body->driverKey.empty()) d["driverKey"] = body->driverKey;
  }
  return d;
}

}  // namespace

Error DatabaseHTTPError(const Error& err, const apierror::Details& details, const log::Logger& log) {
  // The services make no interface errors; one that reaches here passes.
  if (http::AsHTTPError(err) != nullptr) return err;
  // An interface error without its HTTP form gets it here and keeps its own code.
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  // Comes before the checks by kind, so the driver's own code decides even when the error has been
  // wrapped on its way up.
  if (const drivers::DriverError* d = drivers::FindDriverError(err)) return DriverHTTPError(*d, details);
  const std::string& text = err.message();
  if (err.Is(kErrConnectionNotFound)) return Coded(apierror::kDatabaseConnectionNotFound, {}, {}, 0, details);
  if (err.Is(kErrResultSetNotFound) || err.Is(kErrRoleNotFound)) return http::NewHTTPError(404, text);
  // The answer has neither the error's text nor the details: it says no more than that the request
  // is not allowed.
  if (err.Is(kErrResultSetForeign)) return Coded(apierror::kNotAllowed, {}, {}, 0, std::nullopt);
  // The error carries no name of its own, so it is taken from the details. Without an entry, or
  // with one that is no string, the message is built with an empty name.
  if (err.Is(kErrNameInUse)) {
    std::string name;
    if (auto it = details.find("name"); it != details.end()) {
      if (const auto* s = std::get_if<std::string>(&it->second)) name = *s;
    }
    return Coded(apierror::kDatabaseConnectionNameInUse, {name}, {}, 0, details);
  }
  if (err.Is(kErrInvalid)) return Coded(apierror::kValidationError, {text}, {}, 0, details);
  if (err.Is(kErrUnavailable)) return Coded(apierror::kDatabaseDriverConnectionFailed, {}, text, 503, details);
  // The kinds are told apart by the address of the sentinel, so the pointer has to be to the very
  // object named below. When none matches, control goes on to the general answer at the end.
  const Sentinel* kind = drivers::HostFailureKind(err);
  if (kind == &drivers::kErrUnknownDriver) {
    // Works on a copy, as the caller's details are const, and adds which request field was wrong.
    apierror::Details d = details;
    d["field"] = std::string("driverKey");
    return Coded(apierror::kValidationError, {text}, {}, 0, d);
  }
  if (kind == &drivers::kErrDriverNotInstalled) return Coded(apierror::kDatabaseDriverNotFound, {}, text, 0, details);
  // 500 and not 503: the driver is still running, and only this answer was too large for a
  // message.
  if (kind == &drivers::kErrResultTooLarge) return Coded(apierror::kSomethingWentWrong, {}, text, 500, details);
  if (kind == &drivers::kErrDriverStart || kind == &drivers::kErrUnknownConnection ||
      kind == &drivers::kErrDriverTransport || kind == &kErrStore) {
    return Coded(apierror::kDatabaseDriverConnectionFailed, {}, text, 503, details);
  }
  // The one place that logs. The client gets a general message without details, so the log is
  // where the cause can be found.
  log.Error("database handler error", {log::Err(err)});
  return Coded(apierror::kSomethingWentWrong, {}, {}, 0, std::nullopt);
}

ConnectionsHandler::ConnectionsHandler(std::shared_ptr<Service> svc, std::shared_ptr<const metadata::Service> meta,
                                       log::Logger log)
    : svc_(std::move(svc)), meta_(std::move(meta)), log_(std::move(log)) {}

// Lets the methods below map an error without naming the logger each time.
Error ConnectionsHandler::Map(const Error& err, const apierror::Details& details) const {
  return DatabaseHTTPError(err, details, log_);
}

Result<api::GetDatabaseConnectionsResponseObject> ConnectionsHandler::GetDatabaseConnections(
    Context& ctx, api::GetDatabaseConnectionsRequestObject) {
  auto r = svc_->List(ctx);
  if (!r) return Fail(Map(r.error()));
  return api::GetDatabaseConnections200JSONResponse{std::move(*r)};
}

Result<api::GetDatabaseDriversResponseObject> ConnectionsHandler::GetDatabaseDrivers(
    Context& ctx, api::GetDatabaseDriversRequestObject) {
  // The list of drivers comes back as a plain value, so there is no failure to map.
  return api::GetDatabaseDrivers200JSONResponse{svc_->ListDrivers(ctx)};
}

Result<api::GetDatabaseConnectionResponseObject> ConnectionsHandler::GetDatabaseConnection(
    Context& ctx, api::GetDatabaseConnectionRequestObject request) {
  auto r = svc_->Get(ctx, request.ConnectionId);
  if (!r) return Fail(Map(r.error(), IdDetails(request.ConnectionId)));
  return api::GetDatabaseConnection200JSONResponse{std::move(*r)};
}

Result<api::CreateDatabaseConnectionResponseObject> ConnectionsHandler::CreateDatabaseConnection(
    Context& ctx, api::CreateDatabaseConnectionRequestObject request) {
  // A missing body becomes a null pointer, which the service has to deal with; the handler does
  // not refuse it. The pointer leads into `request` and is good for the length of the call.
  auto r = svc_->Create(ctx, request.Body ? &*request.Body : nullptr);
  // A new connection has no id yet, so the details hold at most the name and the driver key.
  if (!r) return Fail(Map(r.error(), WriteDetails({}, request.Body)));
  return api::CreateDatabaseConnection201JSONResponse{std::move(*r)};
}

Result<api::UpdateDatabaseConnectionResponseObject> ConnectionsHandler::UpdateDatabaseConnection(
    Context& ctx, api::UpdateDatabaseConnectionRequestObject request) {
  auto r = svc_->Update(ctx, request.ConnectionId, request.Body ? &*request.Body : nullptr);
  if (!r) return Fail(Map(r.error(), WriteDetails(request.ConnectionId, request.Body)));
  return api::UpdateDatabaseConnection200JSONResponse{std::move(*r)};
}

Result<api::DeleteDatabaseConnectionResponseObject> ConnectionsHandler::DeleteDatabaseConnection(
    Context& ctx, api::DeleteDatabaseConnectionRequestObject request) {
  // Nothing is returned on success, hence a Status and the empty 204 answer.
  if (auto st = svc_->Delete(ctx, request.ConnectionId); !st) {
    return Fail(Map(st.error(), IdDetails(request.ConnectionId)));
  }
  return api::DeleteDatabaseConnection204Response{};
}

Result<api::ExecuteDatabaseSqlResponseObject> ConnectionsHandler::ExecuteDatabaseSql(
    Context& ctx, api::ExecuteDatabaseSqlRequestObject request) {
  auto r = svc_->ExecuteSQL(ctx, request.Body ? &*request.Body : nullptr);
  // The id is in the body for the SQL calls, not in the path, so without a body the details are
  // empty.
  if (!r) return Fail(Map(r.error(), request.Body ? IdDetails(request.Body->connectionId) : apierror::Details{}));
  return api::ExecuteDatabaseSql200JSONResponse{std::move(*r)};
}

Result<api::FetchDatabaseSqlResponseObject> ConnectionsHandler::FetchDatabaseSql(
    Context& ctx, api::FetchDatabaseSqlRequestObject request) {
  auto r = svc_->FetchSQL(ctx, request.Body ? &*request.Body : nullptr);
  if (!r) return Fail(Map(r.error(), request.Body ? IdDetails(request.Body->connectionId) : apierror::Details{}));
  return api::FetchDatabaseSql200JSONResponse{std::move(*r)};
}

Result<api::CloseDatabaseSqlResponseObject> ConnectionsHandler::CloseDatabaseSql(
    Context& ctx, api::CloseDatabaseSqlRequestObject request) {
  if (auto st = svc_->CloseSQL(ctx, request.Body ? &*request.Body : nullptr); !st) {
    return Fail(Map(st.error(), request.Body ? IdDetails(request.Body->connectionId) : apierror::Details{}));
  }
  return api::CloseDatabaseSql204Response{};
}

// Defines one metadata method: `Call` is the method of the metadata service and the remaining
// arguments are passed to it after the context. Every request type used here needs
// Params.ConnectionId for the error details. A change to this body changes all of these methods at
// once.
#define ZEVU_METADATA_READ(Op, Call, ...)                                                                \
  Result<api::Op##ResponseObject> ConnectionsHandler::Op(Context& ctx, api::Op##RequestObject request) { \
    auto r = meta_->Call(ctx, __VA_ARGS__);                                                              \
    if (!r) return Fail(Map(r.error(), IdDetails(request.Params.ConnectionId)));                         \
    return api::Op##200JSONResponse {std::move(*r)};                                                     \
  }

// The arguments are passed by position: connection, then schema, then table. They go to the
// service as they came, without a check here. The role's name is read from the request itself and
// not from its Params.
ZEVU_METADATA_READ(GetDatabaseMetadataSchemas, ListSchemas, request.Params.ConnectionId)
ZEVU_METADATA_READ(GetDatabaseMetadataRoles, ListRoles, request.Params.ConnectionId)
ZEVU_METADATA_READ(GetDatabaseMetadataRole, GetRole, request.Params.ConnectionId, request.RoleName)
ZEVU_METADATA_READ(GetDatabaseMetadataTables, ListTables, request.Params.ConnectionId, request.Params.Schema)
ZEVU_METADATA_READ(GetDatabaseMetadataViews, ListViews, request.Params.ConnectionId, request.Params.Schema)
ZEVU_METADATA_READ(GetDatabaseMetadataFunctions, ListFunctions, request.Params.ConnectionId, request.Params.Schema)
ZEVU_METADATA_READ(GetDatabaseMetadataSequences, ListSequences, request.Params.ConnectionId, request.Params.Schema)
ZEVU_METADATA_READ(GetDatabaseMetadataColumns, ListColumns, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)
ZEVU_METADATA_READ(GetDatabaseMetadataConstraints, ListConstraints, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)
ZEVU_METADATA_READ(GetDatabaseMetadataForeignKeys, ListForeignKeys, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)
ZEVU_METADATA_READ(GetDatabaseMetadataIndexes, ListIndexes, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)
ZEVU_METADATA_READ(GetDatabaseMetadataPartitions, ListPartitions, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)
ZEVU_METADATA_READ(GetDatabaseMetadataTriggers, ListTriggers, request.Params.ConnectionId, request.Params.Schema,
                   request.Params.Table)

#undef ZEVU_METADATA_READ

}  // namespace zevu::database
