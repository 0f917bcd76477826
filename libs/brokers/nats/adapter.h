// The NATS family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, over the service.
#pragma once

#include <memory>

#include "libs/brokers/nats/consumers.h"
#include "libs/brokers/nats/mapper.h"
#include "libs/brokers/nats/service.h"
#include "libs/brokers/nats/streams.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::nats {

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, std::shared_ptr<Streams> streams, std::shared_ptr<Consumers> consumers,
          log::Logger logger);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kNats; }
  // Makes the registry hold the rows' NATS brokers; brokers that left lose
  // their connection and their cached consumer lists, changed ones (any
  // setting a connection is made from, credentials included) their
  // connection.
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  // One queue per stream, in the server's order.
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  // Acts on the names given only.
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<Streams> streams_;
  std::shared_ptr<Consumers> consumers_;
  NatsMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify on a connection of its own.
using StatisticBuilder = core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kNats>;

}  // namespace zevu::nats
