// Stored database credentials: named records of where a database is (a
// PostgreSQL address or a SQLite file), with a login, a password (sealed in
// the store, handed only to the SQL clients, never answered) and the
// outcome of their last check. A password written into the address
// ("postgres://u:p@h/db", "postgres://h/db?user=u&password=p") is taken
// out of it in every answer ("postgres://u@h/db", "postgres://h/db?user=u");
// an update that sends that masked address back keeps the stored one.
// Failure texts are stored and answered scrubbed.
//
// Who may do what: the owner may do everything; a user a record is shared
// with may read it, verify it and run SQL on it (CanAccess); only the owner
// changes, deletes or shares it. Every operation first reads the current
// user from the call context (core::user::Service::GetUser).
//
//   credentials::Service svc(repo, users, logger);
//   auto made = svc.Create(ctx, &body);            // lastStatus "UNKNOWN"
//   auto checked = svc.Verify(ctx, *made->id);    // "VALID" or "ERROR"
//
// Failures carry the kinds of errors.h, or the store's or the user
// service's own error. A verification's outcome is no failure: it is
// stored and answered in the record. Keeps no state between calls: safe
// from any thread; two verifications of one record may overlap (the later
// write wins).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ConnectionCredentialsDto.h"
#include "libs/common/model/gen/ConnectionCredentialsInfoDto.h"
#include "libs/common/model/gen/ConnectionCredentialsInfoResponseDto.h"
#include "libs/common/model/gen/ShareWithUsersDto.h"
#include "libs/databases/credentials/repository.h"

namespace zevu::core::user {
class Service;
}

namespace zevu::credentials {

// Whether `user_id` may read, verify and run SQL on `record`: its owner,
// or a user one of its shares names. A failed share check counts as no.
bool CanAccess(const Context& ctx, const Repository& repo, const ConnectionCredentialsEntity& record, int64_t user_id);

class Service {
 public:
  struct Options {
    // How long a verification's opening and ping of the database may take.
    std::chrono::milliseconds verify_limit{15000};
  };

  Service(Repository repo, std::shared_ptr<const core::user::Service> users, log::Logger log)
      : Service(std::move(repo), std::move(users), std::move(log), Options{}) {}
  Service(Repository repo, std::shared_ptr<const core::user::Service> users, log::Logger log, Options options);

  // With "lastStatus" "UNKNOWN"; owner and author are the current user.
  // kErrNameInUse when the owner has a record of that name.
  Result<api::ConnectionCredentialsInfoDto> Create(const Context& ctx, const api::ConnectionCredentialsDto* body) const;
  // The owner only. The login follows the body (none: removed), the
  // password too unless the body has none (then the stored one stays);
  // the last status stays.
  Result<api::ConnectionCredentialsInfoDto> Update(const Context& ctx, int64_t id,
                                                   const api::ConnectionCredentialsDto* body) const;
  Result<api::ConnectionCredentialsInfoDto> Get(const Context& ctx, int64_t id) const;
  // The owner only; the record's shares go with it.
  Status Delete(const Context& ctx, int64_t id) const;
  // The records the current user may see, the most recently changed first:
  // page from 1 (absent or below 1: 1), page size "perPage" (absent or
  // below 1: 20). A page past the end is empty with the true page count.
  Result<api::ConnectionCredentialsInfoResponseDto> List(const Context& ctx, const std::optional<std::string>& search,
                                                         std::optional<int64_t> page,
                                                         std::optional<int64_t> per_page) const;
  // The owner only. The shares become the listed users that have an id,
  // each once, the owner left out; kErrUsersRequired for an empty list. The
  // comment is not used and nobody is notified.
  Result<api::ConnectionCredentialsInfoDto> Share(const Context& ctx, int64_t id,
                                                  const api::ShareWithUsersDto* body) const;
  // Opens the database and pings it (within Options::verify_limit), and
  // stores "VALID", or "ERROR" with the failure's text, under the record's
  // owner; a user the record is shared with may verify it.
  Result<api::ConnectionCredentialsInfoDto> Verify(const Context& ctx, int64_t id) const;

  // The record `id` for `user_id` to use (read, verify, run SQL):
  // kErrNotFound, or kErrForbidden when CanAccess says no.
  Result<ConnectionCredentialsEntity> Usable(const Context& ctx, int64_t id, int64_t user_id) const;

  const Repository& repository() const { return repo_; }

 private:
  Result<ConnectionCredentialsEntity> Load(const Context& ctx, int64_t id) const;
  api::ConnectionCredentialsInfoDto Info(const Context& ctx, const ConnectionCredentialsEntity& e,
                                         int64_t viewer) const;

  Repository repo_;
  std::shared_ptr<const core::user::Service> users_;
  log::Logger log_;
  Options options_;
};

}  // namespace zevu::credentials
