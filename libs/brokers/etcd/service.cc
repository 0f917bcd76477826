/*
 * Carries out the etcd requests on keys, leases, roles and users for a broker given by name. A
 * request reads the broker from storage, turns its settings into client options and takes a client
 * from a cache, which is filled only with clients that answered a ping. The cache and the key page
 * reader both keep state under the broker's name, and both are dropped when a verification fails.
 * Listings filter first, then cut the page, and ask the server for details of the entries on that
 * page alone. Bulk deletions stop at the first error, and what was deleted before it stays
 * deleted.
 */
#include "libs/brokers/etcd/service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "libs/brokers/etcd/tls.h"
#include "libs/common/duration/iso8601.h"
#include "libs/common/duration/paginate.h"

namespace zevu::etcd {

// Empty, unreadable, zero and negative durations all give the default. A positive duration below
// one millisecond would be cut to 0 by the cast, so it is raised to 1 ms and the timeout stays
// positive.
std::chrono::milliseconds BrokerTimeout(const std::string& iso8601) {
  if (iso8601.empty()) return kDefaultTimeout;
  auto d = duration::ParseISO8601(iso8601);
  if (!d || d->count() <= 0) return kDefaultTimeout;
  return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(*d));
}

// The result is a half-open range into the filtered list. A page past the end gives begin equal to
// end with the true page count: one role, page 4, size 10 yields no items and a page count of 1.
PageCut CutPage(size_t count, std::optional<int64_t> page, std::optional<int64_t> size) {
  const duration::PageRange r = duration::RangeOfPage(count, page, size);
  return {.begin = r.first, .end = r.end, .page_count = r.pages};
}

