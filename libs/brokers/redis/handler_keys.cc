// The handler's key browser and collection value operations (keys.h,
// values.h). Every failure leaves through the family's ErrorMap with the
// broker's name and, where there is one, the key's.
#include "libs/brokers/redis/handler.h"
#include "libs/brokers/redis/keys.h"
#include "libs/brokers/redis/values.h"

namespace zevu::redis {
namespace {

// The path values that are not empty.
apierror::Details KeyDetails(const std::string& broker, const std::string& key) {
  // Broker "main" with key "cart" gives both entries; with an empty key only brokerName remains,
  // and with both empty the map is empty. An absent entry thus differs from one with a blank name.
  apierror::Details out;
  if (!broker.empty()) out.emplace("brokerName", broker);
  if (!key.empty()) out.emplace("keyName", key);
  return out;
}

// The view does not own its text, so the argument must outlive it. Callers pass the order held in
// their request, which lives until the operation returns. An absent order stays nullopt, which
// leaves the default to the sorting function.
std::optional<std::string_view> Order(const std::optional<api::SortOrder>& order) {
  if (!order.has_value()) return std::nullopt;
  return std::string_view(*order);
}

}  // namespace

Result<api::GetRedisKeysResponseObject> Handler::GetRedisKeys(Context& ctx, api::GetRedisKeysRequestObject request) {
  const auto& p = request.Params;
  // The KeyService is a temporary over the shared Service and is gone after this statement; only
  // the Result is kept. An absent search becomes an empty text and an absent deep search becomes
  // false.
  auto r =
      KeyService(*service_).GetRedisKeys(ctx, request.BrokerName, p.Search.value_or(""), p.DeepSearch.value_or(false));
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  // The service was told neither order nor page, so both are applied here to the keys it found.
  // `r` is moved from and must not be read afterwards.
  return api::GetRedisKeys200JSONResponse{PageKeys(std::move(*r), Order(p.SortOrder), p.Page, p.PerPage)};
}

Result<api::GetRedisChildKeysResponseObject> Handler::GetRedisChildKeys(Context& ctx,
                                                                        api::GetRedisChildKeysRequestObject request) {
  const auto& p = request.Params;
  // The key here is the parent node whose children are wanted; it also names the node in the
  // details if the call fails.
  auto r = KeyService(*service_).GetRedisChildKeys(ctx, request.BrokerName, request.Key, p.Search.value_or(""));
  if (!r) return Fail(errors_.Map(r.error(), KeyDetails(request.BrokerName, request.Key)));
  // Sorts in place, and so has to come before the list is moved into the response.
  SortKeys(*r, Order(p.SortOrder));
  api::GetRedisChildKeys200JSONResponse out;
  // A node without children answers no list at all.
  if (!r->empty()) out.items = std::move(*r);
  return out;
}

Result<api::DeleteRedisKeyResponseObject> Handler::DeleteRedisKey(Context& ctx,
                                                                  api::DeleteRedisKeyRequestObject request) {
  auto st = KeyService(*service_).DeleteKey(ctx, request.BrokerName, request.Key);
  // The details are built only on failure, from the request's own values, so the answer can name
  // the key whatever the error's text says.
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisKey200Response{};
}

Result<api::UpdateRedisTTLResponseObject> Handler::UpdateRedisTTL(Context& ctx,
                                                                  api::UpdateRedisTTLRequestObject request) {
  // The Ttl parameter goes through as received: reading it is the service's work, and so is
  // refusing it.
  auto st = KeyService(*service_).UpdateTTL(ctx, request.BrokerName, request.Key, request.Params.Ttl);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::UpdateRedisTTL200Response{};
}

Result<api::AddRedisKeyResponseObject> Handler::AddRedisKey(Context& ctx, api::AddRedisKeyRequestObject request) {
  // AddKey takes the expiration before the value, while the collection adds below take the value
  // first. Keep the two orders apart when changing either call.
  auto st = KeyService(*service_).AddKey(ctx, request.BrokerName, request.Key, request.Params.Expiration,
                                         request.Params.Value);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::AddRedisKey200Response{};
}

Result<api::GetRedisValueResponseObject> Handler::GetRedisValue(Context& ctx, api::GetRedisValueRequestObject request) {
  // The request gives no type, so finding out what the key holds is left to the service.
  auto r = KeyService(*service_).GetKeyValue(ctx, request.BrokerName, request.Key);
  if (!r) return Fail(errors_.Map(r.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::GetRedisValue200JSONResponse{std::move(*r)};
}

Result<api::UpdateRedisValueResponseObject> Handler::UpdateRedisValue(Context& ctx,
                                                                      api::UpdateRedisValueRequestObject request) {
  // The type comes before the value, and both are taken from the request itself, not from Params.
  auto st = KeyService(*service_).UpdateKeyValue(ctx, request.BrokerName, request.Key, request.Type, request.Value);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::UpdateRedisValue200Response{};
}

// Whole collections go as any key does.

Result<api::DeleteRedisDequeResponseObject> Handler::DeleteRedisDeque(Context& ctx,
                                                                      api::DeleteRedisDequeRequestObject request) {
  // The same call as in DeleteRedisKey; only the response type differs, because the interface
  // declares one for each operation. A change to how keys are deleted therefore reaches the
  // collections through KeyService.
  auto st = KeyService(*service_).DeleteKey(ctx, request.BrokerName, request.Key);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisDeque200Response{};
}

Result<api::DeleteRedisListResponseObject> Handler::DeleteRedisList(Context& ctx,
                                                                    api::DeleteRedisListRequestObject request) {
  auto st = KeyService(*service_).DeleteKey(ctx, request.BrokerName, request.Key);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisList200Response{};
}

Result<api::DeleteRedisMapResponseObject> Handler::DeleteRedisMap(Context& ctx,
                                                                  api::DeleteRedisMapRequestObject request) {
  auto st = KeyService(*service_).DeleteKey(ctx, request.BrokerName, request.Key);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisMap200Response{};
}

Result<api::DeleteRedisSetResponseObject> Handler::DeleteRedisSet(Context& ctx,
                                                                  api::DeleteRedisSetRequestObject request) {
  // As with the other collections, a failure is described by broker and key, with nothing in the
  // details that says it was a set.
  auto st = KeyService(*service_).DeleteKey(ctx, request.BrokerName, request.Key);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisSet200Response{};
}

// One value of a collection.

Result<api::AddRedisDequeValueResponseObject> Handler::AddRedisDequeValue(
    Context& ctx, api::AddRedisDequeValueRequestObject request) {
  // The command stands before the value in this call; the list and set adds have no such argument.
  // An unknown command is a kErrBadRequest, which the table answers as a bad request with the
  // error's text.
  auto st = DequeService(*service_).AddDequeValue(ctx, request.BrokerName, request.Key, request.Command, request.Value,
                                                  request.Params.Expiration);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::AddRedisDequeValue200Response{};
}

Result<api::DeleteRedisDequeValueResponseObject> Handler::DeleteRedisDequeValue(
    Context& ctx, api::DeleteRedisDequeValueRequestObject request) {
  // The value alone picks what is removed: unlike a list delete, no index is passed.
  auto st = DequeService(*service_).DeleteDequeValue(ctx, request.BrokerName, request.Key, request.Params.Value);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisDequeValue200Response{};
}

Result<api::AddRedisListValueResponseObject> Handler::AddRedisListValue(Context& ctx,
                                                                        api::AddRedisListValueRequestObject request) {
  // No position is passed, so where the new value lands is decided by ListService.
  auto st = ListService(*service_).AddListValue(ctx, request.BrokerName, request.Key, request.Value,
                                                request.Params.Expiration);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::AddRedisListValue200Response{};
}

Result<api::DeleteRedisListValueResponseObject> Handler::DeleteRedisListValue(
    Context& ctx, api::DeleteRedisListValueRequestObject request) {
  // The value goes before the index, and both are forwarded as the request gave them. How they
  // combine, or what happens when one is missing, is settled in ListService.
  auto st = ListService(*service_).DeleteListValue(ctx, request.BrokerName, request.Key, request.Params.Value,
                                                   request.Params.Index);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisListValue200Response{};
}

Result<api::AddRedisMapValueResponseObject> Handler::AddRedisMapValue(Context& ctx,
                                                                      api::AddRedisMapValueRequestObject request) {
  // Field first, then value: for field "color" and value "red" the arguments after the key are
  // "color", "red" and the expiration.
  auto st = MapService(*service_).AddMapValue(ctx, request.BrokerName, request.Key, request.Field, request.Value,
                                              request.Params.Expiration);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::AddRedisMapValue200Response{};
}

Result<api::DeleteRedisMapValueResponseObject> Handler::DeleteRedisMapValue(
    Context& ctx, api::DeleteRedisMapValueRequestObject request) {
  // Keeps the field-then-value order of AddMapValue, although here both are read from Params.
  auto st = MapService(*service_).DeleteMapValue(ctx, request.BrokerName, request.Key, request.Params.Field,
                                                 request.Params.Value);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisMapValue200Response{};
}

Result<api::AddRedisSetValueResponseObject> Handler::AddRedisSetValue(Context& ctx,
                                                                      api::AddRedisSetValueRequestObject request) {
  // The expiration belongs to the request's Params and is passed last, as in the other collection
  // adds.
  auto st =
      SetService(*service_).AddSetValue(ctx, request.BrokerName, request.Key, request.Value, request.Params.Expiration);
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::AddRedisSetValue200Response{};
}

Result<api::DeleteRedisSetValueResponseObject> Handler::DeleteRedisSetValue(
    Context& ctx, api::DeleteRedisSetValueRequestObject request) {
  auto st = SetService(*service_).DeleteSetValue(ctx, request.BrokerName, request.Key, request.Params.Value);
  // The details name the broker and the key but not the value: a failed delete of "blue" from
  // "colors" on "main" carries only "main" and "colors".
  if (!st) return Fail(errors_.Map(st.error(), KeyDetails(request.BrokerName, request.Key)));
  return api::DeleteRedisSetValue200Response{};
}

}  // namespace zevu::redis
