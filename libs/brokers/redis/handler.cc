#include "libs/brokers/redis/handler.h"

#include "api/runtime/unimplemented.h"
#include "libs/brokers/redis/errors.h"

namespace zevu::redis {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), errors_("redis handler error", ErrorTable(), std::move(logger)) {}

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
Result<api::GetRedisBrokerConsumersResponseObject> Handler::GetRedisBrokerConsumers(
    Context&, api::GetRedisBrokerConsumersRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisConsumersResponseObject> Handler::GetRedisConsumers(Context&, api::GetRedisConsumersRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisConsumerResponseObject> Handler::DeleteRedisConsumer(Context&,
                                                                            api::DeleteRedisConsumerRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::CreateRedisConsumerResponseObject> Handler::CreateRedisConsumer(Context&,
                                                                            api::CreateRedisConsumerRequestObject) {
  return Fail(api::Unimplemented());
}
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
Result<api::GetRedisGroupsResponseObject> Handler::GetRedisGroups(Context&, api::GetRedisGroupsRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisGroupResponseObject> Handler::DeleteRedisGroup(Context&, api::DeleteRedisGroupRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::CreateRedisGroupResponseObject> Handler::CreateRedisGroup(Context&, api::CreateRedisGroupRequestObject) {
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
Result<api::GetRedisMessagesResponseObject> Handler::GetRedisMessages(Context&, api::GetRedisMessagesRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::SendRedisMessageResponseObject> Handler::SendRedisMessage(Context&, api::SendRedisMessageRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetAllRedisMessagesResponseObject> Handler::GetAllRedisMessages(Context&,
                                                                            api::GetAllRedisMessagesRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::ReadRedisMessageResponseObject> Handler::ReadRedisMessage(Context&, api::ReadRedisMessageRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisMessageResponseObject> Handler::GetRedisMessage(Context&, api::GetRedisMessageRequestObject) {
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
Result<api::GetRedisStreamsResponseObject> Handler::GetRedisStreams(Context&, api::GetRedisStreamsRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisStreamResponseObject> Handler::DeleteRedisStream(Context&, api::DeleteRedisStreamRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::CreateRedisStreamResponseObject> Handler::CreateRedisStream(Context&, api::CreateRedisStreamRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisValueResponseObject> Handler::GetRedisValue(Context&, api::GetRedisValueRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::UpdateRedisValueResponseObject> Handler::UpdateRedisValue(Context&, api::UpdateRedisValueRequestObject) {
  return Fail(api::Unimplemented());
}

}  // namespace zevu::redis