namespace {

std::string Lower(std::string s) {
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // byte above 127 has where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The numbers are those of etcd's own permission type: 0 read, 1 write, 2 read and write. A name
// that is neither of the two tested falls to read, the narrowest reading of an unknown value.
// PermissionName is the inverse and has to change along with it.
int PermissionType(const api::EtcdRolePermission& p) {
  if (p.str() == api::EtcdRolePermission::kWrite) return 1;
  if (p.str() == api::EtcdRolePermission::kReadwrite) return 2;
  return 0;
}

api::EtcdRolePermission PermissionName(int type) {
  if (type == 1) return api::EtcdRolePermission(api::EtcdRolePermission::kWrite);
  if (type == 2) return api::EtcdRolePermission(api::EtcdRolePermission::kReadwrite);
  return api::EtcdRolePermission(api::EtcdRolePermission::kRead);
}

// An empty range_end means the single key. With prefix set, the permission covers the range from
// the key up to, but not including, its prefix end: in etcd's convention app/ runs up to app0, as
// the character 0 follows the slash.
Permission ToPermission(const api::EtcdRoleAccess& a) {
  Permission p{.type = PermissionType(a.permission), .key = a.key, .range_end = {}};
  if (a.prefix.value_or(false)) {
    if (a.key.empty()) {
      // The prefix of the empty key: every key.
      p.key = std::string(1, '\0');
      // Built from a count and a character, because a string made from the literal "\0" would be
      // empty, and an empty range_end stands for one key.
      p.range_end = std::string(1, '\0');
    } else {
      p.range_end = PrefixEnd(a.key);
    }
  }
  return p;
}

// etcd answers with this code when a role or user does not exist, which the listings use to tell a
// vanished entry from a real failure. An error that carries no gRPC code gives false.
bool IsFailedPrecondition(const Error& e) {
  const GrpcCode* c = e.Find<GrpcCode>();
  return c != nullptr && c->code == kGrpcFailedPrecondition;
}

// A password nobody knows: 32 random bytes as hex.
std::string RandomPassword() {
  unsigned char bytes[32];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xaf becomes "af", so 32 bytes make 64 characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

Service::Service(std::shared_ptr<EtcdBrokerStorage> storage, ClientFactory factory, log::Logger logger)
    : storage_(std::move(storage)), factory_(std::move(factory)), logger_(std::move(logger)) {}

// Clients are handed out as shared pointers and a caller may still hold one, so the connections
// are closed here and not left to the last owner.
Service::~Service() { cache_.CloseAll(); }

// Ping and GetClient both build their options here, so a verification tries the same settings that
// requests use later. Unusable TLS material fails before a connection is attempted.
Result<ClientOptions> Service::OptionsFor(const EtcdBroker& b) {
  auto tls = GetTls(b.SecurityProperties);
  if (!tls) return Fail(Wrap("Unable to get TLS for ETCD", tls.error()));
  return ClientOptions{.endpoint = b.Host,
                       .username = b.Username,
                       .password = b.Password,
                       .tls = std::move(*tls),
                       .dial_timeout = BrokerTimeout(b.Timeout)};
}

namespace {

// Tells whether a cached client still fits the broker's settings. The NUL between fields keeps
// them apart: user "ab" with password "c" must differ from user "a" with password "bc". A
// connection setting that is not part of this string can change without the cached client being
// replaced.
std::string Fingerprint(const ClientOptions& o) {
  std::string f = o.endpoint + '\0' + o.username + '\0' + o.password + '\0' + std::to_string(o.dial_timeout.count());
  if (o.tls) f += '\0' + o.tls->root_certs + '\0' + o.tls->cert_chain + '\0' + o.tls->private_key;
  return f;
}

}  // namespace

// Uses a client of its own that never enters the cache, so the answer reflects the given settings
// and not an older connection. The client is closed whether or not the ping succeeded, and the
// wait is bounded by the broker's timeout as well as by the caller's context.
Status Service::Ping(const Context& ctx, const EtcdBroker& b) {
  ZEVU_ASSIGN_OR_RETURN(ClientOptions options, OptionsFor(b));
  ZEVU_ASSIGN_OR_RETURN(auto client, factory_(options));
  Status st = client->Ping(ctx.WithTimeout(options.dial_timeout));
  client->Close();
  return st;
}

Status Service::Verify(const Context& ctx, const EtcdBroker& b) {
  Status st = Ping(ctx, b);
  // A broker that fails its check loses its cached client and page state, so the next request has
  // to connect and pass the ping again. A success leaves the cache as it is.
  if (!st) ClearCacheForBrokerName(b.Name);
  return st;
}

// Runs as the cache's maker, called from GetClient. A client whose ping fails is closed and
// returned as an error, so it cannot be cached.
Result<std::shared_ptr<Client>> Service::MakeCheckedClient(const ClientOptions& options) {
  auto client = factory_(options);
  if (!client) return Fail(Wrap("Unable to create ETCD client", client.error()));
  // Checked from a context of its own: a request that gives up does not
  // leave a half-made client behind.
  if (Status st = (*client)->Ping(Context::Background().WithTimeout(options.dial_timeout)); !st) {
    (*client)->Close();
    return Fail(Wrap("Unable to create ETCD client", st.error()));
  }
  return *client;
}

// The cache is asked by broker name and fingerprint together. The maker captures options by
// reference, so options has to outlive the call to Get. Failures are logged here with the broker's
// name and also returned, so callers need not log them again.
Result<std::shared_ptr<Client>> Service::GetClient(const EtcdBroker& b) {
  auto options = OptionsFor(b);
  if (!options) {
    logger_.Error("Unable to get TLS for ETCD", {log::F("brokerName", b.Name), log::Err(options.error())});
    return Fail(options.error());
  }
  // The client made with the old settings is closed: the broker's new
  // address, credentials and TLS material take effect from here on.
  auto client = cache_.Get(b.Name, Fingerprint(*options), [&] { return MakeCheckedClient(*options); });
  if (!client) {
    logger_.Error("Unable to create ETCD client", {log::F("brokerName", b.Name), log::Err(client.error())});
  }
  return client;
}

// The page reader's state was gathered through the client that is being forgotten, so the two go
// together.
void Service::ClearCacheForBrokerName(const std::string& name) {
  cache_.Forget(name);
  pages_.Forget(name);
}

std::vector<std::string> Service::CachedBrokers() const { return cache_.Names(); }

// Storage is asked on each call. That is how edited settings reach the fingerprint in GetClient
// and lead to a new client without an explicit reset.
Result<std::shared_ptr<Client>> Service::ClientByName(const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto broker, storage_->GetBrokerByName(name));
  return GetClient(*broker);
}

// ---- keys -------------------------------------------------------------------

namespace {

// Lease 0 is etcd's mark for no lease and gives ttl 0 without asking the server. A leased key
// costs one more request, which is why the listing calls this only for the records of the page.
Result<api::EtcdKey> WithTtl(const Context& ctx, Client& client, const KeyValue& kv) {
  api::EtcdKey k{.key = kv.key, .ttl = 0, .value = kv.value};
  if (kv.lease != 0) {
    ZEVU_ASSIGN_OR_RETURN(LeaseInfo info, client.LeaseTimeToLive(ctx, kv.lease, false));
    k.ttl = info.ttl;
  }
  return k;
}

// A missing, zero or negative ttl grants nothing and gives 0, the id that means no lease. The
// writers test for this 0 before they revoke.
Result<int64_t> LeaseFor(const Context& ctx, Client& client, const std::optional<int64_t>& ttl) {
  if (!ttl || *ttl <= 0) return int64_t{0};
  return client.LeaseGrant(ctx, *ttl);
}

}  // namespace

// The broker row is read here instead of through ClientByName, because the second way of listing
// needs the broker's user name. Both ways end with one page of records in key order and a page
// count, and share the ttl step at the end.
Result<Page<api::EtcdKey>> Service::GetKeyValues(const Context& ctx, const std::string& broker,
                                                 std::optional<int64_t> page, std::optional<int64_t> limit,
                                                 const std::optional<std::string>& search, bool show_watchers) {
  ZEVU_ASSIGN_OR_RETURN(auto b, storage_->GetBrokerByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(*b));
  const std::string needle = search.value_or("");
  // The size is settled once for both ways of reading: a missing or non-positive limit becomes the
  // default size.
  const int64_t size = limit && *limit > 0 ? *limit : duration::kDefaultPageSize;
  std::vector<KeyValue> records;
  int64_t page_count = 0;
  auto read = pages_.Read(ctx, broker, client, page.value_or(1),
                          {.search = needle, .show_watchers = show_watchers, .size = size});
  if (read) {
    records = std::move(read->records);
    page_count = read->page_count;
  } else {
    // A user who may not read the whole key space: what the user's roles
    // may read, gathered by key (a key reached twice is listed once).
    std::map<std::string, KeyValue> all;
    ZEVU_ASSIGN_OR_RETURN(auto roles, client->UserGet(ctx, b->Username));
    for (const auto& role : roles) {
      ZEVU_ASSIGN_OR_RETURN(auto perms, client->RoleGet(ctx, role));
      for (const auto& p : perms) {
        // Type 1 is write only, so such a permission does not let the user read the range.
        if (p.type == 1) continue;
        ZEVU_ASSIGN_OR_RETURN(auto kvs, client->Range(ctx, p.key, p.range_end));
        // The map orders the records by key, and emplace keeps the first record for a key. With
        // one role on the prefix app/ and another on the key app/x, app/x is reached twice and
        // kept once.
        for (auto& kv : kvs) all.emplace(kv.key, std::move(kv));
      }
    }
    std::vector<KeyValue*> kept;
    for (auto& [key, kv] : all) {
      // The search looks in key and value and respects case, unlike the searches for roles and
      // users.
      if (!needle.empty() && !Contains(kv.key, needle) && !Contains(kv.value, needle)) continue;
      // The watchers' own records live among the keys and are left out unless asked for. Both
      // filters run before the cut, so hidden records do not count towards the pages.
      if (!show_watchers && kv.key.starts_with(kWatcherPrefix)) continue;
      // Pointers into the map stay valid because nothing is added to or removed from it after this
      // point.
      kept.push_back(&kv);
    }
    PageCut cut = CutPage(kept.size(), page, size);
    for (size_t i = cut.begin; i < cut.end; ++i) records.push_back(std::move(*kept[i]));
    page_count = cut.page_count;
  }
  Page<api::EtcdKey> out{.items = {}, .page_count = page_count};
  out.items.reserve(records.size());
  for (const KeyValue& kv : records) {
    ZEVU_ASSIGN_OR_RETURN(api::EtcdKey k, WithTtl(ctx, *client, kv));
    out.items.push_back(std::move(k));
  }
  return out;
}

// The empty range end asks for exactly this key, so there is at most one record and front is the
// one wanted.
Result<api::EtcdKey> Service::GetKeyValue(const Context& ctx, const std::string& broker, const std::string& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto kvs, client->Range(ctx, key, ""));
  if (kvs.empty()) return Fail("etcd key " + key + " does not exist");
  return WithTtl(ctx, *client, kvs.front());
}

Result<api::EtcdKey> Service::CreateKeyValue(const Context& ctx, const std::string& broker, const api::EtcdKey& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // This read turns away the usual duplicate before a lease is granted. It does not settle the
  // matter: another writer can create the key right after it, so PutIfAbsent decides.
  ZEVU_ASSIGN_OR_RETURN(auto existing, client->Range(ctx, key.key, ""));
  if (!existing.empty()) return Fail("etcd key " + key.key + " already exists");
  ZEVU_ASSIGN_OR_RETURN(int64_t lease, LeaseFor(ctx, *client, key.ttl));
  ZEVU_ASSIGN_OR_RETURN(bool written, client->PutIfAbsent(ctx, key.key, key.value.value_or(""), lease));
  if (!written) {
    // The lease was granted for a key that was not written; without the revoke it would stay on
    // the server until its ttl ran out. The outcome is ignored because the answer to the caller is
    // the same either way.
    if (lease != 0) (void)client->LeaseRevoke(ctx, lease);
    return Fail("etcd key " + key.key + " already exists");
  }
  // The caller's own data is returned, not a fresh read, so ttl is the requested value and not the
  // remaining time.
  return key;
}

// The mirror of CreateKeyValue: the first read refuses a missing key before a lease is granted,
// and PutIfPresent keeps a key deleted in the meantime from being created again. A request without
// a ttl writes with lease 0, that is, without a lease.
Result<api::EtcdKey> Service::UpdateKeyValue(const Context& ctx, const std::string& broker, const api::EtcdKey& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto existing, client->Range(ctx, key.key, ""));
  if (existing.empty()) return Fail("etcd key " + key.key + " does not exist");
  ZEVU_ASSIGN_OR_RETURN(int64_t lease, LeaseFor(ctx, *client, key.ttl));
  ZEVU_ASSIGN_OR_RETURN(bool written, client->PutIfPresent(ctx, key.key, key.value.value_or(""), lease));
  if (!written) {
    if (lease != 0) (void)client->LeaseRevoke(ctx, lease);
    return Fail("etcd key " + key.key + " does not exist");
  }
  return key;
}

