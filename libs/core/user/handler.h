// The interface's user area (profiles, the user list and the settings
// operations) and the release-notes marker, over the user service.
//
// Failures leave through one table: the service's user-not-found,
// profile-not-found and not-allowed errors become USER_NOT_FOUND,
// PROFILE_NOT_FOUND and NOT_ALLOWED; anything else is logged ("user handler
// error") and answered SOMETHING_WENT_WRONG. A missing body is
// VALIDATION_ERROR {"field": "body"}. No state of its own: safe from any
// thread.
#pragma once

#include <memory>

#include "api/gen/release_notes/operations.h"
#include "api/gen/user/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/core/user/service.h"

namespace zevu::core::user {

class Handler final : public api::UserOperations, public api::ReleaseNotesOperations {
 public:
  Handler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::GetProfileResponseObject> GetProfile(Context& ctx, api::GetProfileRequestObject request) override;
  Result<api::GetAllUsersResponseObject> GetAllUsers(Context& ctx, api::GetAllUsersRequestObject request) override;
  Result<api::GetProfileByUserIdResponseObject> GetProfileByUserId(
      Context& ctx, api::GetProfileByUserIdRequestObject request) override;
  Result<api::UpdateProfileByUserIdResponseObject> UpdateProfileByUserId(
      Context& ctx, api::UpdateProfileByUserIdRequestObject request) override;
  Result<api::ResetSettingsResponseObject> ResetSettings(Context& ctx,
                                                         api::ResetSettingsRequestObject request) override;
  Result<api::UpdateSettingsResponseObject> UpdateSettings(Context& ctx,
                                                           api::UpdateSettingsRequestObject request) override;
  Result<api::GetBrokersOrderResponseObject> GetBrokersOrder(Context& ctx,
                                                             api::GetBrokersOrderRequestObject request) override;
  Result<api::UpdateBrokersOrderResponseObject> UpdateBrokersOrder(
      Context& ctx, api::UpdateBrokersOrderRequestObject request) override;
  Result<api::GetLangResponseObject> GetLang(Context& ctx, api::GetLangRequestObject request) override;
  Result<api::GetLockStatusResponseObject> GetLockStatus(Context& ctx,
                                                         api::GetLockStatusRequestObject request) override;
  Result<api::GetSearchSettingsResponseObject> GetSearchSettings(Context& ctx,
                                                                 api::GetSearchSettingsRequestObject request) override;
  Result<api::GetTableSettingsResponseObject> GetTableSettings(Context& ctx,
                                                               api::GetTableSettingsRequestObject request) override;
  Result<api::GetThemeResponseObject> GetTheme(Context& ctx, api::GetThemeRequestObject request) override;
  Result<api::GetReleaseNotesFromResponseObject> GetReleaseNotesFrom(
      Context& ctx, api::GetReleaseNotesFromRequestObject request) override;

 private:
  std::shared_ptr<const Service> service_;
  log::Logger logger_;
  ErrorMap errors_;
};

}  // namespace zevu::core::user
