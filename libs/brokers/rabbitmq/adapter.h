// The RabbitMQ family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, both over the service.
#pragma once

#include <memory>

#include "libs/brokers/rabbitmq/mapper.h"
#include "libs/brokers/rabbitmq/service.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::rabbitmq {

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kRabbitmq; }
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  // An AMQP connection and the management overview, within `ctx`; the
  // warnings mode changes nothing (the check has no optional parts).
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  // The family caches no client: one debug line a name.
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  RabbitMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify, then uptime, memory and free disk
// from its review; a node that reports itself not running is down.
class StatisticBuilder final : public core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kRabbitmq> {
 public:
  using FamilyStatisticBuilder::FamilyStatisticBuilder;

 private:
  Status AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) override;
};

}  // namespace zevu::rabbitmq
