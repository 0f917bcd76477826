// The Kafka Connect operations of the "kafka" area over ConnectService.
// Failures answer through the Kafka Connect error mapping with the
// broker's name.
#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/connect/connect.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/handler.h"

namespace zevu::kafka {
namespace {

// Used for each failure a ConnectService call returns, so the worker's refusals and an unreachable
// worker go through one mapping. An answer that arrived but does not parse goes to WireError
// instead.
Error ConnectError(const Error& err, const std::string& broker) { return KafkaConnectHTTPError(nullptr, err, broker); }

// A connector answer that does not read is the general mapping's.
Error WireError(const Error& err, const std::string& broker) {
  apierror::Details details;
  // An empty broker name adds no brokerName entry at all, rather than an entry with an empty
  // value.
  if (!broker.empty()) details["brokerName"] = broker;
  return KafkaHTTPError(nullptr, err, details);
}

}  // namespace

Result<api::GetActiveConnectorsResponseObject> Handler::GetActiveConnectors(Context& ctx,
                                                                            api::GetActiveConnectorsRequestObject req) {
  // companions_.connect must be set before a request gets here, as it is dereferenced directly.
  // The reference only borrows the service. The other operations rely on the same.
  const ConnectService& svc = *companions_.connect;
  // An absent search becomes "", so the service cannot tell it from an empty one. Page and PerPage
  // go on as they came, with no default or limit applied here.
  auto r = svc.ListConnectors(ctx, req.BrokerName, req.Params.Search.value_or(""), req.Params.Page, req.Params.PerPage);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  // The value is moved out of r, so this must stay after the error check and be the last use of r.
  return api::GetActiveConnectors200JSONResponse{std::move(*r)};
}

Result<api::GetPossibleConnectorsResponseObject> Handler::GetPossibleConnectors(
    Context& ctx, api::GetPossibleConnectorsRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  auto r = svc.ListPlugins(ctx, req.BrokerName);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  return api::GetPossibleConnectors200JSONResponse{.body = std::move(*r)};
}

Result<api::GetConnectorConfigDefinitionResponseObject> Handler::GetConnectorConfigDefinition(
    Context& ctx, api::GetConnectorConfigDefinitionRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  // PluginName is the connector's full class name, as the worker lists it under its plugins.
  auto r = svc.GetPluginConfigDefinitions(ctx, req.BrokerName, req.PluginName);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  return api::GetConnectorConfigDefinition200JSONResponse{.body = std::move(*r)};
}

Result<api::GetActiveConnectorResponseObject> Handler::GetActiveConnector(Context& ctx,
                                                                          api::GetActiveConnectorRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  // A connector the worker does not know comes back as an error, answered with status 500 and code
  // KAFKA_CONNECT_CONFLICT, not with 404.
  auto r = svc.GetConnectorMini(ctx, req.BrokerName, req.ConnectorName);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  return api::GetActiveConnector200JSONResponse{std::move(*r)};
}

Result<api::GetActiveConnectorConfigResponseObject> Handler::GetActiveConnectorConfig(
    Context& ctx, api::GetActiveConnectorConfigRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  auto r = svc.GetConnectorConfig(ctx, req.BrokerName, req.ConnectorName);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  return api::ConnectorConfigFlatResponse{.body = std::move(*r)};
}

Result<api::SetActiveConnectorConfigResponseObject> Handler::SetActiveConnectorConfig(
    Context& ctx, api::SetActiveConnectorConfigRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  auto r = svc.PutConnectorConfig(ctx, req.BrokerName, req.ConnectorName, req.Body);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  // The service hands back the worker's answer unparsed. The change has already succeeded by now,
  // so a parse error here does not mean that the old configuration is still in place.
  auto wire = connect::ParseConnectorWire(*r);
  if (!wire) return std::unexpected(WireError(wire.error(), req.BrokerName));
  return api::ConnectorWireResponse{std::move(*wire)};
}

Result<api::CreateActiveConnectorResponseObject> Handler::CreateActiveConnector(
    Context& ctx, api::CreateActiveConnectorRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  // The connector's name comes from the request path, so the body need not hold it. A name the
  // worker already has is refused as a conflict and not overwritten.
  auto r = svc.CreateConnector(ctx, req.BrokerName, req.ConnectorName, req.Body);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  auto wire = connect::ParseConnectorWire(*r);
  // The connector exists by this point even if its answer does not parse, so repeating the request
  // would meet the "already exists" refusal.
  if (!wire) return std::unexpected(WireError(wire.error(), req.BrokerName));
  return api::ConnectorWireResponse{std::move(*wire)};
}

Result<api::DeleteActiveConnectorResponseObject> Handler::DeleteActiveConnector(
    Context& ctx, api::DeleteActiveConnectorRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  // Success carries no value, only a Status, whose scope ends with the if.
  if (Status st = svc.DeleteConnector(ctx, req.BrokerName, req.ConnectorName); !st) {
    return std::unexpected(ConnectError(st.error(), req.BrokerName));
  }
  return api::DeleteActiveConnector200Response{};
}

Result<api::GetActiveConnectorTasksResponseObject> Handler::GetActiveConnectorTasks(
    Context& ctx, api::GetActiveConnectorTasksRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  auto r = svc.GetConnectorTasks(ctx, req.BrokerName, req.ConnectorName, req.Params.Search.value_or(""),
                                 req.Params.Page, req.Params.PerPage);
  if (!r) return std::unexpected(ConnectError(r.error(), req.BrokerName));
  return api::GetActiveConnectorTasks200JSONResponse{std::move(*r)};
}

Result<api::RestartActiveConnectorTaskResponseObject> Handler::RestartActiveConnectorTask(
    Context& ctx, api::RestartActiveConnectorTaskRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  if (Status st = svc.RestartTask(ctx, req.BrokerName, req.ConnectorName, req.TaskId); !st) {
    return std::unexpected(ConnectError(st.error(), req.BrokerName));
  }
  return api::RestartActiveConnectorTask200Response{};
}

Result<api::SetActiveConnectorStateResponseObject> Handler::SetActiveConnectorState(
    Context& ctx, api::SetActiveConnectorStateRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  std::optional<std::string> state;
  // Body is tested before state because reading through an absent body would be undefined. If
  // either is missing, state stays nullopt and the service decides what that means; a body of
  // {"state": "PAUSE"} passes "PAUSE".
  if (req.Body && req.Body->state) state = req.Body->state->str();
  if (Status st = svc.SetConnectorState(ctx, req.BrokerName, req.ConnectorName, state); !st) {
    return std::unexpected(ConnectError(st.error(), req.BrokerName));
  }
  return api::SetActiveConnectorState200Response{};
}

Result<api::ResetActiveConnectorOffsetsResponseObject> Handler::ResetActiveConnectorOffsets(
    Context& ctx, api::ResetActiveConnectorOffsetsRequestObject req) {
  const ConnectService& svc = *companions_.connect;
  // Nothing here stops the connector first. The worker resets offsets only for a stopped one, so
  // the caller must send STOP through SetActiveConnectorState and wait until it shows STOPPED;
  // otherwise the worker's refusal is returned as a conflict.
  if (Status st = svc.ResetOffsets(ctx, req.BrokerName, req.ConnectorName); !st) {
    return std::unexpected(ConnectError(st.error(), req.BrokerName));
  }
  return api::ResetActiveConnectorOffsets200Response{};
}

}  // namespace zevu::kafka
