// The etcd family's service: the usable brokers (the family's storage),
// one live client per broker, the check of one broker, and the key, lease,
// user and role operations the handler serves. Safe from any thread; every
// call to a server is bounded by the caller's Context (a call without a
// deadline waits at most the client's own limit).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/etcd/client.h"
#include "libs/brokers/etcd/key_pages.h"
#include "libs/brokers/etcd/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/EtcdKey.h"
#include "libs/common/model/gen/EtcdLeaseCreate.h"
#include "libs/common/model/gen/EtcdLeaseInfo.h"
#include "libs/common/model/gen/EtcdRole.h"
#include "libs/common/model/gen/EtcdUserInfo.h"
#include "libs/common/model/gen/UpdateEtcdUser.h"
#include "libs/core/brokers/client_cache.h"
#include "libs/store/model/brokers.h"

namespace zevu::etcd {

using store::model::EtcdBroker;

// A broker's time-out when its own is empty, zero or does not read.
inline constexpr std::chrono::seconds kDefaultTimeout{5};

// The broker's time-out ("PT10S"), or kDefaultTimeout.
std::chrono::milliseconds BrokerTimeout(const std::string& iso8601);

// One page of a list: page numbers from 1 (below 1 counts as 1), `size`
// items a page (absent or below 1: 10).
struct PageCut {
  size_t begin = 0, end = 0;  // [begin, end) of the list
  int64_t page_count = 0;
};
PageCut CutPage(size_t count, std::optional<int64_t> page, std::optional<int64_t> size);

template <class T>
struct Page {
  std::vector<T> items;
  int64_t page_count = 0;
};

class Service {
 public:
  Service(std::shared_ptr<EtcdBrokerStorage> storage, ClientFactory factory, log::Logger logger);
  ~Service();

  const std::shared_ptr<EtcdBrokerStorage>& storage() const { return storage_; }

  // The broker's client options: endpoint, credentials, TLS, dial time-out.
  static Result<ClientOptions> OptionsFor(const EtcdBroker& b);

  // Maintenance Status over a new client (never the cached one), within
  // the broker's time-out.
  Status Ping(const Context& ctx, const EtcdBroker& b);
  // Ping; a failure also closes the broker's cached client.
  Status Verify(const Context& ctx, const EtcdBroker& b);

  // The broker's live client: made (and checked) on first use, made again
  // when the broker's address, credentials, time-out or TLS material
  // changed. A client that cannot be made is not kept: the next call tries
  // again.
  Result<std::shared_ptr<Client>> GetClient(const EtcdBroker& b);
  // Closes and forgets the cached client of exactly this broker: its
  // lease keep-alives and watches end.
  void ClearCacheForBrokerName(const std::string& name);
  std::vector<std::string> CachedBrokers() const;

  // The broker by name with its client.
  Result<std::shared_ptr<Client>> ClientByName(const std::string& name);

  // ---- keys ----
  // Keys in key order, a page read from where an earlier one ended (see
  // key_pages.h); a user who may not read the whole key space gets what
  // the user's roles may read.
  Result<Page<api::EtcdKey>> GetKeyValues(const Context& ctx, const std::string& broker, std::optional<int64_t> page,
                                          std::optional<int64_t> limit, const std::optional<std::string>& search,
                                          bool show_watchers);
  Result<api::EtcdKey> GetKeyValue(const Context& ctx, const std::string& broker, const std::string& key);
  // Fails with "etcd key %s already exists" (create) or "etcd key %s does
  // not exist" (update); check and write are one transaction.
  Result<api::EtcdKey> CreateKeyValue(const Context& ctx, const std::string& broker, const api::EtcdKey& key);
  Result<api::EtcdKey> UpdateKeyValue(const Context& ctx, const std::string& broker, const api::EtcdKey& key);
  Status DeleteKeyValue(const Context& ctx, const std::string& broker, const std::string& key);
  Status DeleteKeyValues(const Context& ctx, const std::string& broker, const std::vector<std::string>& keys);
  // Every key-value under a non-empty prefix, in key order.
  Result<std::vector<KeyValue>> GetKeyValuesByPrefix(const Context& ctx, const std::string& broker,
                                                     const std::string& prefix);

  // ---- leases ----
  Result<Page<api::EtcdLeaseInfo>> GetLeases(const Context& ctx, const std::string& broker, std::optional<int64_t> page,
                                             std::optional<int64_t> per_page, const std::optional<std::string>& search,
                                             bool ascending);
  Status CreateLease(const Context& ctx, const std::string& broker, const api::EtcdLeaseCreate& lease);
  // Revoking also ends the lease's keep-alive.
  Status DeleteLeases(const Context& ctx, const std::string& broker, const std::vector<int64_t>& ids, bool keep_keys);
  // Renews the lease for as long as the broker's client lives (until the
  // lease is revoked, the broker is removed, disabled or fails a check).
  Status KeepAliveLease(const Context& ctx, const std::string& broker, int64_t id);

  // ---- roles ----
  Result<api::EtcdRole> CreateRole(const Context& ctx, const std::string& broker, const api::EtcdRole& role);
  Result<api::EtcdRole> GetRole(const Context& ctx, const std::string& broker, const std::string& name);
  Result<Page<api::EtcdRole>> GetRoles(const Context& ctx, const std::string& broker, std::optional<int64_t> page,
                                       std::optional<int64_t> limit, const std::optional<std::string>& search);
  Result<api::EtcdRole> UpdateRole(const Context& ctx, const std::string& broker, const api::EtcdRole& role);
  Status DeleteRole(const Context& ctx, const std::string& broker, const std::string& name);
  Status DeleteRoles(const Context& ctx, const std::string& broker, const std::vector<std::string>& names);

  // ---- users ----
  Status AddEtcdUser(const Context& ctx, const std::string& broker, const api::UpdateEtcdUser& user);
  // Never deletes the user: "noPassword" replaces the password by a random
  // one nobody knows; an absent "roles" leaves the roles as they are.
  Status UpdateEtcdUser(const Context& ctx, const std::string& broker, const api::UpdateEtcdUser& user);
  Result<Page<api::EtcdUserInfo>> GetEtcdUsers(const Context& ctx, const std::string& broker,
                                               const std::optional<std::string>& search, std::optional<int64_t> page,
                                               std::optional<int64_t> per_page, bool ascending);
  Status DeleteEtcdUsers(const Context& ctx, const std::string& broker, const std::vector<std::string>& names);

 private:
  Result<std::shared_ptr<Client>> MakeCheckedClient(const ClientOptions& options);
  Result<api::EtcdRole> ReadRole(const Context& ctx, Client& client, const std::string& name);
  Status UpdateRoles(const Context& ctx, Client& client, const std::string& user,
                     const std::vector<std::string>& requested, bool is_new);

  std::shared_ptr<EtcdBrokerStorage> storage_;
  ClientFactory factory_;
  log::Logger logger_;
  // By broker name, with the fingerprint of the options each client was
  // made from.
  core::brokers::ClientCache<Client, std::string> cache_;
  KeyPages pages_;
};

}  // namespace zevu::etcd