// Existence is not checked; in etcd, deleting an absent key removes nothing and is no error.
Status Service::DeleteKeyValue(const Context& ctx, const std::string& broker, const std::string& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  return client->DeleteRange(ctx, key, "");
}

Status Service::DeleteKeyValues(const Context& ctx, const std::string& broker, const std::vector<std::string>& keys) {
  for (const auto& k : keys) ZEVU_RETURN_IF_ERROR(DeleteKeyValue(ctx, broker, k));
  return {};
}

// Reads from the prefix up to, but not including, its prefix end, in one request and without
// paging.
Result<std::vector<KeyValue>> Service::GetKeyValuesByPrefix(const Context& ctx, const std::string& broker,
                                                            const std::string& prefix) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  return client->Range(ctx, prefix, PrefixEnd(prefix));
}

// ---- leases -----------------------------------------------------------------

Result<Page<api::EtcdLeaseInfo>> Service::GetLeases(const Context& ctx, const std::string& broker,
                                                    std::optional<int64_t> page, std::optional<int64_t> per_page,
                                                    const std::optional<std::string>& search, bool ascending) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto ids, client->LeaseLeases(ctx));
  if (search && !search->empty()) {
    const std::string needle = Lower(*search);
    // Ids are matched as decimal text, anywhere in the number: a search for 12 finds 7123.
    std::erase_if(ids, [&](int64_t id) { return !Contains(std::to_string(id), needle); });
  }
  // Sorted here so that pages do not depend on the order in which the server lists the leases. The
  // descending order is the same list reversed, and both happen before the cut.
  std::sort(ids.begin(), ids.end());
  if (!ascending) std::reverse(ids.begin(), ids.end());
  PageCut cut = CutPage(ids.size(), page, per_page);
  Page<api::EtcdLeaseInfo> out{.items = {}, .page_count = cut.page_count};
  for (size_t i = cut.begin; i < cut.end; ++i) {
    // The last argument asks for the attached keys too. This is one request per lease, made for
    // the page's leases only.
    ZEVU_ASSIGN_OR_RETURN(LeaseInfo info, client->LeaseTimeToLive(ctx, ids[i], true));
    api::EtcdLeaseInfo l{
        .grantedTtl = info.granted_ttl, .id = ids[i], .keys = std::vector<api::EtcdKeyShortInfo>{}, .ttl = info.ttl};
    for (auto& k : info.keys) l.keys->push_back(api::EtcdKeyShortInfo{.keyName = std::move(k)});
    out.items.push_back(std::move(l));
  }
  return out;
}

