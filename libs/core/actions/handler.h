// The audit log's area of the interface: the caller's actions and, for an
// administrator, every user's, filtered, sorted and paged.
#pragma once

#include <memory>

#include "api/gen/actions/operations.h"
#include "libs/core/actions/service.h"

namespace zevu::store::repository {
class UserRepository;
}

namespace zevu::core::actions {

// The calling user's stored id from the users table, by the call context's
// login (trimmed).
std::shared_ptr<const UserResolver> UsersByLogin(const store::repository::UserRepository& users);

class Handler final : public api::ActionsOperations {
 public:
  explicit Handler(const Service& actions) : actions_(actions) {}

  Result<api::GetActionsResponseObject> GetActions(Context& ctx, api::GetActionsRequestObject request) override;
  Result<api::GetAllActionsResponseObject> GetAllActions(Context& ctx,
                                                         api::GetAllActionsRequestObject request) override;

 private:
  const Service& actions_;
};

}  // namespace zevu::core::actions
