/*
 * Checks the caller's role, turns group requests into repository calls and shapes the results for
 * the API. A change runs in a fixed order: admin check, name, member ids resolved against the
 * stored users and brokers, name check, write, then ToDTO on the entity just written. Repository
 * errors that callers must tell apart are translated to this service's own sentinels on the way
 * out. GetUserAvailableBrokers is the one public call open to non-admins, and it reads groups to
 * narrow the broker list.
 */
#include "libs/core/groups/service.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "libs/common/auth/call_context.h"
#include "libs/store/errors.h"

namespace zevu::core::groups {
namespace {

std::string TrimBlanks(std::string_view s) {
  // [b, e) is the part kept: " Ops " ends with b = 1, e = 4 and yields "Ops". For an all-blank
  // string b reaches e, so the result is empty. The casts matter because isspace is undefined for
  // negative char values.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

Error NotFoundAsGroup(const Error& err) {
  if (err.Is(store::kErrNotFound)) return Error(kErrGroupNotFound);
  return err;
}

// Needed although callers ask ExistsGroupName first: another create can take the name between that
// check and the write, and then only the repository's own check reports it.
Error DuplicateAsTaken(const Error& err) {
  if (err.Is(kErrDuplicateGroupName)) return Error(kErrGroupNameTaken);
  return err;
}

}  // namespace

Service::Service(std::shared_ptr<const Repository> repo, std::shared_ptr<const user::Service> users,
                 std::shared_ptr<const BrokerSource> brokers)
    : repo_(std::move(repo)), users_(std::move(users)), brokers_(std::move(brokers)) {}

Result<api::UserGroupDto> Service::ToDTO(const Context& ctx, const Entity& e) const {
  ZEVU_ASSIGN_OR_RETURN(auto all, users_->GetAllUsers(ctx, ""));
  std::map<int64_t, std::string> logins;
  for (const auto& u : all) logins[u.ID] = u.Login;
  api::UserGroupDto dto;
  dto.id = e.ID;
  dto.name = e.Name;
  dto.created = e.CreatedAt;
  dto.updated = e.UpdatedAt;
  // An empty broker list leaves the field unset, while users below is always set, even when empty.
  if (!e.BrokerIDs.empty()) dto.brokers = e.BrokerIDs;
  std::vector<api::ShortUserDto> users;
  // A member whose id is no longer among the users is left out of the reply; the stored group is
  // not changed.
  for (int64_t id : e.UserIDs) {
    auto it = logins.find(id);
    if (it != logins.end()) users.push_back(api::ShortUserDto{.id = id, .login = it->second});
  }
  dto.users = std::move(users);
  return dto;
}

Result<std::vector<int64_t>> Service::ResolveUsers(const Context& ctx,
                                                   const std::optional<std::vector<api::ShortUserDto>>& users) const {
  std::vector<int64_t> out;
  // An absent list gives the same empty result as an empty one, so a caller that must tell them
  // apart has to check before calling.
  if (!users) return out;
  ZEVU_ASSIGN_OR_RETURN(auto all, users_->GetAllUsers(ctx, ""));
  std::set<int64_t> known;
  for (const auto& u : all) known.insert(u.ID);
  for (const auto& u : *users) {
    if (u.id && known.contains(*u.id)) out.push_back(*u.id);
  }
  return out;
}

Result<std::vector<int64_t>> Service::ResolveBrokers(const Context& ctx,
                                                     const std::optional<std::vector<int64_t>>& ids) const {
  std::vector<int64_t> out;
  if (!ids) return out;
  ZEVU_ASSIGN_OR_RETURN(auto all, brokers_->GetBrokers(ctx));
  std::set<int64_t> known;
  for (const auto& b : all) known.insert(b.ID);
  for (int64_t id : *ids) {
    if (known.contains(id)) out.push_back(id);
  }
  return out;
}

Result<std::vector<api::UserGroupDto>> Service::GetGroups(const Context& ctx, std::string_view search,
                                                          const std::vector<int64_t>& broker_ids,
                                                          const std::vector<int64_t>& user_ids) const {
  if (!auth::IsAdminContext(ctx)) return Fail(kErrAdminRoleRequired);
  ZEVU_ASSIGN_OR_RETURN(auto all, repo_->FindAll(ctx));
  std::vector<api::UserGroupDto> out;
  for (const auto& g : FilterGroups(std::move(all), search, broker_ids, user_ids)) {
    // One failed conversion fails the whole call; no partial list is returned.
    ZEVU_ASSIGN_OR_RETURN(auto dto, ToDTO(ctx, g));
    out.push_back(std::move(dto));
  }
  return out;
}

Result<api::UserGroupDto> Service::GetGroup(const Context& ctx, int64_t id) const {
  if (!auth::IsAdminContext(ctx)) return Fail(kErrAdminRoleRequired);
  auto g = repo_->FindByID(ctx, id);
  if (!g) return Fail(NotFoundAsGroup(g.error()));
  return ToDTO(ctx, *g);
}

Result<api::UserGroupDto> Service::CreateGroup(const Context& ctx, const api::UserGroupDto& dto) const {
  if (!auth::IsAdminContext(ctx)) return Fail(kErrAdminRoleRequired);
  std::string name = TrimBlanks(dto.name.value_or(""));
  if (name.empty()) return Fail(kErrGroupNameRequired);
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users_->GetUser(ctx));
  Entity e{.Name = name, .AuthorID = me.ID};
  ZEVU_ASSIGN_OR_RETURN(e.UserIDs, ResolveUsers(ctx, dto.users));
  ZEVU_ASSIGN_OR_RETURN(e.BrokerIDs, ResolveBrokers(ctx, dto.brokers));
  ZEVU_ASSIGN_OR_RETURN(bool taken, repo_->ExistsGroupName(ctx, name, std::nullopt));
  if (taken) return Fail(kErrGroupNameTaken);
  // Insert fills in ID and both times on e, which is why the reply is built from e and not from
  // the request.
  if (auto st = repo_->Insert(ctx, e); !st) return Fail(DuplicateAsTaken(st.error()));
  return ToDTO(ctx, e);
}

Result<api::UserGroupDto> Service::UpdateGroup(const Context& ctx, int64_t id, const api::UserGroupDto& dto) const {
  if (!auth::IsAdminContext(ctx)) return Fail(kErrAdminRoleRequired);
  auto found = repo_->FindByID(ctx, id);
  if (!found) return Fail(NotFoundAsGroup(found.error()));
  Entity e = std::move(*found);
  if (std::string name = TrimBlanks(dto.name.value_or("")); !name.empty()) e.Name = name;
  // Present but empty clears the members; absent keeps them. Without this test an absent list
  // would resolve to empty and wipe them.
  if (dto.users) {
    ZEVU_ASSIGN_OR_RETURN(e.UserIDs, ResolveUsers(ctx, dto.users));
  }
  if (dto.brokers) {
    ZEVU_ASSIGN_OR_RETURN(e.BrokerIDs, ResolveBrokers(ctx, dto.brokers));
  }
  // The group's own id is excluded, otherwise an update that keeps the name would be refused as
  // taken.
  ZEVU_ASSIGN_OR_RETURN(bool taken, repo_->ExistsGroupName(ctx, e.Name, e.ID));
  if (taken) return Fail(kErrGroupNameTaken);
  if (auto st = repo_->Update(ctx, e); !st) return Fail(DuplicateAsTaken(st.error()));
  return ToDTO(ctx, e);
}

Status Service::DeleteGroup(const Context& ctx, int64_t id) const {
  if (!auth::IsAdminContext(ctx)) return Fail(kErrAdminRoleRequired);
  if (auto st = repo_->DeleteByID(ctx, id); !st) return Fail(NotFoundAsGroup(st.error()));
  return {};
}

Result<std::vector<store::model::Broker>> Service::GetUserAvailableBrokers(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(auto all, brokers_->GetBrokers(ctx));
  if (auth::IsAdminContext(ctx)) return all;
  // A repository without group support counts 0, so there every user sees all brokers.
  ZEVU_ASSIGN_OR_RETURN(int64_t count, repo_->CountAll(ctx));
  if (count == 0) return all;
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto mine, repo_->FindByUserID(ctx, me.ID));
  std::set<int64_t> visible;
  // The union over the caller's groups: {1, 2} and {2, 5} make 1, 2 and 5 visible. Once groups
  // exist, a caller in none of them gets an empty list.
  for (const auto& g : mine) visible.insert(g.BrokerIDs.begin(), g.BrokerIDs.end());
  std::vector<store::model::Broker> out;
  // Walking all, not the set, keeps the order the broker source gave.
  for (auto& b : all) {
    if (visible.contains(b.ID)) out.push_back(std::move(b));
  }
  return out;
}

}  // namespace zevu::core::groups
