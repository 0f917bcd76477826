// The Artemis family's core: the usable brokers (the family's storage),
// the Jolokia endpoint of a broker and its HTTP client (cached per broker
// name, made again when the broker's settings change), the MBean lookups,
// attribute reads and operation calls every view is built on, the broker
// check and the broker overview.
//
// Nothing is cached but the HTTP clients: the broker, address and queue
// MBeans are searched again by every operation, so a lookup always sees
// the broker as it is. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/brokers/artemis/client.h"
#include "libs/brokers/artemis/storage.h"
#include "libs/brokers/artemis/value.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ArtemisBrokerConfigReviewDto.h"
#include "libs/common/model/gen/ArtemisBrokerConfigurationDto.h"
#include "libs/common/model/gen/ArtemisBrokerResponseDto.h"
#include "libs/common/model/gen/Favorite.h"
#include "libs/core/brokers/client_cache.h"
#include "libs/store/model/brokers.h"

namespace zevu::artemis {

using store::model::ArtemisBroker;

// The Jolokia endpoint's fixed port and path on the broker's host.
inline constexpr int kJolokiaPort = 8161;
inline constexpr std::string_view kJolokiaPath = "/console/jolokia";
// A list's page size when none (or one below 1) is asked for.
inline constexpr int64_t kDefaultPerPage = 25;

inline constexpr std::string_view kBrokerPattern = "org.apache.activemq.artemis:broker=*";
inline constexpr std::string_view kAddressPattern =
    "org.apache.activemq.artemis:broker=*,component=addresses,address=*";
inline constexpr std::string_view kQueuePattern =
    "org.apache.activemq.artemis:broker=*,component=addresses,address=*,subcomponent=queues,routing-type=*,queue=*";

// The texts the error frame (errors.h) recognises.
inline constexpr Sentinel kErrBrokerMBeanNotFound{"broker mbean not found"};
inline constexpr Sentinel kErrAddressMBeanNotFound{"address mbean not found"};
inline constexpr Sentinel kErrQueueMBeanNotFound{"queue mbean not found"};
inline constexpr Sentinel kErrConnectionNotFound{"connection not found"};

// A broker asks for TLS when its URL's scheme is ssl, tls or https (any
// case), or its security protocol is "SSL" (any case).
bool AsksForTls(const ArtemisBroker& b);
// True when the broker's security protocol is "SSL" (any case): its HTTP
// client carries the broker's trust and key stores.
bool IsSecureManagementProtocol(const ArtemisBroker& b);
// "http://host:8161/console/jolokia", or "https://..." for a broker that
// asks for TLS: credentials then never travel in clear. The host is the
// broker URL's ("localhost" when it has none or does not read; an IPv6
// literal in brackets); its port plays no part.
std::string JolokiaURL(const ArtemisBroker& b);
// Everything a broker's HTTP client is made from.
std::string HttpClientConfigKey(const ArtemisBroker& b);
Result<std::shared_ptr<HttpClient>> NewBrokerHttpClient(const ArtemisBroker& b);

// ---- values ----
std::map<std::string, std::string> ParseObjectName(std::string_view name);
std::string UnquoteObjectNameValue(std::string_view v);
std::optional<std::string> AsStringPtr(const Value& v);
std::optional<int64_t> AsInt64Ptr(const Value& v);
int64_t Int64FromAny(const Value& v);
// The time `age_ms` before now; none for a negative age.
std::optional<std::chrono::system_clock::time_point> ToTimePtrAgeMillis(int64_t age_ms);
bool ContainsFold(std::string_view text, std::string_view search);
bool FavoriteFlag(const std::vector<api::Favorite>& favorites, const std::string& broker, const std::string& resource,
                  const std::string& type);
std::string ParseRoutingTypesArg(const std::vector<std::string>& types);
std::optional<std::vector<std::string>> ParseRoutingTypesFromAny(const Value& v);
std::pair<std::string, std::string> SplitDestination(std::string_view destination);
// A text value decoded as JSON (another value's printed form first); an
// empty text is no error and gives none.
Result<std::optional<Value>> ParseJsonString(const Value& v);
Value GetMapValue(const AttributeMap& m, std::initializer_list<std::string_view> keys);
std::optional<std::vector<std::string>> NormalizeStringList(const Value& v);
// true, "true" in any case, or "1".
bool FlagFromAny(const Value& v);
// The value found under `key` of `m`, or null.
const Value& Get(const AttributeMap& m, const std::string& key);

template <class T>
struct Page {
  std::vector<T> items;
  int64_t page_count = 0;
};
// One page (from 1; 25 a page when below 1) of `items`.
template <class T>
Page<T> Paginate(std::vector<T> items, std::optional<int64_t> page, std::optional<int64_t> per_page);

// What one service call works with: the broker, a client over its cached
// HTTP client, the endpoint.
struct JolokiaRuntime {
  std::shared_ptr<const ArtemisBroker> broker;
  ApiClient api;
  std::string url;
};

using AddressIndex = std::map<std::string, std::string>;                        // address -> MBean
using QueueIndex = std::map<std::pair<std::string, std::string>, std::string>;  // (address, queue) -> MBean

// The queue MBeans among the names of a search of kQueuePattern.
QueueIndex IndexQueueMBeans(const std::vector<std::string>& names);
// The MBean of `queue` under `address` (under any address when empty):
// "queue mbean not found for <queue>".
Result<std::string> FindQueueMBean(const QueueIndex& index, const std::string& address, const std::string& queue);

class BrokerService {
 public:
  BrokerService(std::shared_ptr<ArtemisBrokerStorage> storage, log::Logger logger);

