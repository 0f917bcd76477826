// The usable brokers of one family, in memory, by name: what every
// operation of a family that names a broker looks up (never the main
// store). The family's adapter fills its storage through UpdateBrokers
// whenever the registry hands it the family's usable rows. Each family
// names its own in its folder (libs/brokers/<family>/storage.h):
//
//   using RedisBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::RedisBroker>;
//   auto storage = std::make_shared<RedisBrokerStorage>("redis broker not found: ");
//   storage->UpdateBrokers({redis_mapper.MapEntityToInternal(row)});
//   auto b = storage->GetBrokerByNameOrError("cache");  // "redis broker not found: cache"
//
// Readers share the lock, writers take it alone, each only for its own map
// access. Records are held as shared, immutable values: a record a caller
// got stays valid (and unchanged) after the storage dropped or replaced it.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/store/model/brokers.h"

namespace zevu::core::brokers {

// The identity of every "broker not found" of a storage, generic or a
// family's: handlers match it with Is(), whatever the family's text.
inline constexpr Sentinel kErrStorageBrokerNotFound{"broker not found"};

template <class T>
class BrokerStorage {
 public:
  using Record = std::shared_ptr<const T>;

  bool Contains(const std::string& name) const {
    std::shared_lock lock(mu_);
    return brokers_.contains(name);
  }

  // The record, or "broker not found: <name>".
  Result<Record> GetBrokerByName(const std::string& name) const {
    std::shared_lock lock(mu_);
    auto it = brokers_.find(name);
    if (it == brokers_.end()) return Fail(Error("broker not found: " + name, Error(kErrStorageBrokerNotFound)));
    return it->second;
  }

  // Every record, in no fixed order; the list is the caller's.
  std::vector<Record> GetBrokers() const {
    std::shared_lock lock(mu_);
    std::vector<Record> out;
    out.reserve(brokers_.size());
    for (const auto& [name, rec] : brokers_) out.push_back(rec);
    return out;
  }

  // Files `record` under its name, replacing one of the same name.
  void AddBroker(T record) {
    auto rec = std::make_shared<const T>(std::move(record));
    std::unique_lock lock(mu_);
    brokers_[rec->GetName()] = std::move(rec);
  }

  // Drops `name`; a name not held is no error.
  void RemoveBroker(const std::string& name) {
    std::unique_lock lock(mu_);
    brokers_.erase(name);
  }

  // The storage holds exactly `records` afterwards; of two records of one
  // name the later one stays.
  void UpdateBrokers(std::vector<T> records) {
    std::unordered_map<std::string, Record> fresh;
    fresh.reserve(records.size());
    for (auto& r : records) {
      auto rec = std::make_shared<const T>(std::move(r));
      fresh[rec->GetName()] = std::move(rec);
    }
    std::unique_lock lock(mu_);
    brokers_.swap(fresh);
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Record> brokers_;  // guarded by mu_
};

// A family's storage: the generic one, plus the look-up whose failure names
// the family ("kafka cluster not found: <name>").
template <class T>
class FamilyBrokerStorage : public BrokerStorage<T> {
 public:
  explicit FamilyBrokerStorage(std::string_view not_found_prefix) : prefix_(not_found_prefix) {}

  Result<typename BrokerStorage<T>::Record> GetBrokerByNameOrError(const std::string& name) const {
    auto r = this->GetBrokerByName(name);
    if (!r) return Fail(Error(prefix_ + name, Error(kErrStorageBrokerNotFound)));
    return r;
  }

 private:
  std::string prefix_;
};

}  // namespace zevu::core::brokers
