// The Tarantool family's service: the usable brokers (the family's
// storage), one shared iproto connection per broker, the check of one
// broker and the server review. Safe from any thread; every request is
// bounded by the caller's Context and by the client's request time-out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/tarantool/client.h"
#include "libs/brokers/tarantool/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/TarantoolBrokerConfigReviewDto.h"
#include "libs/common/model/gen/TarantoolBrokerConfigurationDto.h"
#include "libs/core/brokers/client_cache.h"
#include "libs/store/model/brokers.h"

namespace zevu::tarantool {

using store::model::TarantoolBroker;

// How long a check of one broker may take at most.
inline constexpr std::chrono::seconds kPingLimit{10};

// The address of a broker's URL: "host:port" as it is, or the host and
// port of a "tcp://host[:port]" URL (3301 when it names none); the URL's
// user, password, path and query are ignored. Fails with "tarantool URL
// cannot be empty" or "host is missing in tarantool URL: <url>".
Result<ClientOptions> AddressOf(std::string_view url);

using Connector = std::function<Result<std::shared_ptr<Client>>(const Context&, const ClientOptions&)>;

class Service {
 public:
  Service(std::shared_ptr<TarantoolBrokerStorage> storage, Connector connect, log::Logger logger);
  ~Service();

  const std::shared_ptr<TarantoolBrokerStorage>& storage() const { return storage_; }
  const log::Logger& logger() const { return logger_; }

  // Makes the storage hold exactly `brokers`; the connections of brokers
  // that left or whose URL, credentials, id or state changed are closed.
  void UpdateBrokers(std::vector<TarantoolBroker> brokers);

  // Connect, ping and close over a new connection (never the shared one),
  // at most kPingLimit.
  Status Verify(const Context& ctx, const TarantoolBroker& b);

  // The broker's shared connection, made when there is none or the last
  // one broke. Connecting holds no lock: a slow server delays only the
  // callers of its own broker. Two first callers at once keep one.
  Result<std::shared_ptr<Client>> GetClient(const Context& ctx, const TarantoolBroker& b);
  // The usable broker `name` and its shared connection.
  Result<std::shared_ptr<Client>> GetClient(const Context& ctx, const std::string& name);
  // Closes and forgets the shared connection of exactly this broker.
  void CleanCache(const std::string& name);
  std::vector<std::string> CachedBrokers() const { return cache_.Names(); }

  Result<api::TarantoolBrokerConfigReviewDto> GetBrokerReview(const Context& ctx, const std::string& name);
  Result<api::TarantoolBrokerConfigurationDto> GetBrokerConfig(const Context& ctx, const std::string& name);

 private:
  struct Settings {
    std::string url, user, password;
    bool operator==(const Settings&) const = default;
  };

  std::shared_ptr<TarantoolBrokerStorage> storage_;
  Connector connect_;
  log::Logger logger_;
  core::brokers::ClientCache<Client, Settings> cache_;
};

// The first value of an answer, or null.
const msgpack::Value* FirstValue(const std::vector<msgpack::Value>& values);

}  // namespace zevu::tarantool