  const std::shared_ptr<ArtemisBrokerStorage>& storage() const { return storage_; }
  const log::Logger& logger() const { return logger_; }

  // ---- endpoint and HTTP clients ----
  Result<std::shared_ptr<HttpClient>> HttpClientForBroker(const ArtemisBroker& b);
  Result<JolokiaRuntime> Runtime(std::shared_ptr<const ArtemisBroker> b);
  void ClearHTTPClientCache(const std::vector<std::string>& names);
  // Drops the client of every name not among `brokers`.
  void PruneHTTPClientCache(const std::vector<ArtemisBroker>& brokers);
  std::vector<std::string> CachedBrokers() const { return cache_.Names(); }

  // Replaces the store's brokers, then prunes the client cache.
  void UpdateBrokers(std::vector<ArtemisBroker> brokers);

  // The broker MBean can be found and its Version read. Texts:
  // "failed to configure jolokia client: ...", "failed to access jolokia
  // management: ...", "failed to read broker attributes: ...".
  Status Verify(const Context& ctx, const ArtemisBroker& b);

  // ---- lookups, reads and calls ----
  Result<std::string> LookupBrokerMBean(const Context& ctx, const JolokiaRuntime& rt);
  Result<AddressIndex> ListAddressMBeans(const Context& ctx, const JolokiaRuntime& rt);
  Result<QueueIndex> ListQueueMBeans(const Context& ctx, const JolokiaRuntime& rt);
  Result<std::string> LookupAddressMBean(const Context& ctx, const JolokiaRuntime& rt, const std::string& address);
  Result<std::string> LookupQueueMBean(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                       const std::string& queue);

  Result<AttributeMap> ReadBrokerAttributes(const Context& ctx, const JolokiaRuntime& rt,
                                            const std::vector<std::string>& attributes);
  Result<Value> ExecBroker(const Context& ctx, const JolokiaRuntime& rt, const std::string& operation,
                           std::vector<Value> args);
  Result<Value> ExecAddress(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                            const std::string& operation, std::vector<Value> args);
  Result<AttributeMap> ReadAddressAttributes(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                             const std::vector<std::string>& attributes);
  Result<std::map<std::string, AttributeMap>> ReadAddressesAttributes(const Context& ctx, const JolokiaRuntime& rt,
                                                                      const std::vector<std::string>& addresses,
                                                                      const std::vector<std::string>& attributes);
  Result<Value> ReadQueueAttribute(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                   const std::string& queue, const std::string& attribute);
  Result<Value> ExecQueue(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                          const std::string& queue, const std::string& operation, std::vector<Value> args);
  // Queue name -> attributes, for queues given as queue name -> address.
  Result<std::map<std::string, AttributeMap>> ReadQueuesAttributes(const Context& ctx, const JolokiaRuntime& rt,
                                                                   const std::map<std::string, std::string>& queues,
                                                                   const std::vector<std::string>& attributes);
  // Connection id -> its session ids, in one batch.
  Result<std::map<std::string, std::optional<std::vector<std::string>>>> ListConnectionSessions(
      const Context& ctx, const JolokiaRuntime& rt, const std::vector<std::string>& connection_ids);

  Result<std::vector<std::string>> ListAddressNames(const Context& ctx, const JolokiaRuntime& rt);
  Result<std::vector<std::string>> ListAddressQueueNames(const Context& ctx, const JolokiaRuntime& rt,
                                                         const std::string& address);
  Result<std::map<std::string, std::vector<std::string>>> ListAllAddressQueueNames(const Context& ctx,
                                                                                   const JolokiaRuntime& rt);
  Result<std::map<std::string, std::string>> ListQueueAddressesByQueueName(const Context& ctx,
                                                                           const JolokiaRuntime& rt);

  // ---- broker overview ----
  std::vector<api::ArtemisBrokerResponseDto> GetBrokers() const;
  Result<api::ArtemisBrokerConfigReviewDto> GetBrokerReview(const Context& ctx, const std::string& name);
  Result<api::ArtemisBrokerConfigurationDto> GetBrokerConfig(const Context& ctx, const std::string& name);

  // The broker by name with its runtime: "artemis broker not found: <name>".
  Result<JolokiaRuntime> RuntimeByName(const std::string& name);

 private:
  std::shared_ptr<ArtemisBrokerStorage> storage_;
  log::Logger logger_;
  // By broker name, with the settings the client was made from.
  core::brokers::ClientCache<HttpClient, std::string> cache_;
};

}  // namespace zevu::artemis

#include "libs/common/duration/paginate.h"

namespace zevu::artemis {

template <class T>
Page<T> Paginate(std::vector<T> items, std::optional<int64_t> page, std::optional<int64_t> per_page) {
  if (!per_page || *per_page < 1) per_page = kDefaultPerPage;
  const duration::PageRange r = duration::RangeOfPage(items.size(), page, per_page);
  Page<T> out;
  out.page_count = r.pages;
  out.items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.first)),
                   std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.end)));
  return out;
}

}  // namespace zevu::artemis
