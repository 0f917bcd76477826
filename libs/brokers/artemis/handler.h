// The Artemis family's handler: the "/core/artemis/" area of the interface
// over the family's services. Every failure leaves through the family's
// error frame (errors.h) with the operation's path names as details.
#pragma once

#include <memory>

#include "api/gen/artemis/operations.h"
#include "api/gen/artemis/types.h"
#include "libs/brokers/artemis/messages.h"
#include "libs/brokers/artemis/services.h"
#include "libs/common/log/log.h"

namespace zevu::artemis {

class Handler final : public api::ArtemisOperations {
 public:
  Handler(std::shared_ptr<BrokerService> brokers, std::shared_ptr<AddressService> addresses,
          std::shared_ptr<QueueService> queues, std::shared_ptr<ClientService> clients,
          std::shared_ptr<MessageService> messages, log::Logger logger);

  Result<api::GetAllBrokerAddressesResponseObject> GetAllBrokerAddresses(
      Context& ctx, api::GetAllBrokerAddressesRequestObject request) override;
  Result<api::DeleteAddressResponseObject> DeleteAddress(Context& ctx,
                                                         api::DeleteAddressRequestObject request) override;
  Result<api::CreateAddressesResponseObject> CreateAddresses(Context& ctx,
                                                             api::CreateAddressesRequestObject request) override;
  Result<api::UpdateAddressResponseObject> UpdateAddress(Context& ctx,
                                                         api::UpdateAddressRequestObject request) override;
  Result<api::PauseAddressResponseObject> PauseAddress(Context& ctx, api::PauseAddressRequestObject request) override;
  Result<api::PurgeAddressResponseObject> PurgeAddress(Context& ctx, api::PurgeAddressRequestObject request) override;
  Result<api::ResumeAddressResponseObject> ResumeAddress(Context& ctx,
                                                         api::ResumeAddressRequestObject request) override;
  Result<api::GetAllBrokersResponseObject> GetAllBrokers(Context& ctx,
                                                         api::GetAllBrokersRequestObject request) override;
  Result<api::GetBrokerConfigResponseObject> GetBrokerConfig(Context& ctx,
                                                             api::GetBrokerConfigRequestObject request) override;
  Result<api::GetBrokerConfigReviewResponseObject> GetBrokerConfigReview(
      Context& ctx, api::GetBrokerConfigReviewRequestObject request) override;
  Result<api::GetConnectionsResponseObject> GetConnections(Context& ctx,
                                                           api::GetConnectionsRequestObject request) override;
  Result<api::CloseConnectionResponseObject> CloseConnection(Context& ctx,
                                                             api::CloseConnectionRequestObject request) override;
  Result<api::GetBrokerConsumersResponseObject> GetBrokerConsumers(
      Context& ctx, api::GetBrokerConsumersRequestObject request) override;
  Result<api::GetBrokerAddressConsumersResponseObject> GetBrokerAddressConsumers(
      Context& ctx, api::GetBrokerAddressConsumersRequestObject request) override;
  Result<api::GetBrokerAddressQueueConsumersResponseObject> GetBrokerAddressQueueConsumers(
      Context& ctx, api::GetBrokerAddressQueueConsumersRequestObject request) override;
  Result<api::CloseConsumerResponseObject> CloseConsumer(Context& ctx,
                                                         api::CloseConsumerRequestObject request) override;
  Result<api::GetMessagesResponseObject> GetMessages(Context& ctx, api::GetMessagesRequestObject request) override;
  Result<api::SendMessageResponseObject> SendMessage(Context& ctx, api::SendMessageRequestObject request) override;
  Result<api::GetAllMessagesResponseObject> GetAllMessages(Context& ctx,
                                                           api::GetAllMessagesRequestObject request) override;
  Result<api::GetMessageResponseObject> GetMessage(Context& ctx, api::GetMessageRequestObject request) override;
  Result<api::GetBrokerProducersResponseObject> GetBrokerProducers(
      Context& ctx, api::GetBrokerProducersRequestObject request) override;
  Result<api::GetBrokerAddressProducersResponseObject> GetBrokerAddressProducers(
      Context& ctx, api::GetBrokerAddressProducersRequestObject request) override;
  Result<api::GetAllBrokerAddressQueuesResponseObject> GetAllBrokerAddressQueues(
      Context& ctx, api::GetAllBrokerAddressQueuesRequestObject request) override;
  Result<api::DeleteQueueResponseObject> DeleteQueue(Context& ctx, api::DeleteQueueRequestObject request) override;
  Result<api::CreateQueueResponseObject> CreateQueue(Context& ctx, api::CreateQueueRequestObject request) override;
  Result<api::UpdateQueueResponseObject> UpdateQueue(Context& ctx, api::UpdateQueueRequestObject request) override;
  Result<api::GetQueueConfigurationResponseObject> GetQueueConfiguration(
      Context& ctx, api::GetQueueConfigurationRequestObject request) override;
  Result<api::DisableQueueResponseObject> DisableQueue(Context& ctx, api::DisableQueueRequestObject request) override;
  Result<api::EnableQueueResponseObject> EnableQueue(Context& ctx, api::EnableQueueRequestObject request) override;
  Result<api::PauseQueueResponseObject> PauseQueue(Context& ctx, api::PauseQueueRequestObject request) override;
  Result<api::PurgeQueueResponseObject> PurgeQueue(Context& ctx, api::PurgeQueueRequestObject request) override;
  Result<api::ResumeQueueResponseObject> ResumeQueue(Context& ctx, api::ResumeQueueRequestObject request) override;
  Result<api::GetQueueConfigurationReviewResponseObject> GetQueueConfigurationReview(
      Context& ctx, api::GetQueueConfigurationReviewRequestObject request) override;
  Result<api::GetSessionsResponseObject> GetSessions(Context& ctx, api::GetSessionsRequestObject request) override;
  Result<api::GetConnectionSessionsResponseObject> GetConnectionSessions(
      Context& ctx, api::GetConnectionSessionsRequestObject request) override;
  Result<api::CloseSessionResponseObject> CloseSession(Context& ctx, api::CloseSessionRequestObject request) override;

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<AddressService> addresses_;
  std::shared_ptr<QueueService> queues_;
  std::shared_ptr<ClientService> clients_;
  std::shared_ptr<MessageService> messages_;
  log::Logger logger_;
};

}  // namespace zevu::artemis
