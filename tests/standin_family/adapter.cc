/*
 * Hands broker updates, checks, queue lookups and cache clearing to the shared Service, so no
 * broker state lives here.
 */
#include "tests/standin_family/adapter.h"

namespace zevu::standin {

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) {
  service_->Replace(ctx, rows);
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // No optional parts: the warnings mode changes nothing.
  core::RecordCheck(logger_, row, {.status = service_->Check(ctx, FromRow(row)), .warnings = {}});
}

// Only row.Name is used: the queues come from the last UpdateBrokers, not from the properties of
// this row.
Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context&, const store::model::Broker& row) {
  return service_->Queues(row.Name);
}

void Adapter::ClearCache(const std::vector<std::string>& names) { service_->Forget(names); }

}  // namespace zevu::standin
