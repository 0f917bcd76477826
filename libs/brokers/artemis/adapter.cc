/*
 * Keeps the Artemis broker store in step with the database rows and answers the core's calls from
 * it. UpdateBrokers maps the rows, compares them with the stored records, replaces the store and
 * then drops the cached HTTP clients of brokers that changed or left. Queue listings and the
 * health figures go by broker name, so they depend on an earlier UpdateBrokers having stored that
 * broker.
 */
#include "libs/brokers/artemis/adapter.h"

#include <map>
#include <set>

namespace zevu::artemis {

bool EqualArtemisBroker(const ArtemisBroker& a, const ArtemisBroker& b) {
  return a.Name == b.Name && a.Url == b.Url && a.ManagementAddress == b.ManagementAddress && a.Username == b.Username &&
         a.Password == b.Password && a.ID == b.ID && a.Enabled == b.Enabled;
}

Adapter::Adapter(std::shared_ptr<BrokerService> brokers, log::Logger logger)
    : brokers_(brokers), queues_(brokers, nullptr), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<ArtemisBroker> fresh;
  for (const auto& row : rows) {
    if (row.Type == ArtemisMapper::kType) fresh.push_back(mapper_.MapEntityToInternal(row));
  }
  // Taken before the store is replaced below, as the comparison needs the former records.
  std::map<std::string, std::shared_ptr<const ArtemisBroker>> old;
  for (auto& rec : brokers_->storage()->GetBrokers()) old.emplace(rec->Name, rec);
  std::set<std::string> names;
  std::vector<std::string> changed;
  for (const auto& b : fresh) {
    names.insert(b.Name);
    auto it = old.find(b.Name);
    // A new broker counts as changed. With a and b stored and rows for an edited b and a new c,
    // changed is b and c, and removed is a; a rename lands in both lists.
    if (it == old.end() || !EqualArtemisBroker(*it->second, b)) changed.push_back(b.Name);
  }
  std::vector<std::string> removed;
  for (const auto& [name, rec] : old) {
    if (!names.contains(name)) removed.push_back(name);
  }
  brokers_->UpdateBrokers(std::move(fresh));
  // Cleared after the store update, so a client made from here on finds the new records.
  if (!removed.empty()) ClearCache(removed);
  if (!changed.empty()) ClearCache(changed);
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: the check has no optional parts.
  core::RecordCheck(logger_, row, {.status = brokers_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  ZEVU_ASSIGN_OR_RETURN(auto queues, queues_.GetAllBrokerAddressQueues(ctx, row.Name, "", {}));
  std::vector<core::Queue> out;
  for (const auto& q : queues) {
    // Queues without a name are left out, since the core's entry is identified by it.
    if (!q.name || q.name->empty()) continue;
    out.push_back({.Name = *q.name,
                   .Type = std::string(core::kQueueTypeQueue),
                   .BrokerName = row.Name,
                   .BrokerType = std::string(ArtemisMapper::kType)});
  }
  return out;
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  brokers_->ClearHTTPClientCache(names);
  for (const auto& name : names) logger_.Debug("clearing cache for broker", {log::F("broker", name)});
}

// Figures come from the broker's review; a failed review is returned before s is touched. Only an
// explicit "not started" sets the ERROR status; when the broker does not say, running is left
// unset rather than false.
Status StatisticBuilder::AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) {
  ZEVU_ASSIGN_OR_RETURN(auto review, service()->GetBrokerReview(ctx, row.Name));
  s.uptimeInMillis = review.uptimeMillis;
  if (review.started.has_value()) {
    s.running = *review.started;
    if (!*review.started) s.status = api::BrokerStatus("ERROR");
  } else {
    s.running.reset();
  }
  return {};
}

}  // namespace zevu::artemis
