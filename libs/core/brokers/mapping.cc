/*
 * Keeps one mapping per type under a reader-writer lock: lookups may overlap, while filing
 * excludes them.
 */
#include "libs/core/brokers/mapping.h"

#include <mutex>
#include <utility>

namespace zevu::core::brokers {

void FamilyMappings::File(std::shared_ptr<const FamilyMapping> mapping) {
  std::unique_lock lock(mu_);
  for (auto& m : mappings_) {
    if (m->Type() == mapping->Type()) {
      // Replacing in place keeps types unique and their order stable.
      m = std::move(mapping);
      return;
    }
  }
  mappings_.push_back(std::move(mapping));
}

std::shared_ptr<const FamilyMapping> FamilyMappings::Find(std::string_view type) const {
  std::shared_lock lock(mu_);
  for (const auto& m : mappings_) {
    if (m->Type() == type) return m;
  }
  return nullptr;
}

std::vector<std::shared_ptr<const FamilyMapping>> FamilyMappings::GetAll() const {
  std::shared_lock lock(mu_);
  // Returns a copy, so callers can iterate without the lock.
  return mappings_;
}

std::shared_ptr<store::model::BrokerDTOInterface> FamilyMappings::NewRecord(std::string_view type) const {
  // Find has released the lock by now; the shared pointer keeps the mapping alive.
  auto m = Find(type);
  return m ? m->NewRecord() : nullptr;
}

}  // namespace zevu::core::brokers
