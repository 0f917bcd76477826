// The Kafka family's handler: the "kafka" area of the generated interface
// over the service. Every failure leaves through the family's error
// mapping (errors.h), bound once when the handler is made: Map gives the
// answer of the general mapping with the handler's logger.
//
// The handler gets every service it serves from at construction, in one
// Deps record (register.cc makes them all); a test's handler may leave out
// the parts whose operations it never calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/gen/kafka/operations.h"
#include "libs/brokers/kafka/service.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::core::brokers {
class Auditor;  // libs/core/brokers/handler.h
}

namespace zevu::kafka {

class ConnectService;
class MessageService;
class ConsumerGroupService;
class SchemaRegistryService;
class SerdeService;
class BrokerInfoService;
class NodesService;

// The services behind the broker and node operations (nodes/handler_nodes.cc).
struct NodeParts {
  std::shared_ptr<const BrokerInfoService> info;
  std::shared_ptr<const NodesService> nodes;
};

// The services behind the companion operations of the area (Kafka
// Connect, Schema Registry, serdes).
struct CompanionServices {
  std::shared_ptr<ConnectService> connect;
  std::shared_ptr<SchemaRegistryService> registry;
  std::shared_ptr<SerdeService> serdes;
};

// The services behind the message operations of the area (browse,
// search, send, import, deletion).
struct MessageParts {
  std::shared_ptr<const MessageService> messages;
  // Where a send is written down (SEND_KAFKA_MESSAGE); may be null.
  std::shared_ptr<core::brokers::Auditor> auditor;
  // The caller's stored seek direction of Kafka reads, none when unset
  // or unreadable; may be empty.
  std::function<std::optional<std::string>(const Context&)> seek_direction;
};

class Handler final : public api::KafkaOperations {
 public:
  struct Deps {
    std::shared_ptr<Service> service;
    log::Logger logger;
    // Kafka Connect (connect/handler_connect.cc), Schema Registry and serdes
    // (schema_registry/handler_schema.cc).
    CompanionServices companions;
    // The consumer-group operations (groups/handler_groups.cc).
    std::shared_ptr<ConsumerGroupService> groups;
    // The message operations (messages/handler_messages.cc).
    MessageParts messages;
    // The broker and node operations (nodes/handler_nodes.cc).
    NodeParts nodes;
  };
  explicit Handler(Deps deps);

  // The answer for a failure of an operation (the general mapping).
  Error Map(const Error& err, const apierror::Details& details = {}) const;
  const std::shared_ptr<Service>& service() const { return service_; }

