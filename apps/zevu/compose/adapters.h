// The broker families as the wiring sees them: one adapter a family, kept
// in a registry by broker type, and the start-up re-verification of the
// enabled brokers.
//
// The seven families register their adapters in the wiring, in the order
// KAFKA, RABBITMQ, ARTEMIS, TARANTOOL, REDIS, ETCD, NATS. Until a family
// exists its slot stays empty and the registry holds fewer adapters.
#pragma once

#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/model/brokers.h"

namespace zevu::store::repository {
class BrokerRepository;
}

namespace zevu::compose {

// What the wiring needs of a broker family. Every operation honours the
// context it is given (its deadline and cancellation); the registry's users
// call them from any thread.
class BrokerAdapterService {
 public:
  virtual ~BrokerAdapterService() = default;
  // The family: "KAFKA", "RABBITMQ", ...
  virtual std::string GetBrokerType() const = 0;
  // Connects to the broker of the stored record and checks that it answers.
  // An error is the verification's failure (kept as the record's last error).
  virtual Status VerifyBroker(const Context& ctx, const store::model::Broker& broker) = 0;
  // Replaces the family's in-memory brokers with `brokers` (enabled and
  // verified ones of this family and others; the family keeps its own).
  virtual Status UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& brokers) = 0;
  // Closes and drops the cached clients of the named brokers; an empty list
  // means every cached client of the family.
  virtual void ClearCache(const std::vector<std::string>& names) = 0;
};

// Adapters by broker type, under a reader/writer lock.
class AdapterRegistry {
 public:
  // Files `adapter` under its broker type, replacing an earlier one.
  void Register(std::shared_ptr<BrokerAdapterService> adapter);
  // The adapter of `type`, or null.
  std::shared_ptr<BrokerAdapterService> Get(std::string_view type) const;
  // Every registered adapter, in no fixed order.
  std::vector<std::shared_ptr<BrokerAdapterService>> GetAll() const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<BrokerAdapterService>> adapters_;
};

// Start-up verification is bounded as a whole: well inside the desktop
// shell's 120 s wait for "/health".
inline constexpr std::chrono::seconds kStartupVerifyLimit{20};
// At most this many brokers are verified at the same time. Large enough
// that every broker of a desktop installation gets its turn at once: with
// fewer slots a handful of unreachable brokers would hold them all until
// the bound and leave the reachable ones unverified.
inline constexpr size_t kStartupVerifyParallel = 64;

// Verifies every enabled stored broker again through its family's adapter,
// concurrently, all of them within `limit`; a broker still unverified when
// the limit passes counts as failed with the context's error and its
// verification is abandoned (an adapter that ignores its context cannot
// hold up start-up; its late result is dropped). A record whose verified
// flag or last error changed is saved (a failed save is logged as "persist
// broker after startup reverify failed"). Brokers of a family without an
// adapter are left as they are. Fails only when the brokers cannot be read:
// "startup broker reverify: ...".
Status ReverifyEnabledBrokersAtStartup(const Context& ctx, const store::repository::BrokerRepository& repo,
                                       const AdapterRegistry& adapters, const log::Logger& logger,
                                       std::chrono::milliseconds limit = kStartupVerifyLimit);

// Hands the enabled and verified brokers to every registered adapter.
// Fails only when they cannot be read.
Status UpdateAllBrokers(const Context& ctx, const store::repository::BrokerRepository& repo,
                        const AdapterRegistry& adapters, const log::Logger& logger);

}  // namespace zevu::compose
