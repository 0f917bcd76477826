/*
 * Talks to an etcd server over one gRPC channel. Single-answer calls go through Unary, which waits
 * for the connection, logs in when a user is set, applies a deadline and repeats the call once
 * after a token error. Watches and lease renewals are streams and set up their calls themselves,
 * using the same login. A background thread, started by the first KeepAlive, renews the kept
 * leases. Close marks the client closed, cancels the open watches and the recorded renewal, and
 * joins that thread; the destructor calls it too.
 */
#include "libs/brokers/etcd/client.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "etcd_v3.grpc.pb.h"
#include "libs/common/base/threads.h"

namespace zevu::etcd {

// Gives the exclusive end of the range holding every key that starts with the given one: "ab"
// gives "ac". A trailing 0xFF cannot be raised, so it is dropped and the byte before it raised:
// "a" followed by 0xFF gives "b". An empty key, or one of 0xFF bytes alone, has no such end; the
// result is then a single zero byte, which etcd reads as no upper limit.
std::string PrefixEnd(const std::string& key) {
  std::string end = key;
  while (!end.empty()) {
    // Compared as unsigned, since a plain char may be signed and would then never reach 0xFF.
    auto last = static_cast<unsigned char>(end.back());
    if (last < 0xFF) {
      end.back() = static_cast<char>(last + 1);
      return end;
    }
    end.pop_back();
  }
  return std::string(1, '\0');
}

namespace {

namespace pb = etcdserverpb;
using Clock = std::chrono::system_clock;

// A call that names no deadline of its own waits at most this long.
constexpr std::chrono::seconds kDefaultCallLimit{30};

std::string StripScheme(std::string endpoint, bool* https) {
  *https = false;
  if (endpoint.starts_with("https://")) {
    *https = true;
    endpoint.erase(0, 8);
  } else if (endpoint.starts_with("http://")) {
    endpoint.erase(0, 7);
  }
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

// Meant for failed calls. The numeric code travels as payload, so callers can tell errors apart
// without reading the text; a status without text gets one made from its code.
Error StatusError(const grpc::Status& st) {
  std::string text = st.error_message();
  if (text.empty()) text = "rpc error: code = " + std::to_string(static_cast<int>(st.error_code()));
  return Error(std::move(text)).WithPayload(GrpcCode{static_cast<int>(st.error_code())});
}

KeyValue FromPb(const pb::KeyValue& kv) {
  return KeyValue{.key = kv.key(),
                  .value = kv.value(),
                  .create_revision = kv.create_revision(),
                  .mod_revision = kv.mod_revision(),
                  .version = kv.version(),
                  .lease = kv.lease()};
}

class GrpcWatch final : public Watch {
 public:
  // Takes over a stream already opened on this call. The context is shared because the client's
  // Close and the caller's Context also need to cancel it.
  GrpcWatch(std::shared_ptr<grpc::ClientContext> call,
            std::unique_ptr<grpc::ClientReaderWriter<pb::WatchRequest, pb::WatchResponse>> stream)
      : call_(std::move(call)), stream_(std::move(stream)) {}
  ~GrpcWatch() override {
    // Cancelling comes first, since Finish waits for the stream to end and a watch does not end by
    // itself. The registration goes next, before the members it relates to are destroyed.
    Cancel();
    registration_.Reset();
    (void)stream_->Finish();
  }
  void SetRegistration(Context::Registration r) { registration_ = std::move(r); }

  // Blocks until the server sends something. False means the stream has ended, by Cancel, Close or
  // an error, and leaves the output untouched. Messages that only confirm or cancel the watch are
  // passed on as well, with no events, so the caller has to look at the flags.
  bool Next(WatchResponse& out) override {
    pb::WatchResponse resp;
    if (!stream_->Read(&resp)) return false;
    out = WatchResponse{.revision = resp.header().revision(),
                        .created = resp.created(),
                        .canceled = resp.canceled(),
                        .compact_revision = resp.compact_revision(),
                        .cancel_reason = resp.cancel_reason(),
                        .events = {}};
    for (const auto& ev : resp.events()) {
      // A delete event names the key but has no value.
      out.events.push_back(WatchEvent{.is_delete = ev.type() == pb::Event::DELETE, .kv = FromPb(ev.kv())});
    }
    return true;
  }
  // May be called from another thread while Next is blocked; the pending read then returns false.
  void Cancel() override { call_->TryCancel(); }

 private:
  // Declared before the stream so that it is destroyed after it: the stream uses this context for
  // as long as it lives.
  std::shared_ptr<grpc::ClientContext> call_;
  std::unique_ptr<grpc::ClientReaderWriter<pb::WatchRequest, pb::WatchResponse>> stream_;
  Context::Registration registration_;
};

// One connection with a stub per etcd service. Login state and lease or shutdown state have
// separate locks, and no method holds both at once; a change that nests them has to keep to one
// order.
class GrpcClient final : public Client, public std::enable_shared_from_this<GrpcClient> {
 public:
  GrpcClient(const ClientOptions& options, std::shared_ptr<grpc::Channel> channel)
      : options_(options),
        channel_(std::move(channel)),
        kv_(pb::KV::NewStub(channel_)),
        watch_(pb::Watch::NewStub(channel_)),
        lease_(pb::Lease::NewStub(channel_)),
        maintenance_(pb::Maintenance::NewStub(channel_)),
        auth_(pb::Auth::NewStub(channel_)) {}
  // The renewal thread works on this object's members, so it must be joined before they are
  // destroyed.
  ~GrpcClient() override { Close(); }

  // Asks for the server's status and drops the answer; what counts is that connection, login and
  // call succeed.
  Status Ping(const Context& ctx) override {
    pb::StatusRequest req;
    pb::StatusResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return maintenance_->Status(c, req, &resp); });
  }

