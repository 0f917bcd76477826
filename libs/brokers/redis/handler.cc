#include "libs/brokers/redis/handler.h"

#include "api/runtime/unimplemented.h"
#include "libs/brokers/redis/errors.h"

namespace zevu::redis {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger, StreamParts stream_parts)
    : service_(std::move(service)),
      errors_("redis handler error", ErrorTable(), std::move(logger)),
      stream_parts_(std::move(stream_parts)) {}

Result<api::GetRedisBrokerConfigResponseObject> Handler::GetRedisBrokerConfig(
    Context& ctx, api::GetRedisBrokerConfigRequestObject request) {
  auto r = service_->GetBrokerConfig(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRedisBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetRedisBrokerReviewResponseObject> Handler::GetRedisBrokerReview(
    Context& ctx, api::GetRedisBrokerReviewRequestObject request) {
  auto r = service_->GetBrokerReview(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRedisBrokerReview200JSONResponse{std::move(*r)};
}

// Not served yet.
Result<api::DeleteRedisDequeResponseObject> Handler::DeleteRedisDeque(Context&, api::DeleteRedisDequeRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisDequeValueResponseObject> Handler::DeleteRedisDequeValue(
    Context&, api::DeleteRedisDequeValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::AddRedisDequeValueResponseObject> Handler::AddRedisDequeValue(Context&,
                                                                          api::AddRedisDequeValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisKeysResponseObject> Handler::GetRedisKeys(Context&, api::GetRedisKeysRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisKeyResponseObject> Handler::DeleteRedisKey(Context&, api::DeleteRedisKeyRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisChildKeysResponseObject> Handler::GetRedisChildKeys(Context&, api::GetRedisChildKeysRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::UpdateRedisTTLResponseObject> Handler::UpdateRedisTTL(Context&, api::UpdateRedisTTLRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::AddRedisKeyResponseObject> Handler::AddRedisKey(Context&, api::AddRedisKeyRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisListResponseObject> Handler::DeleteRedisList(Context&, api::DeleteRedisListRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisListValueResponseObject> Handler::DeleteRedisListValue(Context&,
                                                                              api::DeleteRedisListValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::AddRedisListValueResponseObject> Handler::AddRedisListValue(Context&, api::AddRedisListValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisMapResponseObject> Handler::DeleteRedisMap(Context&, api::DeleteRedisMapRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisMapValueResponseObject> Handler::DeleteRedisMapValue(Context&,
                                                                            api::DeleteRedisMapValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::AddRedisMapValueResponseObject> Handler::AddRedisMapValue(Context&, api::AddRedisMapValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisSetResponseObject> Handler::DeleteRedisSet(Context&, api::DeleteRedisSetRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisSetValueResponseObject> Handler::DeleteRedisSetValue(Context&,
                                                                            api::DeleteRedisSetValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::AddRedisSetValueResponseObject> Handler::AddRedisSetValue(Context&, api::AddRedisSetValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisValueResponseObject> Handler::GetRedisValue(Context&, api::GetRedisValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::UpdateRedisValueResponseObject> Handler::UpdateRedisValue(Context&, api::UpdateRedisValueRequestObject) {
  return Fail(api::Unimplemented());
}

}  // namespace zevu::redis
