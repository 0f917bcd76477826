// User groups in the main store: a name, an author, and the users and
// brokers that belong to the group (tables groups, group_users,
// group_brokers).
//
// Groups exist only on a PostgreSQL main store. On SQLite (the desktop's
// store) NewUnsupportedRepository() answers every read with nothing (no
// group, count 0, FindByID store::kErrNotFound) and fails every change with
// kErrGroupsUnsupported, touching no store.
//
// The PostgreSQL repository holds one connection (libpq), used by one call
// at a time; a call that waits for it or runs a statement ends when its
// Context does (the running statement is cancelled on the server). Insert
// and Update run in one transaction each, member rows replaced whole, and
// check the name's uniqueness inside that transaction under an advisory
// lock, so two concurrent creates of one name cannot both succeed
// (kErrDuplicateGroupName). Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::core::groups {

inline constexpr Sentinel kErrGroupsUnsupported{"user groups are not supported for this database driver"};
inline constexpr Sentinel kErrDuplicateGroupName{"duplicate user group name"};

struct Entity {
  int64_t ID = 0;
  std::string Name{};
  int64_t AuthorID = 0;
  json::Time CreatedAt{};
  json::Time UpdatedAt{};
  std::vector<int64_t> UserIDs{};
  std::vector<int64_t> BrokerIDs{};
};

class Repository {
 public:
  virtual ~Repository() = default;
  // Whether another group (not `excluded`) has exactly the trimmed name;
  // false for a blank name.
  virtual Result<bool> ExistsGroupName(const Context& ctx, std::string_view name,
                                       std::optional<int64_t> excluded) const = 0;
  virtual Result<int64_t> CountAll(const Context& ctx) const = 0;
  // Ordered by name, members ascending.
  virtual Result<std::vector<Entity>> FindAll(const Context& ctx) const = 0;
  // store::kErrNotFound when no group has the id.
  virtual Result<Entity> FindByID(const Context& ctx, int64_t id) const = 0;
  virtual Result<std::vector<Entity>> FindByUserID(const Context& ctx, int64_t user_id) const = 0;
  // Sets ID, CreatedAt and UpdatedAt.
  virtual Status Insert(const Context& ctx, Entity& e) const = 0;
  // Sets UpdatedAt; replaces the members.
  virtual Status Update(const Context& ctx, Entity& e) const = 0;
  // store::kErrNotFound when no group has the id; members go with it.
  virtual Status DeleteByID(const Context& ctx, int64_t id) const = 0;
};

// The repository of a SQLite main store.
std::unique_ptr<Repository> NewUnsupportedRepository();

// The repository over the PostgreSQL server `conninfo` names (a libpq
// connection string). Nothing is connected until the first call.
std::unique_ptr<Repository> NewPostgresRepository(std::string conninfo);

// Makes the three tables and their indexes when missing (on a store whose
// users and brokers tables exist).
Status EnsurePostgresSchema(const Context& ctx, const std::string& conninfo);

// Groups whose name contains the trimmed search (case counts), that hold
// one of `broker_ids` and one of `user_ids` (an empty list keeps all), in
// the given order.
std::vector<Entity> FilterGroups(std::vector<Entity> groups, std::string_view search,
                                 const std::vector<int64_t>& broker_ids, const std::vector<int64_t>& user_ids);

}  // namespace zevu::core::groups
