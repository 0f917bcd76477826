// The interface's sql area: ad-hoc SQL on stored credentials. Every failure
// answers its error status: a bad request VALIDATION_ERROR, credentials
// that do not exist or are not the caller's CONNECTION_CREDENTIALS_NOT_FOUND
// or NOT_ALLOWED, an address that names no supported database
// POSTGRESQL_NOT_POSTGRESQL_URL, a later page whose outcome is not kept
// 404, and a failure in or on the way to the database (opening, ping,
// statement, time limit) SQL_EXECUTION_ERROR with the database's text.
// Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/sql/operations.h"
#include "libs/common/log/log.h"

namespace zevu::sql {

class Service;

// The interface error for a failure of the ad-hoc SQL service.
Error SqlHTTPError(const Error& err, std::optional<int64_t> credentials_id, const log::Logger& log);

class SQLHandler final : public api::SqlOperations {
 public:
  SQLHandler(std::shared_ptr<const Service> svc, log::Logger log);

  Result<api::ExecuteSqlAndGetResultResponseObject> ExecuteSqlAndGetResult(
      Context& ctx, api::ExecuteSqlAndGetResultRequestObject request) override;

 private:
  std::shared_ptr<const Service> svc_;
  log::Logger log_;
};

}  // namespace zevu::sql
