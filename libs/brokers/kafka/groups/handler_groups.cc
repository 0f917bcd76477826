// The consumer-group operations of the "kafka" area over the consumer
// group service (groups.h). Failures leave through the family's general
// mapping with the detail "brokerName" (and "topicName" in the topic
// view), except those that say what the user can act on: a reset body that
// asks for something impossible answers VALIDATION_ERROR naming the field,
// partitions the cluster refused answer BROKER_OPERATION_ERROR naming
// them, and so does a deletion the cluster refused, with its reason.
#include <algorithm>
#include <cctype>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/groups/groups.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/common/errors/codes/artemis.h"

namespace zevu::kafka {

// The answer for a failure of a consumer-group operation.
static Error GroupFailure(const Handler& h, const log::Logger& logger, const Error& err,
                          const apierror::Details& details) {
  if (const InvalidResetBody* b = err.Find<InvalidResetBody>()) return KafkaValidationError(err.message(), b->field);
  if (err.Find<RefusedPartitions>() != nullptr) {
    logger.Warn("the cluster refused consumer group offsets", {log::F("error", err.message())});
    return apierror::ToHTTPError(apierror::New(apierror::kBrokerOperationError, {err.message()}, {}, 0, details));
  }
  if (err.Find<RefusedDeletion>() != nullptr) {
    logger.Warn("the cluster refused to delete a consumer group", {log::F("error", err.message())});
    return apierror::ToHTTPError(apierror::New(apierror::kBrokerOperationError, {err.message()}, {}, 0, details));
  }
  return h.Map(err, details);
}

Result<api::GetConsumerGroupsPageResponseObject> Handler::GetConsumerGroupsPage(
    Context& ctx, api::GetConsumerGroupsPageRequestObject request) {
  const auto& p = request.Params;
  GroupPageQuery q;
  q.page = std::max<int64_t>(p.Page.value_or(1), 1);
  q.per_page = p.PerPage.value_or(0) < 1 ? 25 : *p.PerPage;
  if (p.Search && std::any_of(p.Search->begin(), p.Search->end(),
                              [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; })) {
    q.search = *p.Search;
  }
  if (p.States) {
    for (const api::ConsumerGroupState& s : *p.States) q.states.push_back(s.str());
  }
  q.order_by = p.OrderBy ? p.OrderBy->str() : "NAME";
  q.sort_order = p.SortOrder ? p.SortOrder->str() : "ASC";
  auto r = groups_->GetConsumerGroupsPage(ctx, request.BrokerName, std::move(q));
  if (!r) return Fail(GroupFailure(*this, logger_, r.error(), BrokerTopicDetails(request.BrokerName)));
  if (!r->consumerGroups) r->consumerGroups.emplace();
  return api::GetConsumerGroupsPage200JSONResponse{std::move(*r)};
}

Result<api::GetTopicConsumerGroupsResponseObject> Handler::GetTopicConsumerGroups(
    Context& ctx, api::GetTopicConsumerGroupsRequestObject request) {
  auto r = groups_->GetConsumerGroupsForTopic(ctx, request.BrokerName, request.TopicName);
  if (!r) {
    return Fail(GroupFailure(*this, logger_, r.error(), BrokerTopicDetails(request.BrokerName, request.TopicName)));
  }
  return api::GetTopicConsumerGroups200JSONResponse{.body = std::move(*r)};
}

Result<api::GetConsumerGroupResponseObject> Handler::GetConsumerGroup(Context& ctx,
                                                                      api::GetConsumerGroupRequestObject request) {
  auto r = groups_->GetConsumerGroupDetail(ctx, request.BrokerName, request.Id);
  if (!r) return Fail(GroupFailure(*this, logger_, r.error(), BrokerTopicDetails(request.BrokerName)));
  return api::GetConsumerGroup200JSONResponse{std::move(*r)};
}

Result<api::DeleteConsumerGroupResponseObject> Handler::DeleteConsumerGroup(
    Context& ctx, api::DeleteConsumerGroupRequestObject request) {
  if (Status st = groups_->DeleteConsumerGroup(ctx, request.BrokerName, request.Id); !st) {
    return Fail(GroupFailure(*this, logger_, st.error(), BrokerTopicDetails(request.BrokerName)));
  }
  return api::DeleteConsumerGroup200Response{};
}

Result<api::ResetConsumerGroupOffsetsResponseObject> Handler::ResetConsumerGroupOffsets(
    Context& ctx, api::ResetConsumerGroupOffsetsRequestObject request) {
  // A request without a body reaches here as an empty one.
  if (!request.Body || (request.Body->resetType.empty() && request.Body->topic.empty())) {
    return Fail(KafkaInvalidBodyError());
  }
  if (Status st = groups_->ResetOffsets(ctx, request.BrokerName, request.Id, *request.Body); !st) {
    return Fail(GroupFailure(*this, logger_, st.error(), BrokerTopicDetails(request.BrokerName)));
  }
  return api::ResetConsumerGroupOffsets200Response{};
}

}  // namespace zevu::kafka
