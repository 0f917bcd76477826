// The Kafka family's service: the usable brokers (the family's storage),
// one live client per broker for the operations, the connection check and
// the broker verification with its companion services, and the cluster's
// topic names. Safe from any thread; every wait is bounded by the caller's
// Context (and by the family's own limits when it has no deadline).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/config.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/client_cache.h"

namespace zevu::kafka {

// The connection check gives up after this long: a broker that accepts
// connections and never answers fails here.
inline constexpr std::chrono::seconds kConnectionCheckTimeout{10};

// The warning keys of the companion services.
inline constexpr std::string_view kWarnSchemaRegistry = "Schema Registry";
inline constexpr std::string_view kWarnKsqlDb = "KsqlDB";
inline constexpr std::string_view kWarnKafkaConnect = "Kafka Connect";

// The reachability checks of the companion services a broker names
// (companion.h by default; tests give their own).
struct CompanionChecks {
  std::function<Status(const Context&, const KafkaBroker&)> schema_registry;
  std::function<Status(const Context&, const KafkaBroker&)> ksqldb;
  std::function<Status(const Context&, const KafkaBroker&)> kafka_connect;
  static CompanionChecks Real();
};

class Service {
 public:
  Service(std::shared_ptr<KafkaBrokerStorage> storage, ClientFactory factory, log::Logger logger,
          CompanionChecks checks = CompanionChecks::Real());
  ~Service();

  const std::shared_ptr<KafkaBrokerStorage>& storage() const { return storage_; }

  // The broker by name: "kafka cluster not found: <name>".
  Result<KafkaBrokerStorage::Record> GetBroker(const std::string& name) const;

  // The broker's live client for operations: made on first use, made again
  // (the old one closed) when the broker's connection settings change.
  Result<std::shared_ptr<Client>> GetClient(const KafkaBroker& b);
  Result<std::shared_ptr<Client>> ClientByName(const std::string& name);
  // The administration requests over the broker's live client (admin.h).
  Result<std::shared_ptr<Admin>> AdminByName(const std::string& name);
  // The administration requests over a client of their own, made for the
  // caller and closed when it drops the gateway: for large background work
  // (the whole topic catalogue), whose requests would otherwise hold up
  // those of the live client on its broker connections.
  Result<std::shared_ptr<Admin>> OwnAdminByName(const std::string& name);
  // Closes and forgets the client of exactly this broker.
  void ClearCacheForBrokerName(const std::string& name);
  std::vector<std::string> CachedBrokers() const;

  // The connection check over a handle of its own (never the cached one):
  // one Metadata request for the broker list, within kConnectionCheckTimeout.
  // "failed to connect to Kafka broker: %w" when no broker could be
  // reached, "failed to get brokers list: %w" when the answer was an error.
  Status PingBroker(const Context& ctx, const KafkaBroker& b);
  // The health check of the sweeps: PingBroker.
  Status Verify(const Context& ctx, const KafkaBroker& b) { return PingBroker(ctx, b); }

  // The broker verification: the connection check, then Schema Registry,
  // ksqlDB and Kafka Connect where the broker names them. In warnings mode
  // a failing companion adds its text under its key and the next one is
  // checked; otherwise its failure is the verification's.
  core::CheckOutcome CheckBroker(const Context& ctx, const KafkaBroker& b, bool warnings_mode);

  // The distinct topic names of the cluster, in no fixed order.
  Result<std::vector<std::string>> GetTopics(const Context& ctx, const std::string& name);

 private:
  std::shared_ptr<KafkaBrokerStorage> storage_;
  ClientFactory factory_;
  log::Logger logger_;
  CompanionChecks checks_;
  core::brokers::ClientCache<Client, ClientConfig> cache_;
};

}  // namespace zevu::kafka
