// A stand-in broker family: an adapter and statistic builder that answer
// for a family without its client. It keeps the family's usable brokers
// through the probe its caller hands it (the family's storage and mapper
// in the tests' probes, testing/families.h), checks a broker by reaching it
// over TCP with the family's greeting (probe.h), serves the health sweeps
// with the same check, and lists no queues. It caches no clients. It names
// no family itself.
//
//   ZEVU_RETURN_IF_ERROR(standins::RegisterStandin(w, type, std::move(probe)));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/standins/probe.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/wiring.h"

namespace zevu::standins {

// What the stand-in needs of one family: which of the rows it keeps, and
// where a row's broker answers.
class FamilyProbe {
 public:
  virtual ~FamilyProbe() = default;
  // Keeps the family's rows of `rows` as its usable brokers.
  virtual void Replace(const std::vector<store::model::Broker>& rows) = 0;
  virtual bool Holds(const std::string& name) const = 0;
  // Where `row`'s broker answers, and what to say first.
  virtual Result<Endpoint> Where(const store::model::Broker& row) const = 0;
};

class Family final : public core::BrokerAdapterService, public core::brokers::BrokerStatisticBuilder {
 public:
  Family(core::BrokerType type, std::unique_ptr<FamilyProbe> probe, log::Logger logger);

  core::BrokerType GetBrokerType() const override { return type_; }

  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  void ClearCache(const std::vector<std::string>& names) override;

  api::BrokerStatistic BuildStatistic(const Context& ctx, const store::model::Broker& row) override;

 private:
  Status Check(const Context& ctx, const store::model::Broker& row) const;

  core::BrokerType type_;
  std::unique_ptr<FamilyProbe> probe_;
  log::Logger logger_;
};

// The stand-in of family `type` over `probe`: its adapter and statistic
// builder, filed in `w`.
Status RegisterStandin(core::Wiring& w, core::BrokerType type, std::unique_ptr<FamilyProbe> probe);

}  // namespace zevu::standins