Status Service::CreateLease(const Context& ctx, const std::string& broker, const api::EtcdLeaseCreate& lease) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // The lease comes first because each key written below has to carry its id.
  ZEVU_ASSIGN_OR_RETURN(int64_t id, client->LeaseGrant(ctx, lease.ttl));
  for (const auto& k : lease.keys.value_or(std::vector<api::EtcdKeyShortInfo>{})) {
    if (!k.keyName || k.keyName->empty()) return Fail("lease key entry without keyName");
    ZEVU_RETURN_IF_ERROR(client->Put(ctx, *k.keyName, "", id, true));
  }
  return {};
}

Status Service::DeleteLeases(const Context& ctx, const std::string& broker, const std::vector<int64_t>& ids,
                             bool keep_keys) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  if (keep_keys) {
    // In etcd, revoking a lease deletes the keys attached to it. Keys to be kept are therefore
    // written again with lease 0 first, for all the given leases, before the loop below revokes
    // the first one. If one of these writes fails, no lease has been revoked yet.
    for (int64_t id : ids) {
      ZEVU_ASSIGN_OR_RETURN(LeaseInfo info, client->LeaseTimeToLive(ctx, id, true));
      for (const auto& k : info.keys) ZEVU_RETURN_IF_ERROR(client->Put(ctx, k, "", 0, true));
    }
  }
  for (int64_t id : ids) ZEVU_RETURN_IF_ERROR(client->LeaseRevoke(ctx, id));
  return {};
}

