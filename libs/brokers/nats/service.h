// The NATS family's service: the usable brokers (the family's storage),
// one cached connection per broker, the check of one broker and the two
// broker-level answers (the JetStream account review and the server's own
// description). Safe from any thread; every network wait is bounded by
// the caller's Context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/nats/client.h"
#include "libs/brokers/nats/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/NatsBrokerConfigurationDto.h"
#include "libs/common/model/gen/NatsBrokerReviewDto.h"
#include "libs/core/brokers/client_cache.h"
#include "libs/store/model/brokers.h"

namespace zevu::nats {

using store::model::NatsBroker;

// The client name a connection shows the server: this prefix and the
// broker's name.
inline constexpr std::string_view kClientNamePrefix = "zevu-go-";

// How a client for `b` connects.
ClientOptions OptionsFor(const NatsBroker& b);

class Service {
 public:
  Service(std::shared_ptr<NatsBrokerStorage> storage, ClientFactory factory, log::Logger logger);

  const std::shared_ptr<NatsBrokerStorage>& storage() const { return storage_; }
  const log::Logger& logger() const { return logger_; }

  // One check on a connection of its own (never the cached one), closed
  // when the check ends.
  Status Ping(const Context& ctx, const NatsBroker& b);
  // Ping; a failure also drops the broker's cached connection.
  Status Verify(const Context& ctx, const NatsBroker& b);

  // The cached connection of a usable broker: made on first use, made
  // again when the broker's address or credentials changed, or when the
  // cached one is no longer connected (its server went away).
  Result<std::shared_ptr<Client>> GetClient(const Context& ctx, const std::string& broker);
  Result<std::shared_ptr<Client>> GetClient(const Context& ctx, const NatsBroker& b);
  // Closes and forgets the broker's cached connection.
  void ClearCacheForBrokerName(const std::string& name);
  // Brokers with a cached connection, for tests.
  std::vector<std::string> CachedBrokers() const { return cache_.Names(); }

  Result<api::NatsBrokerReviewDto> GetBrokerReview(const Context& ctx, const std::string& name);
  Result<api::NatsBrokerConfigurationDto> GetBrokerConfig(const Context& ctx, const std::string& name);

  // `fn` is called with the name given to ClearCacheForBrokerName (the
  // broker left, was disabled or failed its check). Set before sharing.
  void OnBrokerGone(std::function<void(const std::string&)> fn) { gone_ = std::move(fn); }

 private:
  std::shared_ptr<NatsBrokerStorage> storage_;
  ClientFactory factory_;
  log::Logger logger_;
  core::brokers::ClientCache<Client, ClientOptions> cache_;
  std::function<void(const std::string&)> gone_;
};

}  // namespace zevu::nats
