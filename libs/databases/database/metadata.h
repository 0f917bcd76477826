// The metadata reads of a stored connection: schemas, roles, one role's
// details, the tables, views, functions and sequences of a schema, and the
// columns, constraints, foreign keys, indexes, partitions and triggers of a
// table. Each read runs its catalogue query (metadata_sql.h) on the
// connection's driver session with the names as bound parameters and maps
// the rows (column name -> text) into the interface's items. Nothing is
// cached.
//
// Holds no mutable state: safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/databases/database/connector.h"
#include "libs/databases/database/repository.h"

namespace zevu::api {
struct DatabaseMetadataSchemasResponseDto;
struct DatabaseMetadataRolesResponseDto;
struct DatabaseMetadataRoleDetailsDto;
struct DatabaseMetadataTablesResponseDto;
struct DatabaseMetadataViewsResponseDto;
struct DatabaseMetadataFunctionsResponseDto;
struct DatabaseMetadataSequencesResponseDto;
struct DatabaseMetadataColumnsResponseDto;
struct DatabaseMetadataConstraintsResponseDto;
struct DatabaseMetadataForeignKeysResponseDto;
struct DatabaseMetadataIndexesResponseDto;
struct DatabaseMetadataPartitionsResponseDto;
struct DatabaseMetadataTriggersResponseDto;
}  // namespace zevu::api

namespace zevu::database::metadata {

// Row helpers. FirstRowValue: the first candidate column present (exact
// name first, then ignoring case), trimmed; empty when none is present.
std::string FirstRowValue(const QueryRow& row, std::initializer_list<std::string_view> candidates);
// t, y, 1, yes, true / f, n, 0, no, false (any case); else nothing.
std::optional<bool> OptionalBool(const QueryRow& row, std::initializer_list<std::string_view> candidates);
// Split at ",", pieces trimmed, empty ones dropped; nothing for "".
std::optional<std::vector<std::string>> SplitList(std::string_view text);
// Decimal signed 32-bit, 0 when it is not one.
int32_t Int32Value(std::string_view text);

class Service {
 public:
  // No connector: every read answers "driver connector is not configured".
  Service(ConnectionsRepository repo, std::shared_ptr<DriverConnector> connector)
      : repo_(std::move(repo)), connector_(std::move(connector)) {}

  Result<api::DatabaseMetadataSchemasResponseDto> ListSchemas(const Context& ctx, std::string_view connection_id) const;
  Result<api::DatabaseMetadataRolesResponseDto> ListRoles(const Context& ctx, std::string_view connection_id) const;
  Result<api::DatabaseMetadataRoleDetailsDto> GetRole(const Context& ctx, std::string_view connection_id,
                                                      std::string_view role) const;
  Result<api::DatabaseMetadataTablesResponseDto> ListTables(const Context& ctx, std::string_view connection_id,
                                                            std::string_view schema) const;
  Result<api::DatabaseMetadataViewsResponseDto> ListViews(const Context& ctx, std::string_view connection_id,
                                                          std::string_view schema) const;
  Result<api::DatabaseMetadataFunctionsResponseDto> ListFunctions(const Context& ctx, std::string_view connection_id,
                                                                  std::string_view schema) const;
  Result<api::DatabaseMetadataSequencesResponseDto> ListSequences(const Context& ctx, std::string_view connection_id,
                                                                  std::string_view schema) const;
  Result<api::DatabaseMetadataColumnsResponseDto> ListColumns(const Context& ctx, std::string_view connection_id,
                                                              std::string_view schema, std::string_view table) const;
  Result<api::DatabaseMetadataConstraintsResponseDto> ListConstraints(const Context& ctx,
                                                                      std::string_view connection_id,
                                                                      std::string_view schema,
                                                                      std::string_view table) const;
  Result<api::DatabaseMetadataForeignKeysResponseDto> ListForeignKeys(const Context& ctx,
                                                                      std::string_view connection_id,
                                                                      std::string_view schema,
                                                                      std::string_view table) const;
  Result<api::DatabaseMetadataIndexesResponseDto> ListIndexes(const Context& ctx, std::string_view connection_id,
                                                              std::string_view schema, std::string_view table) const;
  Result<api::DatabaseMetadataPartitionsResponseDto> ListPartitions(const Context& ctx, std::string_view connection_id,
                                                                    std::string_view schema,
                                                                    std::string_view table) const;
  Result<api::DatabaseMetadataTriggersResponseDto> ListTriggers(const Context& ctx, std::string_view connection_id,
                                                                std::string_view schema, std::string_view table) const;

 private:
  // Loads the connection and runs the query that `sql` picks for its
  // dialect; `args` picks the bound values (in that dialect's order).
  template <class SqlFn, class ArgsFn>
  Result<std::vector<QueryRow>> Run(const Context& ctx, std::string_view connection_id, SqlFn sql, ArgsFn args) const;

  ConnectionsRepository repo_;
  std::shared_ptr<DriverConnector> connector_;
};

}  // namespace zevu::database::metadata