  Result<std::vector<KeyValue>> Range(const Context& ctx, const std::string& key,
                                      const std::string& range_end) override {
    pb::RangeRequest req;
    // An empty range_end means this one key; a prefix is read by passing PrefixEnd of the key. No
    // match gives an empty list, not an error.
    req.set_key(key);
    req.set_range_end(range_end);
    req.set_sort_order(pb::RangeRequest::ASCEND);
    req.set_sort_target(pb::RangeRequest::KEY);
    pb::RangeResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return kv_->Range(c, req, &resp); }));
    std::vector<KeyValue> out;
    out.reserve(static_cast<size_t>(resp.kvs_size()));
    for (const auto& kv : resp.kvs()) out.push_back(FromPb(kv));
    return out;
  }

  Result<RangeResult> RangeWith(const Context& ctx, const std::string& key, const std::string& range_end,
                                const RangeOptions& options) override {
    pb::RangeRequest req;
    req.set_key(key);
    req.set_range_end(range_end);
    // Keys come in key order without asking: a sort order would make the
    // server read the whole range before it applies the limit.
    req.set_limit(options.limit);
    // A revision of 0 reads the latest state, as a limit of 0 means no limit.
    req.set_revision(options.revision);
    req.set_keys_only(options.keys_only);
    req.set_count_only(options.count_only);
    pb::RangeResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return kv_->Range(c, req, &resp); }));
    // The count covers the whole range, not just the page: 250 keys read with a limit of 100 give
    // 100 entries, more set and a count of 250. The revision lets a caller read the following
    // pages from the same state.
    RangeResult out{.kvs = {},
                    .more = resp.more(),
                    .count = resp.count(),
                    .revision = resp.header().revision(),
                    .cluster_id = resp.header().cluster_id()};
    out.kvs.reserve(static_cast<size_t>(resp.kvs_size()));
    // Takes the strings out of the answer instead of copying them, which matters for large pages;
    // the answer is not used afterwards.
    for (auto& kv : *resp.mutable_kvs()) {
      out.kvs.push_back(KeyValue{.key = std::move(*kv.mutable_key()),
                                 .value = std::move(*kv.mutable_value()),
                                 .create_revision = kv.create_revision(),
                                 .mod_revision = kv.mod_revision(),
                                 .version = kv.version(),
                                 .lease = kv.lease()});
    }
    return out;
  }

  Status Put(const Context& ctx, const std::string& key, const std::string& value, int64_t lease,
             bool ignore_value) override {
    pb::PutRequest req;
    req.set_key(key);
    // With ignore_value etcd keeps the key's present value, and it refuses a request that carries
    // a value as well. The key must already exist in that case.
    if (!ignore_value) req.set_value(value);
    // The lease replaces the one the key had; 0 leaves the key without a lease.
    req.set_lease(lease);
    req.set_ignore_value(ignore_value);
    pb::PutResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return kv_->Put(c, req, &resp); });
  }

  Result<bool> PutIfAbsent(const Context& ctx, const std::string& key, const std::string& value,
                           int64_t lease) override {
    // A key that does not exist compares as having the create revision 0, so "equal to 0" means
    // absent and "greater than 0" present.
    return GuardedPut(ctx, key, value, lease, pb::Compare::EQUAL);
  }
  Result<bool> PutIfPresent(const Context& ctx, const std::string& key, const std::string& value,
                            int64_t lease) override {
    return GuardedPut(ctx, key, value, lease, pb::Compare::GREATER);
  }

  // A range without any key is a success too; the number of deleted keys is not reported.
  Status DeleteRange(const Context& ctx, const std::string& key, const std::string& range_end) override {
    pb::DeleteRangeRequest req;
    req.set_key(key);
    req.set_range_end(range_end);
    pb::DeleteRangeResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return kv_->DeleteRange(c, req, &resp); });
  }

  // The time-to-live is in seconds. No id is sent, so the server chooses one.
  Result<int64_t> LeaseGrant(const Context& ctx, int64_t ttl) override {
    pb::LeaseGrantRequest req;
    req.set_ttl(ttl);
    pb::LeaseGrantResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return lease_->LeaseGrant(c, req, &resp); }));
    // The answer has an error field of its own, which can be set although the call itself
    // succeeded.
    if (!resp.error().empty()) return Fail(resp.error());
    return resp.id();
  }

  Status LeaseRevoke(const Context& ctx, int64_t id) override {
    // Stopped first, so that the background thread does not go on renewing a lease that is being
    // revoked. If the revoke then fails, the lease is no longer kept and runs out by its
    // time-to-live.
    StopKeepAlive(id);
    pb::LeaseRevokeRequest req;
    req.set_id(id);
    pb::LeaseRevokeResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return lease_->LeaseRevoke(c, req, &resp); });
  }

  Result<LeaseInfo> LeaseTimeToLive(const Context& ctx, int64_t id, bool with_keys) override {
    pb::LeaseTimeToLiveRequest req;
    req.set_id(id);
    req.set_keys(with_keys);
    pb::LeaseTimeToLiveResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return lease_->LeaseTimeToLive(c, req, &resp); }));
    // A lease that is gone is no error here: etcd answers with a time-to-live of -1.
    LeaseInfo info{.id = resp.id(), .ttl = resp.ttl(), .granted_ttl = resp.grantedttl(), .keys = {}};
    for (const auto& k : resp.keys()) info.keys.push_back(k);
    return info;
  }

  Result<std::vector<int64_t>> LeaseLeases(const Context& ctx) override {
    pb::LeaseLeasesRequest req;
    pb::LeaseLeasesResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return lease_->LeaseLeases(c, req, &resp); }));
    std::vector<int64_t> ids;
    for (const auto& l : resp.leases()) ids.push_back(l.id());
    return ids;
  }

  // Renews once in the caller's thread, which shows at once whether the lease exists and how long
  // it lives, and then leaves it to the background thread. Calling it again for the same lease
  // just moves its next renewal.
  Status KeepAlive(const Context& ctx, int64_t id) override {
    ZEVU_ASSIGN_OR_RETURN(int64_t ttl, RenewOnce(ctx, id));
    if (ttl <= 0) return Fail("etcdserver: requested lease not found");
    // Taken only now, because RenewOnce locks the same mutex itself.
    std::lock_guard lock(ka_mu_);
    // Close may have run during the renewal. A thread started after that would have nobody left to
    // join it but a further Close.
    if (closed_) return Fail("etcd client closed");
    // One thread serves all kept leases and starts with the first of them, so a client without
    // leases has none.
    if (!ka_thread_.joinable()) {
      auto started = StartThread("etcd keep-alive", [this] { KeepAliveLoop(); });
      if (!started) return Fail(Wrap("etcd keep-alive", started.error()));
      ka_thread_ = std::move(*started);
    }
    kept_[id] = Clock::now() + RenewalPause(ttl);
    // Wakes the loop so that it takes the new due time into account.
    ka_cv_.notify_all();
    return {};
  }

  void StopKeepAlive(int64_t id) override {
    std::lock_guard lock(ka_mu_);
    // Enough even while this lease is being renewed: the loop looks the id up again afterwards and
    // does not put it back.
    kept_.erase(id);
  }

  std::vector<int64_t> KeptAlive() const override {
    std::lock_guard lock(ka_mu_);
    std::vector<int64_t> ids;
    for (const auto& [id, due] : kept_) ids.push_back(id);
    return ids;
  }

  Status UserAdd(const Context& ctx, const std::string& name, const std::string& password, bool no_password) override {
    pb::AuthUserAddRequest req;
    req.set_name(name);
    req.set_password(password);
    // Tells etcd to create a user that cannot log in by password.
    req.mutable_options()->set_no_password(no_password);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserAdd(c, req, &resp); });
  }
  Result<std::vector<std::string>> UserGet(const Context& ctx, const std::string& name) override {
    pb::AuthUserGetRequest req;
    req.set_name(name);
    pb::AuthUserGetResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserGet(c, req, &resp); }));
    return std::vector<std::string>(resp.roles().begin(), resp.roles().end());
  }
  Result<std::vector<std::string>> UserList(const Context& ctx) override {
    pb::AuthUserListRequest req;
    pb::AuthUserListResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserList(c, req, &resp); }));
    return std::vector<std::string>(resp.users().begin(), resp.users().end());
  }
  Status UserDelete(const Context& ctx, const std::string& name) override {
    pb::AuthUserDeleteRequest req;
    req.set_name(name);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserDelete(c, req, &resp); });
  }
  Status UserChangePassword(const Context& ctx, const std::string& name, const std::string& password) override {
    pb::AuthUserChangePasswordRequest req;
    req.set_name(name);
    req.set_password(password);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserChangePassword(c, req, &resp); });
  }
  Status UserGrantRole(const Context& ctx, const std::string& user, const std::string& role) override {
    pb::AuthUserGrantRoleRequest req;
    req.set_user(user);
    req.set_role(role);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserGrantRole(c, req, &resp); });
  }
  Status UserRevokeRole(const Context& ctx, const std::string& user, const std::string& role) override {
    pb::AuthUserRevokeRoleRequest req;
    // The revoke request calls the user "name", where the grant request calls it "user"; the role
    // requests vary in the same way.
    req.set_name(user);
    req.set_role(role);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->UserRevokeRole(c, req, &resp); });
  }
  Status RoleAdd(const Context& ctx, const std::string& name) override {
    pb::AuthRoleAddRequest req;
    req.set_name(name);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleAdd(c, req, &resp); });
  }
  Result<std::vector<Permission>> RoleGet(const Context& ctx, const std::string& name) override {
    pb::AuthRoleGetRequest req;
    req.set_role(name);
    pb::AuthRoleGetResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleGet(c, req, &resp); }));
    std::vector<Permission> out;
    for (const auto& p : resp.perm()) {
      // The type is kept as etcd's own enum number, the form RoleGrantPermission expects, so a
      // permission read here can be granted to another role as it is.
      out.push_back(Permission{.type = static_cast<int>(p.permtype()), .key = p.key(), .range_end = p.range_end()});
    }
    return out;
  }
  Result<std::vector<std::string>> RoleList(const Context& ctx) override {
    pb::AuthRoleListRequest req;
    pb::AuthRoleListResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleList(c, req, &resp); }));
    return std::vector<std::string>(resp.roles().begin(), resp.roles().end());
  }
  Status RoleDelete(const Context& ctx, const std::string& name) override {
    pb::AuthRoleDeleteRequest req;
    req.set_role(name);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleDelete(c, req, &resp); });
  }
  Status RoleGrantPermission(const Context& ctx, const std::string& name, const Permission& perm) override {
    pb::AuthRoleGrantPermissionRequest req;
    req.set_name(name);
    auto* p = req.mutable_perm();
    p->set_permtype(static_cast<pb::Permission::Type>(perm.type));
    p->set_key(perm.key);
    p->set_range_end(perm.range_end);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleGrantPermission(c, req, &resp); });
  }
  Status RoleRevokePermission(const Context& ctx, const std::string& name, const std::string& key,
                              const std::string& range_end) override {
    // etcd finds the permission by its exact key and range_end; a part of a granted range cannot
    // be revoked this way.
    pb::AuthRoleRevokePermissionRequest req;
    req.set_role(name);
    req.set_key(key);
    req.set_range_end(range_end);
    pb::AuthHeaderResponse resp;
    return Unary(ctx, [&](grpc::ClientContext* c) { return auth_->RoleRevokePermission(c, req, &resp); });
  }

  // Opens the stream and sends the create request without waiting for the confirmation, which
  // comes through the first messages read by Next. The call gets no deadline, as a watch lasts
  // until it is cancelled by its owner, its Context or Close.
  Result<std::unique_ptr<Watch>> OpenWatch(const Context& ctx, const std::string& key, const std::string& range_end,
                                           int64_t start_revision) override {
    ZEVU_RETURN_IF_ERROR(EnsureToken(ctx));
    auto call = std::make_shared<grpc::ClientContext>();
    if (std::string token = Token(); !token.empty()) call->AddMetadata("token", token);
    {
      std::lock_guard lock(ka_mu_);
      // Checked and recorded under one lock: either Close finds this call in the list and cancels
      // it, or the call sees that the client is closed.
      if (closed_) return Fail("etcd client closed");
      // The list holds weak references, so finished watches leave dead entries; clearing them here
      // keeps it from growing with every watch opened.
      std::erase_if(watches_, [](const std::weak_ptr<grpc::ClientContext>& w) { return w.expired(); });
      watches_.push_back(call);
    }
    auto stream = watch_->Watch(call.get());
    pb::WatchRequest req;
    auto* create = req.mutable_create_request();
    create->set_key(key);
    create->set_range_end(range_end);
    // A start revision of 0 watches from now on; a past one replays the changes since then.
    create->set_start_revision(start_revision);
    // A failed write says only that the stream is broken; the reason comes from Finish.
    if (!stream->Write(req)) {
      grpc::Status st = stream->Finish();
      return Fail(Wrap("etcd watch", StatusError(st)));
    }
    auto watch = std::make_unique<GrpcWatch>(call, std::move(stream));
    // The callback shares ownership of the call, so it stays valid even if it runs while the watch
    // is being destroyed.
    watch->SetRegistration(ctx.OnDone([call] { call->TryCancel(); }));
    return std::unique_ptr<Watch>(std::move(watch));
  }

  // May be called more than once: a later call finds no watches and no thread to join.
  void Close() override {
    std::vector<std::weak_ptr<grpc::ClientContext>> watches;
    std::thread ka;
    {
      std::lock_guard lock(ka_mu_);
      closed_ = true;
      kept_.clear();
      watches.swap(watches_);
      // Moved out, to be joined after the lock is released: the loop needs this mutex to see that
      // the client is closed, so joining under it would never end.
      ka = std::move(ka_thread_);
      // Without this the join could wait for a renewal in flight until its time-out.
      if (ka_call_) ka_call_->TryCancel();
    }
    ka_cv_.notify_all();
    for (auto& w : watches) {
      if (auto c = w.lock()) c->TryCancel();
    }
    if (ka.joinable()) ka.join();
  }

 private:
  // Runs one unary call within ctx (its deadline, or kDefaultCallLimit),
  // with the auth token; an expired token is renewed once.
  template <class Fn>
  Status Unary(const Context& ctx, Fn&& fn) {
    // Runs at most twice, since the repeat below is allowed in the first round only.
    for (int attempt = 0;; ++attempt) {
      if (auto err = ctx.Err()) return Fail(*err);
      ZEVU_RETURN_IF_ERROR(EnsureToken(ctx));
      grpc::ClientContext call;
      call.set_deadline(Deadline(ctx));
      if (std::string token = Token(); !token.empty()) call.AddMetadata("token", token);
      auto reg = ctx.OnDone([&call] { call.TryCancel(); });
      grpc::Status st = fn(&call);
      // The callback refers to the local call, so it has to be gone before this round ends and the
      // call is destroyed.
      reg.Reset();
      if (st.ok()) return {};
      // The server may have dropped the token while this client still counts as logged in.
      // Clearing the state makes EnsureToken log in again in the second round; a second token
      // error goes to the caller.
      if (attempt == 0 && !options_.username.empty() && IsTokenError(st)) {
        std::lock_guard lock(token_mu_);
        token_.clear();
        authenticated_ = false;
        continue;
      }
      // When the caller's own time ran out, its Context error is returned; when the default limit
      // struck first, the gRPC error is.
      if (st.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && ctx.Err()) return Fail(*ctx.Err());
      return Fail(StatusError(st));
    }
  }

  // Looks at the message texts as well as the code, so that a token error sent under another code
  // is still recognised.
  static bool IsTokenError(const grpc::Status& st) {
    const std::string& m = st.error_message();
    return m.find("invalid auth token") != std::string::npos || m.find("auth token is expired") != std::string::npos ||
           st.error_code() == grpc::StatusCode::UNAUTHENTICATED;
  }

  // The nearer of the Context's end and the default limit: 5 seconds left give 5 seconds, two
  // minutes or no deadline give 30.
  Clock::time_point Deadline(const Context& ctx) const {
    auto limit = Clock::now() + kDefaultCallLimit;
    if (auto left = ctx.Remaining()) {
      auto d = Clock::now() + std::chrono::duration_cast<Clock::duration>(*left);
      return std::min(d, limit);
    }
    return limit;
  }

  // Connects within the dial time-out (bounded by ctx) and, with a user,
  // takes a token. A server without authentication is used without one.
  Status EnsureToken(const Context& ctx) {
    // Waits while the channel connects, at most the dial time-out; a
    // connection that failed (refused, unreachable, TLS handshake) fails
    // the call at once instead of waiting for the next attempt.
    const auto dial = std::min(Deadline(ctx), Clock::now() + options_.dial_timeout);
    // Asking with true makes an idle channel start to connect; without it the state would never
    // leave idle.
    for (auto state = channel_->GetState(true); state != GRPC_CHANNEL_READY; state = channel_->GetState(true)) {
      if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
        return Fail("dial " + options_.endpoint + ": connection failed (refused, unreachable or TLS handshake)");
      }
      // False means that the dial limit passed without a change of state; after a change the loop
      // judges the new state.
      if (!channel_->WaitForStateChange(state, dial)) {
        if (auto err = ctx.Err()) return Fail(*err);
        return Fail("dial " + options_.endpoint + ": connection not established within " +
                    std::to_string(options_.dial_timeout.count()) + "ms");
      }
    }
    if (options_.username.empty()) return {};
    // Held through the login, so that calls arriving together wait for one login and share its
    // token instead of each asking for their own.
    std::lock_guard lock(token_mu_);
    if (authenticated_) return {};
    pb::AuthenticateRequest req;
    req.set_name(options_.username);
    req.set_password(options_.password);
    pb::AuthenticateResponse resp;
    grpc::ClientContext call;
    call.set_deadline(Deadline(ctx));
    auto reg = ctx.OnDone([&call] { call.TryCancel(); });
    // Called directly and not through Unary, which would come back into this method and lock the
    // same mutex again.
    grpc::Status st = auth_->Authenticate(&call, req, &resp);
    reg.Reset();
    if (!st.ok()) {
      if (st.error_message().find("authentication is not enabled") != std::string::npos) {
        // Counts as logged in with an empty token, so later calls skip the login and send no
        // token.
        authenticated_ = true;
        token_.clear();
        return {};
      }
      return Fail(Wrap("etcd authenticate", StatusError(st)));
    }
    token_ = resp.token();
    authenticated_ = true;
    return {};
  }

  std::string Token() {
    std::lock_guard lock(token_mu_);
    // Returns a copy, as another thread may clear or replace the token once the lock is released.
    return token_;
  }

  // Compares and writes in one transaction, so no other client can create or delete the key in
  // between. False is not an error: the condition did not hold and nothing was written.
  Result<bool> GuardedPut(const Context& ctx, const std::string& key, const std::string& value, int64_t lease,
                          pb::Compare::CompareResult when) {
    pb::TxnRequest req;
    auto* cmp = req.add_compare();
    cmp->set_key(key);
    cmp->set_target(pb::Compare::CREATE);
    cmp->set_result(when);
    cmp->set_create_revision(0);
    auto* put = req.add_success()->mutable_request_put();
    put->set_key(key);
    put->set_value(value);
    put->set_lease(lease);
    pb::TxnResponse resp;
    ZEVU_RETURN_IF_ERROR(Unary(ctx, [&](grpc::ClientContext* c) { return kv_->Txn(c, req, &resp); }));
    return resp.succeeded();
  }

  static Clock::duration RenewalPause(int64_t ttl) {
    // A third of the time-to-live, given in seconds, leaves room for failed tries before the lease
    // ends: 30 gives 10 seconds. The lower bound keeps short leases from being renewed without
    // pause: 1 would give 333 ms and becomes 500.
    return std::chrono::milliseconds(std::max<int64_t>(500, ttl * 1000 / 3));
  }

  // One renewal over a stream of its own: the remaining time-to-live the
  // server grants (0 or less: the lease is gone).
  Result<int64_t> RenewOnce(const Context& ctx, int64_t id) {
    ZEVU_RETURN_IF_ERROR(EnsureToken(ctx));
    auto call = std::make_shared<grpc::ClientContext>();
    call->set_deadline(Deadline(ctx));
    if (std::string token = Token(); !token.empty()) call->AddMetadata("token", token);
    {
      std::lock_guard lock(ka_mu_);
      if (closed_) return Fail("etcd client closed");
      // Recorded under the lock that Close takes, so that Close can cancel the renewal; the check
      // above covers a Close that came earlier.
      ka_call_ = call;
    }
    auto reg = ctx.OnDone([call] { call->TryCancel(); });
    auto stream = lease_->LeaseKeepAlive(call.get());
    pb::LeaseKeepAliveRequest req;
    req.set_id(id);
    pb::LeaseKeepAliveResponse resp;
    bool ok = stream->Write(req) && stream->Read(&resp);
    // Ends the sending side after the single request, so that the server can finish the stream and
    // Finish returns.
    stream->WritesDone();
    grpc::Status st = stream->Finish();
    reg.Reset();
    {
      std::lock_guard lock(ka_mu_);
      // Another renewal may have recorded its call in the meantime; that one must stay.
      if (ka_call_ == call) ka_call_.reset();
    }
    // A read can fail although the stream ended with an OK status; a status of its own then stands
    // in, so that the error has a code and a text.
    if (!ok)
      return Fail(Wrap("etcd lease keep-alive",
                       StatusError(st.ok() ? grpc::Status(grpc::StatusCode::UNAVAILABLE, "stream closed") : st)));
    return resp.ttl();
  }

  // Renews every kept lease when it is due; a lease the server no longer
  // knows is dropped, a failed renewal is tried again a second later.
  void KeepAliveLoop() {
    std::unique_lock lock(ka_mu_);
    while (!closed_) {
      // The longest sleep is one second; a lease due earlier shortens it.
      auto next = Clock::now() + std::chrono::seconds(1);
      std::vector<int64_t> due;
      for (const auto& [id, at] : kept_) {
        if (at <= Clock::now()) due.push_back(id);
        next = std::min(next, at);
      }
      if (due.empty()) {
        // Gives up the lock while asleep; a new lease or Close wakes it early, and the next round
        // looks at everything afresh.
        ka_cv_.wait_until(lock, next);
        continue;
      }
      // Renewals go over the network and lock this mutex themselves. Meanwhile leases may be added
      // or stopped, hence the separate list of due ids.
      lock.unlock();
      for (int64_t id : due) {
        // The limit keeps one renewal that gets no answer from holding up the others for long.
        auto ttl = RenewOnce(Context::Background().WithTimeout(std::chrono::seconds(5)), id);
        std::lock_guard relock(ka_mu_);
        auto it = kept_.find(id);
        // Stopped or closed during the renewal, so its result no longer matters.
        if (it == kept_.end()) continue;
        if (!ttl) {
          it->second = Clock::now() + std::chrono::seconds(1);
        } else if (*ttl <= 0) {
          kept_.erase(it);
        } else {
          it->second = Clock::now() + RenewalPause(*ttl);
        }
      }
      lock.lock();
    }
  }

  ClientOptions options_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<pb::KV::Stub> kv_;
  std::unique_ptr<pb::Watch::Stub> watch_;
  std::unique_ptr<pb::Lease::Stub> lease_;
  std::unique_ptr<pb::Maintenance::Stub> maintenance_;
  std::unique_ptr<pb::Auth::Stub> auth_;

  std::mutex token_mu_;
  std::string token_;           // guarded by token_mu_
  bool authenticated_ = false;  // guarded by token_mu_

  mutable std::mutex ka_mu_;
  // Wakes the renewal loop when a lease is added or the client closes.
  std::condition_variable ka_cv_;
  bool closed_ = false;                                      // guarded by ka_mu_
  std::map<int64_t, Clock::time_point> kept_;                // lease -> next renewal; guarded by ka_mu_
  std::shared_ptr<grpc::ClientContext> ka_call_;             // the renewal in flight; guarded by ka_mu_
  std::vector<std::weak_ptr<grpc::ClientContext>> watches_;  // guarded by ka_mu_
  std::thread ka_thread_;                                    // guarded by ka_mu_
};

}  // namespace

