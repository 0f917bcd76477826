/*
 * Carries each etcd request to one call of a service and turns the outcome into that operation's
 * response type. Keys, leases, roles and users go to `service_`, watchers to `watchers_`. A
 * missing body is replaced by an empty list or a default object before the call, so the service
 * decides what an empty request means. A failure leaves through Failed, with details that name the
 * broker and, where the request concerns a single key, role or watcher, that item too. The
 * handlers keep no state of their own between requests.
 */
#include "libs/brokers/etcd/handler.h"

#include "libs/brokers/etcd/errors.h"

namespace zevu::etcd {
namespace {

// The details of a failure: each naming value that is not empty.
apierror::Details Names(std::initializer_list<std::pair<const char*, std::string>> values) {
  // {"brokerName", "b1"} with {"keyName", ""} leaves brokerName alone; the name in the message is
  // then cut from the error's text.
  apierror::Details d;
  for (const auto& [k, v] : values) {
    if (!v.empty()) d[k] = v;
  }
  return d;
}

// std::unexpected<Error> carries no value type, so this one helper can end handlers whose Result
// types all differ.
std::unexpected<Error> Failed(const Error& e, apierror::Details d) { return Fail(MapError(e, d)); }

// An empty list becomes nullopt, so the response field holds no value instead of an empty array.
// The key, lease, role and user listings go through here.
template <class T>
std::optional<std::vector<T>> NullWhenEmpty(std::vector<T> items) {
  if (items.empty()) return std::nullopt;
  return items;
}

// An absent order counts as descending, and so does any value other than kAsc. GetEtcdUsers needs
// the opposite default and does not use this.
bool Ascending(const std::optional<api::SortOrder>& o) { return o && o->str() == api::SortOrder::kAsc; }

}  // namespace

// The handlers dereference both pointers without a check, so neither may be null. Shared ownership
// keeps the services alive as long as the handler.
Handler::Handler(std::shared_ptr<Service> service, std::shared_ptr<WatcherService> watchers)
    : service_(std::move(service)), watchers_(std::move(watchers)) {}

// ---- keys ----

Result<api::DeleteKeyValuesResponseObject> Handler::DeleteKeyValues(Context& ctx,
                                                                    api::DeleteKeyValuesRequestObject request) {
  auto st = service_->DeleteKeyValues(ctx, request.BrokerName, request.Body.value_or(std::vector<std::string>{}));
  // The details hold no key name, since the request may list several. If the service fails with
  // "etcd key k1 does not exist", MapError takes "k1" from that text.
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteKeyValues200Response{};
}

Result<api::GetKeyValuesResponseObject> Handler::GetKeyValues(Context& ctx, api::GetKeyValuesRequestObject request) {
  const auto& p = request.Params;
  // Page, limit and search go on as they were parsed; only the watchers flag gets its default
  // here, false.
  auto r = service_->GetKeyValues(ctx, request.BrokerName, p.Page, p.Limit, p.Search, p.ShowWatchers.value_or(false));
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}}));
  api::GetKeyValues200JSONResponse out;
  out.items = NullWhenEmpty(std::move(r->items));
  // Still valid after the move above, which took only `items` out of the result.
  out.pageCount = r->page_count;
  return out;
}

Result<api::CreateKeyValueResponseObject> Handler::CreateKeyValue(Context& ctx,
                                                                  api::CreateKeyValueRequestObject request) {
  // Kept in a local because the failure path needs body.key after the call. Without a request body
  // this is a default EtcdKey, and the service still gets the call.
  api::EtcdKey body = request.Body.value_or(api::EtcdKey{});
  auto r = service_->CreateKeyValue(ctx, request.BrokerName, body);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"keyName", body.key}}));
  return api::CreateKeyValue200JSONResponse{std::move(*r)};
}

Result<api::UpdateKeyValueResponseObject> Handler::UpdateKeyValue(Context& ctx,
                                                                  api::UpdateKeyValueRequestObject request) {
  api::EtcdKey body = request.Body.value_or(api::EtcdKey{});
  auto r = service_->UpdateKeyValue(ctx, request.BrokerName, body);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"keyName", body.key}}));
  return api::UpdateKeyValue200JSONResponse{std::move(*r)};
}

Result<api::DeleteKeyValueResponseObject> Handler::DeleteKeyValue(Context& ctx,
                                                                  api::DeleteKeyValueRequestObject request) {
  auto st = service_->DeleteKeyValue(ctx, request.BrokerName, request.KeyName);
  // keyName comes from the request and wins over whatever name the error's text holds, so the
  // message shows the key the caller asked for.
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}, {"keyName", request.KeyName}}));
  return api::DeleteKeyValue200Response{};
}

Result<api::GetKeyValueResponseObject> Handler::GetKeyValue(Context& ctx, api::GetKeyValueRequestObject request) {
  auto r = service_->GetKeyValue(ctx, request.BrokerName, request.KeyName);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"keyName", request.KeyName}}));
  return api::GetKeyValue200JSONResponse{std::move(*r)};
}

// ---- leases ----

