#include "libs/brokers/kafka/handler.h"

#include "api/gen/kafka/types.h"
#include "api/runtime/unimplemented.h"
#include "libs/brokers/kafka/errors.h"

namespace zevu::kafka {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

Error Handler::Map(const Error& err, const apierror::Details& details) const {
  return KafkaHTTPError(&logger_, err, details);
}

// Served by the family's later parts.
#define ZEVU_KAFKA_NOT_YET(Response, Name, RequestObject) \
  Result<api::Response> Handler::Name(Context&, api::RequestObject) { return std::unexpected(api::Unimplemented()); }
ZEVU_KAFKA_NOT_YET(GetKafkaBrokersResponseObject, GetKafkaBrokers, GetKafkaBrokersRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaBrokerConfigResponseObject, GetKafkaBrokerConfig, GetKafkaBrokerConfigRequestObject)
ZEVU_KAFKA_NOT_YET(GetPossibleConnectorsResponseObject, GetPossibleConnectors, GetPossibleConnectorsRequestObject)
ZEVU_KAFKA_NOT_YET(GetConnectorConfigDefinitionResponseObject, GetConnectorConfigDefinition,
                   GetConnectorConfigDefinitionRequestObject)
ZEVU_KAFKA_NOT_YET(GetActiveConnectorsResponseObject, GetActiveConnectors, GetActiveConnectorsRequestObject)
ZEVU_KAFKA_NOT_YET(DeleteActiveConnectorResponseObject, DeleteActiveConnector, DeleteActiveConnectorRequestObject)
ZEVU_KAFKA_NOT_YET(GetActiveConnectorResponseObject, GetActiveConnector, GetActiveConnectorRequestObject)
ZEVU_KAFKA_NOT_YET(CreateActiveConnectorResponseObject, CreateActiveConnector, CreateActiveConnectorRequestObject)
ZEVU_KAFKA_NOT_YET(GetActiveConnectorConfigResponseObject, GetActiveConnectorConfig,
                   GetActiveConnectorConfigRequestObject)
ZEVU_KAFKA_NOT_YET(SetActiveConnectorConfigResponseObject, SetActiveConnectorConfig,
                   SetActiveConnectorConfigRequestObject)
ZEVU_KAFKA_NOT_YET(ResetActiveConnectorOffsetsResponseObject, ResetActiveConnectorOffsets,
                   ResetActiveConnectorOffsetsRequestObject)
ZEVU_KAFKA_NOT_YET(SetActiveConnectorStateResponseObject, SetActiveConnectorState, SetActiveConnectorStateRequestObject)
ZEVU_KAFKA_NOT_YET(GetActiveConnectorTasksResponseObject, GetActiveConnectorTasks, GetActiveConnectorTasksRequestObject)
ZEVU_KAFKA_NOT_YET(RestartActiveConnectorTaskResponseObject, RestartActiveConnectorTask,
                   RestartActiveConnectorTaskRequestObject)
ZEVU_KAFKA_NOT_YET(DeleteTopicMessagesResponseObject, DeleteTopicMessages, DeleteTopicMessagesRequestObject)
ZEVU_KAFKA_NOT_YET(GetTopicMessagesResponseObject, GetTopicMessages, GetTopicMessagesRequestObject)
ZEVU_KAFKA_NOT_YET(SendTopicMessagesResponseObject, SendTopicMessages, SendTopicMessagesRequestObject)
ZEVU_KAFKA_NOT_YET(GetAllTopicMessagesResponseObject, GetAllTopicMessages, GetAllTopicMessagesRequestObject)
ZEVU_KAFKA_NOT_YET(ImportMessagesResponseObject, ImportMessages, ImportMessagesRequestObject)
ZEVU_KAFKA_NOT_YET(GetSerdesResponseObject, GetSerdes, GetSerdesRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaNodesResponseObject, GetKafkaNodes, GetKafkaNodesRequestObject)
ZEVU_KAFKA_NOT_YET(GetAllKafkaNodesLogdirsResponseObject, GetAllKafkaNodesLogdirs, GetAllKafkaNodesLogdirsRequestObject)
ZEVU_KAFKA_NOT_YET(UpdateKafkaNodeConfigByNameResponseObject, UpdateKafkaNodeConfigByName,
                   UpdateKafkaNodeConfigByNameRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaNodeMetricsResponseObject, GetKafkaNodeMetrics, GetKafkaNodeMetricsRequestObject)
ZEVU_KAFKA_NOT_YET(GetAllSubjectsResponseObject, GetAllSubjects, GetAllSubjectsRequestObject)
ZEVU_KAFKA_NOT_YET(DeleteSubjectResponseObject, DeleteSubject, DeleteSubjectRequestObject)
ZEVU_KAFKA_NOT_YET(ResetSubjectConfigResponseObject, ResetSubjectConfig, ResetSubjectConfigRequestObject)
ZEVU_KAFKA_NOT_YET(GetSubjectConfigResponseObject, GetSubjectConfig, GetSubjectConfigRequestObject)
ZEVU_KAFKA_NOT_YET(CustomizeSubjectConfigResponseObject, CustomizeSubjectConfig, CustomizeSubjectConfigRequestObject)
ZEVU_KAFKA_NOT_YET(GetAllSchemasVersionsResponseObject, GetAllSchemasVersions, GetAllSchemasVersionsRequestObject)
ZEVU_KAFKA_NOT_YET(CreateSubjectVersionResponseObject, CreateSubjectVersion, CreateSubjectVersionRequestObject)
ZEVU_KAFKA_NOT_YET(DeleteSubjectVersionResponseObject, DeleteSubjectVersion, DeleteSubjectVersionRequestObject)
ZEVU_KAFKA_NOT_YET(GetSchemaForSubjectVersionResponseObject, GetSchemaForSubjectVersion,
                   GetSchemaForSubjectVersionRequestObject)
ZEVU_KAFKA_NOT_YET(CheckCompatibilityModesAgainstResponseObject, CheckCompatibilityModesAgainst,
                   CheckCompatibilityModesAgainstRequestObject)
ZEVU_KAFKA_NOT_YET(GetStructureForSubjectVersionResponseObject, GetStructureForSubjectVersion,
                   GetStructureForSubjectVersionRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaBrokerStatsResponseObject, GetKafkaBrokerStats, GetKafkaBrokerStatsRequestObject)
#undef ZEVU_KAFKA_NOT_YET

}  // namespace zevu::kafka
