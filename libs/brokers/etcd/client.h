// The etcd family's client: one gRPC channel to one etcd v3 endpoint,
// behind the small interface the services use, so that tests give them a
// fake. The real client keeps grpc++ and the generated messages in
// client.cc.
//
// Every call waits at most as long as its Context allows (its deadline
// becomes the call's deadline, its cancellation cancels the call). Server
// errors carry the gRPC status code (GrpcCode below) and the server's text.
// Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::etcd {

// The gRPC status code of a failed call, found on the error with
// err.Find<GrpcCode>().
struct GrpcCode {
  int code = 0;
};
inline constexpr int kGrpcFailedPrecondition = 9;

// TLS material in PEM form; an empty root set trusts the system's roots.
struct TlsMaterial {
  std::string root_certs;
  std::string cert_chain;
  std::string private_key;
};

struct ClientOptions {
  std::string endpoint;  // "host:port", with or without "http://" / "https://"
  std::string username;  // empty: no authentication
  std::string password;
  std::optional<TlsMaterial> tls;  // none: plain (unless the endpoint says https)
  std::chrono::milliseconds dial_timeout{5000};
};

struct KeyValue {
  std::string key;
  std::string value;
  int64_t create_revision = 0;
  int64_t mod_revision = 0;
  int64_t version = 0;
  int64_t lease = 0;
};

// One bounded read of a range.
struct RangeOptions {
  int64_t limit = 0;     // at most this many records; 0: no limit
  int64_t revision = 0;  // read the store as it was at this revision; 0: as it is now
  bool keys_only = false;
  bool count_only = false;
};

struct RangeResult {
  std::vector<KeyValue> kvs;  // in key order
  bool more = false;          // the limit cut the range short
  int64_t count = 0;          // records in the whole range, whatever the limit
  int64_t revision = 0;       // the store's revision the read saw
  uint64_t cluster_id = 0;
};

struct LeaseInfo {
  int64_t id = 0;
  int64_t ttl = 0;  // remaining seconds; -1 when the lease has expired or does not exist
  int64_t granted_ttl = 0;
  std::vector<std::string> keys;
};

struct Permission {
  int type = 0;  // 0 READ, 1 WRITE, 2 READWRITE
  std::string key;
  std::string range_end;
};

struct WatchEvent {
  bool is_delete = false;
  KeyValue kv;
};

struct WatchResponse {
  int64_t revision = 0;  // the header's
  bool created = false;
  bool canceled = false;
  int64_t compact_revision = 0;
  std::string cancel_reason;
  std::vector<WatchEvent> events;
};

// One live watch. Next blocks until a response comes, and answers false
// once the watch has ended (cancelled, closed by the server, or broken).
class Watch {
 public:
  virtual ~Watch() = default;
  virtual bool Next(WatchResponse& out) = 0;
  // Ends the watch; a Next waiting on another thread returns false. Safe
  // to call more than once and from any thread.
  virtual void Cancel() = 0;
};

class Client {
 public:
  virtual ~Client() = default;

  // Maintenance Status of the endpoint: the health check.
  virtual Status Ping(const Context& ctx) = 0;

  // Range [key, range_end) (range_end empty: the key alone), in key order.
  virtual Result<std::vector<KeyValue>> Range(const Context& ctx, const std::string& key,
                                              const std::string& range_end) = 0;
  // Range [key, range_end) as RangeOptions say; the answer also carries
  // the revision it was read at, so that later reads can ask for the same.
  virtual Result<RangeResult> RangeWith(const Context& ctx, const std::string& key, const std::string& range_end,
                                        const RangeOptions& options) = 0;
  virtual Status Put(const Context& ctx, const std::string& key, const std::string& value, int64_t lease,
                     bool ignore_value) = 0;
  // Put only when the key does not exist (one transaction); false when it
  // existed and nothing was written.
  virtual Result<bool> PutIfAbsent(const Context& ctx, const std::string& key, const std::string& value,
                                   int64_t lease) = 0;
  // Put only when the key exists; false when it did not.
  virtual Result<bool> PutIfPresent(const Context& ctx, const std::string& key, const std::string& value,
                                    int64_t lease) = 0;
  virtual Status DeleteRange(const Context& ctx, const std::string& key, const std::string& range_end) = 0;

  virtual Result<int64_t> LeaseGrant(const Context& ctx, int64_t ttl) = 0;
  // Also ends this client's keep-alive of the lease.
  virtual Status LeaseRevoke(const Context& ctx, int64_t id) = 0;
  virtual Result<LeaseInfo> LeaseTimeToLive(const Context& ctx, int64_t id, bool with_keys) = 0;
  virtual Result<std::vector<int64_t>> LeaseLeases(const Context& ctx) = 0;
  // Starts renewing the lease in the background for as long as this client
  // lives, until StopKeepAlive or LeaseRevoke of the id, or until the
  // server says the lease is gone. The first renewal is made before the
  // call returns; its failure is the call's.
  virtual Status KeepAlive(const Context& ctx, int64_t id) = 0;
  virtual void StopKeepAlive(int64_t id) = 0;
  // The leases being renewed, for tests and reviews.
  virtual std::vector<int64_t> KeptAlive() const = 0;

  virtual Status UserAdd(const Context& ctx, const std::string& name, const std::string& password,
                         bool no_password) = 0;
  virtual Result<std::vector<std::string>> UserGet(const Context& ctx, const std::string& name) = 0;
  virtual Result<std::vector<std::string>> UserList(const Context& ctx) = 0;
  virtual Status UserDelete(const Context& ctx, const std::string& name) = 0;
  virtual Status UserChangePassword(const Context& ctx, const std::string& name, const std::string& password) = 0;
  virtual Status UserGrantRole(const Context& ctx, const std::string& user, const std::string& role) = 0;
  virtual Status UserRevokeRole(const Context& ctx, const std::string& user, const std::string& role) = 0;
  virtual Status RoleAdd(const Context& ctx, const std::string& name) = 0;
  virtual Result<std::vector<Permission>> RoleGet(const Context& ctx, const std::string& name) = 0;
  virtual Result<std::vector<std::string>> RoleList(const Context& ctx) = 0;
  virtual Status RoleDelete(const Context& ctx, const std::string& name) = 0;
  virtual Status RoleGrantPermission(const Context& ctx, const std::string& name, const Permission& perm) = 0;
  virtual Status RoleRevokePermission(const Context& ctx, const std::string& name, const std::string& key,
                                      const std::string& range_end) = 0;

  // Opens a watch of [key, range_end) from start_revision (0: from now).
  // The watch lives until cancelled, `ctx` ends or the client closes.
  virtual Result<std::unique_ptr<Watch>> OpenWatch(const Context& ctx, const std::string& key,
                                                   const std::string& range_end, int64_t start_revision) = 0;

  // Ends every keep-alive and watch and drops the channel.
  virtual void Close() = 0;
};

// Makes a client; dials lazily (the first call connects).
using ClientFactory = std::function<Result<std::shared_ptr<Client>>(const ClientOptions&)>;

Result<std::shared_ptr<Client>> NewGrpcClient(const ClientOptions& options);

// The etcd v3 prefix end of a key: its last byte below 0xFF increased by
// one, the bytes after it dropped; "\0" for an empty key or one made only
// of 0xFF bytes (every key from there on).
std::string PrefixEnd(const std::string& key);

}  // namespace zevu::etcd
