// The adapters of the broker families, by family, in registration order;
// beside them the families' scenario steps (steps.h), by family too.
//
// The wiring registers the families' adapters once at start, before any
// request, in the order KAFKA, RABBITMQ, ARTEMIS, TARANTOOL, REDIS, ETCD,
// NATS (apps/zevu/compose: WireBrokerFamilies); afterwards any thread
// reads the registry. Register takes the write lock, Get and GetAll the
// read lock; adapters are called outside the lock.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/core/adapter.h"
#include "libs/core/broker_type.h"

namespace zevu::core {

class StepFamily;  // steps.h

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

// The families' steps, filed by the families' registrations at start (the
// same order, the same locking as the adapters); the scenario engine reads
// them afterwards from any thread.
class StepRegistry {
 public:
  StepRegistry() = default;
  StepRegistry(const StepRegistry&) = delete;
  StepRegistry& operator=(const StepRegistry&) = delete;

  // Files `steps` under its GetBrokerType(); a second one of the same
  // family replaces the first. A null one is ignored.
  void Register(std::shared_ptr<const StepFamily> steps);

  // The steps of `type`; a family that filed none fails with an error
  // wrapping kErrStepUnsupported ("steps on ETCD: not supported by this
  // broker family").
  Result<std::shared_ptr<const StepFamily>> Get(BrokerType type) const;
  // The same for a family key as the scenario document writes it
  // ("KAFKA"; exact bytes), or a key a family filed as its alias: a key
  // that names no family fails the same way, with the key as given.
  Result<std::shared_ptr<const StepFamily>> Get(std::string_view key) const;

  // Files `key` as another name of family `type` in step documents (Kafka
  // files "KSQLDB": a ksqlDB selector reads the Kafka cluster its
  // "brokerName" names); a second alias of the same key replaces the first.
  void FileAlias(std::string_view key, BrokerType type);
  // The family type name `key` stands for: the aliased family's for an
  // alias, `key` itself for anything else.
  std::string_view Canonical(std::string_view key) const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<const StepFamily>> families_;  // guarded by mu_; one a family
  std::vector<std::pair<std::string, BrokerType>> aliases_;  // guarded by mu_
};

}  // namespace zevu::core
