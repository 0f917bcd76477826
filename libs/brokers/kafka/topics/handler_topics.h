// The "topics" area of the interface over the topic service: the topic
// list, details and configuration, and the topic administration. Every
// failure leaves through the family's general error mapping with the
// details "brokerName" and "topicName" (each only when not empty).
//
// A topic's schemas come from the broker's Schema Registry. Topic analysis
// is served by the analysis service (analysis/handler_analysis.cc). Every
// service comes in the Deps at construction; a test's handler may leave out
// those whose operations it never calls.
#pragma once

#include <memory>

#include "api/gen/topics/operations.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::kafka {

class SchemaRegistryService;
class AnalysisService;

class TopicsHandler final : public api::TopicsOperations {
 public:
  struct Deps {
    std::shared_ptr<TopicService> topics;
    log::Logger logger;
    // The topic's schemas (GetTopicSchemas).
    std::shared_ptr<const SchemaRegistryService> registry;
    // The topic analysis (AnalyzeTopic, GetTopicAnalysis, CancelTopicAnalysis).
    std::shared_ptr<AnalysisService> analysis;
  };
  explicit TopicsHandler(Deps deps);

  Result<api::GetTopicsResponseObject> GetTopics(Context& ctx, api::GetTopicsRequestObject request) override;
  Result<api::CreateTopicResponseObject> CreateTopic(Context& ctx, api::CreateTopicRequestObject request) override;
  Result<api::DeleteTopicResponseObject> DeleteTopic(Context& ctx, api::DeleteTopicRequestObject request) override;
  Result<api::GetTopicDetailsResponseObject> GetTopicDetails(Context& ctx,
                                                             api::GetTopicDetailsRequestObject request) override;
  Result<api::UpdateTopicResponseObject> UpdateTopic(Context& ctx, api::UpdateTopicRequestObject request) override;
  Result<api::RecreateTopicResponseObject> RecreateTopic(Context& ctx, api::RecreateTopicRequestObject request) override;
  Result<api::CancelTopicAnalysisResponseObject> CancelTopicAnalysis(
      Context& ctx, api::CancelTopicAnalysisRequestObject request) override;
  Result<api::GetTopicAnalysisResponseObject> GetTopicAnalysis(Context& ctx,
                                                               api::GetTopicAnalysisRequestObject request) override;
  Result<api::AnalyzeTopicResponseObject> AnalyzeTopic(Context& ctx, api::AnalyzeTopicRequestObject request) override;
  Result<api::CloneTopicResponseObject> CloneTopic(Context& ctx, api::CloneTopicRequestObject request) override;
  Result<api::GetTopicConfigsResponseObject> GetTopicConfigs(Context& ctx,
                                                             api::GetTopicConfigsRequestObject request) override;
  Result<api::IncreaseTopicPartitionsResponseObject> IncreaseTopicPartitions(
      Context& ctx, api::IncreaseTopicPartitionsRequestObject request) override;
  Result<api::GetTopicSchemasResponseObject> GetTopicSchemas(Context& ctx,
                                                             api::GetTopicSchemasRequestObject request) override;

 private:
  Error Map(const Error& err, const std::string& broker, const std::string& topic) const;

  std::shared_ptr<TopicService> topics_;
  log::Logger logger_;
  std::shared_ptr<const SchemaRegistryService> registry_;
  std::shared_ptr<AnalysisService> analysis_;
};

}  // namespace zevu::kafka
