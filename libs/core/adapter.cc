#include "libs/core/adapter.h"

#include <utility>

#include "libs/common/base/secrets.h"
#include "libs/common/json/record.h"

namespace zevu::core {
namespace {

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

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
      for (auto& t : texts) list.push_back(ScrubSecrets(t));
    }
  }
  if (!passed && !outcome.status.error().message().empty()) {
    // Scrubbed before the cut, so a cut cannot leave part of a secret.
    row.LastError = CutAtCharacter(ScrubSecrets(outcome.status.error().message()), kLastErrorLimit);
    row.Enabled = false;
  } else {
    row.LastError.reset();
  }
  row.Verified = passed;
}

}  // namespace zevu::core
