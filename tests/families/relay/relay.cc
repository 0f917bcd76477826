/*
 * Keeps relay messages in memory, in one mutex-guarded map shared by the adapter and the steps.
 * Send appends the message text to a queue, ReadAll copies out what the queue holds, and the
 * adapter lists the queue names. Broker records take a separate path: they are mapped from the
 * stored rows into the family's storage.
 */
#include "tests/families/relay/relay.h"

#include <utility>

namespace zevu::relay {

void Queues::Put(const std::string& broker, const std::string& queue, std::string body) {
  std::lock_guard lock(mu_);
  // The first message to a broker and queue pair creates the queue; there is no separate step to
  // declare it.
  held_[{broker, queue}].push_back(std::move(body));
}

// Returns a copy made under the lock and removes nothing, so a second read gives the same messages
// again. An unknown queue gives an empty list.
std::vector<std::string> Queues::Held(const std::string& broker, const std::string& queue) const {
  std::lock_guard lock(mu_);
  auto it = held_.find({broker, queue});
  return it == held_.end() ? std::vector<std::string>{} : it->second;
}

// The map is ordered by broker, then queue, so the names come out sorted and without duplicates.
std::vector<std::string> Queues::Names(const std::string& broker) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [key, bodies] : held_) {
    if (key.first == broker) out.push_back(key.second);
  }
  return out;
}

Adapter::Adapter(std::shared_ptr<Queues> queues, std::shared_ptr<RelayBrokerStorage> storage, log::Logger logger)
    : queues_(std::move(queues)), storage_(std::move(storage)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<RelayBroker> records;
  for (const auto& row : rows) {
    // Rows of other families are skipped.
    if (row.Type == RelayMapper::kType) records.push_back(mapper_.MapEntityToInternal(row));
  }
  storage_->UpdateBrokers(std::move(records));
}

// Contacts nothing: a default outcome is recorded for the row.
void Adapter::VerifyBroker(const Context&, store::model::Broker& row, bool) {
  core::RecordCheck(logger_, row, core::CheckOutcome{});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context&, const store::model::Broker& row) {
  std::vector<core::Queue> out;
  for (std::string& name : queues_->Names(row.Name)) {
    out.push_back({.Name = std::move(name),
                   .Type = std::string(core::kQueueTypeQueue),
                   .BrokerName = row.Name,
                   .BrokerType = std::string(core::BrokerTypeName(kFamily))});
  }
  return out;
}

// Must agree with the operations this class overrides, Send and ReadAll.
bool Steps::Serves(core::StepKind kind) const {
  return kind == core::StepKind::kSend || kind == core::StepKind::kReadAll;
}

Status Steps::Send(const Context&, const api::Queue& queue, std::string_view message_template) const {
  queues_->Put(queue.brokerName.value_or(""), queue.name.value_or(""), std::string(message_template));
  return {};
}

Result<std::vector<std::string>> Steps::ReadAll(const Context&, std::string_view selector, std::string_view) const {
  // A selector from which either name cannot be read ends the call with that error, before the
  // queues are touched.
  ZEVU_ASSIGN_OR_RETURN(std::string broker, core::SelectorText(selector, "brokerName"));
  ZEVU_ASSIGN_OR_RETURN(std::string queue, core::SelectorText(selector, "queueName"));
  return queues_->Held(broker, queue);
}

}  // namespace zevu::relay
