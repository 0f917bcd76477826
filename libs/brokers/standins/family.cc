/*
 * Both the health sweep and the statistics rest on Check, which asks the probe for a row's
 * endpoint and then reaches it; each caller turns the resulting Status into its own answer. The
 * broker set lives in the probe alone, replaced through UpdateBrokers.
 */
#include "libs/brokers/standins/family.h"

#include <utility>

#include "libs/core/registry.h"

namespace zevu::standins {

using store::model::Broker;

Family::Family(core::BrokerType type, std::unique_ptr<FamilyProbe> probe, log::Logger logger)
    : type_(type), probe_(std::move(probe)), logger_(std::move(logger)) {}

void Family::UpdateBrokers(const Context&, const std::vector<Broker>& rows) { probe_->Replace(rows); }

Status Family::Check(const Context& ctx, const Broker& row) const {
  // A row that yields no endpoint fails here, before any connection is tried.
  ZEVU_ASSIGN_OR_RETURN(Endpoint e, probe_->Where(row));
  return Probe(ctx, e);
}

void Family::VerifyBroker(const Context& ctx, Broker& row, bool) {
  core::RecordCheck(logger_, row, {.status = Check(ctx, row), .warnings = {}});
}

Result<std::vector<core::Queue>> Family::GetAllQueues(const Context&, const Broker&) {
  return std::vector<core::Queue>{};
}

void Family::ClearCache(const std::vector<std::string>&) {}

api::BrokerStatistic Family::BuildStatistic(const Context& ctx, const Broker& row) {
  api::BrokerStatistic s;
  s.name = row.Name;
  s.type = api::BrokerType(row.Type);
  // Membership is asked first, so a row the probe does not hold is reported as an error without
  // being contacted.
  Status st = probe_->Holds(row.Name) ? Check(ctx, row) : Fail("broker not found: " + row.Name);
  if (st) {
    s.status = api::BrokerStatus(api::BrokerStatus::kRunning);
    s.running = true;
  } else {
    s.status = api::BrokerStatus(api::BrokerStatus::kError);
    s.running = false;
    s.errorMessage = st.error().message();
  }
  return s;
}

Status RegisterStandin(core::Wiring& w, core::BrokerType type, std::unique_ptr<FamilyProbe> probe) {
  // One object serves both registrations, so statistics consult the same probe that the adapter's
  // UpdateBrokers fills.
  auto family = std::make_shared<Family>(
      type, std::move(probe),
      w.logger.With({log::F("family", std::string(core::BrokerTypeName(type))), log::F("standin", true)}));
  w.adapters.Register(family);
  w.statistic_builders.push_back(family);
  return {};
}

}  // namespace zevu::standins
