// The interface's credentials area: the seven operations on stored database
// credentials, each over one service call. A failure is answered by its
// kind (errors.h, the address kinds of sqlclient, the user service's
// kErrUserNotFound); a failure of no known kind is logged ("credentials
// handler error") and answered SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/credentials/operations.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::credentials {

class Service;

// The interface error for a failure of the credentials service, or of the
// ad-hoc SQL service before it reaches a database. Where `details` and an
// added "field" share a key, the field wins. Unknown kinds: logged as
// `log_message` and answered SOMETHING_WENT_WRONG.
Error CredentialsHTTPError(const Error& err, const apierror::Details& details, const log::Logger& log,
                           std::string_view log_message = "credentials handler error");

class Handler final : public api::CredentialsOperations {
 public:
  Handler(std::shared_ptr<const Service> svc, log::Logger log);

  Result<api::GetAllDbCredentialsResponseObject> GetAllDbCredentials(
      Context& ctx, api::GetAllDbCredentialsRequestObject request) override;
  Result<api::CreateDbCredentialsResponseObject> CreateDbCredentials(
      Context& ctx, api::CreateDbCredentialsRequestObject request) override;
  Result<api::ShareCredentialsResponseObject> ShareCredentials(Context& ctx,
                                                               api::ShareCredentialsRequestObject request) override;
  Result<api::VerifyDbCredentialsResponseObject> VerifyDbCredentials(
      Context& ctx, api::VerifyDbCredentialsRequestObject request) override;
  Result<api::DeleteDbCredentialsResponseObject> DeleteDbCredentials(
      Context& ctx, api::DeleteDbCredentialsRequestObject request) override;
  Result<api::GetDbCredentialsResponseObject> GetDbCredentials(Context& ctx,
                                                               api::GetDbCredentialsRequestObject request) override;
  Result<api::UpdateDbCredentialsResponseObject> UpdateDbCredentials(
      Context& ctx, api::UpdateDbCredentialsRequestObject request) override;

 private:
  Error Map(const Error& err, const apierror::Details& details = {}) const;

  std::shared_ptr<const Service> svc_;
  log::Logger log_;
};

}  // namespace zevu::credentials
