// The cluster-level views of a registered Kafka broker: the broker list
// with health, features and topic counts, the cluster's figures counted
// from its metadata, the settings of one node (BrokerInfoService); the node
// list with traffic rates, the metrics one node exposes, and the change of
// one setting of a node (NodesService).
//
// Neither service keeps state between calls: every call takes a client
// from its factory and the broker record the storage holds at that moment.
// The health of a broker is the outcome of the latest health check the
// sweeps ran on it (HealthBook, filled by the family's statistic builder):
// "online" when it passed, "offline" when it failed, "initializing" before
// the first one. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/BrokerStatistic.h"
#include "libs/common/model/gen/KafkaBrokerConfigDto.h"
#include "libs/common/model/gen/KafkaBrokerStats.h"
#include "libs/common/model/gen/KafkaNode.h"
#include "libs/common/model/gen/KafkaNodeConfigItem.h"
#include "libs/common/model/gen/KafkaNodeMetrics.h"
#include "libs/common/model/gen/KafkaNodesLogdirs.h"
#include "libs/common/model/gen/KafkaRichBrokerDto.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::kafka {

struct TopicInfo;  // topics/topics.h
class Service;     // service.h

// ---- health ----

// The latest health check of each broker, by name.
class HealthBook {
 public:
  void Record(const api::BrokerStatistic& statistic);
  std::optional<api::BrokerStatistic> Get(const std::string& name) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, api::BrokerStatistic> latest_;  // guarded by mu_
};

// A statistic builder that writes every outcome of `inner` into `book`.
class RecordingStatisticBuilder final : public core::brokers::BrokerStatisticBuilder {
 public:
  RecordingStatisticBuilder(std::shared_ptr<core::brokers::BrokerStatisticBuilder> inner,
                            std::shared_ptr<HealthBook> book)
      : inner_(std::move(inner)), book_(std::move(book)) {}
  api::BrokerStatistic BuildStatistic(const Context& ctx, const store::model::Broker& row) override;
  core::BrokerType GetBrokerType() const override { return inner_->GetBrokerType(); }

 private:
  std::shared_ptr<core::brokers::BrokerStatisticBuilder> inner_;
  std::shared_ptr<HealthBook> book_;
};

// ---- the cluster as the views see it ----

// The settings of one node, or what the cluster refused about them.
class KafkaNodesClient {
 public:
  virtual ~KafkaNodesClient() = default;
  // The nodes and every topic of the cluster, with the controller's id.
  virtual Result<ClusterMetadata> Metadata(const Context& ctx) = 0;
  // DescribeConfigs of the one broker resource `node`: one answer per
  // resource, in the cluster's order.
  virtual Result<std::vector<TopicConfigs>> DescribeNodeConfigs(const Context& ctx, int64_t node) = 0;
  // IncrementalAlterConfigs that sets `name` to `value` on `node`, sent to
  // that node: one answer per resource ("" error when it was done).
  virtual Result<std::vector<NamedResult>> SetNodeConfig(const Context& ctx, const BrokerNode& node,
                                                         const std::string& name, const std::string& value) = 0;
};

struct NodesCluster {
  std::shared_ptr<KafkaNodesClient> client;
  std::shared_ptr<const KafkaBroker> broker;
};
// The client and the stored record of a registered broker, by name
// ("kafka cluster not found: <name>" otherwise).
using KafkaNodesClientFactory = std::function<Result<NodesCluster>(const std::string& broker)>;

// The clients of the registered brokers of `service`: the metadata and
// the settings over the broker's live client (its administration handle),
// a change of a setting over a connection of our own (SetNodeConfigOverWire).
KafkaNodesClientFactory ServiceNodesClients(std::shared_ptr<Service> service);

// IncrementalAlterConfigs setting `name` to `value` on `node`, sent to that
// node over a connection of our own with the broker's TLS and SASL
// settings: the cluster's answer per resource.
Result<std::vector<NamedResult>> SetNodeConfigOverWire(const Context& ctx, const KafkaBroker& broker,
                                                       const BrokerNode& node, const std::string& name,
                                                       const std::string& value);

