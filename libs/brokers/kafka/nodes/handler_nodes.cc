// The broker and node operations of the "kafka" area over the broker-info
// and nodes services (nodes.h). The broker operations answer an empty
// broker name as a validation error first; every service failure leaves
// through the family's general mapping with the detail "brokerName". The
// node operations log nothing of their own.
#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/nodes/nodes.h"

namespace zevu::kafka {
namespace {

// The four node operations below share this, so their failures carry the same details, while the
// broker operations go through the handler's Map.
Error NodeFailure(const Error& err, const std::string& broker) {
  return KafkaHTTPError(nullptr, err, BrokerTopicDetails(broker));
}

}  // namespace

// There is no failure branch because the service returns a plain list: a broker whose topics or
// health are unknown is still listed, with those fields left out or at their starting value.
Result<api::GetKafkaBrokersResponseObject> Handler::GetKafkaBrokers(Context& ctx, api::GetKafkaBrokersRequestObject) {
  return api::GetKafkaBrokers200JSONResponse{nodes_.info->GetKafkaBrokers(ctx)};
}

Result<api::GetKafkaBrokerStatsResponseObject> Handler::GetKafkaBrokerStats(
    Context& ctx, api::GetKafkaBrokerStatsRequestObject request) {
  // Checked before the service is called, so an empty name is answered as a missing parameter and
  // never looked up as a broker.
  if (request.BrokerName.empty()) return Fail(KafkaBrokerNameRequiredError());
  auto r = nodes_.info->GetBrokerStats(ctx, request.BrokerName);
  if (!r) return Fail(Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetKafkaBrokerStats200JSONResponse{std::move(*r)};
}

Result<api::GetKafkaBrokerConfigResponseObject> Handler::GetKafkaBrokerConfig(
    Context& ctx, api::GetKafkaBrokerConfigRequestObject request) {
  if (request.BrokerName.empty()) return Fail(KafkaBrokerNameRequiredError());
  // The id is passed on as it came. The service compares it with the nodes the cluster lists
  // before it asks for any settings.
  auto r = nodes_.info->GetBrokerConfig(ctx, request.BrokerName, request.Id);
  if (!r) return Fail(Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetKafkaBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetKafkaNodesResponseObject> Handler::GetKafkaNodes(Context& ctx, api::GetKafkaNodesRequestObject request) {
  // An empty broker name is not singled out here: it goes to the lookup like any other name, and a
  // failure there comes back through NodeFailure.
  auto r = nodes_.nodes->GetKafkaNodes(ctx, request.BrokerName);
  if (!r) return Fail(NodeFailure(r.error(), request.BrokerName));
  return api::GetKafkaNodes200JSONResponse{std::move(*r)};
}

Result<api::GetKafkaNodeMetricsResponseObject> Handler::GetKafkaNodeMetrics(
    Context& ctx, api::GetKafkaNodeMetricsRequestObject request) {
  // The service refuses an id the cluster does not list, and that refusal also leaves through
  // NodeFailure.
  auto r = nodes_.nodes->GetKafkaNodeMetrics(ctx, request.BrokerName, request.Id);
  if (!r) return Fail(NodeFailure(r.error(), request.BrokerName));
  return api::GetKafkaNodeMetrics200JSONResponse{std::move(*r)};
}

Result<api::GetAllKafkaNodesLogdirsResponseObject> Handler::GetAllKafkaNodesLogdirs(
    Context& ctx, api::GetAllKafkaNodesLogdirsRequestObject request) {
  auto r = nodes_.nodes->GetAllKafkaNodesLogdirs(ctx, request.BrokerName, request.Params.Nodes);
  if (!r) return Fail(NodeFailure(r.error(), request.BrokerName));
  return api::GetAllKafkaNodesLogdirs200JSONResponse{std::move(*r)};
}

Result<api::UpdateKafkaNodeConfigByNameResponseObject> Handler::UpdateKafkaNodeConfigByName(
    Context& ctx, api::UpdateKafkaNodeConfigByNameRequestObject request) {
  // The body may be absent. The service refuses a missing body or a missing value before it
  // contacts the cluster, so nothing is checked here. Success is only a status, hence the answer
  // without content.
  Status st =
      nodes_.nodes->UpdateKafkaNodeConfigByName(ctx, request.BrokerName, request.Id, request.Name, request.Body);
  if (!st) return Fail(NodeFailure(st.error(), request.BrokerName));
  return api::UpdateKafkaNodeConfigByName200Response{};
}

}  // namespace zevu::kafka
