// The etcd family's handler: its area of the generated interface over the
// service and the personal watchers. Every failure leaves through the
// family's mapping (errors.h) with the operation's naming values as
// details.
#pragma once

#include <memory>

#include "api/gen/etcd/operations.h"
#include "api/gen/etcd/types.h"
#include "libs/brokers/etcd/service.h"
#include "libs/brokers/etcd/watchers.h"

namespace zevu::etcd {

// Declares the entry points through which calls of the generated etcd interface reach two
// collaborators: a Service for keys, leases, roles and users, and a WatcherService for personal
// watchers. Each operation takes the caller's context and a request object of its own type, and
// answers with a Result that holds either the matching response object or an error. The two shared
// pointers are the only members, so the class itself keeps nothing from one request to the next.
class Handler final : public api::EtcdOperations {
 public:
  // WatcherService works over a Service too, as the watcher test in peers_test.cc wires it; shared
  // ownership lets one Service stand behind both arguments.
  Handler(std::shared_ptr<Service> service, std::shared_ptr<WatcherService> watchers);
  // `override` ties the signature to the generated interface: when the types of an operation
  // change there, the declaration here stops compiling instead of becoming an unrelated overload.
  // The request arrives by value, so an implementation may move its parts out.
  Result<api::DeleteKeyValuesResponseObject> DeleteKeyValues(Context& ctx,
                                                             api::DeleteKeyValuesRequestObject request) override;
  // A page past the last one is an answer and not a failure: with 105 keys at 10 a page, the
  // service gives page 12 no items and still reports 11 pages.
  Result<api::GetKeyValuesResponseObject> GetKeyValues(Context& ctx, api::GetKeyValuesRequestObject request) override;
  Result<api::CreateKeyValueResponseObject> CreateKeyValue(Context& ctx,
                                                           api::CreateKeyValueRequestObject request) override;
  Result<api::UpdateKeyValueResponseObject> UpdateKeyValue(Context& ctx,
                                                           api::UpdateKeyValueRequestObject request) override;
  Result<api::DeleteKeyValueResponseObject> DeleteKeyValue(Context& ctx,
                                                           api::DeleteKeyValueRequestObject request) override;
  Result<api::GetKeyValueResponseObject> GetKeyValue(Context& ctx, api::GetKeyValueRequestObject request) override;
  Result<api::DeleteLeasesResponseObject> DeleteLeases(Context& ctx, api::DeleteLeasesRequestObject request) override;
  Result<api::GetLeasesResponseObject> GetLeases(Context& ctx, api::GetLeasesRequestObject request) override;
  Result<api::CreateLeaseResponseObject> CreateLease(Context& ctx, api::CreateLeaseRequestObject request) override;
  // The renewal outlives this call: the service's client goes on with it until the lease is
  // revoked or the broker's client closes.
  Result<api::KeepAliveLeaseResponseObject> KeepAliveLease(Context& ctx,
                                                           api::KeepAliveLeaseRequestObject request) override;
  Result<api::DeleteRolesResponseObject> DeleteRoles(Context& ctx, api::DeleteRolesRequestObject request) override;
  Result<api::GetRolesResponseObject> GetRoles(Context& ctx, api::GetRolesRequestObject request) override;
  Result<api::CreateRoleResponseObject> CreateRole(Context& ctx, api::CreateRoleRequestObject request) override;
  Result<api::UpdateRoleResponseObject> UpdateRole(Context& ctx, api::UpdateRoleRequestObject request) override;
  Result<api::DeleteRoleResponseObject> DeleteRole(Context& ctx, api::DeleteRoleRequestObject request) override;
  Result<api::GetRoleResponseObject> GetRole(Context& ctx, api::GetRoleRequestObject request) override;
  Result<api::DeleteEtcdUsersResponseObject> DeleteEtcdUsers(Context& ctx,
                                                             api::DeleteEtcdUsersRequestObject request) override;
  Result<api::GetEtcdUsersResponseObject> GetEtcdUsers(Context& ctx, api::GetEtcdUsersRequestObject request) override;
  Result<api::AddEtcdUserResponseObject> AddEtcdUser(Context& ctx, api::AddEtcdUserRequestObject request) override;
  // Absent roles and an empty list of roles mean different things to the service (keep them,
  // revoke them all), so the request's optional must reach it undisturbed.
  Result<api::UpdateEtcdUserResponseObject> UpdateEtcdUser(Context& ctx,
                                                           api::UpdateEtcdUserRequestObject request) override;
  Result<api::DeleteEtcdUserResponseObject> DeleteEtcdUser(Context& ctx,
                                                           api::DeleteEtcdUserRequestObject request) override;
  Result<api::DeleteWatchersResponseObject> DeleteWatchers(Context& ctx,
                                                           api::DeleteWatchersRequestObject request) override;
  Result<api::GetWatchersResponseObject> GetWatchers(Context& ctx, api::GetWatchersRequestObject request) override;
  Result<api::CreateWatcherResponseObject> CreateWatcher(Context& ctx,
                                                         api::CreateWatcherRequestObject request) override;
  Result<api::UpdateWatcherResponseObject> UpdateWatcher(Context& ctx,
                                                         api::UpdateWatcherRequestObject request) override;
  Result<api::DeleteWatcherResponseObject> DeleteWatcher(Context& ctx,
                                                         api::DeleteWatcherRequestObject request) override;
  Result<api::GetWatcherResponseObject> GetWatcher(Context& ctx, api::GetWatcherRequestObject request) override;

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<WatcherService> watchers_;
};

}  // namespace zevu::etcd
