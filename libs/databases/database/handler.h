// The interface's databases area: stored connections, the driver list, SQL
// with paged results and the metadata reads, each over one service call.
// A failure is answered by its kind (errors.h, the driver host's kinds, or
// the code of an error the driver reported), never by its words; a failure
// of no known kind is logged ("database handler error") and answered
// SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/databases/operations.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::database {

// A forward declaration is enough because this header only stores the class behind a shared_ptr,
// which accepts an incomplete type. A source file that creates the service or calls into it has to
// include the full definition itself.
class Service;
namespace metadata {
// Shares its name with the class above but is a different type. Code inside zevu::database that
// says plain Service gets the outer one, so the metadata reader must be written metadata::Service.
class Service;
}

// The interface error for a service failure (details travel where the
// kind's answer carries them).
Error DatabaseHTTPError(const Error& err, const apierror::Details& details, const log::Logger& log);

// Implements the generated operations interface, one override per operation. Since each is marked
// override, a signature that drifts from the generated header stops the build instead of quietly
// adding an uncalled overload.
class ConnectionsHandler final : public api::DatabasesOperations {
 public:
  // Both services are held by shared ownership, so they live at least as long as the handler. The
  // metadata one arrives as a pointer to const, which limits the handler to its const reads.
  ConnectionsHandler(std::shared_ptr<Service> svc, std::shared_ptr<const metadata::Service> meta, log::Logger log);

  Result<api::GetDatabaseConnectionsResponseObject> GetDatabaseConnections(
      Context& ctx, api::GetDatabaseConnectionsRequestObject request) override;
  Result<api::CreateDatabaseConnectionResponseObject> CreateDatabaseConnection(
      Context& ctx, api::CreateDatabaseConnectionRequestObject request) override;
  Result<api::DeleteDatabaseConnectionResponseObject> DeleteDatabaseConnection(
      Context& ctx, api::DeleteDatabaseConnectionRequestObject request) override;
  Result<api::GetDatabaseConnectionResponseObject> GetDatabaseConnection(
      Context& ctx, api::GetDatabaseConnectionRequestObject request) override;
  Result<api::UpdateDatabaseConnectionResponseObject> UpdateDatabaseConnection(
      Context& ctx, api::UpdateDatabaseConnectionRequestObject request) override;
  Result<api::GetDatabaseDriversResponseObject> GetDatabaseDrivers(
      Context& ctx, api::GetDatabaseDriversRequestObject request) override;
  // The metadata service refuses a blank schema or table with kErrInvalid before it looks up the
  // connection, so such a request fails the same way whether or not the connection exists.
  Result<api::GetDatabaseMetadataColumnsResponseObject> GetDatabaseMetadataColumns(
      Context& ctx, api::GetDatabaseMetadataColumnsRequestObject request) override;
  Result<api::GetDatabaseMetadataConstraintsResponseObject> GetDatabaseMetadataConstraints(
      Context& ctx, api::GetDatabaseMetadataConstraintsRequestObject request) override;
  Result<api::GetDatabaseMetadataForeignKeysResponseObject> GetDatabaseMetadataForeignKeys(
      Context& ctx, api::GetDatabaseMetadataForeignKeysRequestObject request) override;
  Result<api::GetDatabaseMetadataFunctionsResponseObject> GetDatabaseMetadataFunctions(
      Context& ctx, api::GetDatabaseMetadataFunctionsRequestObject request) override;
  Result<api::GetDatabaseMetadataIndexesResponseObject> GetDatabaseMetadataIndexes(
      Context& ctx, api::GetDatabaseMetadataIndexesRequestObject request) override;
  Result<api::GetDatabaseMetadataPartitionsResponseObject> GetDatabaseMetadataPartitions(
      Context& ctx, api::GetDatabaseMetadataPartitionsRequestObject request) override;
  Result<api::GetDatabaseMetadataRolesResponseObject> GetDatabaseMetadataRoles(
      Context& ctx, api::GetDatabaseMetadataRolesRequestObject request) override;
  // Unlike the list reads, where zero rows give an empty list, the single role read fails with
  // kErrRoleNotFound when its query returns no row, and with kErrInvalid for a blank name.
  Result<api::GetDatabaseMetadataRoleResponseObject> GetDatabaseMetadataRole(
      Context& ctx, api::GetDatabaseMetadataRoleRequestObject request) override;
  Result<api::GetDatabaseMetadataSchemasResponseObject> GetDatabaseMetadataSchemas(
      Context& ctx, api::GetDatabaseMetadataSchemasRequestObject request) override;
  Result<api::GetDatabaseMetadataSequencesResponseObject> GetDatabaseMetadataSequences(
      Context& ctx, api::GetDatabaseMetadataSequencesRequestObject request) override;
  Result<api::GetDatabaseMetadataTablesResponseObject> GetDatabaseMetadataTables(
      Context& ctx, api::GetDatabaseMetadataTablesRequestObject request) override;
  Result<api::GetDatabaseMetadataTriggersResponseObject> GetDatabaseMetadataTriggers(
      Context& ctx, api::GetDatabaseMetadataTriggersRequestObject request) override;
  Result<api::GetDatabaseMetadataViewsResponseObject> GetDatabaseMetadataViews(
      Context& ctx, api::GetDatabaseMetadataViewsRequestObject request) override;
  Result<api::CloseDatabaseSqlResponseObject> CloseDatabaseSql(Context& ctx,
                                                               api::CloseDatabaseSqlRequestObject request) override;
  Result<api::ExecuteDatabaseSqlResponseObject> ExecuteDatabaseSql(
      Context& ctx, api::ExecuteDatabaseSqlRequestObject request) override;
  Result<api::FetchDatabaseSqlResponseObject> FetchDatabaseSql(Context& ctx,
                                                               api::FetchDatabaseSqlRequestObject request) override;

 private:
  // Details default to an empty value, so an operation with nothing extra to report can pass the
  // error alone. Being const, it can be used without changing the handler's state.
  Error Map(const Error& err, const apierror::Details& details = {}) const;

  std::shared_ptr<Service> svc_;
  // Const access matches the reader's own methods, which are all const, so concurrent requests can
  // share this one instance.
  std::shared_ptr<const metadata::Service> meta_;
  log::Logger log_;
};

}  // namespace zevu::database
