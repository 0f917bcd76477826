#include "libs/brokers/rabbitmq/handler.h"

#include "api/gen/rabbitmq/types.h"
#include "libs/brokers/rabbitmq/messages.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/core/brokers/storage.h"

namespace zevu::rabbitmq {
namespace {

// A decoded path value; a value that does not decode counts as missing.
std::string Decoded(const std::string& value) {
  auto d = DecodePathParam(value);
  return d ? *d : std::string();
}

PageQuery Page(const std::optional<std::string>& search, const std::optional<int64_t>& page,
               const std::optional<int64_t>& per_page) {
  return PageQuery{.search = search, .page = page, .per_page = per_page};
}

// The decoded exchange name of an operation on one exchange.
Result<std::string> ExchangeName(const std::string& broker, const std::string& value) {
  std::string exchange = Decoded(value);
  if (broker.empty() || exchange.empty()) return Fail(ValidationError("brokerName and exchangeName are required"));
  return exchange;
}

}  // namespace

Handler::Handler(Deps deps)
    : service_(std::move(deps.service)),
      messages_(std::move(deps.messages)),
      errors_(deps.logger),
      logger_(std::move(deps.logger)) {}

// ---- broker ----

Result<api::GetRabbitBrokerConfigResponseObject> Handler::GetRabbitBrokerConfig(
    Context& ctx, api::GetRabbitBrokerConfigRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  auto r = service_->GetBrokerConfig(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRabbitBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitBrokerReviewResponseObject> Handler::GetRabbitBrokerReview(
    Context& ctx, api::GetRabbitBrokerReviewRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  auto r = service_->GetBrokerReview(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRabbitBrokerReview200JSONResponse{std::move(*r)};
}

// ---- connections, channels, consumers ----

Result<api::GetRabbitAllConnectionsResponseObject> Handler::GetRabbitAllConnections(
    Context& ctx, api::GetRabbitAllConnectionsRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r = service_->GetConnections(ctx, request.BrokerName, Page(p.Search, p.Page, p.PerPage), p.Stub.value_or(false));
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRabbitAllConnections200JSONResponse{std::move(*r)};
}

Result<api::CloseRabbitConnectionResponseObject> Handler::CloseRabbitConnection(
    Context& ctx, api::CloseRabbitConnectionRequestObject request) {
  if (request.BrokerName.empty() || request.ConnectionName.empty()) {
    return Fail(ValidationError("brokerName and connectionName are required"));
  }
  if (Status st = service_->CloseConnection(ctx, request.BrokerName, request.ConnectionName); !st) {
    return Fail(
        errors_.Map(st.error(), {{"brokerName", request.BrokerName}, {"connectionName", request.ConnectionName}}));
  }
  return api::CloseRabbitConnection200Response{};
}

Result<api::GetAllRabbitChannelsResponseObject> Handler::GetAllRabbitChannels(
    Context& ctx, api::GetAllRabbitChannelsRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r =
      service_->GetChannels(ctx, request.BrokerName, Page(p.Search, p.Page, p.PerPage), p.Stub.value_or(false), "");
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}, false));
  return api::GetAllRabbitChannels200JSONResponse{std::move(*r)};
}

Result<api::GetAllRabbitChannelsByConnectionResponseObject> Handler::GetAllRabbitChannelsByConnection(
    Context& ctx, api::GetAllRabbitChannelsByConnectionRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r =
      service_->GetChannels(ctx, request.BrokerName, Page(p.Search, p.Page, p.PerPage), false, request.ConnectionName);
  if (!r) {
    apierror::Details d{{"brokerName", request.BrokerName}};
    if (!request.ConnectionName.empty()) d["connectionName"] = request.ConnectionName;
    return Fail(errors_.Map(r.error(), std::move(d), false));
  }
  return api::GetAllRabbitChannelsByConnection200JSONResponse{std::move(*r)};
}

Result<api::GetAllRabbitConsumersResponseObject> Handler::GetAllRabbitConsumers(
    Context& ctx, api::GetAllRabbitConsumersRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r = service_->GetConsumers(ctx, request.BrokerName, Page(p.Search, p.Page, p.PerPage));
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetAllRabbitConsumers200JSONResponse{std::move(*r)};
}

Result<api::GetAllRabbitConsumersByQueueNameResponseObject> Handler::GetAllRabbitConsumersByQueueName(
    Context& ctx, api::GetAllRabbitConsumersByQueueNameRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  auto r = service_->GetConsumersByQueue(ctx, request.BrokerName, queue, request.Params.Stub.value_or(false));
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  return api::GetAllRabbitConsumersByQueueName200JSONResponse{std::move(*r)};
}

// ---- queues ----

Result<api::GetAllRabbitQueuesResponseObject> Handler::GetAllRabbitQueues(
    Context& ctx, api::GetAllRabbitQueuesRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r = service_->GetQueues(ctx, request.BrokerName,
                               {.page = Page(p.Search, p.Page, p.PerPage),
                                .not_empty = p.NotEmpty,
                                .only_favorites = p.OnlyFavorites,
                                .only_durable = p.OnlyDurable});
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetAllRabbitQueues200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitQueueOverviewResponseObject> Handler::GetRabbitQueueOverview(
    Context& ctx, api::GetRabbitQueueOverviewRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  auto r = service_->GetQueueReview(ctx, request.BrokerName, queue);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  return api::GetRabbitQueueOverview200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitQueueConfigResponseObject> Handler::GetRabbitQueueConfig(
    Context& ctx, api::GetRabbitQueueConfigRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  auto r = service_->GetQueueConfig(ctx, request.BrokerName, queue);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  return api::GetRabbitQueueConfig200JSONResponse{std::move(*r)};
}

Result<api::GetAllRabbitQueueBindingsResponseObject> Handler::GetAllRabbitQueueBindings(
    Context& ctx, api::GetAllRabbitQueueBindingsRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  auto r = service_->GetQueueBindings(ctx, request.BrokerName, queue);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  return api::GetAllRabbitQueueBindings200JSONResponse{std::move(*r)};
}

Result<api::CreateRabbitQueueResponseObject> Handler::CreateRabbitQueue(Context& ctx,
                                                                        api::CreateRabbitQueueRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  if (!request.Body) return Fail(InvalidBody());
  const auto& p = request.Params;
  CreateQueueOptions o{
      .exchange = p.Exchange,
      .exchange_type = p.ExchangeType ? std::optional<std::string>(p.ExchangeType->str()) : std::nullopt,
      .routing_key = p.RoutingKey,
      .request = std::move(*request.Body)};
  if (Status st = service_->CreateQueue(ctx, request.BrokerName, queue, o); !st) {
    logger_.Error("failed to create queue", {log::F("broker", request.BrokerName), log::F("queue", queue),
                                             log::Err(st.error())});
    apierror::Details d{{"brokerName", request.BrokerName}, {"queueName", queue}};
    if (p.Exchange && !p.Exchange->empty()) d["exchangeName"] = *p.Exchange;
    return Fail(errors_.Map(st.error(), std::move(d)));
  }
  return api::CreateRabbitQueue200Response{};
}

Result<api::DeleteRabbitQueueResponseObject> Handler::DeleteRabbitQueue(Context& ctx,
                                                                        api::DeleteRabbitQueueRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  if (Status st = service_->DeleteQueue(ctx, request.BrokerName, queue); !st) {
    logger_.Error("failed to delete queue", {log::F("broker", request.BrokerName), log::F("queue", queue),
                                             log::Err(st.error())});
    return Fail(errors_.Map(st.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  }
  return api::DeleteRabbitQueue200Response{};
}

Result<api::ClearRabbitQueueResponseObject> Handler::ClearRabbitQueue(Context& ctx,
                                                                      api::ClearRabbitQueueRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  if (auto r = service_->ClearQueue(ctx, request.BrokerName, queue); !r) {
    return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}}));
  }
  return api::ClearRabbitQueue200Response{};
}

// ---- exchanges ----

Result<api::GetAllRabbitExchangesResponseObject> Handler::GetAllRabbitExchanges(
    Context& ctx, api::GetAllRabbitExchangesRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequired());
  const auto& p = request.Params;
  auto r = service_->GetExchanges(ctx, request.BrokerName, Page(p.Search, p.Page, p.PerPage), p.OnlyFavorites);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetAllRabbitExchanges200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitExchangeReviewResponseObject> Handler::GetRabbitExchangeReview(
    Context& ctx, api::GetRabbitExchangeReviewRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  auto r = service_->GetExchangeReview(ctx, request.BrokerName, exchange);
  if (!r) return Fail(errors_.Map(r.error(), details));
  return api::GetRabbitExchangeReview200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitExchangeConfigResponseObject> Handler::GetRabbitExchangeConfig(
    Context& ctx, api::GetRabbitExchangeConfigRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  auto r = service_->GetExchangeConfig(ctx, request.BrokerName, exchange);
  if (!r) return Fail(errors_.Map(r.error(), details));
  return api::GetRabbitExchangeConfig200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitExchangeBindingsResponseObject> Handler::GetRabbitExchangeBindings(
    Context& ctx, api::GetRabbitExchangeBindingsRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  auto r = service_->GetExchangeBindings(ctx, request.BrokerName, exchange, request.BindingType.str());
  if (!r) return Fail(errors_.Map(r.error(), details));
  return api::GetRabbitExchangeBindings200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitExchangeAllBindingsResponseObject> Handler::GetRabbitExchangeAllBindings(
    Context& ctx, api::GetRabbitExchangeAllBindingsRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  auto r = service_->GetExchangeAllBindings(ctx, request.BrokerName, exchange);
  if (!r) return Fail(errors_.Map(r.error(), details));
  return api::GetRabbitExchangeAllBindings200JSONResponse{std::move(*r)};
}

Result<api::CreateRabbitExchangeResponseObject> Handler::CreateRabbitExchange(
    Context& ctx, api::CreateRabbitExchangeRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  const auto& p = request.Params;
  CreateExchangeOptions o{.type = request.ExchangeType.str(),
                          .durable = p.Durable,
                          .auto_delete = p.AutoDelete,
                          .internal = p.Internal,
                          .alternate_exchange = p.AlternateExchange};
  if (Status st = service_->CreateExchange(ctx, request.BrokerName, exchange, o); !st) {
    logger_.Error("failed to create exchange", {log::F("broker", request.BrokerName), log::F("exchange", exchange),
                                                log::Err(st.error())});
    return Fail(errors_.Map(st.error(), details));
  }
  return api::CreateRabbitExchange200Response{};
}

Result<api::DeleteRabbitExchangeResponseObject> Handler::DeleteRabbitExchange(
    Context& ctx, api::DeleteRabbitExchangeRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(const std::string exchange, ExchangeName(request.BrokerName, request.ExchangeName));
  const apierror::Details details{{"brokerName", request.BrokerName}, {"exchangeName", exchange}};
  if (Status st = service_->DeleteExchange(ctx, request.BrokerName, exchange, request.Params.IfUnused.value_or(false));
      !st) {
    logger_.Error("failed to delete exchange", {log::F("broker", request.BrokerName), log::F("exchange", exchange),
                                                log::Err(st.error())});
    return Fail(errors_.Map(st.error(), details));
  }
  return api::DeleteRabbitExchange200Response{};
}

// ---- bindings ----

Status Handler::ChangeQueueBinding(Context& ctx, const std::string& broker, const std::string& queue_value,
                                   const std::string& exchange_value, const std::optional<std::string>& routing_key,
                                   bool bind) {
  const std::string queue = Decoded(queue_value);
  if (broker.empty() || queue.empty()) return Fail(ValidationError("brokerName and queueName are required"));
  const std::string exchange = Decoded(exchange_value);
  if (exchange.empty()) return Fail(ValidationError("exchangeName is required", "exchangeName"));
  Status st = service_->ChangeBinding(ctx, broker,
                                      {.bind = bind,
                                       .exchange_to_exchange = false,
                                       .destination = queue,
                                       .source = exchange,
                                       .routing_key = routing_key.value_or("")});
  if (st) return {};
  logger_.Error(bind ? "failed to bind queue" : "failed to unbind queue",
                {log::F("broker", broker), log::F("queue", queue), log::F("exchange", exchange),
                 log::Err(st.error())});
  return Fail(errors_.Map(st.error(), {{"brokerName", broker}, {"queueName", queue}, {"exchangeName", exchange}}));
}

Status Handler::ChangeExchangeBinding(Context& ctx, const std::string& broker, const std::string& source_value,
                                      const std::string& destination_value,
                                      const std::optional<std::string>& routing_key, bool bind) {
  const std::string source = Decoded(source_value);
  if (broker.empty() || source.empty()) return Fail(ValidationError("brokerName and source are required"));
  const std::string destination = Decoded(destination_value);
  if (destination.empty()) return Fail(ValidationError("destination is required", "destination"));
  Status st = service_->ChangeBinding(ctx, broker,
                                      {.bind = bind,
                                       .exchange_to_exchange = true,
                                       .destination = destination,
                                       .source = source,
                                       .routing_key = routing_key.value_or("")});
  if (st) return {};
  logger_.Error(bind ? "failed to bind exchange" : "failed to unbind exchange",
                {log::F("broker", broker), log::F("source", source), log::F("destination", destination),
                 log::Err(st.error())});
  return Fail(errors_.Map(st.error(), {{"brokerName", broker}, {"exchangeName", source}}));
}

Result<api::BindQueueResponseObject> Handler::BindQueue(Context& ctx, api::BindQueueRequestObject request) {
  ZEVU_RETURN_IF_ERROR(ChangeQueueBinding(ctx, request.BrokerName, request.QueueName, request.ExchangeName,
                                          request.Params.RoutingKey, true));
  return api::BindQueue200Response{};
}

Result<api::UnbindQueueResponseObject> Handler::UnbindQueue(Context& ctx, api::UnbindQueueRequestObject request) {
  ZEVU_RETURN_IF_ERROR(ChangeQueueBinding(ctx, request.BrokerName, request.QueueName, request.ExchangeName,
                                          request.Params.RoutingKey, false));
  return api::UnbindQueue200Response{};
}

Result<api::BindExchangeResponseObject> Handler::BindExchange(Context& ctx, api::BindExchangeRequestObject request) {
  ZEVU_RETURN_IF_ERROR(ChangeExchangeBinding(ctx, request.BrokerName, request.Source, request.Destination,
                                             request.Params.RoutingKey, true));
  return api::BindExchange200Response{};
}

Result<api::UnbindExchangeResponseObject> Handler::UnbindExchange(Context& ctx,
                                                                  api::UnbindExchangeRequestObject request) {
  ZEVU_RETURN_IF_ERROR(ChangeExchangeBinding(ctx, request.BrokerName, request.Source, request.Destination,
                                             request.Params.RoutingKey, false));
  return api::UnbindExchange200Response{};
}

// ---- messages ----

namespace {

MessageFilter Filter(const std::optional<std::string>& search, const std::optional<api::Timestamp>& from,
                     const std::optional<api::Timestamp>& to, const std::optional<int64_t>& from_size,
                     const std::optional<int64_t>& to_size) {
  return MessageFilter{.search = search, .from = from, .to = to, .from_size = from_size, .to_size = to_size};
}

std::optional<std::string> Order(const std::optional<api::Direction>& d) {
  if (!d) return std::nullopt;
  return std::string(d->str());
}

}  // namespace

Result<api::SendRabbitMessageResponseObject> Handler::SendRabbitMessage(Context& ctx,
                                                                        api::SendRabbitMessageRequestObject request) {
  const std::string type(request.PublishType.str());
  if (request.BrokerName.empty() || type.empty()) {
    return Fail(ValidationError("brokerName and publishType are required"));
  }
  if (type != "ROUTING_KEY" && type != "EXCHANGE" && type != "ALL") {
    return Fail(ValidationError("publishType must be ROUTING_KEY, EXCHANGE or ALL", "publishType"));
  }
  if (!request.Body) return Fail(InvalidBody());
  SendRequest r{.broker = request.BrokerName,
                .publish_type = type,
                .routing_key = request.Params.RoutingKey.value_or(""),
                .exchange = request.Params.ExchangeName.value_or(""),
                .message = std::move(*request.Body)};
  if (Status st = messages_->SendMessage(ctx, r); !st) {
    if (st.error().Is(kErrBadPayload)) return Fail(ValidationError(st.error().message(), "payload"));
    apierror::Details d{{"brokerName", r.broker}};
    if (!r.exchange.empty()) d["exchangeName"] = r.exchange;
    if (!st.error().Is(core::brokers::kErrStorageBrokerNotFound) && !st.error().Is(repeat::kErrTooManyIterations)) {
      logger_.Error("failed to send message", {log::F("broker", r.broker), log::F("iteration", 0),
                                               log::Err(st.error())});
    }
    return Fail(errors_.Map(st.error(), std::move(d), false));
  }
  return api::SendRabbitMessage200Response{};
}

Result<api::GetRabbitMessagesResponseObject> Handler::GetRabbitMessages(Context& ctx,
                                                                        api::GetRabbitMessagesRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  const auto& p = request.Params;
  auto r = messages_->GetMessages(ctx, request.BrokerName, queue,
                                  MessageQuery{.filter = Filter(p.Search, p.FromDate, p.ToDate, p.FromSize, p.ToSize),
                                               .max_count = p.MaxCount,
                                               .page = p.Page,
                                               .per_page = p.PerPage,
                                               .order = Order(p.OrderBy)});
  if (!r) return Fail(MessageFailure("failed to get messages", r.error(), request.BrokerName, queue));
  return api::GetRabbitMessages200JSONResponse{std::move(*r)};
}

Result<api::GetAllRabbitMessagesResponseObject> Handler::GetAllRabbitMessages(
    Context& ctx, api::GetAllRabbitMessagesRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  const auto& p = request.Params;
  auto r = messages_->GetAllMessages(ctx, request.BrokerName, queue,
                                     Filter(p.Search, p.FromDate, p.ToDate, p.FromSize, p.ToSize), Order(p.OrderBy));
  if (!r) return Fail(MessageFailure("failed to get all messages", r.error(), request.BrokerName, queue));
  return api::GetAllRabbitMessages200JSONResponse{std::move(*r)};
}

Result<api::GetRabbitMessageResponseObject> Handler::GetRabbitMessage(Context& ctx,
                                                                      api::GetRabbitMessageRequestObject request) {
  const std::string queue = Decoded(request.QueueName);
  if (request.BrokerName.empty() || queue.empty()) {
    return Fail(ValidationError("brokerName and queueName are required"));
  }
  if (request.Id <= 0) return Fail(ValidationError("valid id is required", "id"));
  auto r = messages_->Get(ctx, request.BrokerName, queue, request.Id);
  if (!r) {
    return Fail(
        errors_.Map(r.error(), {{"brokerName", request.BrokerName}, {"queueName", queue}, {"messageId", request.Id}}));
  }
  return api::GetRabbitMessage200JSONResponse{std::move(*r)};
}

Error Handler::MessageFailure(std::string_view what, const Error& err, const std::string& broker,
                              const std::string& queue) const {
  // Refusals and a missing broker are answers, not failures of ours.
  if (!err.Is(core::brokers::kErrStorageBrokerNotFound) && !err.Is(kErrPeekWouldExhaust)) {
    logger_.Error(what, {log::F("broker", broker), log::F("queue", queue), log::Err(err)});
  }
  return errors_.Map(err, {{"brokerName", broker}, {"queueName", queue}}, false);
}

}  // namespace zevu::rabbitmq
