// JetStream consumers: listed per stream or for a whole broker (from a
// cache of the streams' consumer lists, filled on a miss and refreshed
// after a create or delete made here), created and deleted. Safe from any
// thread: the cache has a reader/writer lock that is never held during a
// broker call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/brokers/nats/service.h"
#include "libs/brokers/nats/streams.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/NatsConsumerCreateDto.h"
#include "libs/common/model/gen/NatsConsumerDto.h"
#include "libs/common/model/gen/NatsConsumersResponseDto.h"

namespace zevu::nats {

struct ConsumerQuery {
  std::optional<std::string> search{};  // a part of the name, in any letter case
  std::optional<std::string> order{};   // "OLDEST_FIRST"; anything else: newest first
  std::optional<int64_t> page{};
  std::optional<int64_t> per_page{};
};

// Named consumers whose name holds `search` (any case), sorted stably by
// creation time.
std::vector<api::NatsConsumerDto> FilterAndSortConsumers(const std::vector<api::NatsConsumerDto>& list,
                                                         const std::optional<std::string>& search,
                                                         const std::optional<std::string>& order);

class Consumers {
 public:
  Consumers(std::shared_ptr<Service> service, std::shared_ptr<Streams> streams);

  Result<api::NatsConsumersResponseDto> GetAllForStream(const Context& ctx, const std::string& broker,
                                                        const std::string& stream, const ConsumerQuery& q);
  Result<api::NatsConsumersResponseDto> GetAllBroker(const Context& ctx, const std::string& broker,
                                                     const ConsumerQuery& q);
  // "streamName is required"; the configuration's refusals ("ackPolicy:
  // unknown value ...", "ackWait: ...").
  Result<api::NatsConsumerDto> Create(const Context& ctx, const std::string& broker,
                                      const std::optional<api::NatsConsumerCreateDto>& body);
  // Unless `force`, a consumer with messages still to deliver or pull
  // requests waiting is kept: "consumer in work: <name>".
  Status Delete(const Context& ctx, const std::string& broker, const std::string& stream, const std::string& consumer,
                bool force);
  // Drops every cached list of the broker.
  void InvalidateBroker(const std::string& broker);

 private:
  Result<std::vector<api::NatsConsumerDto>> Cached(const Context& ctx, const std::string& broker,
                                                   const std::string& stream);
  void Refresh(const Context& ctx, const std::string& broker, const std::string& stream);

  std::shared_ptr<Service> service_;
  std::shared_ptr<Streams> streams_;
  mutable std::shared_mutex mu_;
  std::map<std::pair<std::string, std::string>, std::vector<api::NatsConsumerDto>> cache_;  // guarded by mu_
};

}  // namespace zevu::nats
