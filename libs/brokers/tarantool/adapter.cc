/*
 * Translates between the program's generic broker rows and the Tarantool service: rows are mapped
 * to Tarantool records on the way in, and spaces and review figures come back as generic queues
 * and statistics. Adapter keeps no connection itself; it asks the shared service for clients and
 * checks. StatisticBuilder takes its figures from the service's review of the broker, looked up by
 * name.
 */
#include "libs/brokers/tarantool/adapter.h"

#include <set>

#include "libs/brokers/tarantool/lua.h"

namespace zevu::tarantool {

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<TarantoolBroker> brokers;
  for (const auto& row : rows) {
    if (row.Type == TarantoolMapper::kType) brokers.push_back(mapper_.MapEntityToInternal(row));
  }
  service_->UpdateBrokers(std::move(brokers));
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: a Tarantool check has no optional parts.
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, mapper_.MapEntityToInternal(row)));
  ZEVU_ASSIGN_OR_RETURN(auto r, client->Eval(ctx, "return box.space._space:select{}"));
  std::vector<core::Queue> out;
  const msgpack::Value* list = FirstValue(r);
  // An answer of another shape gives an empty list, not an error.
  if (list == nullptr || !list->is_array()) return out;
  std::set<std::string> seen;
  for (const auto& t : list->array) {
    // Tuples of _space hold the space's name as their third field; shorter tuples and names that
    // are not strings are skipped.
    if (!t.is_array() || t.array.size() < 3 || !t.array[2].is_string()) continue;
    const std::string& name = t.array[2].bytes;
    if (name.starts_with('_') || !seen.insert(name).second) continue;
    out.push_back({.Name = name,
                   .Type = std::string(core::kQueueTypeQueue),
                   .BrokerName = row.Name,
                   .BrokerType = std::string(TarantoolMapper::kType)});
  }
  return out;
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    logger_.Debug("clearing cache for broker", {log::F("broker", name)});
    service_->CleanCache(name);
  }
}

// A review without a status counts as not running and gives kError, while a missing uptime or
// memory leaves that field as it was. An uptime of 90 seconds becomes 90000.
Status StatisticBuilder::AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) {
  ZEVU_ASSIGN_OR_RETURN(auto review, service()->GetBrokerReview(ctx.WithTimeout(kPingLimit), row.Name));
  if (review.uptimeSeconds) s.uptimeInMillis = *review.uptimeSeconds * 1000;
  const bool running = review.status && *review.status == api::TarantoolBrokerConfigReviewDtoStatus::kRunning;
  s.running = running;
  if (review.memory) s.memUsed = review.memory->quotaUsedBytes;
  s.status = api::BrokerStatus(running ? api::BrokerStatus::kRunning : api::BrokerStatus::kError);
  return {};
}

}  // namespace zevu::tarantool