// Prepares the channel without waiting for a connection, so an unreachable server shows up in the
// first call and not here; an endpoint that is empty once scheme and slashes are removed fails at
// once.
Result<std::shared_ptr<Client>> NewGrpcClient(const ClientOptions& options) {
  bool https = false;
  std::string target = StripScheme(options.endpoint, &https);
  if (target.empty()) return Fail("etcd endpoint is empty");
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (options.tls || https) {
    grpc::SslCredentialsOptions ssl;
    // An https endpoint without TLS options leaves these fields empty, and gRPC then uses its
    // default root certificates.
    if (options.tls) {
      ssl.pem_root_certs = options.tls->root_certs;
      ssl.pem_cert_chain = options.tls->cert_chain;
      ssl.pem_private_key = options.tls->private_key;
    }
    creds = grpc::SslCredentials(ssl);
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  grpc::ChannelArguments args;
  // 256 MiB, because gRPC's default of 4 MiB would refuse the answer to a large range.
  args.SetInt(GRPC_ARG_MAX_RECEIVE_MESSAGE_LENGTH, 256 * 1024 * 1024);
  // While the channel is waiting to reconnect, EnsureToken fails calls at once, so short pauses
  // let a server that has come back be used again soon.
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 200);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 2000);
  // Every client its own connection: a closed client takes its streams along.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  ClientOptions kept = options;
  // The bare target, which the dial errors then name.
  kept.endpoint = target;
  auto channel = grpc::CreateCustomChannel(target, creds, args);
  return std::shared_ptr<Client>(std::make_shared<GrpcClient>(kept, std::move(channel)));
}

}  // namespace zevu::etcd