// ---- metrics ----

// One sample a node exposes.
struct RawMetric {
  std::string name;
  std::map<std::string, std::string> labels;
  float value = 0;
  bool operator==(const RawMetric&) const = default;
};

// The samples of each node, by node id; a node that could not be read has
// no entry. Never fails.
class NodeMetricsCollector {
 public:
  virtual ~NodeMetricsCollector() = default;
  virtual std::map<int32_t, std::vector<RawMetric>> Collect(const Context& ctx, const KafkaBroker* broker,
                                                            const std::vector<BrokerNode>& nodes) const = 0;
};

// The bytes-in and bytes-out rates of a node's samples: the broker-wide
// fifteen-minute rate, else its five-minute rate; none when no sample
// qualifies (a sample that is not a finite number never does).
struct TrafficRates {
  std::optional<float> bytes_in;
  std::optional<float> bytes_out;
};
TrafficRates BrokerTrafficRates(const std::vector<RawMetric>& samples);

// The sample as the interface shows it: the labels as a JSON object text
// with sorted keys (absent without labels), the value absent when it is
// not a finite number.
api::KafkaMetric MetricToDto(const RawMetric& sample);

// ---- the services ----

class BrokerInfoService {
 public:
  struct Deps {
    std::shared_ptr<KafkaBrokerStorage> storage;
    KafkaNodesClientFactory clients;
    std::shared_ptr<const HealthBook> health;  // may be null: every broker "initializing"
    // The catalogue's topics of a broker.
    std::function<Result<std::vector<std::shared_ptr<const TopicInfo>>>(const Context&, const std::string&)> topics;
  };
  explicit BrokerInfoService(Deps deps) : deps_(std::move(deps)) {}

  // Every registered broker, in no fixed order. Never fails: a topic list
  // that cannot be read leaves the counts out.
  std::vector<api::KafkaRichBrokerDto> GetKafkaBrokers(const Context& ctx) const;
  // "failed to get metadata: %w".
  Result<api::KafkaBrokerStats> GetBrokerStats(const Context& ctx, const std::string& broker) const;
  // "failed to describe broker configs: %w", "no config found for broker
  // %d", "failed to get broker %d config: %w".
  Result<std::vector<api::KafkaBrokerConfigDto>> GetBrokerConfig(const Context& ctx, const std::string& broker,
                                                                 int64_t node) const;

 private:
  Deps deps_;
};

class NodesService {
 public:
  struct Deps {
    KafkaNodesClientFactory clients;
    std::shared_ptr<const NodeMetricsCollector> metrics;  // may be null: no samples
    log::Logger logger;
  };
  explicit NodesService(Deps deps) : deps_(std::move(deps)) {}

  // Sorted by id. "failed to get kafka metadata: %w".
  Result<std::vector<api::KafkaNode>> GetKafkaNodes(const Context& ctx, const std::string& broker) const;
  // "kafka node %d not found for broker %s" when the cluster has no such
  // node; every node is read, the one asked for answered.
  Result<api::KafkaNodeMetrics> GetKafkaNodeMetrics(const Context& ctx, const std::string& broker, int64_t node) const;
  // Always empty once the cluster answered.
  Result<std::vector<api::KafkaNodesLogdirs>> GetAllKafkaNodesLogdirs(
      const Context& ctx, const std::string& broker, const std::optional<std::vector<int64_t>>& nodes) const;
  // "config value is required", "failed to update kafka node config: %w",
  // "failed to update kafka node config %s for broker %d: %w".
  Status UpdateKafkaNodeConfigByName(const Context& ctx, const std::string& broker, int64_t node,
                                     const std::string& name,
                                     const std::optional<api::KafkaNodeConfigItem>& item) const;

 private:
  Result<std::pair<ClusterMetadata, std::shared_ptr<const KafkaBroker>>> LoadMetadata(
      const Context& ctx, const std::string& broker, std::shared_ptr<KafkaNodesClient>* client = nullptr) const;

  Deps deps_;
};

}  // namespace zevu::kafka
