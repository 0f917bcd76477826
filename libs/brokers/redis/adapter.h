// The Redis family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, both over the service.
#pragma once

#include <memory>

#include "libs/brokers/redis/mapper.h"
#include "libs/brokers/redis/service.h"
#include "libs/brokers/redis/streams.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::redis {

class Adapter final : public core::BrokerAdapterService {
 public:
  // `streams`, when given, lists the broker's queues (its streams' groups).
  Adapter(std::shared_ptr<Service> service, log::Logger logger, std::shared_ptr<const Streams> streams = nullptr);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kRedis; }
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  // Acts on the names given only: the call without names leaves every
  // cached client open.
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<const Streams> streams_;
  RedisMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify, then uptime and memory from its
// review; a broker without a mode in its review is down.
class StatisticBuilder final : public core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kRedis> {
 public:
  using FamilyStatisticBuilder::FamilyStatisticBuilder;

 private:
  Status AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) override;
};

}  // namespace zevu::redis