Status Service::KeepAliveLease(const Context& ctx, const std::string& broker, int64_t id) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  return client->KeepAlive(ctx, id);
}

// ---- roles ------------------------------------------------------------------

Result<api::EtcdRole> Service::ReadRole(const Context& ctx, Client& client, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto perms, client.RoleGet(ctx, name));
  api::EtcdRole role{.access = std::vector<api::EtcdRoleAccess>{}, .name = name};
  for (const auto& p : perms) {
    // etcd stores only a key and a range end, so the prefix flag is worked out again: app/ with
    // its own prefix end counts as a prefix. An empty end is a single key, and a range ending
    // elsewhere is also reported without the flag.
    const bool prefix = !p.range_end.empty() && p.range_end == PrefixEnd(p.key);
    role.access->push_back(api::EtcdRoleAccess{.key = p.key, .permission = PermissionName(p.type), .prefix = prefix});
  }
  return role;
}

Result<api::EtcdRole> Service::CreateRole(const Context& ctx, const std::string& broker, const api::EtcdRole& role) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // The role must exist before permissions can be granted to it. A failed grant ends the call, and
  // the role stays with the grants made so far.
  ZEVU_RETURN_IF_ERROR(client->RoleAdd(ctx, role.name));
  for (const auto& a : role.access.value_or(std::vector<api::EtcdRoleAccess>{})) {
    ZEVU_RETURN_IF_ERROR(client->RoleGrantPermission(ctx, role.name, ToPermission(a)));
  }
  return role;
}

