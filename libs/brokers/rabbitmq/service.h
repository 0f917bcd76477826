// The RabbitMQ family's service: the usable brokers (the family's
// storage), the check of one broker, the broker overview and every
// administration operation the handler serves. Reads and changes go
// through the shared management client; the check, bindings and the demo
// consumer through AMQP connections of their own (client.h). The family
// keeps no client per broker: nothing is cached between calls, so a
// changed broker takes effect on the next call.
//
// Safe from any thread; every network wait is bounded by the caller's
// Context (and the clients' own limits).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/rabbitmq/client.h"
#include "libs/brokers/rabbitmq/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/RabbitBrokerConfigurationDto.h"
#include "libs/common/model/gen/RabbitBrokerReviewDto.h"
#include "libs/common/model/gen/RabbitChannelsResponseDto.h"
#include "libs/common/model/gen/RabbitConnectionsResponseDto.h"
#include "libs/common/model/gen/RabbitConsumerDto.h"
#include "libs/common/model/gen/RabbitConsumersResponseDto.h"
#include "libs/common/model/gen/RabbitCreateQueueRequest.h"
#include "libs/common/model/gen/RabbitExchangeBindingDto.h"
#include "libs/common/model/gen/RabbitExchangeDto.h"
#include "libs/common/model/gen/RabbitExchangesResponseDto.h"
#include "libs/common/model/gen/RabbitQueueBindingDto.h"
#include "libs/common/model/gen/RabbitQueueReviewDto.h"
#include "libs/common/model/gen/RabbitQueuesResponseDto.h"

namespace zevu::core::favorite {
class Service;
}

namespace zevu::rabbitmq {

// The consumer tag of the demo consumer.
inline constexpr std::string_view kDemoConsumerTag = "zevu-stub-consumer";

// A list's search and page; page and size of 1 and 10 when absent or
// below 1.
struct PageQuery {
  std::optional<std::string> search;
  std::optional<int64_t> page;
  std::optional<int64_t> per_page;
};

struct QueueFilter {
  PageQuery page;
  std::optional<bool> not_empty, only_favorites, only_durable;
};

struct CreateQueueOptions {
  std::optional<std::string> exchange, exchange_type, routing_key;
  api::RabbitCreateQueueRequest request;
};

struct CreateExchangeOptions {
  std::string type;
  std::optional<bool> durable, auto_delete, internal;
  std::optional<std::string> alternate_exchange;
};

using ConfigMap = std::map<std::string, json::Any>;

class Service {
 public:
  struct Deps {
    std::shared_ptr<RabbitBrokerStorage> storage;
    std::shared_ptr<Management> management;
    std::shared_ptr<Amqp> amqp;
    // Marks and filters favourites of queues and exchanges; none: no marks.
    std::shared_ptr<const core::favorite::Service> favorites;
    log::Logger logger;
  };
  explicit Service(Deps deps);

  const std::shared_ptr<RabbitBrokerStorage>& storage() const { return storage_; }

  // Makes the storage hold exactly `brokers`; the names that left.
  std::vector<std::string> UpdateBrokers(std::vector<RabbitBroker> brokers);

  // An AMQP connection opened and closed, then the management overview.
  // Errors: "failed to connect via AMQP: ...", "failed to access
  // management API: ...".
  Status Verify(const Context& ctx, const RabbitBroker& b);

  Result<api::RabbitBrokerReviewDto> GetBrokerReview(const Context& ctx, const std::string& broker);
  Result<api::RabbitBrokerConfigurationDto> GetBrokerConfig(const Context& ctx, const std::string& broker);
  // The queue names of the broker's virtual host, in the management order.
  Result<std::vector<std::string>> GetAllQueueNames(const Context& ctx, const std::string& broker);

  // ---- connections, channels, consumers ----
  // `stub`: six demo rows without looking the broker up. The search is an
  // exact connection name; without page and size the whole list is one
  // page.
  Result<api::RabbitConnectionsResponseDto> GetConnections(const Context& ctx, const std::string& broker,
                                                           const PageQuery& q, bool stub);
  Status CloseConnection(const Context& ctx, const std::string& broker, const std::string& connection);
  // `connection`, when not empty, keeps the channels of that connection
  // before the page is cut.
  Result<api::RabbitChannelsResponseDto> GetChannels(const Context& ctx, const std::string& broker, const PageQuery& q,
                                                     bool stub, const std::string& connection);
  Result<api::RabbitConsumersResponseDto> GetConsumers(const Context& ctx, const std::string& broker,
                                                       const PageQuery& q);
  // Without `stub` the consumers of that queue; with it every consumer of
  // the virtual host while the demo consumer is attached to a temporary
  // queue of its own (a failure to attach it is logged, not returned).
  Result<std::vector<api::RabbitConsumerDto>> GetConsumersByQueue(const Context& ctx, const std::string& broker,
                                                                  const std::string& queue, bool stub);

