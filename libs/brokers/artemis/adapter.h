// The Artemis family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps.
#pragma once

#include <memory>

#include "libs/brokers/artemis/mapper.h"
#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/services.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::artemis {

// Equal in name, URL, management address, credentials, id and enabled
// (TLS settings alone are not compared: the client cache notices them).
bool EqualArtemisBroker(const ArtemisBroker& a, const ArtemisBroker& b);

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<BrokerService> brokers, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kArtemis; }
  // The store holds the rows' Artemis brokers afterwards; brokers that left
  // or changed lose their cached HTTP client.
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  // The queues of every address of the broker.
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<BrokerService> brokers_;
  QueueService queues_;
  ArtemisMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify, then its review: uptime, and
// "ERROR" (running false) when the broker says it is not started.
class StatisticBuilder final : public core::brokers::FamilyStatisticBuilder<BrokerService, core::BrokerType::kArtemis> {
 public:
  using FamilyStatisticBuilder::FamilyStatisticBuilder;

 protected:
  Status AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) override;
};

}  // namespace zevu::artemis
