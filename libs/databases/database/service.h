// The connections service: stored database connections (list, read,
// create, update, delete; each create and change proven by connecting
// through the driver first), the catalogue's drivers, the connection string
// a driver receives, and SQL on a stored connection with its rows paged:
// the driver keeps the open cursor, this service only which connection
// each open result set belongs to.
//
// Failures carry a kind of errors.h (or the driver host's kind, or a
// DriverError); texts read as "database connection not found".
//
// Thread-safe.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/gen/databases/fwd.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/databases/database/connector.h"
#include "libs/databases/database/repository.h"

namespace zevu::api {
struct DatabaseConnectionDto;
struct DatabaseConnectionDetailsDto;
struct DatabaseConnectionInfoDto;
struct DatabaseConnectionListResponseDto;
struct DatabaseDriverListResponseDto;
struct DatabaseSqlExecuteRequestDto;
struct DatabaseSqlExecuteResponseDto;
struct DatabaseSqlFetchRequestDto;
struct DatabaseSqlFetchResponseDto;
struct DatabaseSqlCloseRequestDto;
}  // namespace zevu::api

namespace zevu::database {

// What a stored connection gives for SQL.
struct QueryConnection {
  std::string id;
  std::string driverKey;
  std::string databaseType;
  std::string dsn;
};

// The connection string of a stored connection. PostgreSQL:
// "postgres://user:password@host:port/database?sslmode=M" with M the
// "sslmode" property ("prefer" when unset) and "sslrootcert" added when that
// property is set; MySQL: "mysql://user:password@host:port/database"; SQLite:
// the "database" property, the file's path.
Result<std::string> DSNFromProperties(std::string_view database_type, std::string_view driver_key,
                                      const store::model::StringMap& properties);

// Whether a statement gives rows: its first keyword, after white space,
// comments and opening parentheses, is SELECT, WITH, VALUES, TABLE, SHOW,
// EXPLAIN, PRAGMA, DESCRIBE or DESC, or a RETURNING clause stands outside
// literals (dollar-quoted ones too), quoted names and comments
// (sqlclient::IsQuerySQL).
bool IsQuerySQL(std::string_view sql);

// A request's fetch size: 200 when absent or not positive, at most 1000.
uint32_t FetchSize(std::optional<int32_t> requested);

class Service {
 public:
  // No connector: reads, lists and deletes still work.
  Service(ConnectionsRepository repo, std::shared_ptr<DriverConnector> connector, log::Logger log);

  Result<api::DatabaseConnectionListResponseDto> List(const Context& ctx) const;
  api::DatabaseDriverListResponseDto ListDrivers(const Context& ctx) const;
  Result<api::DatabaseConnectionDetailsDto> Get(const Context& ctx, std::string_view id) const;
  Result<api::DatabaseConnectionInfoDto> Create(const Context& ctx, const api::DatabaseConnectionDto* body);
  Result<api::DatabaseConnectionInfoDto> Update(const Context& ctx, std::string_view id,
                                                const api::DatabaseConnectionDto* body);
  Status Delete(const Context& ctx, std::string_view id);

  Result<api::DatabaseSqlExecuteResponseDto> ExecuteSQL(const Context& ctx,
                                                        const api::DatabaseSqlExecuteRequestDto* body);
  Result<api::DatabaseSqlFetchResponseDto> FetchSQL(const Context& ctx, const api::DatabaseSqlFetchRequestDto* body);
  Status CloseSQL(const Context& ctx, const api::DatabaseSqlCloseRequestDto* body);

  // The stored connection `id` ready for SQL (also for the metadata reads).
  static Result<QueryConnection> LoadConnection(const Context& ctx, const ConnectionsRepository& repo,
                                                const DriverConnector* connector, std::string_view id);

 private:
  Status CheckResultSet(const std::string& result_set_id, const std::string& connection_id);
  void Forget(const std::string& result_set_id);

  ConnectionsRepository repo_;
  std::shared_ptr<DriverConnector> connector_;
  log::Logger log_;
  std::mutex result_sets_mu_;
  std::map<std::string, std::string> result_set_refs_;  // result set id -> connection id
  // Deleted connections that open result sets still name: fetching or
  // closing those answers that the connection is not found. Result sets
  // of a stored connection are paged without reading it back.
  std::set<std::string> deleted_with_results_;
};

}  // namespace zevu::database
