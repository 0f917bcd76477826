#include "libs/brokers/kafka/handler.h"

#include "api/gen/kafka/types.h"
#include "api/runtime/unimplemented.h"
#include "libs/brokers/kafka/errors.h"

namespace zevu::kafka {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger, CompanionServices companions)
    : service_(std::move(service)), logger_(std::move(logger)), companions_(std::move(companions)) {}

Error Handler::Map(const Error& err, const apierror::Details& details) const {
  return KafkaHTTPError(&logger_, err, details);
}

// Served by the family's later parts (Kafka Connect: handler_connect.cc;
// Schema Registry and serdes: handler_schema.cc; consumer groups:
// handler_groups.cc; messages: handler_messages.cc).
#define ZEVU_KAFKA_NOT_YET(Response, Name, RequestObject) \
  Result<api::Response> Handler::Name(Context&, api::RequestObject) { return std::unexpected(api::Unimplemented()); }
ZEVU_KAFKA_NOT_YET(GetKafkaBrokersResponseObject, GetKafkaBrokers, GetKafkaBrokersRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaBrokerConfigResponseObject, GetKafkaBrokerConfig, GetKafkaBrokerConfigRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaNodesResponseObject, GetKafkaNodes, GetKafkaNodesRequestObject)
ZEVU_KAFKA_NOT_YET(GetAllKafkaNodesLogdirsResponseObject, GetAllKafkaNodesLogdirs, GetAllKafkaNodesLogdirsRequestObject)
ZEVU_KAFKA_NOT_YET(UpdateKafkaNodeConfigByNameResponseObject, UpdateKafkaNodeConfigByName,
                   UpdateKafkaNodeConfigByNameRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaNodeMetricsResponseObject, GetKafkaNodeMetrics, GetKafkaNodeMetricsRequestObject)
ZEVU_KAFKA_NOT_YET(GetKafkaBrokerStatsResponseObject, GetKafkaBrokerStats, GetKafkaBrokerStatsRequestObject)
#undef ZEVU_KAFKA_NOT_YET

}  // namespace zevu::kafka
