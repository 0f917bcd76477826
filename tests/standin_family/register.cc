/*
 * Wires the family into the program: one Service over the loopback client is shared by the
 * adapter, the statistics builder and the lookup handler. Brokers stored through the adapter are
 * therefore the ones the lookup route reads, and a check from the adapter or from a statistic
 * marks the same connection set.
 */
#include "tests/standin_family/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/registry.h"
#include "tests/standin_family/adapter.h"
#include "tests/standin_family/client.h"
#include "tests/standin_family/handler.h"
#include "tests/standin_family/lookup.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {
namespace {

// The health sweeps' check: the same as the adapter's.
class Statistics final : public core::brokers::BrokerStatisticBuilder {
 public:
  explicit Statistics(std::shared_ptr<Service> service) : service_(std::move(service)) {}
  core::BrokerType GetBrokerType() const override { return kFamily; }
  api::BrokerStatistic BuildStatistic(const Context& ctx, const store::model::Broker& row) override {
    api::BrokerStatistic s{.name = row.Name, .type = api::BrokerType(row.Type)};
    // The check runs on a fresh record made from the row, so the broker need not be stored first;
    // success also marks its name as connected.
    Status st = service_->Check(ctx, FromRow(row));
    s.running = st.has_value();
    s.status = api::BrokerStatus(st ? api::BrokerStatus::kRunning : api::BrokerStatus::kError);
    if (!st) s.errorMessage = st.error().message();
    return s;
  }

 private:
  std::shared_ptr<Service> service_;
};

}  // namespace

Status RegisterStandin(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "standin")});
  auto service = std::make_shared<Service>(NewLoopbackClient(), logger);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.statistic_builders.push_back(std::make_shared<Statistics>(service));
  w.operations.set_lookup(std::make_shared<LookupHandler>(std::make_shared<Handler>(service, logger)));
  return {};
}

}  // namespace zevu::standin
