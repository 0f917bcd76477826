#include "libs/brokers/kafka/topics/handler_topics.h"

#include "api/gen/topics/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/common/json/writer.h"

namespace zevu::kafka {
namespace {

apierror::Details DetailsOf(const std::string& broker, const std::string& topic) {
  apierror::Details d;
  if (!broker.empty()) d["brokerName"] = broker;
  if (!topic.empty()) d["topicName"] = topic;
  return d;
}

// A deleted topic as JSON: what the user needs to make it again.
std::string DeletedTopicJson(const DeletedTopic& t) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("configs");
  w.BeginObject();
  std::map<std::string, std::string> sorted(t.configs.begin(), t.configs.end());
  for (const auto& [k, v] : sorted) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  w.Key("name");
  w.String(t.name);
  w.Key("partitions");
  w.Int(t.partitions);
  w.Key("replicationFactor");
  w.Int(t.replication_factor);
  w.EndObject();
  return out;
}

}  // namespace

TopicsHandler::TopicsHandler(Deps deps)
    : topics_(std::move(deps.topics)),
      logger_(std::move(deps.logger)),
      registry_(std::move(deps.registry)),
      analysis_(std::move(deps.analysis)) {}

Error TopicsHandler::Map(const Error& err, const std::string& broker, const std::string& topic) const {
  apierror::Details details = DetailsOf(broker, topic);
  if (const DeletedTopic* lost = err.Find<DeletedTopic>()) {
    details["deletedTopic"] = apierror::RawJSON{DeletedTopicJson(*lost)};
  }
  return KafkaHTTPError(&logger_, err, details);
}

Result<api::GetTopicsResponseObject> TopicsHandler::GetTopics(Context& ctx, api::GetTopicsRequestObject request) {
  if (request.ClusterName.empty()) return Fail(KafkaClusterNameRequiredError());
  const auto& p = request.Params;
  TopicListQuery q{.page = p.Page.value_or(0),
                   .per_page = p.PerPage.value_or(0),
                   .search = p.Search.value_or(""),
                   .show_internal = p.ShowInternal.value_or(false),
                   .order_by = p.OrderBy ? p.OrderBy->str() : "",
                   .sort_order = p.SortOrder ? p.SortOrder->str() : "",
                   .only_favorites = p.OnlyFavorites.value_or(false)};
  auto r = topics_->GetTopicsPaged(ctx, request.ClusterName, std::move(q));
  if (!r) return Fail(Map(r.error(), request.ClusterName, ""));
  return api::GetTopics200JSONResponse{std::move(*r)};
}

Result<api::CreateTopicResponseObject> TopicsHandler::CreateTopic(Context& ctx,
                                                                  api::CreateTopicRequestObject request) {
  if (!request.Body) return Fail(KafkaInvalidBodyError());
  auto r = topics_->CreateTopic(ctx, request.ClusterName, *request.Body);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.Body->name));
  return api::CreateTopic201JSONResponse{TopicInfoToSummary(**r)};
}

Result<api::DeleteTopicResponseObject> TopicsHandler::DeleteTopic(Context& ctx,
                                                                  api::DeleteTopicRequestObject request) {
  if (Status st = topics_->DeleteTopic(ctx, request.ClusterName, request.TopicName); !st) {
    return Fail(Map(st.error(), request.ClusterName, request.TopicName));
  }
  return api::DeleteTopic200Response{};
}

Result<api::GetTopicDetailsResponseObject> TopicsHandler::GetTopicDetails(Context& ctx,
                                                                          api::GetTopicDetailsRequestObject request) {
  auto r = topics_->GetTopicDetails(ctx, request.ClusterName, request.TopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::GetTopicDetails200JSONResponse{TopicInfoToDetails(**r)};
}

Result<api::UpdateTopicResponseObject> TopicsHandler::UpdateTopic(Context& ctx,
                                                                  api::UpdateTopicRequestObject request) {
  if (!request.Body) return Fail(KafkaInvalidBodyError());
  auto r = topics_->UpdateTopicConfig(ctx, request.ClusterName, request.TopicName,
                                      request.Body->configs.value_or(std::map<std::string, std::string>{}));
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::UpdateTopic200JSONResponse{TopicInfoToSummary(**r)};
}

Result<api::RecreateTopicResponseObject> TopicsHandler::RecreateTopic(Context& ctx,
                                                                      api::RecreateTopicRequestObject request) {
  auto r = topics_->RecreateTopic(ctx, request.ClusterName, request.TopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::RecreateTopic201JSONResponse{TopicInfoToSummary(**r)};
}

Result<api::CloneTopicResponseObject> TopicsHandler::CloneTopic(Context& ctx, api::CloneTopicRequestObject request) {
  if (request.Params.NewTopicName.empty()) return Fail(KafkaNewTopicNameRequiredError());
  auto r = topics_->CloneTopic(ctx, request.ClusterName, request.TopicName, request.Params.NewTopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::CloneTopic201JSONResponse{TopicInfoToSummary(**r)};
}

Result<api::GetTopicConfigsResponseObject> TopicsHandler::GetTopicConfigs(Context& ctx,
                                                                          api::GetTopicConfigsRequestObject request) {
  auto r = topics_->GetTopicConfigs(ctx, request.ClusterName, request.TopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::GetTopicConfigs200JSONResponse{.body = std::move(*r)};
}

Result<api::IncreaseTopicPartitionsResponseObject> TopicsHandler::IncreaseTopicPartitions(
    Context& ctx, api::IncreaseTopicPartitionsRequestObject request) {
  if (!request.Body) return Fail(KafkaInvalidBodyError());
  auto r = topics_->IncreasePartitions(ctx, request.ClusterName, request.TopicName,
                                       request.Body->totalPartitionsCount);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  api::PartitionsIncreaseResponse out;
  out.topicName = (*r)->Name;
  out.totalPartitionsCount = (*r)->PartitionCount;
  return api::IncreaseTopicPartitions200JSONResponse{std::move(out)};
}

Result<api::GetTopicSchemasResponseObject> TopicsHandler::GetTopicSchemas(Context& ctx,
                                                                          api::GetTopicSchemasRequestObject request) {
  auto r = registry_->GetTopicSchemas(ctx, request.ClusterName, request.TopicName);
  if (!r) return Fail(Map(r.error(), request.ClusterName, request.TopicName));
  return api::GetTopicSchemas200JSONResponse{std::move(*r)};
}

}  // namespace zevu::kafka
