// The RabbitMQ family's handler: its area of the generated interface over
// the service. Object names from the path (queues, exchanges, sources,
// destinations) are percent-decoded first; broker and connection names are
// used as they come. Every failure leaves through the family's
// ErrorFrame (errors.h). The message operations (publishing, peeking,
// reading) go to the family's Messages (messages.h). Both come in the Deps
// at construction; a test's handler may leave out the messages when it never
// calls their operations.
#pragma once

#include <memory>
#include <string_view>

#include "api/gen/rabbitmq/operations.h"
#include "libs/brokers/rabbitmq/errors.h"
#include "libs/brokers/rabbitmq/service.h"
#include "libs/common/log/log.h"

namespace zevu::rabbitmq {

// A forward declaration is enough here because the header only holds shared pointers to the type.
// Source that calls its methods has to include messages.h as well.
class Messages;

// Each operation takes its request by value, so it may move parts out of it, and gets the caller's
// Context, which carries cancellation down to the service and the broker connections. The class is
// a thin layer: what an operation may do to a queue is decided below it, so rules such as the
// refusal to peek belong in Messages and not here.
class Handler final : public api::RabbitMqOperations {
 public:
  // Everything is shared or copied in, so the handler keeps its collaborators alive for as long as
  // it lives itself.
  struct Deps {
    // Messages looks up brokers, queue records and the broker overview through a Service of its
    // own Deps. Both should be given the same one, or they would answer from different broker
    // lists.
    std::shared_ptr<Service> service;
    log::Logger logger;
    // The message operations.
    std::shared_ptr<const Messages> messages;
  };
  // Explicit, so that a braced Deps does not turn into a handler unnoticed.
  explicit Handler(Deps deps);