Result<api::DeleteLeasesResponseObject> Handler::DeleteLeases(Context& ctx, api::DeleteLeasesRequestObject request) {
  // Without the KeepKeys parameter the flag is false. An absent body is passed on as an empty list
  // of lease ids.
  auto st = service_->DeleteLeases(ctx, request.BrokerName, request.Body.value_or(std::vector<int64_t>{}),
                                   request.Params.KeepKeys.value_or(false));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteLeases200Response{};
}

Result<api::GetLeasesResponseObject> Handler::GetLeases(Context& ctx, api::GetLeasesRequestObject request) {
  const auto& p = request.Params;
  // Without IdOrder the service is asked for descending order, see Ascending.
  auto r = service_->GetLeases(ctx, request.BrokerName, p.Page, p.PerPage, p.Search, Ascending(p.IdOrder));
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}}));
  api::GetLeases200JSONResponse out;
  out.leases = NullWhenEmpty(std::move(r->items));
  out.pageCount = r->page_count;
  return out;
}

Result<api::CreateLeaseResponseObject> Handler::CreateLease(Context& ctx, api::CreateLeaseRequestObject request) {
  // The call returns only a status, so the success answer has no body and does not tell the caller
  // the new lease's id.
  auto st = service_->CreateLease(ctx, request.BrokerName, request.Body.value_or(api::EtcdLeaseCreate{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::CreateLease200Response{};
}

Result<api::KeepAliveLeaseResponseObject> Handler::KeepAliveLease(Context& ctx,
                                                                  api::KeepAliveLeaseRequestObject request) {
  auto st = service_->KeepAliveLease(ctx, request.BrokerName, request.LeaseId);
  // The lease id is not among the details; it reaches the caller only if the service's error text
  // mentions it.
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::KeepAliveLease200Response{};
}

// ---- roles ----

Result<api::DeleteRolesResponseObject> Handler::DeleteRoles(Context& ctx, api::DeleteRolesRequestObject request) {
  // Follows the same pattern as DeleteKeyValues: one call for the whole list, and on failure a
  // single error for the request, with no account of which roles were handled before it.
  auto st = service_->DeleteRoles(ctx, request.BrokerName, request.Body.value_or(std::vector<std::string>{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteRoles200Response{};
}

Result<api::GetRolesResponseObject> Handler::GetRoles(Context& ctx, api::GetRolesRequestObject request) {
  const auto& p = request.Params;
  auto r = service_->GetRoles(ctx, request.BrokerName, p.Page, p.Limit, p.Search);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}}));
  api::GetRoles200JSONResponse out;
  out.items = NullWhenEmpty(std::move(r->items));
  out.pageCount = r->page_count;
  return out;
}

Result<api::CreateRoleResponseObject> Handler::CreateRole(Context& ctx, api::CreateRoleRequestObject request) {
  api::EtcdRole body = request.Body.value_or(api::EtcdRole{});
  auto r = service_->CreateRole(ctx, request.BrokerName, body);
  // roleName is the last of the three names MapError looks for, after keyName and watcherName.
  // Each handler sets at most one of them, so that order does not matter here.
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"roleName", body.name}}));
  return api::CreateRole200JSONResponse{std::move(*r)};
}

Result<api::UpdateRoleResponseObject> Handler::UpdateRole(Context& ctx, api::UpdateRoleRequestObject request) {
  api::EtcdRole body = request.Body.value_or(api::EtcdRole{});
  auto r = service_->UpdateRole(ctx, request.BrokerName, body);
  // The role is named by the body, so an absent body leaves roleName out of the details when the
  // default name is empty.
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"roleName", body.name}}));
  return api::UpdateRole200JSONResponse{std::move(*r)};
}

Result<api::DeleteRoleResponseObject> Handler::DeleteRole(Context& ctx, api::DeleteRoleRequestObject request) {
  auto st = service_->DeleteRole(ctx, request.BrokerName, request.RoleName);
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}, {"roleName", request.RoleName}}));
  return api::DeleteRole200Response{};
}

Result<api::GetRoleResponseObject> Handler::GetRole(Context& ctx, api::GetRoleRequestObject request) {
  auto r = service_->GetRole(ctx, request.BrokerName, request.RoleName);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"roleName", request.RoleName}}));
  return api::GetRole200JSONResponse{std::move(*r)};
}

// ---- users ----

Result<api::DeleteEtcdUsersResponseObject> Handler::DeleteEtcdUsers(Context& ctx,
                                                                    api::DeleteEtcdUsersRequestObject request) {
  auto st = service_->DeleteEtcdUsers(ctx, request.BrokerName, request.Body.value_or(std::vector<std::string>{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteEtcdUsers200Response{};
}

Result<api::GetEtcdUsersResponseObject> Handler::GetEtcdUsers(Context& ctx, api::GetEtcdUsersRequestObject request) {
  const auto& p = request.Params;
  // Users are listed in ascending order unless the request asks otherwise: no NameOrder gives
  // true, kAsc gives true, any other value gives false. Leases default the other way.
  const bool ascending = !p.NameOrder || p.NameOrder->str() == api::SortOrder::kAsc;
  // Search stands before the page values in this call, while the other listing calls take it after
  // them. Keep the order in mind when copying a line between handlers.
  auto r = service_->GetEtcdUsers(ctx, request.BrokerName, p.Search, p.Page, p.PerPage, ascending);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}}));
  api::GetEtcdUsers200JSONResponse out;
  out.items = NullWhenEmpty(std::move(r->items));
  out.pageCount = r->page_count;
  return out;
}

