// The Redis family's handler: its area of the generated interface over
// the service. Every failure leaves through the family's ErrorMap, bound
// once when the handler is made (errors.h holds the table), except the
// channel operations, which answer their errors unmapped. Every service
// comes in the Deps at construction; a test's handler may leave out those
// whose operations it never calls.
#pragma once

#include <memory>

#include "api/gen/redis/operations.h"
#include "api/gen/redis/types.h"
#include "libs/brokers/redis/channels.h"
#include "libs/brokers/redis/messages.h"
#include "libs/brokers/redis/service.h"
#include "libs/brokers/redis/streams.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::redis {

// Each override takes its request by value and answers either the operation's own response type or
// a failed Result. The operations keep no state between requests: what they share is the five
// members set by the constructor.
class Handler final : public api::RedisOperations {
 public:
  // Passed by value, so a caller can move it in or keep a copy that shares the same services.
  struct Deps {
    // Needed by more than the config and review reads: the key and collection operations
    // dereference it on each call to build their own short-lived services.
    std::shared_ptr<Service> service;
    // Moved into the ErrorMap; the handler keeps no logger of its own.
    log::Logger logger;
    // The stream, group and consumer operations, and the stream message
    // operations (handler_streams.cc).
    std::shared_ptr<Streams> streams;
    std::shared_ptr<Messages> messages;
    // The channel operations (handler_channels.cc).
    std::shared_ptr<ChannelService> channels;
  };
  explicit Handler(Deps deps);
  // A failure is mapped with the broker's name alone, as no other name is in the request.
  Result<api::GetRedisBrokerConfigResponseObject> GetRedisBrokerConfig(
      Context& ctx, api::GetRedisBrokerConfigRequestObject request) override;
  Result<api::GetRedisBrokerReviewResponseObject> GetRedisBrokerReview(
      Context& ctx, api::GetRedisBrokerReviewRequestObject request) override;
  // Sorts the service's list by name, favorites first among equal names, and then cuts the page. A
  // plain "orders", a favorite "orders" and "billing" come out as "billing", the favorite
  // "orders", the plain "orders". The comparison dereferences the name, so each entry must have
  // one.
  Result<api::GetRedisChannelsResponseObject> GetRedisChannels(Context& ctx,
                                                               api::GetRedisChannelsRequestObject request) override;
  // Answers the requested channel name beside the count, so the response can be read without the
  // request.
  Result<api::GetRedisChannelSubscribersResponseObject> GetRedisChannelSubscribers(
      Context& ctx, api::GetRedisChannelSubscribersRequestObject request) override;
  // A request without a body is passed on as a default one, which leaves the refusal to the
  // service. A kErrBadPublish or kErrTooManyJobs failure becomes a validation error whose "field"
  // detail is empty when the error carries no PublishField.
  Result<api::PublishRedisChannelMessageResponseObject> PublishRedisChannelMessage(
      Context& ctx, api::PublishRedisChannelMessageRequestObject request) override;
  Result<api::GetRedisBrokerConsumersResponseObject> GetRedisBrokerConsumers(
      Context& ctx, api::GetRedisBrokerConsumersRequestObject request) override;
  Result<api::GetRedisConsumersResponseObject> GetRedisConsumers(Context& ctx,
                                                                 api::GetRedisConsumersRequestObject request) override;
  Result<api::DeleteRedisConsumerResponseObject> DeleteRedisConsumer(
      Context& ctx, api::DeleteRedisConsumerRequestObject request) override;
  Result<api::CreateRedisConsumerResponseObject> CreateRedisConsumer(
      Context& ctx, api::CreateRedisConsumerRequestObject request) override;
  // Works like DeleteRedisKey: the service is given the broker and the key but not the expected
  // type. The deletes of whole lists, maps and sets do the same.
  Result<api::DeleteRedisDequeResponseObject> DeleteRedisDeque(Context& ctx,
                                                               api::DeleteRedisDequeRequestObject request) override;
  Result<api::DeleteRedisDequeValueResponseObject> DeleteRedisDequeValue(
      Context& ctx, api::DeleteRedisDequeValueRequestObject request) override;
  // The request's command is handed on as it came; the handler does not interpret it.
  Result<api::AddRedisDequeValueResponseObject> AddRedisDequeValue(
      Context& ctx, api::AddRedisDequeValueRequestObject request) override;
  Result<api::GetRedisGroupsResponseObject> GetRedisGroups(Context& ctx,
                                                           api::GetRedisGroupsRequestObject request) override;
  Result<api::DeleteRedisGroupResponseObject> DeleteRedisGroup(Context& ctx,
                                                               api::DeleteRedisGroupRequestObject request) override;
  Result<api::CreateRedisGroupResponseObject> CreateRedisGroup(Context& ctx,
                                                               api::CreateRedisGroupRequestObject request) override;
  // Search and deep search go to the service; order, page and page size are applied afterwards to
  // what it returned.
  Result<api::GetRedisKeysResponseObject> GetRedisKeys(Context& ctx, api::GetRedisKeysRequestObject request) override;
  Result<api::DeleteRedisKeyResponseObject> DeleteRedisKey(Context& ctx,
                                                           api::DeleteRedisKeyRequestObject request) override;
  // Sorted like GetRedisKeys but not paged: the children come in one answer.
  Result<api::GetRedisChildKeysResponseObject> GetRedisChildKeys(Context& ctx,
                                                                 api::GetRedisChildKeysRequestObject request) override;
  // The expiration is passed on unparsed; one that does not read is mapped from kErrExpiration to
  // a bad request.
  Result<api::UpdateRedisTTLResponseObject> UpdateRedisTTL(Context& ctx,
                                                           api::UpdateRedisTTLRequestObject request) override;
  // The expiration and the value both come from the request's Params, unlike the collection adds,
  // where only the expiration does.
  Result<api::AddRedisKeyResponseObject> AddRedisKey(Context& ctx, api::AddRedisKeyRequestObject request) override;
  Result<api::DeleteRedisListResponseObject> DeleteRedisList(Context& ctx,
                                                             api::DeleteRedisListRequestObject request) override;
  // Takes both a value and an index and passes the two on together, without choosing between them.
  Result<api::DeleteRedisListValueResponseObject> DeleteRedisListValue(
      Context& ctx, api::DeleteRedisListValueRequestObject request) override;
  Result<api::AddRedisListValueResponseObject> AddRedisListValue(Context& ctx,
                                                                 api::AddRedisListValueRequestObject request) override;
  Result<api::DeleteRedisMapResponseObject> DeleteRedisMap(Context& ctx,
                                                           api::DeleteRedisMapRequestObject request) override;
  // Field and value both come from Params here, while AddRedisMapValue has them directly in the
  // request.
  Result<api::DeleteRedisMapValueResponseObject> DeleteRedisMapValue(
      Context& ctx, api::DeleteRedisMapValueRequestObject request) override;
  Result<api::AddRedisMapValueResponseObject> AddRedisMapValue(Context& ctx,
                                                               api::AddRedisMapValueRequestObject request) override;
  Result<api::GetRedisMessagesResponseObject> GetRedisMessages(Context& ctx,
                                                               api::GetRedisMessagesRequestObject request) override;
  Result<api::SendRedisMessageResponseObject> SendRedisMessage(Context& ctx,
                                                               api::SendRedisMessageRequestObject request) override;
  Result<api::GetAllRedisMessagesResponseObject> GetAllRedisMessages(
      Context& ctx, api::GetAllRedisMessagesRequestObject request) override;
  Result<api::ReadRedisMessageResponseObject> ReadRedisMessage(Context& ctx,
                                                               api::ReadRedisMessageRequestObject request) override;
  Result<api::GetRedisMessageResponseObject> GetRedisMessage(Context& ctx,
                                                             api::GetRedisMessageRequestObject request) override;
  Result<api::DeleteRedisSetResponseObject> DeleteRedisSet(Context& ctx,
                                                           api::DeleteRedisSetRequestObject request) override;
  Result<api::DeleteRedisSetValueResponseObject> DeleteRedisSetValue(
      Context& ctx, api::DeleteRedisSetValueRequestObject request) override;
  Result<api::AddRedisSetValueResponseObject> AddRedisSetValue(Context& ctx,
                                                               api::AddRedisSetValueRequestObject request) override;
  Result<api::GetRedisStreamsResponseObject> GetRedisStreams(Context& ctx,
                                                             api::GetRedisStreamsRequestObject request) override;
  Result<api::DeleteRedisStreamResponseObject> DeleteRedisStream(Context& ctx,
                                                                 api::DeleteRedisStreamRequestObject request) override;
  Result<api::CreateRedisStreamResponseObject> CreateRedisStream(Context& ctx,
                                                                 api::CreateRedisStreamRequestObject request) override;
  Result<api::GetRedisValueResponseObject> GetRedisValue(Context& ctx,
                                                         api::GetRedisValueRequestObject request) override;
  // The type travels with the value, since the text of a value alone does not tell which kind of
  // key it is for.
  Result<api::UpdateRedisValueResponseObject> UpdateRedisValue(Context& ctx,
                                                               api::UpdateRedisValueRequestObject request) override;

  // ---- channels (handler_channels.cc) ----
  // Their errors are answered unmapped: status 500 with the error's text.

 private:
  // Members are initialized in this order, which the constructor's list follows. The key
  // operations lend this service by reference to temporaries that end within the call.
  std::shared_ptr<Service> service_;
  // Built once from ErrorTable() and shared by the operations. The channel operations use it only
  // for a broker that is not known.
  core::ErrorMap errors_;
  std::shared_ptr<Streams> streams_;
  std::shared_ptr<Messages> messages_;
  // May be null in a handler whose channel operations are not called; they dereference it without
  // a check.
  std::shared_ptr<ChannelService> channels_;
};

}  // namespace zevu::redis
