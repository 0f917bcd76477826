// The Tarantool family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, both over the service.
#pragma once

#include <memory>

#include "libs/brokers/tarantool/mapper.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::tarantool {

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kTarantool; }
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  // The user spaces (names not beginning with "_"), as "QUEUE".
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  // Acts on the names given only: the call without names leaves every
  // connection open.
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  TarantoolMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify, then uptime, state and memory
// from its review.
class StatisticBuilder final : public core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kTarantool> {
 public:
  using FamilyStatisticBuilder::FamilyStatisticBuilder;

 private:
  Status AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) override;
};

}  // namespace zevu::tarantool
