// User groups: which users see which brokers. Administrators (the call
// context holds ROLE_ADMIN) manage groups; everybody else is refused with
// kErrAdminRoleRequired. The broker list asks GetUserAvailableBrokers which
// brokers the caller may see: all of them for an administrator or while no
// group exists, otherwise those of the caller's groups.
//
// No state of its own; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/UserGroupDto.h"
#include "libs/core/groups/repository.h"
#include "libs/core/user/service.h"
#include "libs/store/model/brokers.h"

namespace zevu::core::groups {

inline constexpr Sentinel kErrAdminRoleRequired{"admin role required"};
inline constexpr Sentinel kErrGroupNotFound{"user group not found"};
inline constexpr Sentinel kErrGroupNameRequired{"group name required"};
inline constexpr Sentinel kErrGroupNameTaken{"user group with this name already exists"};

// Every stored broker of every family, ordered by name.
class BrokerSource {
 public:
  virtual ~BrokerSource() = default;
  virtual Result<std::vector<store::model::Broker>> GetBrokers(const Context& ctx) const = 0;
};

class Service {
 public:
  Service(std::shared_ptr<const Repository> repo, std::shared_ptr<const user::Service> users,
          std::shared_ptr<const BrokerSource> brokers);

  Result<std::vector<api::UserGroupDto>> GetGroups(const Context& ctx, std::string_view search,
                                                   const std::vector<int64_t>& broker_ids,
                                                   const std::vector<int64_t>& user_ids) const;
  Result<api::UserGroupDto> GetGroup(const Context& ctx, int64_t id) const;
  // The name is trimmed; unknown user and broker ids are dropped.
  Result<api::UserGroupDto> CreateGroup(const Context& ctx, const api::UserGroupDto& dto) const;
  // A blank name keeps the stored one; absent member lists keep theirs.
  Result<api::UserGroupDto> UpdateGroup(const Context& ctx, int64_t id, const api::UserGroupDto& dto) const;
  Status DeleteGroup(const Context& ctx, int64_t id) const;

  Result<std::vector<store::model::Broker>> GetUserAvailableBrokers(const Context& ctx) const;

 private:
  Result<std::vector<int64_t>> ResolveUsers(const Context& ctx,
                                            const std::optional<std::vector<api::ShortUserDto>>& users) const;
  Result<std::vector<int64_t>> ResolveBrokers(const Context& ctx, const std::optional<std::vector<int64_t>>& ids) const;
  Result<api::UserGroupDto> ToDTO(const Context& ctx, const Entity& e) const;

  std::shared_ptr<const Repository> repo_;
  std::shared_ptr<const user::Service> users_;
  std::shared_ptr<const BrokerSource> brokers_;
};

}  // namespace zevu::core::groups
