// The etcd family's adapter (the family contract of libs/core/adapter.h)
// and its statistic builder for the health sweeps, over the service and
// the personal watchers.
#pragma once

#include <memory>

#include "libs/brokers/etcd/mapper.h"
#include "libs/brokers/etcd/service.h"
#include "libs/brokers/etcd/watchers.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"

namespace zevu::etcd {

// Equal in everything a connection is made from (and id and enabled).
bool EqualEtcdBroker(const EtcdBroker& a, const EtcdBroker& b);

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, std::shared_ptr<WatcherService> watchers, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kEtcd; }
  // Makes the registry hold the rows' etcd brokers; brokers that left lose
  // their client (with its keep-alives) and their watches; new or changed
  // ones (all of them when nothing changed) get a client and their
  // watchers.
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  // Acts on the names given only.
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<WatcherService> watchers_;
  EtcdMapper mapper_;
  log::Logger logger_;
};

// The health check: the broker's Verify, no figures.
using StatisticBuilder = core::brokers::FamilyStatisticBuilder<Service, core::BrokerType::kEtcd>;

}  // namespace zevu::etcd