Result<api::EtcdRole> Service::GetRole(const Context& ctx, const std::string& broker, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  return ReadRole(ctx, *client, name);
}

Result<Page<api::EtcdRole>> Service::GetRoles(const Context& ctx, const std::string& broker,
                                              std::optional<int64_t> page, std::optional<int64_t> limit,
                                              const std::optional<std::string>& search) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto names, client->RoleList(ctx));
  if (search && !search->empty()) {
    const std::string needle = Lower(*search);
    // Both sides are lowered, so case does not matter: a search for ADM finds the role admin.
    std::erase_if(names, [&](const std::string& n) { return !Contains(Lower(n), needle); });
  }
  PageCut cut = CutPage(names.size(), page, limit);
  Page<api::EtcdRole> out{.items = {}, .page_count = cut.page_count};
  // Roles are read one by one after the cut. One that has vanished is left out without a
  // replacement, so a page can be shorter than its size while the page count still includes it.
  for (size_t i = cut.begin; i < cut.end; ++i) {
    auto role = ReadRole(ctx, *client, names[i]);
    if (!role && IsFailedPrecondition(role.error())) continue;  // deleted since the list was read
    if (!role) return Fail(role.error());
    out.items.push_back(std::move(*role));
  }
  return out;
}

Result<api::EtcdRole> Service::UpdateRole(const Context& ctx, const std::string& broker, const api::EtcdRole& role) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // Read before the first change, both to refuse a missing role and to know which permissions it
  // had.
  ZEVU_ASSIGN_OR_RETURN(api::EtcdRole current, ReadRole(ctx, *client, role.name));
  const auto access = role.access.value_or(std::vector<api::EtcdRoleAccess>{});
  std::set<std::string> keys;
  // Grants come before revocations, so a key named in both the old and the new list does not lose
  // its access in between. With a and b held and b and c requested, b and c are granted and then a
  // is revoked.
  for (const auto& a : access) {
    ZEVU_RETURN_IF_ERROR(client->RoleGrantPermission(ctx, role.name, ToPermission(a)));
    keys.insert(a.key);
  }
  // ReadRole fills access even for a role without permissions, so the dereference holds.
  for (const auto& a : *current.access) {
    if (keys.contains(a.key)) continue;
    (void)client->RoleRevokePermission(ctx, role.name, a.key, a.prefix.value_or(false) ? PrefixEnd(a.key) : "");
  }
  return role;
}

Status Service::DeleteRole(const Context& ctx, const std::string& broker, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  return client->RoleDelete(ctx, name);
}

Status Service::DeleteRoles(const Context& ctx, const std::string& broker, const std::vector<std::string>& names) {
  // Each name goes through DeleteRole and so asks the storage and the client cache again.
  for (const auto& n : names) ZEVU_RETURN_IF_ERROR(DeleteRole(ctx, broker, n));
  return {};
}

// ---- users ------------------------------------------------------------------

