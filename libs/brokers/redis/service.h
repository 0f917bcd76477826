// The Redis family's service: the usable brokers (the family's storage),
// the client cache, the check of one broker and the server information
// the handler serves. Safe from any thread; every network wait is bounded
// by the caller's Context.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/RedisBrokerConfigurationDto.h"
#include "libs/common/model/gen/RedisBrokerReviewDto.h"
#include "libs/core/brokers/client_cache.h"
#include "libs/store/model/brokers.h"

namespace zevu::redis {

using store::model::RedisBroker;

// The sections of an INFO reply: section name ("Server") -> key -> value.
using InfoSections = std::map<std::string, std::map<std::string, std::string>>;
InfoSections ParseInfo(std::string_view text);
api::RedisBrokerConfigurationDto ConfigFromInfo(const InfoSections& info);
api::RedisBrokerReviewDto ReviewFromInfo(const std::string& name, const InfoSections& info);

// How long a check of one broker may take at most.
inline constexpr std::chrono::seconds kPingLimit{5};

class Service {
 public:
  // `cache_enabled` is asked on every GetClient: whether clients are kept
  // per broker (the setting "redis.clientCacheEnabled").
  Service(std::shared_ptr<RedisBrokerStorage> storage, ClientFactory factory,
          std::function<bool()> cache_enabled, log::Logger logger);

  const std::shared_ptr<RedisBrokerStorage>& storage() const { return storage_; }

  // Makes the storage hold exactly `brokers`; closes the cached clients of
  // brokers that left and warms the cache for the new or changed ones (all
  // of them when nothing changed). Unreachable brokers are logged, not
  // reported.
  void UpdateBrokers(const Context& ctx, std::vector<RedisBroker> brokers);

  // PING over a new client (never the cached one), at most kPingLimit.
  Status Ping(const Context& ctx, const RedisBroker& b);
  // Ping; a failure also closes the broker's cached client.
  Status Verify(const Context& ctx, const RedisBroker& b);

  // The client for `b`: with the cache on the cached one, made again when
  // the broker's URL or credentials changed; with it off a new one, the
  // caller's alone (closed when released).
  Result<std::shared_ptr<Client>> GetClient(const RedisBroker& b);
  // A new client for `b` that is the caller's alone, never the cached one:
  // for work that holds its connection for long (a stream listener).
  Result<std::shared_ptr<Client>> NewClient(const RedisBroker& b);
  // Closes and forgets the cached client of exactly this broker.
  void ClearCacheForBrokerName(const std::string& name);
  // Brokers with a cached client, for tests.
  std::vector<std::string> CachedBrokers() const;

  // INFO of a usable broker, as the configuration and the review answer.
  Result<api::RedisBrokerConfigurationDto> GetBrokerConfig(const Context& ctx, const std::string& name);
  Result<api::RedisBrokerReviewDto> GetBrokerReview(const Context& ctx, const std::string& name);

  // ---- brokers leaving (live channel subscriptions end with them) ----
  // `fn` is called with the name given to ClearCacheForBrokerName (the
  // broker left the registry, was disabled or failed its check), whether
  // or not a client was cached. Set once, before the service is shared.
  void OnBrokerGone(std::function<void(const std::string&)> fn) { gone_ = std::move(fn); }

 private:
  Result<InfoSections> Info(const Context& ctx, const std::string& name);
  void Warm(const Context& ctx, const std::vector<RedisBroker>& brokers);

  std::shared_ptr<RedisBrokerStorage> storage_;
  ClientFactory factory_;
  std::function<bool()> cache_enabled_;
  log::Logger logger_;
  core::brokers::ClientCache<Client, ClientOptions> cache_;
  std::function<void(const std::string&)> gone_;
};

}  // namespace zevu::redis