Result<api::AddEtcdUserResponseObject> Handler::AddEtcdUser(Context& ctx, api::AddEtcdUserRequestObject request) {
  // Adding a user takes the same body type as updating one, api::UpdateEtcdUser; what tells the
  // two apart is the service method called.
  auto st = service_->AddEtcdUser(ctx, request.BrokerName, request.Body.value_or(api::UpdateEtcdUser{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::AddEtcdUser200Response{};
}

Result<api::UpdateEtcdUserResponseObject> Handler::UpdateEtcdUser(Context& ctx,
                                                                  api::UpdateEtcdUserRequestObject request) {
  auto st = service_->UpdateEtcdUser(ctx, request.BrokerName, request.Body.value_or(api::UpdateEtcdUser{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::UpdateEtcdUser200Response{};
}

Result<api::DeleteEtcdUserResponseObject> Handler::DeleteEtcdUser(Context& ctx,
                                                                  api::DeleteEtcdUserRequestObject request) {
  // A single deletion is the bulk one with a list of one name, so both share the same service path
  // and a change to DeleteEtcdUsers affects both. Keys, roles and watchers have a service method
  // of their own for this.
  auto st = service_->DeleteEtcdUsers(ctx, request.BrokerName, {request.UserName});
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteEtcdUser200Response{};
}

// ---- watchers ----

Result<api::DeleteWatchersResponseObject> Handler::DeleteWatchers(Context& ctx,
                                                                  api::DeleteWatchersRequestObject request) {
  // From here on the calls go to `watchers_`, not to `service_`.
  auto st = watchers_->DeleteWatchers(ctx, request.BrokerName, request.Body.value_or(std::vector<std::string>{}));
  if (!st) return Failed(st.error(), Names({{"brokerName", request.BrokerName}}));
  return api::DeleteWatchers200Response{};
}

Result<api::GetWatchersResponseObject> Handler::GetWatchers(Context& ctx, api::GetWatchersRequestObject request) {
  const auto& p = request.Params;
  auto r = watchers_->GetPersonalWatchers(ctx, request.BrokerName, p.Page, p.Limit, p.Search);
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}}));
  api::GetWatchers200JSONResponse out;
  // Passed on as the service gave it, without NullWhenEmpty: an empty result is not turned into an
  // absent field here, unlike in the other listings.
  out.items = std::move(r->items);
  out.pageCount = r->page_count;
  return out;
}

Result<api::CreateWatcherResponseObject> Handler::CreateWatcher(Context& ctx, api::CreateWatcherRequestObject request) {
  api::EtcdPersonalWatcher body = request.Body.value_or(api::EtcdPersonalWatcher{});
  auto r = watchers_->CreateWatcher(ctx, request.BrokerName, body);
  // With watcherName in the details, a text such as "etcd key watcher w1 already exist" only
  // selects the error code; the name shown is the one from the body.
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"watcherName", body.name}}));
  return api::CreateWatcher200JSONResponse{std::move(*r)};
}

Result<api::UpdateWatcherResponseObject> Handler::UpdateWatcher(Context& ctx, api::UpdateWatcherRequestObject request) {
  api::EtcdPersonalWatcher body = request.Body.value_or(api::EtcdPersonalWatcher{});
  auto r = watchers_->UpdateWatcher(ctx, request.BrokerName, body);
  // As in CreateWatcher, the name is read from the body after the call, which is why the body is
  // held in a local.
  if (!r) return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"watcherName", body.name}}));
  return api::UpdateWatcher200JSONResponse{std::move(*r)};
}

Result<api::DeleteWatcherResponseObject> Handler::DeleteWatcher(Context& ctx, api::DeleteWatcherRequestObject request) {
  auto st = watchers_->DeleteWatcher(ctx, request.BrokerName, request.WatcherName);
  if (!st) {
    // Here the watcher's name comes from the request's own WatcherName, since a deletion carries
    // no body.
    return Failed(st.error(), Names({{"brokerName", request.BrokerName}, {"watcherName", request.WatcherName}}));
  }
  return api::DeleteWatcher200Response{};
}

Result<api::GetWatcherResponseObject> Handler::GetWatcher(Context& ctx, api::GetWatcherRequestObject request) {
  auto r = watchers_->GetPersonalWatcher(ctx, request.BrokerName, request.WatcherName);
  if (!r) {
    return Failed(r.error(), Names({{"brokerName", request.BrokerName}, {"watcherName", request.WatcherName}}));
  }
  // Moving out of the result is fine because nothing reads `r` after this line.
  return api::GetWatcher200JSONResponse{std::move(*r)};
}

}  // namespace zevu::etcd
