// Personal key watchers: a user's wish to be told when a key (or any key
// under a prefix) of an etcd broker is put or deleted. Each watcher is a
// JSON record in the watched cluster itself, under
// "zevu/watchers/<login>/<name>" (login and name with "%" and "/" escaped,
// so any name round-trips). One live etcd watch serves every watcher of
// every user on the same (broker, key, prefix); its events become the
// users' notifications "ETCD_KEY_UPDATED" / "ETCD_KEY_DELETED".
//
// Each live watch has one thread. A watch that ends by itself (the server
// closed it, or its start revision was compacted) is opened again from
// where it stopped. Events on the watcher records themselves raise nothing
// and are not written back, so a watch covering the records does not feed
// on its own writes. No lock is held while notifications are sent or
// records are written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "libs/brokers/etcd/service.h"
#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/EtcdPersonalWatcher.h"
#include "libs/store/repository/users.h"

namespace zevu::core::notification {
class Service;
}
namespace zevu::core::user {
class Service;
}

namespace zevu::etcd {

// The stored form of one watcher.
struct WatcherRecord {
  std::string key_name;
  bool prefix = false;
  std::optional<int64_t> last_revision;
  std::string user_login;
  std::map<std::string, std::vector<std::string>> reactions;  // "PUT"/"DELETE" -> reactions, in order
  bool operator==(const WatcherRecord&) const = default;
};

// Compact JSON, members in the fixed order.
std::string EncodeWatcher(const WatcherRecord& r);
// Member names matched regardless of letter case; anything that does not
// decode, or has an empty KeyName, is the empty record.
WatcherRecord DecodeWatcher(std::string_view json);
// "zevu/watchers/<login>/<name>" with "%" and "/" escaped in both, and back.
std::string WatcherKey(const std::string& login, const std::string& name);
std::string WatcherNameOf(const std::string& record_key);
std::string EscapeSegment(const std::string& s);

class WatcherService {
 public:
  // `root` ends every live watch; `notifications` and `users` must outlive
  // the service (either may be null: no notifications / no current user).
  WatcherService(Context root, std::shared_ptr<Service> service, const core::notification::Service* notifications,
                 const core::user::Service* users, log::Logger logger);
  ~WatcherService();

  Result<api::EtcdPersonalWatcher> CreateWatcher(const Context& ctx, const std::string& broker,
                                                 const api::EtcdPersonalWatcher& w);
  Result<api::EtcdPersonalWatcher> GetPersonalWatcher(const Context& ctx, const std::string& broker,
                                                      const std::string& name);
  Result<Page<api::EtcdPersonalWatcher>> GetPersonalWatchers(const Context& ctx, const std::string& broker,
                                                             std::optional<int64_t> page, std::optional<int64_t> limit,
                                                             const std::optional<std::string>& search);
  Result<api::EtcdPersonalWatcher> UpdateWatcher(const Context& ctx, const std::string& broker,
                                                 const api::EtcdPersonalWatcher& w);
  Status DeleteWatcher(const Context& ctx, const std::string& broker, const std::string& name);
  Status DeleteWatchers(const Context& ctx, const std::string& broker, const std::vector<std::string>& names);

  // Loads the broker's watchers of every user and starts their watches.
  void InitWatchers(const Context& ctx, const EtcdBroker& broker);
  // Stops and forgets the broker's live watches.
  void ClearWatchersForBrokerName(const std::string& broker);
  // Ends every live watch and joins their threads.
  void Stop();

  // Live watches: (broker, key, prefix) -> number of members; for tests.
  std::map<std::tuple<std::string, std::string, bool>, size_t> LiveWatches() const;

 private:
  using KeyInfo = std::tuple<std::string, std::string, bool>;  // broker, key, prefix
  struct Member {
    std::string name;
    store::repository::UserEntity user;
    WatcherRecord record;
  };
  struct Live;  // one live watch and its thread
  struct Group {
    std::shared_ptr<Live> live;
    std::vector<Member> members;
  };
  struct Notice {
    store::repository::UserEntity user;
    std::string sub_type;
    std::string key;
  };

  Result<store::repository::UserEntity> CurrentUser(const Context& ctx) const;
  Result<std::map<std::string, WatcherRecord>> ReadRecords(const Context& ctx, const std::string& broker,
                                                           const std::string& prefix);
  // Joins a running watch of the record's key or starts one.
  void Join(const std::string& broker, const std::string& name, const store::repository::UserEntity& user,
            const WatcherRecord& record);
  void Leave(const std::string& broker, const std::string& name, int64_t user_id);
  // Called with mu_ held for writing.
  void StartLocked(const EtcdBroker& broker, const KeyInfo& key, std::vector<Member> members);
  void DropLocked(std::map<KeyInfo, Group>::iterator it);
  void Run(KeyInfo key, std::shared_ptr<Live> live);
  void Handle(const KeyInfo& key, const std::shared_ptr<Live>& live, const WatchResponse& resp);
  void JoinRetired();

  Context root_;
  std::shared_ptr<Service> service_;
  const core::notification::Service* notifications_;
  const core::user::Service* users_;
  log::Logger logger_;
  mutable std::shared_mutex mu_;
  std::map<KeyInfo, Group> groups_;             // guarded by mu_
  std::vector<std::shared_ptr<Live>> retired_;  // stopped watches whose threads are to be joined; guarded by mu_
};

}  // namespace zevu::etcd
