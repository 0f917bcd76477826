// The relay family: a broker family of the tests that keeps each broker's
// queues in memory. A message sent to a queue stays there; a read of all
// hands over what the queue holds. Its records, storage and mapper are its
// own (storage.h, mapper.h). It is made of this folder and its entry in the
// list of families (libs/brokers/families.cmake) alone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/core/steps.h"
#include "tests/families/relay/mapper.h"
#include "tests/families/relay/storage.h"

namespace zevu::relay {

inline constexpr core::BrokerType kFamily = core::BrokerType::kRelay;

// The queues of every relay broker, by broker and queue name.
class Queues {
 public:
  void Put(const std::string& broker, const std::string& queue, std::string body);
  std::vector<std::string> Held(const std::string& broker, const std::string& queue) const;
  std::vector<std::string> Names(const std::string& broker) const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> held_;  // guarded by mu_
};

class Adapter final : public core::BrokerAdapterService {
 public:
  Adapter(std::shared_ptr<Queues> queues, std::shared_ptr<RelayBrokerStorage> storage, log::Logger logger);
  core::BrokerType GetBrokerType() const override { return kFamily; }
  void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) override;
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override;
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) override;
  void ClearCache(const std::vector<std::string>& names) override {}

  // The family's usable brokers, as the registry last handed them.
  const RelayBrokerStorage& storage() const { return *storage_; }

 private:
  std::shared_ptr<Queues> queues_;
  std::shared_ptr<RelayBrokerStorage> storage_;
  RelayMapper mapper_;
  log::Logger logger_;
};

// Sends and reads of all; no listen, no read of one.
class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<Queues> queues) : queues_(std::move(queues)) {}
  core::BrokerType GetBrokerType() const override { return kFamily; }
  bool Serves(core::StepKind kind) const override;
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<Queues> queues_;
};

}  // namespace zevu::relay
