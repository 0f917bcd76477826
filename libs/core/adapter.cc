#include "libs/core/adapter.h"

#include <utility>

#include "libs/common/json/record.h"

namespace zevu::core {
namespace {

constexpr json::FieldDesc kQueueFields[] = {
    json::Required<&Queue::Name>("name"),
    json::Required<&Queue::Type>("type"),
    json::Required<&Queue::BrokerName>("brokerName"),
    json::Required<&Queue::BrokerType>("brokerType"),
};

}  // namespace

void WriteValue(json::Writer& w, const Queue& q) { json::WriteRecord(w, &q, kQueueFields); }
Status ReadValue(json::Reader& r, Queue& q) { return json::ReadRecord(r, &q, kQueueFields, "Queue"); }

void BrokerAdapterService::OnBrokerDisable(const store::model::Broker& row) { ClearCache({row.Name}); }

void RecordCheck(const log::Logger& logger, store::model::Broker& row, CheckOutcome outcome) {
  const bool passed = outcome.status.has_value();
  if (!passed) {
    logger.Warn("broker verification failed",
                {log::F("broker", row.Name), log::F("type", row.Type), log::Err(outcome.status.error())});
  }
  if (!outcome.warnings.empty()) {
    auto& kept = row.Warnings.map;
    if (!kept) kept.emplace();
    for (auto& [part, texts] : outcome.warnings) {
      auto& list = (*kept)[part];
      for (auto& t : texts) list.push_back(std::move(t));
    }
  }
  if (!passed && !outcome.status.error().message().empty()) {
    const std::string& text = outcome.status.error().message();
    row.LastError = text.size() > kLastErrorLimit ? text.substr(0, kLastErrorLimit) : text;
    row.Enabled = false;
  } else {
    row.LastError.reset();
  }
  row.Verified = passed;
}

}  // namespace zevu::core
