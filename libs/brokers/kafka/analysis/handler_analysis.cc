// The topic analysis operations of the "topics" area over the analysis
// service (analysis.h). Failures leave through the topics handler's
// mapping with the details "brokerName" and "topicName".
#include "api/gen/topics/types.h"
#include "libs/brokers/kafka/analysis/analysis.h"
#include "libs/brokers/kafka/topics/handler_topics.h"

namespace zevu::kafka {

Result<api::AnalyzeTopicResponseObject> TopicsHandler::AnalyzeTopic(Context& ctx,
                                                                    api::AnalyzeTopicRequestObject request) {
  Status st = analysis_->AnalyzeTopic(ctx, request.ClusterName, request.TopicName);
  if (!st) return Fail(Map(st.error(), request.ClusterName, request.TopicName));
  return api::AnalyzeTopic200Response{};
}

Result<api::CancelTopicAnalysisResponseObject> TopicsHandler::CancelTopicAnalysis(
    Context&, api::CancelTopicAnalysisRequestObject request) {
  analysis_->Cancel(request.ClusterName, request.TopicName);
  return api::CancelTopicAnalysis200Response{};
}

Result<api::GetTopicAnalysisResponseObject> TopicsHandler::GetTopicAnalysis(
    Context&, api::GetTopicAnalysisRequestObject request) {
  auto r = analysis_->GetTopicAnalysis(request.ClusterName, request.TopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::GetTopicAnalysis200JSONResponse{std::move(*r)};
}

}  // namespace zevu::kafka
