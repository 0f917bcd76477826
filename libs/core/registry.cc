/*
 * Keeps two lists, broker adapters and step families, each scanned for the entry that reports the
 * wanted family. Registration replaces or appends under the exclusive lock; lookups share the lock
 * and hand out shared pointers, so an object a caller holds outlives its replacement. Step lookups
 * by text go through the alias list first.
 */
#include "libs/core/registry.h"

#include <mutex>
#include <string>

#include "libs/core/steps.h"

namespace zevu::core {
namespace {

Error NotFound(std::string_view key) { return Error("adapter not found for broker type: " + std::string(key)); }

Error NoSteps(std::string_view key) { return Wrap("steps on " + std::string(key), Error(kErrStepUnsupported)); }

}  // namespace

void AdapterRegistry::Register(std::shared_ptr<BrokerAdapterService> adapter) {
  if (!adapter) return;
  const BrokerType type = adapter->GetBrokerType();
  std::unique_lock lock(mu_);
  for (auto& held : adapters_) {
    // Held adapters answer GetBrokerType under the lock, here and in the lookups, so an
    // implementation must not call back into the registry.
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
  std::shared_lock lock(mu_);
  for (const auto& held : adapters_) {
    if (BrokerTypeName(held->GetBrokerType()) == key) return held;
  }
  return Fail(NotFound(key));
}

std::vector<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::GetAll() const {
  std::shared_lock lock(mu_);
  // The copy is made before the lock is released, so callers can walk it while others register.
  return adapters_;
}

void StepRegistry::Register(std::shared_ptr<const StepFamily> steps) {
  if (!steps) return;
  const BrokerType type = steps->GetBrokerType();
  std::unique_lock lock(mu_);
  for (auto& held : families_) {
    if (held->GetBrokerType() == type) {
      held = std::move(steps);
      return;
    }
  }
  families_.push_back(std::move(steps));
}

Result<std::shared_ptr<const StepFamily>> StepRegistry::Get(BrokerType type) const {
  std::shared_lock lock(mu_);
  for (const auto& held : families_) {
    if (held->GetBrokerType() == type) return held;
  }
  return Fail(NoSteps(BrokerTypeName(type)));
}

Result<std::shared_ptr<const StepFamily>> StepRegistry::Get(std::string_view key) const {
  std::shared_lock lock(mu_);
  std::string_view name = key;
  // With "KSQLDB" filed for Kafka, the name becomes "KAFKA" and the scan below finds Kafka's
  // steps. FileAlias keeps keys unique, so at most one alias matches.
  for (const auto& [alias, type] : aliases_) {
    if (alias == key) name = BrokerTypeName(type);
  }
  for (const auto& held : families_) {
    if (BrokerTypeName(held->GetBrokerType()) == name) return held;
  }
  return Fail(NoSteps(key));
}

void StepRegistry::FileAlias(std::string_view key, BrokerType type) {
  std::unique_lock lock(mu_);
  for (auto& [alias, held] : aliases_) {
    if (alias == key) {
      held = type;
      return;
    }
  }
  aliases_.emplace_back(std::string(key), type);
}

std::string_view StepRegistry::Canonical(std::string_view key) const {
  std::shared_lock lock(mu_);
  for (const auto& [alias, type] : aliases_) {
    if (alias == key) return BrokerTypeName(type);
  }
  // This views the caller's own bytes, so it is valid only as long as they are.
  return key;
}

}  // namespace zevu::core