  Result<api::BindQueueResponseObject> BindQueue(Context& ctx, api::BindQueueRequestObject request) override;
  Result<api::UnbindQueueResponseObject> UnbindQueue(Context& ctx, api::UnbindQueueRequestObject request) override;
  Result<api::BindExchangeResponseObject> BindExchange(Context& ctx, api::BindExchangeRequestObject request) override;
  Result<api::UnbindExchangeResponseObject> UnbindExchange(Context& ctx,
                                                           api::UnbindExchangeRequestObject request) override;
  Result<api::GetRabbitBrokerConfigResponseObject> GetRabbitBrokerConfig(
      Context& ctx, api::GetRabbitBrokerConfigRequestObject request) override;
  Result<api::GetRabbitBrokerReviewResponseObject> GetRabbitBrokerReview(
      Context& ctx, api::GetRabbitBrokerReviewRequestObject request) override;
  Result<api::GetAllRabbitChannelsResponseObject> GetAllRabbitChannels(
      Context& ctx, api::GetAllRabbitChannelsRequestObject request) override;
  Result<api::GetAllRabbitChannelsByConnectionResponseObject> GetAllRabbitChannelsByConnection(
      Context& ctx, api::GetAllRabbitChannelsByConnectionRequestObject request) override;
  Result<api::GetRabbitAllConnectionsResponseObject> GetRabbitAllConnections(
      Context& ctx, api::GetRabbitAllConnectionsRequestObject request) override;
  Result<api::CloseRabbitConnectionResponseObject> CloseRabbitConnection(
      Context& ctx, api::CloseRabbitConnectionRequestObject request) override;
  Result<api::GetAllRabbitConsumersResponseObject> GetAllRabbitConsumers(
      Context& ctx, api::GetAllRabbitConsumersRequestObject request) override;
  Result<api::GetAllRabbitConsumersByQueueNameResponseObject> GetAllRabbitConsumersByQueueName(
      Context& ctx, api::GetAllRabbitConsumersByQueueNameRequestObject request) override;
  Result<api::GetAllRabbitExchangesResponseObject> GetAllRabbitExchanges(
      Context& ctx, api::GetAllRabbitExchangesRequestObject request) override;
  Result<api::DeleteRabbitExchangeResponseObject> DeleteRabbitExchange(
      Context& ctx, api::DeleteRabbitExchangeRequestObject request) override;
  Result<api::GetRabbitExchangeAllBindingsResponseObject> GetRabbitExchangeAllBindings(
      Context& ctx, api::GetRabbitExchangeAllBindingsRequestObject request) override;
  Result<api::GetRabbitExchangeConfigResponseObject> GetRabbitExchangeConfig(
      Context& ctx, api::GetRabbitExchangeConfigRequestObject request) override;
  Result<api::GetRabbitExchangeReviewResponseObject> GetRabbitExchangeReview(
      Context& ctx, api::GetRabbitExchangeReviewRequestObject request) override;
  Result<api::GetRabbitExchangeBindingsResponseObject> GetRabbitExchangeBindings(
      Context& ctx, api::GetRabbitExchangeBindingsRequestObject request) override;
  Result<api::CreateRabbitExchangeResponseObject> CreateRabbitExchange(
      Context& ctx, api::CreateRabbitExchangeRequestObject request) override;
  // A success means that the first copy was published. With an iteration above 1 the further
  // copies go out as a background job after the answer, and a job that could not be started is
  // only logged.
  Result<api::SendRabbitMessageResponseObject> SendRabbitMessage(Context& ctx,
                                                                 api::SendRabbitMessageRequestObject request) override;
  // Reading is not free of effect on a quorum queue: messages are given back and their delivery
  // count goes up. Messages therefore refuses the read with kErrPeekWouldExhaust when a delivery
  // limit is in force.
  Result<api::GetRabbitMessagesResponseObject> GetRabbitMessages(Context& ctx,
                                                                 api::GetRabbitMessagesRequestObject request) override;
  // The caller gives no maximum here, but a stream read still stops at kDefaultStreamLimit kept
  // messages.
  Result<api::GetAllRabbitMessagesResponseObject> GetAllRabbitMessages(
      Context& ctx, api::GetAllRabbitMessagesRequestObject request) override;
  // The id is the message's place in one read, counted from 1, and not something the broker
  // stores. Once messages ahead of it are gone, the same id names another message. Streams are
  // refused with kErrStreamGetById.
  Result<api::GetRabbitMessageResponseObject> GetRabbitMessage(Context& ctx,
                                                               api::GetRabbitMessageRequestObject request) override;
  Result<api::GetAllRabbitQueuesResponseObject> GetAllRabbitQueues(
      Context& ctx, api::GetAllRabbitQueuesRequestObject request) override;
  Result<api::DeleteRabbitQueueResponseObject> DeleteRabbitQueue(Context& ctx,
                                                                 api::DeleteRabbitQueueRequestObject request) override;
  Result<api::CreateRabbitQueueResponseObject> CreateRabbitQueue(Context& ctx,
                                                                 api::CreateRabbitQueueRequestObject request) override;
  Result<api::GetAllRabbitQueueBindingsResponseObject> GetAllRabbitQueueBindings(
      Context& ctx, api::GetAllRabbitQueueBindingsRequestObject request) override;
  Result<api::GetRabbitQueueConfigResponseObject> GetRabbitQueueConfig(
      Context& ctx, api::GetRabbitQueueConfigRequestObject request) override;
  Result<api::ClearRabbitQueueResponseObject> ClearRabbitQueue(Context& ctx,
                                                               api::ClearRabbitQueueRequestObject request) override;
  Result<api::GetRabbitQueueOverviewResponseObject> GetRabbitQueueOverview(
      Context& ctx, api::GetRabbitQueueOverviewRequestObject request) override;

 private:
  // Names decoded and checked in the operation's order, the change made
  // over AMQP, a failure logged and mapped.
  Status ChangeQueueBinding(Context& ctx, const std::string& broker, const std::string& queue_value,
                            const std::string& exchange_value, const std::optional<std::string>& routing_key,
                            bool bind);
  // Messages flow from the source exchange to the destination exchange. Both are plain strings
  // side by side, so swapping them still compiles and would bind the wrong way round.
  Status ChangeExchangeBinding(Context& ctx, const std::string& broker, const std::string& source_value,
                               const std::string& destination_value, const std::optional<std::string>& routing_key,
                               bool bind);

  // A failed read logged with `what` (unless it only refuses or misses the
  // broker) and mapped with the broker's and the queue's names.
  Error MessageFailure(std::string_view what, const Error& err, const std::string& broker,
                       const std::string& queue) const;

  // Shared with whoever built the handler; background sends copy their own pointer to the service
  // and do not rely on this one.
  std::shared_ptr<Service> service_;
  // May be null in a handler built without the message operations, so only those operations may
  // use it.
  std::shared_ptr<const Messages> messages_;
  ErrorFrame errors_;
  log::Logger logger_;
};

}  // namespace zevu::rabbitmq
