// The stand-in family's adapter: the family contract of libs/core/adapter.h
// over its service. The stand-in files itself as TARANTOOL, a family not
// built yet, so that a test can register it where a real family goes.
#pragma once

#include <memory>

#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {

inline constexpr core::BrokerType kFamily = core::BrokerType::kTarantool;

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Service> service, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return kFamily; }
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  void ClearCache(const std::vector<std::string>& names) override;

 private:
  std::shared_ptr<Service> service_;
  log::Logger logger_;
};

}  // namespace zevu::standin
