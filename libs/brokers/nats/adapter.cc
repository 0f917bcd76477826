/*
 * Turns the store's broker rows into the records the service's registry holds, and stream names
 * into queues. An update compares the new rows with the registry, replaces its contents and only
 * then drops what was cached for brokers gone or altered, so the old records must be read first.
 */
#include "libs/brokers/nats/adapter.h"

#include <map>
#include <set>

namespace zevu::nats {

Adapter::Adapter(std::shared_ptr<Service> service, std::shared_ptr<Streams> streams,
                 std::shared_ptr<Consumers> consumers, log::Logger logger)
    : service_(std::move(service)),
      streams_(std::move(streams)),
      consumers_(std::move(consumers)),
      logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<NatsBroker> fresh;
  for (const auto& row : rows) {
    if (row.Type == NatsMapper::kType) fresh.push_back(mapper_.MapEntityToInternal(row));
  }
  // Keyed by name, so a renamed broker counts as one removed and one new. With a and b held, and
  // rows for b with another Url and for c, removed is a and changed is b and c.
  std::map<std::string, NatsBrokerStorage::Record> old;
  for (auto& rec : service_->storage()->GetBrokers()) old.emplace(rec->Name, rec);
  std::set<std::string> names;
  std::vector<std::string> changed;
  for (const auto& b : fresh) {
    names.insert(b.Name);
    auto it = old.find(b.Name);
    // The password counts too: a connection made with an old one is not
    // kept.
    if (it == old.end() || it->second->Url != b.Url || it->second->Username != b.Username ||
        it->second->Password != b.Password || it->second->ID != b.ID || it->second->Enabled != b.Enabled) {
      changed.push_back(b.Name);
    }
  }
  std::vector<std::string> removed;
  for (const auto& [name, rec] : old) {
    if (!names.contains(name)) removed.push_back(name);
  }
  // The new records go in before the clearing, so that whoever looks a broker up after it finds
  // the new settings.
  service_->storage()->UpdateBrokers(std::move(fresh));
  if (!removed.empty()) ClearCache(removed);
  for (const auto& name : changed) service_->ClearCacheForBrokerName(name);
}

// A failed check is not returned: its status goes to RecordCheck along with the row.
void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: a NATS check has no optional parts.
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  // A failed listing is passed on as it is; no streams give an empty list, not an error.
  ZEVU_ASSIGN_OR_RETURN(auto names, streams_->Names(ctx, row.Name));
  std::vector<core::Queue> out;
  for (auto& n : names) {
    out.push_back({.Name = std::move(n),
                   .Type = std::string(core::kQueueTypeQueue),
                   .BrokerName = row.Name,
                   .BrokerType = std::string(NatsMapper::kType)});
  }
  return out;
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    logger_.Debug("clearing cache for broker", {log::F("broker", name)});
    consumers_->InvalidateBroker(name);
    service_->ClearCacheForBrokerName(name);
  }
}

}  // namespace zevu::nats
