// The adapters of the broker families, by family, in registration order.
//
// The wiring registers the families' adapters once at start, before any
// request, in the order KAFKA, RABBITMQ, ARTEMIS, TARANTOOL, REDIS, ETCD,
// NATS (apps/zevu/compose: WireBrokerFamilies); afterwards any thread
// reads the registry. Register takes the write lock, Get and GetAll the
// read lock; adapters are called outside the lock.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/core/adapter.h"
#include "libs/core/broker_type.h"

namespace zevu::core {

class AdapterRegistry {
 public:
  AdapterRegistry() = default;
  AdapterRegistry(const AdapterRegistry&) = delete;
  AdapterRegistry& operator=(const AdapterRegistry&) = delete;

  // Files `adapter` under its GetBrokerType(). A second adapter of the same
  // family replaces the first and keeps the first one's place in the
  // order. A null adapter is ignored.
  void Register(std::shared_ptr<BrokerAdapterService> adapter);

  // The adapter of `type`, or "adapter not found for broker type: <key>".
  Result<std::shared_ptr<BrokerAdapterService>> Get(BrokerType type) const;
  // The same for a family key as rows carry it ("KAFKA"); a key that names
  // no family gives the same error with the key as given.
  Result<std::shared_ptr<BrokerAdapterService>> Get(std::string_view key) const;

  // A copy of every registered adapter, in registration order.
  std::vector<std::shared_ptr<BrokerAdapterService>> GetAll() const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<BrokerAdapterService>> adapters_;  // guarded by mu_; one a family
};

}  // namespace zevu::core
