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
Result<api::GetRedisChannelsResponseObject> Handler::GetRedisChannels(Context&, api::GetRedisChannelsRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::GetRedisChannelSubscribersResponseObject> Handler::GetRedisChannelSubscribers(
    Context&, api::GetRedisChannelSubscribersRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::PublishRedisChannelMessageResponseObject> Handler::PublishRedisChannelMessage(
    Context&, api::PublishRedisChannelMessageRequestObject) {
  return Fail(api::Unimplemented());
}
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
Result<api::GetRedisGroupsResponseObject> Handler::GetRedisGroups(Context&, api::GetRedisGroupsRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisGroupResponseObject> Handler::DeleteRedisGroup(Context&, api::DeleteRedisGroupRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::CreateRedisGroupResponseObject> Handler::CreateRedisGroup(Context&, api::CreateRedisGroupRequestObject) {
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
Result<api::GetRedisStreamsResponseObject> Handler::GetRedisStreams(Context&, api::GetRedisStreamsRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::DeleteRedisStreamResponseObject> Handler::DeleteRedisStream(Context&, api::DeleteRedisStreamRequestObject) {
  return Fail(api::Unimplemented());
}
Result<api::CreateRedisStreamResponseObject> Handler::CreateRedisStream(Context&, api::CreateRedisStreamRequestObject) {
  return Fail(api::Unimplemented());
}

}  // namespace zevu::redis
