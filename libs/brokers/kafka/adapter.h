// The Kafka family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, over the service.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "libs/brokers/kafka/mapper.h"
#include "libs/brokers/kafka/service.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::kafka {

// The per-broker topic catalogue kept by the topic service: refreshed when
// a broker is new or changed, dropped when it leaves.
class TopicCache {
 public:
  virtual ~TopicCache() = default;
  // Returns at once; the refresh runs in the background on `ctx`.
  virtual void UpdateCache(const Context& ctx, const std::string& broker) = 0;
  virtual void EvictCacheForBroker(const std::string& broker) = 0;
};

// Equal in name, bootstrap list, id, enabled and the companion services'
// addresses and security types; nothing else counts as a change of the
// catalogue (the new settings still reach the next client).
bool EqualKafkaBroker(const KafkaBroker& a, const KafkaBroker& b);

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, log::Logger logger);
  ~Adapter() override;

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kKafka; }
  // Makes the storage hold the rows' Kafka brokers; brokers that left lose
  // their client and catalogue; the catalogue of new or changed ones (of
  // all of them when nothing changed and none left) is refreshed in the
  // background.
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  void ClearCache(const std::vector<std::string>& names) override;

  void SetTopicCache(std::shared_ptr<TopicCache> cache);
  // Called with each broker that leaves (removed, disabled) as its cache is
  // cleared: the live views of it end. Set before the adapter serves.
  void OnBrokerGone(std::function<void(const std::string&)> fn) { gone_ = std::move(fn); }
  const std::shared_ptr<Service>& service() const { return service_; }
  const KafkaMapper& mapper() const { return mapper_; }

 private:
  std::shared_ptr<TopicCache> topic_cache() const;

  std::shared_ptr<Service> service_;
  KafkaMapper mapper_;
  log::Logger logger_;
  mutable std::mutex mu_;
  std::shared_ptr<TopicCache> topics_;  // guarded by mu_; may be null
  std::function<void(const std::string&)> gone_;
};

// The health check: the connection check, no figures.
using StatisticBuilder = core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kKafka>;

}  // namespace zevu::kafka
