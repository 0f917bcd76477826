// Ad-hoc SQL on stored database credentials: one statement typed by the
// user runs on the credentials' database through the built-in SQL clients
// (a fresh client for every call, closed before it answers), and its result
// is answered a page at a time.
//
// Paging never runs a statement that could change data twice: a statement
// that only reads (sqlclient::Classify) runs again for every page, and only
// the rows of the asked page are held; any other statement runs for the
// first page only, and its whole outcome (its RETURNING rows, or its count
// of changed rows) is kept for the pages that follow. Those are asked by
// the answer's "resultId", or by the same statement on the same
// credentials with a page above 1. A kept outcome lives until it has not
// been asked for 15 minutes, or until newer ones need its room (at most 32
// outcomes, 64 MiB together).
//
//   sql::Service svc(credentials, users, logger);
//   auto r = svc.Execute(ctx, &body, /*page=*/1, /*per_page=*/50);
//
// Failures: the kinds of credentials/errors.h (no body, no access …), the
// kinds below, the address kinds of sqlclient, and database failures
// (sqlclient::IsDatabaseFailure). Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ExecuteSqlRequest.h"
#include "libs/common/model/gen/SqlResultResponse.h"

namespace zevu::core::user {
class Service;
}
namespace zevu::credentials {
class Service;
}

namespace zevu::sql {

// The request names no credentials (VALIDATION_ERROR, field "credentialId").
inline constexpr Sentinel kErrCredentialIdRequired{"credentialId is required"};
// The request has no statement (VALIDATION_ERROR, field "sql").
inline constexpr Sentinel kErrSqlRequired{"sql is required"};
// A later page of a statement whose outcome is not kept (404): it is not
// run again for it.
inline constexpr Sentinel kErrResultGone{"sql result not kept"};

class Service {
 public:
  struct Options {
    std::chrono::milliseconds statement_limit{60000};  // a call, from opening the client on
    std::chrono::milliseconds ping_limit{5000};
    size_t keep_bytes = size_t{64} << 20;
    size_t keep_results = 32;
    std::chrono::milliseconds keep_for{std::chrono::minutes(15)};
  };

  Service(std::shared_ptr<const credentials::Service> credentials, std::shared_ptr<const core::user::Service> users,
          log::Logger log)
      : Service(std::move(credentials), std::move(users), std::move(log), Options{}) {}
  Service(std::shared_ptr<const credentials::Service> credentials, std::shared_ptr<const core::user::Service> users,
          log::Logger log, Options options);
  ~Service();

  // The page `page` (absent or below 1: 1) of `per_page` rows (absent or
  // below 1: every row) of the statement's result.
  Result<api::SqlResultResponse> Execute(const Context& ctx, const api::ExecuteSqlRequest* body,
                                         std::optional<int64_t> page, std::optional<int64_t> per_page) const;

 private:
  struct Kept;
  std::shared_ptr<const credentials::Service> credentials_;
  std::shared_ptr<const core::user::Service> users_;
  log::Logger log_;
  Options options_;
  std::unique_ptr<Kept> kept_;
};

}  // namespace zevu::sql