  // ---- queues ----
  Result<api::RabbitQueuesResponseDto> GetQueues(const Context& ctx, const std::string& broker, const QueueFilter& f);
  Result<api::RabbitQueueReviewDto> GetQueueReview(const Context& ctx, const std::string& broker,
                                                   const std::string& queue);
  Result<ConfigMap> GetQueueConfig(const Context& ctx, const std::string& broker, const std::string& queue);
  // The management record of one queue, and the broker's overview (its
  // listeners among others), for the message operations.
  Result<RabbitQueue> GetQueueRecord(const Context& ctx, const std::string& broker, const std::string& queue);
  Result<ApiOverview> GetOverview(const Context& ctx, const std::string& broker);
  // kErrQueueAlreadyExists when the queue exists; a failed binding fails
  // the creation and takes the new queue away again.
  Status CreateQueue(const Context& ctx, const std::string& broker, const std::string& queue,
                     const CreateQueueOptions& o);
  Result<int64_t> ClearQueue(const Context& ctx, const std::string& broker, const std::string& queue);
  Status DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue);
  Result<std::vector<api::RabbitQueueBindingDto>> GetQueueBindings(const Context& ctx, const std::string& broker,
                                                                   const std::string& queue);

  // ---- exchanges and bindings ----
  Result<api::RabbitExchangesResponseDto> GetExchanges(const Context& ctx, const std::string& broker,
                                                       const PageQuery& q, std::optional<bool> only_favorites);
  Result<api::RabbitExchangeDto> GetExchangeReview(const Context& ctx, const std::string& broker,
                                                   const std::string& exchange);
  Result<ConfigMap> GetExchangeConfig(const Context& ctx, const std::string& broker, const std::string& exchange);
  // "SOURCE": the bindings whose source the exchange is; anything else:
  // those whose destination it is.
  Result<std::vector<api::RabbitExchangeBindingDto>> GetExchangeBindings(const Context& ctx, const std::string& broker,
                                                                         const std::string& exchange,
                                                                         const std::string& binding_type);
  Result<std::vector<api::RabbitExchangeBindingDto>> GetExchangeAllBindings(const Context& ctx,
                                                                            const std::string& broker,
                                                                            const std::string& exchange);
  Status CreateExchange(const Context& ctx, const std::string& broker, const std::string& exchange,
                        const CreateExchangeOptions& o);
  Status DeleteExchange(const Context& ctx, const std::string& broker, const std::string& exchange, bool if_unused);
  // queue.bind/unbind or exchange.bind/unbind over AMQP.
  Status ChangeBinding(const Context& ctx, const std::string& broker, const BindingChange& change);

 private:
  using Record = std::shared_ptr<const RabbitBroker>;
  Result<Record> Find(const std::string& broker) const;
  struct Overview;
  Result<Overview> ReadOverview(const Context& ctx, const RabbitBroker& b);
  // The favourite queue names of `broker`; none when there is no favourite
  // service or it failed (logged with `what`).
  std::optional<std::vector<std::string>> FavoriteNames(const Context& ctx, const std::string& broker,
                                                        std::string_view what);

  std::shared_ptr<RabbitBrokerStorage> storage_;
  std::shared_ptr<Management> management_;
  std::shared_ptr<Amqp> amqp_;
  std::shared_ptr<const core::favorite::Service> favorites_;
  log::Logger logger_;
};

// ---- conversions of management records, shared with the tests ----
api::RabbitBrokerReviewDto ReviewFrom(const ApiOverview& o, const RabbitNode& n, const std::string& vhost);
api::RabbitBrokerConfigurationDto ConfigFrom(const ApiOverview& o, const RabbitNode& n);
api::RabbitQueueDto QueueToDto(const RabbitQueue& q);
api::RabbitChannelDto ChannelToDto(const RabbitChannel& c);
api::RabbitExchangeDto ExchangeToDto(const RabbitExchange& x);
// Whether a channel belongs to the connection: its name, or its
// connection's name, holds `connection`.
bool ChannelOfConnection(const api::RabbitChannelDto& c, const std::string& connection);

}  // namespace zevu::rabbitmq
