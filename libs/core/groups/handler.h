// The interface's user-group area over the groups service.
//
// Failures: admin role required -> ACCESS_DENIED; group not found ->
// GROUP_NOT_FOUND with the operation's details; name required ->
// GROUP_NAME_REQUIRED {"field": "name"}; name taken -> GROUP_ALREADY_EXISTS
// with the name as argument and {"field": "name", "name": …}; anything
// else is logged ("user groups handler error") and answered
// SOMETHING_WENT_WRONG. A create or update without a body is
// VALIDATION_ERROR "invalid request body". Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/groups/operations.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"
#include "libs/core/groups/service.h"

namespace zevu::core::groups {

class Handler final : public api::GroupsOperations {
 public:
  Handler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::GetUserGroupsResponseObject> GetUserGroups(Context& ctx,
                                                         api::GetUserGroupsRequestObject request) override;
  Result<api::CreateUserGroupResponseObject> CreateUserGroup(Context& ctx,
                                                             api::CreateUserGroupRequestObject request) override;
  Result<api::DeleteUserGroupResponseObject> DeleteUserGroup(Context& ctx,
                                                             api::DeleteUserGroupRequestObject request) override;
  Result<api::GetUserGroupResponseObject> GetUserGroup(Context& ctx, api::GetUserGroupRequestObject request) override;
  Result<api::UpdateUserGroupResponseObject> UpdateUserGroup(Context& ctx,
                                                             api::UpdateUserGroupRequestObject request) override;

 private:
  Error HTTPError(const Error& err, apierror::Details details) const;

  std::shared_ptr<const Service> service_;
  log::Logger logger_;
};

}  // namespace zevu::core::groups
