/*
 * Keeps two collections under one shared mutex: the family's brokers by name, and the names that
 * passed a check. Replace swaps in a whole new broker map and prunes the names, Check adds a name,
 * Forget removes names without touching the map, and Queues reads the map alone.
 */
#include "tests/standin_family/service.h"

#include <mutex>
#include <sstream>

#include "libs/core/broker_type.h"
#include "tests/standin_family/errors.h"

namespace zevu::standin {

Broker FromRow(const store::model::Broker& row) {
  Broker b{.name = row.Name, .endpoint = {.broker = row.Name, .address = row.Properties.Get("address")}, .queues = {}};
  std::stringstream list(row.Properties.Get("queues"));
  // Empty pieces are skipped, so "a,,b," gives a and b.
  for (std::string q; std::getline(list, q, ',');) {
    if (!q.empty()) b.queues.push_back(q);
  }
  return b;
}

Service::Service(std::shared_ptr<Client> client, log::Logger logger)
    : client_(std::move(client)), logger_(std::move(logger)) {}

void Service::Replace(const Context&, const std::vector<store::model::Broker>& rows) {
  std::map<std::string, Broker> fresh;
  const std::string_view own = core::BrokerTypeName(core::BrokerType::kTarantool);
  for (const auto& row : rows) {
    // With two rows of one name, emplace keeps the first.
    if (row.Type == own) fresh.emplace(row.Name, FromRow(row));
  }
  std::unique_lock lock(mu_);
  for (auto it = connected_.begin(); it != connected_.end();) {
    it = fresh.contains(*it) ? std::next(it) : connected_.erase(it);
  }
  brokers_ = std::move(fresh);
}

Status Service::Check(const Context& ctx, const Broker& b) {
  // Pinged before the lock is taken, so a hanging broker does not hold up other callers; a failed
  // ping leaves an earlier connected mark in place.
  ZEVU_RETURN_IF_ERROR(client_->Ping(ctx, b.endpoint));
  std::unique_lock lock(mu_);
  connected_.insert(b.name);
  return {};
}

Result<std::vector<core::Queue>> Service::Queues(const std::string& broker) const {
  std::shared_lock lock(mu_);
  auto it = brokers_.find(broker);
  // Wrapping the sentinel lets the handler's table recognise the error while the text names the
  // broker.
  if (it == brokers_.end()) return Fail(Error("standin broker not found: " + broker, Error(kErrBrokerNotFound)));
  std::vector<core::Queue> out;
  for (const auto& q : it->second.queues) {
    out.push_back({.Name = q, .Type = std::string(core::kQueueTypeQueue), .BrokerName = broker,
                   .BrokerType = std::string(core::BrokerTypeName(core::BrokerType::kTarantool))});
  }
  return out;
}

void Service::Forget(const std::vector<std::string>& names) {
  std::unique_lock lock(mu_);
  for (const auto& n : names) connected_.erase(n);
}

std::set<std::string> Service::Connected() const {
  std::shared_lock lock(mu_);
  return connected_;
}

}  // namespace zevu::standin