Status Service::UpdateRoles(const Context& ctx, Client& client, const std::string& user,
                            const std::vector<std::string>& requested, bool is_new) {
  // The sets drop repeated names, so a role listed twice is granted once.
  std::set<std::string> wanted(requested.begin(), requested.end());
  std::vector<std::string> current;
  // A user just added has no roles yet, so the request for them is saved and only grants follow.
  if (!is_new) {
    ZEVU_ASSIGN_OR_RETURN(current, client.UserGet(ctx, user));
  }
  // Only the difference is sent. A user with r1 and r2 who should have r2 and r3 loses r1 and
  // gains r3, while r2 is not touched. An empty request takes away all roles.
  for (const auto& r : current) {
    if (!wanted.contains(r)) ZEVU_RETURN_IF_ERROR(client.UserRevokeRole(ctx, user, r));
  }
  std::set<std::string> have(current.begin(), current.end());
  for (const auto& r : wanted) {
    if (!have.contains(r)) ZEVU_RETURN_IF_ERROR(client.UserGrantRole(ctx, user, r));
  }
  return {};
}

Status Service::AddEtcdUser(const Context& ctx, const std::string& broker, const api::UpdateEtcdUser& user) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // With noPassword set, a password sent along is ignored and the server is told to create the
  // user without one.
  const bool no_password = user.noPassword.value_or(false);
  ZEVU_RETURN_IF_ERROR(
      client->UserAdd(ctx, user.userName, no_password ? std::string() : user.password.value_or(""), no_password));
  return UpdateRoles(ctx, *client, user.userName, user.roles.value_or(std::vector<std::string>{}), true);
}

Status Service::UpdateEtcdUser(const Context& ctx, const std::string& broker, const api::UpdateEtcdUser& user) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // noPassword takes precedence over a password in the same request. The account then gets a
  // random password that is neither returned nor stored here, so nobody can log in with the old
  // one.
  if (user.noPassword.value_or(false)) {
    // The user keeps its roles and grants: no deletion that a failed
    // re-creation could leave behind.
    ZEVU_RETURN_IF_ERROR(client->UserChangePassword(ctx, user.userName, RandomPassword()));
  } else if (user.password) {
    ZEVU_RETURN_IF_ERROR(client->UserChangePassword(ctx, user.userName, *user.password));
  } else {
    // No password given: the user must exist all the same.
    ZEVU_RETURN_IF_ERROR(client->UserGet(ctx, user.userName));
  }
  // A missing role list leaves the roles alone, whereas an empty one goes on to UpdateRoles and
  // removes them all.
  if (!user.roles) return {};
  return UpdateRoles(ctx, *client, user.userName, *user.roles, false);
}

Result<Page<api::EtcdUserInfo>> Service::GetEtcdUsers(const Context& ctx, const std::string& broker,
                                                      const std::optional<std::string>& search,
                                                      std::optional<int64_t> page, std::optional<int64_t> per_page,
                                                      bool ascending) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto names, client->UserList(ctx));
  if (search && !search->empty()) {
    const std::string needle = Lower(*search);
    std::erase_if(names, [&](const std::string& n) { return !Contains(Lower(n), needle); });
  }
  // Sorting follows the names as spelled, by byte, although the search above ignores case: Zoe
  // comes before adam.
  std::sort(names.begin(), names.end());
  if (!ascending) std::reverse(names.begin(), names.end());
  PageCut cut = CutPage(names.size(), page, per_page);
  Page<api::EtcdUserInfo> out{.items = {}, .page_count = cut.page_count};
  for (size_t i = cut.begin; i < cut.end; ++i) {
    auto roles = client->UserGet(ctx, names[i]);
    // The user was deleted after the names were read; the rest of the page is still served.
    if (!roles && IsFailedPrecondition(roles.error())) continue;
    if (!roles) return Fail(roles.error());
    api::EtcdUserInfo u{.roles = {}, .userName = names[i]};
    // A user without roles keeps the field unset, which is written as null and not as an empty
    // list.
    if (!roles->empty()) u.roles = std::move(*roles);
    out.items.push_back(std::move(u));
  }
  return out;
}

Status Service::DeleteEtcdUsers(const Context& ctx, const std::string& broker, const std::vector<std::string>& names) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(broker));
  // One client serves the whole list, and the first failing name ends it, leaving the later users
  // in place.
  for (const auto& n : names) ZEVU_RETURN_IF_ERROR(client->UserDelete(ctx, n));
  return {};
}

}  // namespace zevu::etcd
