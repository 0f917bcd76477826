// The Artemis family's views over BrokerService: addresses, queues, client
// connections, sessions, consumers and producers. Each call finds the
// broker in the family's storage ("artemis broker not found: <name>") and
// asks the broker again: nothing is cached between calls. Lists are
// fetched whole, then filtered, marked with favourites and paged in
// memory. Safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/artemis/service.h"
#include "libs/common/model/gen/AddressDto.h"
#include "libs/common/model/gen/ConnectionDto.h"
#include "libs/common/model/gen/ConsumerDto.h"
#include "libs/common/model/gen/ProducerDto.h"
#include "libs/common/model/gen/QueueConfigReviewDto.h"
#include "libs/common/model/gen/QueueDto.h"
#include "libs/common/model/gen/SessionDto.h"

namespace zevu::core::favorite {
class Service;
}

namespace zevu::artemis {

using Favorites = std::shared_ptr<const core::favorite::Service>;

struct AddressFilter {
  std::optional<std::string> search;
  bool not_empty = false, show_managements = false, only_favorites = false;
  std::vector<std::string> routing_types;
};

class AddressService {
 public:
  // `favorites` may be null: then no address is a favourite.
  AddressService(std::shared_ptr<BrokerService> brokers, Favorites favorites);

  Result<std::vector<api::AddressDto>> GetAllBrokerAddresses(const Context& ctx, const std::string& broker,
                                                             const AddressFilter& f);
  Result<Page<api::AddressDto>> GetBrokerAddressesPage(const Context& ctx, const std::string& broker,
                                                       const AddressFilter& f, std::optional<int64_t> page,
                                                       std::optional<int64_t> per_page);
  Status CreateAddress(const Context& ctx, const std::string& broker, const std::string& address,
                       const std::vector<std::string>& routing_types);
  Status UpdateAddress(const Context& ctx, const std::string& broker, const std::string& address,
                       const std::vector<std::string>& routing_types);
  Result<int64_t> PurgeAddress(const Context& ctx, const std::string& broker, const std::string& address);
  Status PauseAddress(const Context& ctx, const std::string& broker, const std::string& address);
  Status ResumeAddress(const Context& ctx, const std::string& broker, const std::string& address);
  Status DeleteAddress(const Context& ctx, const std::string& broker, const std::string& address, bool force);

 private:
  std::vector<api::Favorite> LoadFavorites(const Context& ctx, std::string_view type) const;

  std::shared_ptr<BrokerService> brokers_;
  Favorites favorites_;
};

struct QueueFilter {
  std::optional<std::string> search;
  bool not_empty = false, only_favorites = false, only_enabled = false, only_durable = false, has_consumers = false;
};

struct CreateQueueOptions {
  std::string filter;
  bool durable = true;
  int64_t maxConsumers = -1;
  bool purgeOnNoConsumers = false, exclusive = false, groupRebalance = false;
  int64_t groupBuckets = -1;
  std::string groupFirstKey;
  bool lastValue = false;
  std::string lastValueKey;
  bool nonDestructive = false;
  int64_t consumersBeforeDispatch = 0;
  int64_t delayBeforeDispatch = -1;
  bool autoDelete = false;
  int64_t autoDeleteDelay = -1;
  int64_t autoDeleteMessageCount = -1;
};

class QueueService {
 public:
  QueueService(std::shared_ptr<BrokerService> brokers, Favorites favorites);

  // Every queue of `address` (of every address when empty).
  Result<std::vector<api::QueueDto>> GetAllBrokerAddressQueues(const Context& ctx, const std::string& broker,
                                                               const std::string& address, const QueueFilter& f);
  Result<Page<api::QueueDto>> GetBrokerAddressQueuesPage(const Context& ctx, const std::string& broker,
                                                         const std::string& address, const QueueFilter& f,
                                                         std::optional<int64_t> page, std::optional<int64_t> per_page);
  // The queue's settings as texts, read without changing anything; none
  // when the broker has nothing to say.
  Result<std::optional<std::map<std::string, std::string>>> GetQueueConfiguration(const Context& ctx,
                                                                                  const std::string& broker,
                                                                                  const std::string& address,
                                                                                  const std::string& queue);
  Result<api::QueueConfigReviewDto> GetQueueConfigurationReview(const Context& ctx, const std::string& broker,
                                                                const std::string& address, const std::string& queue);
  Result<std::optional<std::map<std::string, std::string>>> UpdateQueue(const Context& ctx, const std::string& broker,
                                                                        const std::string& queue,
                                                                        std::map<std::string, std::string> members);
  Status CreateQueue(const Context& ctx, const std::string& broker, const std::string& address,
                     const std::string& queue, const std::string& routing_type, const CreateQueueOptions& o);
  Result<int64_t> PurgeQueue(const Context& ctx, const std::string& broker, const std::string& address,
                             const std::string& queue);
  Status DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue, bool remove_consumers);
  // "disable", "enable", "pause()", "resume" on the queue's MBean.
  Status QueueOperation(const Context& ctx, const std::string& broker, const std::string& address,
                        const std::string& queue, const std::string& operation);

 private:
  Result<Value> QueueValue(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                           const std::string& queue, std::initializer_list<std::string_view> attributes,
                           const std::string& operation);
  std::optional<int64_t> QueueId(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                 const std::string& queue);
  std::vector<api::Favorite> LoadFavorites(const Context& ctx) const;

  std::shared_ptr<BrokerService> brokers_;
  Favorites favorites_;
};

class ClientService {
 public:
  explicit ClientService(std::shared_ptr<BrokerService> brokers);

  Result<Page<api::ConnectionDto>> GetConnectionsPage(const Context& ctx, const std::string& broker,
                                                      const std::optional<std::string>& search,
                                                      std::optional<int64_t> page, std::optional<int64_t> per_page);
  Result<std::vector<api::ConnectionDto>> GetConnections(const Context& ctx, const std::string& broker,
                                                         const std::optional<std::string>& search);
  // Fails with "connection not found: <id>" when the broker has no such
  // connection.
  Status CloseConnection(const Context& ctx, const std::string& broker, const std::string& connection_id);
  Result<std::vector<api::SessionDto>> GetSessions(const Context& ctx, const std::string& broker,
                                                   const std::string& connection_id,
                                                   const std::optional<std::string>& search);
  Status CloseSession(const Context& ctx, const std::string& broker, const std::string& connection_id,
                      const std::string& session_id);
  Result<std::vector<api::ConsumerDto>> GetConsumers(const Context& ctx, const std::string& broker,
                                                     const std::string& address, const std::string& queue,
                                                     const std::optional<std::string>& search);
  // Whether the broker closed a consumer.
  Result<bool> CloseConsumer(const Context& ctx, const std::string& broker, const std::string& session_id,
                             const std::string& consumer_id);
  Result<std::vector<api::ProducerDto>> GetProducers(const Context& ctx, const std::string& broker,
                                                     const std::string& address,
                                                     const std::optional<std::string>& search);

 private:
  Result<std::vector<Connection>> ListConnections(const Context& ctx, const JolokiaRuntime& rt);
  std::shared_ptr<BrokerService> brokers_;
};

// An RFC 3339 time in the local zone for milliseconds since 1970, none
// for 0 or less.
std::optional<api::Timestamp> TimeFromMillis(int64_t ms);
api::Timestamp LocalTime(std::chrono::system_clock::time_point t);

}  // namespace zevu::artemis
