#include "libs/core/registry.h"

#include <mutex>
#include <string>

namespace zevu::core {
namespace {

Error NotFound(std::string_view key) { return Error("adapter not found for broker type: " + std::string(key)); }

}  // namespace

void AdapterRegistry::Register(std::shared_ptr<BrokerAdapterService> adapter) {
  if (!adapter) return;
  const BrokerType type = adapter->GetBrokerType();
  std::unique_lock lock(mu_);
  for (auto& held : adapters_) {
    if (held->GetBrokerType() == type) {
      held = std::move(adapter);
      return;
    }
  }
  adapters_.push_back(std::move(adapter));
}

Result<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::Get(BrokerType type) const {
  std::shared_lock lock(mu_);
  for (const auto& held : adapters_) {
    if (held->GetBrokerType() == type) return held;
  }
  return Fail(NotFound(BrokerTypeName(type)));
}

Result<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::Get(std::string_view key) const {
  std::optional<BrokerType> type = ParseBrokerType(key);
  if (!type) return Fail(NotFound(key));
  return Get(*type);
}

std::vector<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::GetAll() const {
  std::shared_lock lock(mu_);
  return adapters_;
}

}  // namespace zevu::core