  Result<api::GetKafkaBrokersResponseObject> GetKafkaBrokers(Context& ctx,
                                                             api::GetKafkaBrokersRequestObject request) override;
  Result<api::GetKafkaBrokerConfigResponseObject> GetKafkaBrokerConfig(
      Context& ctx, api::GetKafkaBrokerConfigRequestObject request) override;
  Result<api::GetPossibleConnectorsResponseObject> GetPossibleConnectors(
      Context& ctx, api::GetPossibleConnectorsRequestObject request) override;
  Result<api::GetConnectorConfigDefinitionResponseObject> GetConnectorConfigDefinition(
      Context& ctx, api::GetConnectorConfigDefinitionRequestObject request) override;
  Result<api::GetActiveConnectorsResponseObject> GetActiveConnectors(
      Context& ctx, api::GetActiveConnectorsRequestObject request) override;
  Result<api::DeleteActiveConnectorResponseObject> DeleteActiveConnector(
      Context& ctx, api::DeleteActiveConnectorRequestObject request) override;
  Result<api::GetActiveConnectorResponseObject> GetActiveConnector(
      Context& ctx, api::GetActiveConnectorRequestObject request) override;
  Result<api::CreateActiveConnectorResponseObject> CreateActiveConnector(
      Context& ctx, api::CreateActiveConnectorRequestObject request) override;
  Result<api::GetActiveConnectorConfigResponseObject> GetActiveConnectorConfig(
      Context& ctx, api::GetActiveConnectorConfigRequestObject request) override;
  Result<api::SetActiveConnectorConfigResponseObject> SetActiveConnectorConfig(
      Context& ctx, api::SetActiveConnectorConfigRequestObject request) override;
  Result<api::ResetActiveConnectorOffsetsResponseObject> ResetActiveConnectorOffsets(
      Context& ctx, api::ResetActiveConnectorOffsetsRequestObject request) override;
  Result<api::SetActiveConnectorStateResponseObject> SetActiveConnectorState(
      Context& ctx, api::SetActiveConnectorStateRequestObject request) override;
  Result<api::GetActiveConnectorTasksResponseObject> GetActiveConnectorTasks(
      Context& ctx, api::GetActiveConnectorTasksRequestObject request) override;
  Result<api::RestartActiveConnectorTaskResponseObject> RestartActiveConnectorTask(
      Context& ctx, api::RestartActiveConnectorTaskRequestObject request) override;
  Result<api::GetConsumerGroupsPageResponseObject> GetConsumerGroupsPage(
      Context& ctx, api::GetConsumerGroupsPageRequestObject request) override;
  Result<api::GetTopicConsumerGroupsResponseObject> GetTopicConsumerGroups(
      Context& ctx, api::GetTopicConsumerGroupsRequestObject request) override;
  Result<api::DeleteConsumerGroupResponseObject> DeleteConsumerGroup(
      Context& ctx, api::DeleteConsumerGroupRequestObject request) override;
  Result<api::GetConsumerGroupResponseObject> GetConsumerGroup(Context& ctx,
                                                               api::GetConsumerGroupRequestObject request) override;
  Result<api::ResetConsumerGroupOffsetsResponseObject> ResetConsumerGroupOffsets(
      Context& ctx, api::ResetConsumerGroupOffsetsRequestObject request) override;
  Result<api::DeleteTopicMessagesResponseObject> DeleteTopicMessages(
      Context& ctx, api::DeleteTopicMessagesRequestObject request) override;
  Result<api::GetTopicMessagesResponseObject> GetTopicMessages(Context& ctx,
                                                               api::GetTopicMessagesRequestObject request) override;
  Result<api::SendTopicMessagesResponseObject> SendTopicMessages(Context& ctx,
                                                                 api::SendTopicMessagesRequestObject request) override;
  Result<api::GetAllTopicMessagesResponseObject> GetAllTopicMessages(
      Context& ctx, api::GetAllTopicMessagesRequestObject request) override;
  Result<api::ImportMessagesResponseObject> ImportMessages(Context& ctx,
                                                           api::ImportMessagesRequestObject request) override;
  Result<api::GetSerdesResponseObject> GetSerdes(Context& ctx, api::GetSerdesRequestObject request) override;
  Result<api::GetKafkaNodesResponseObject> GetKafkaNodes(Context& ctx,
                                                         api::GetKafkaNodesRequestObject request) override;
  Result<api::GetAllKafkaNodesLogdirsResponseObject> GetAllKafkaNodesLogdirs(
      Context& ctx, api::GetAllKafkaNodesLogdirsRequestObject request) override;
  Result<api::UpdateKafkaNodeConfigByNameResponseObject> UpdateKafkaNodeConfigByName(
      Context& ctx, api::UpdateKafkaNodeConfigByNameRequestObject request) override;
  Result<api::GetKafkaNodeMetricsResponseObject> GetKafkaNodeMetrics(
      Context& ctx, api::GetKafkaNodeMetricsRequestObject request) override;
  Result<api::GetAllSubjectsResponseObject> GetAllSubjects(Context& ctx,
                                                           api::GetAllSubjectsRequestObject request) override;
  Result<api::DeleteSubjectResponseObject> DeleteSubject(Context& ctx,
                                                         api::DeleteSubjectRequestObject request) override;
  Result<api::ResetSubjectConfigResponseObject> ResetSubjectConfig(
      Context& ctx, api::ResetSubjectConfigRequestObject request) override;
  Result<api::GetSubjectConfigResponseObject> GetSubjectConfig(Context& ctx,
                                                               api::GetSubjectConfigRequestObject request) override;
  Result<api::CustomizeSubjectConfigResponseObject> CustomizeSubjectConfig(
      Context& ctx, api::CustomizeSubjectConfigRequestObject request) override;
  Result<api::GetAllSchemasVersionsResponseObject> GetAllSchemasVersions(
      Context& ctx, api::GetAllSchemasVersionsRequestObject request) override;
  Result<api::CreateSubjectVersionResponseObject> CreateSubjectVersion(
      Context& ctx, api::CreateSubjectVersionRequestObject request) override;
  Result<api::DeleteSubjectVersionResponseObject> DeleteSubjectVersion(
      Context& ctx, api::DeleteSubjectVersionRequestObject request) override;
  Result<api::GetSchemaForSubjectVersionResponseObject> GetSchemaForSubjectVersion(
      Context& ctx, api::GetSchemaForSubjectVersionRequestObject request) override;
  Result<api::CheckCompatibilityModesAgainstResponseObject> CheckCompatibilityModesAgainst(
      Context& ctx, api::CheckCompatibilityModesAgainstRequestObject request) override;
  Result<api::GetStructureForSubjectVersionResponseObject> GetStructureForSubjectVersion(
      Context& ctx, api::GetStructureForSubjectVersionRequestObject request) override;
  Result<api::GetKafkaBrokerStatsResponseObject> GetKafkaBrokerStats(
      Context& ctx, api::GetKafkaBrokerStatsRequestObject request) override;

 private:
  std::shared_ptr<Service> service_;
  log::Logger logger_;
  CompanionServices companions_;
  std::shared_ptr<ConsumerGroupService> groups_;
  MessageParts messages_;
  NodeParts nodes_;
};

}  // namespace zevu::kafka
