/*
 * Holds the hub's shared state and takes a request from upgrade to session. HandleWS vets the
 * handshake and hands the connection to StartSession; the session then finds handlers in the route
 * table through Match. Messages reach a session through a bounded SubQueue per subscription:
 * producers push, the queue announces itself to its session through QueueSink, and the session's
 * writer drains it with Take. Broadcast reaches such queues through the table of shared
 * subscriptions. Routes, shared subscriptions and sessions each have their own mutex. Shutdown
 * depends on order: sessions close first, stragglers are cancelled, and the task pool stops last.
 */
#include "libs/common/hub/server.h"

#include <algorithm>
#include <cctype>

#include "libs/common/auth/call_context.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/internal.h"
#include "libs/common/hub/status.h"

namespace zevu::hub {

// ---- SubQueue -----------------------------------------------------------------

SubQueue::SubQueue(std::weak_ptr<QueueSink> sink, std::string destination, std::string client_id, std::string ack_mode,
                   std::string user_id, log::Logger logger, size_t room)
    : sink_(std::move(sink)),
      destination_(std::move(destination)),
      client_id_(std::move(client_id)),
      ack_mode_(std::move(ack_mode)),
      user_id_(std::move(user_id)),
      logger_(std::move(logger)),
      room_(room) {}

SubQueue::~SubQueue() { Close(); }

// Expects mu_ held and releases it. The queue is announced once per busy spell: in_ready_ stays
// true until Take finds nothing left, so further pushes meanwhile stay silent. Ready runs after
// the unlock because it takes the session's own lock.
void SubQueue::Accepted(std::unique_lock<std::mutex>& lock) {
  bool notify = !in_ready_;
  in_ready_ = true;
  lock.unlock();
  if (!notify) return;
  if (auto s = sink_.lock()) s->Ready(shared_from_this());
}

bool SubQueue::Push(const Context& ctx, BusMessage msg) {
  return Push(ctx, std::make_shared<const BusMessage>(std::move(msg)));
}

// The waiting push, for producers that must not lose messages. It returns false when the context
// ends before there is room, or when the queue is closed.
bool SubQueue::Push(const Context& ctx, std::shared_ptr<const BusMessage> msg) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!closed_ && q_.size() >= room_) {
    ++waiting_;
    // The predicate also holds for a closed queue, so a waiter released by Close gets past this
    // wait and must still meet the closed_ test below.
    bool room = ctx.Wait(lock, room_cv_, [this] { return closed_ || q_.size() < room_; });
    --waiting_;
    if (!room) return false;
  }
  if (closed_) return false;
  q_.push_back(std::move(msg));
  Accepted(lock);
  return true;
}

// Both callers release mu_ first, so a slow log does not hold up producers or the writer.
void SubQueue::LogDrops(uint64_t count, uint64_t total) {
  logger_.Warn("live subscriber too slow, messages dropped",
               {log::F("destination", destination_), log::F("subscription", client_id_), log::F("user", user_id_),
                log::F("dropped", count), log::F("droppedTotal", total)});
}

// The push that never waits, used for broadcasts: a full queue loses the new message and keeps the
// older ones. Losses are logged at most once a second and the rest are carried over. If ten drops
// follow within a second of a warning, they stay silent, and the next drop after that second
// reports 11.
bool SubQueue::TryPush(std::shared_ptr<const BusMessage> msg) {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) return false;
  if (q_.size() >= room_) {
    uint64_t total = ++dropped_total_;
    ++unlogged_;
    auto now = std::chrono::steady_clock::now();
    if (now - last_log_ < std::chrono::seconds(1)) return false;
    uint64_t count = unlogged_;
    unlogged_ = 0;
    last_log_ = now;
    lock.unlock();
    LogDrops(count, total);
    return false;
  }
  q_.push_back(std::move(msg));
  Accepted(lock);
  return true;
}

bool SubQueue::closed() const {
  std::lock_guard<std::mutex> g(mu_);
  return closed_;
}

size_t SubQueue::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return q_.size();
}

// Discards what is still queued and makes later pushes fail; a second call does nothing. The
// session may still have the queue on its ready list, where Take then yields null. Drops that the
// one-second limit kept silent are reported here, as no later push would do it.
void SubQueue::Close() {
  uint64_t count = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (closed_) return;
    closed_ = true;
    q_.clear();
    count = unlogged_;
    unlogged_ = 0;
  }
  room_cv_.notify_all();
  if (count > 0) LogDrops(count, dropped_total_.load());
}

// Returns null when the queue is empty. The caller must put the queue back on its ready list when
// more is true, because in_ready_ then stays set and pushes will not announce it again.
std::shared_ptr<const BusMessage> SubQueue::Take(bool& more) {
  std::shared_ptr<const BusMessage> msg;
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!q_.empty()) {
      msg = std::move(q_.front());
      q_.pop_front();
    }
    more = !q_.empty();
    // Cleared under the same lock that saw the queue empty, so a push comes either before this
    // test and sets more, or after it and announces the queue anew.
    if (!more) in_ready_ = false;
    // A full queue wakes its waiting producers once half of it has gone,
    // so that they go on with a run of pushes instead of one each.
    wake = msg && waiting_ > 0 && q_.size() <= room_ / 2;
  }
  if (wake) room_cv_.notify_all();
  return msg;
}

// ---- Core ---------------------------------------------------------------------

Server::Core::Core(ServerOptions o)
    : opts(std::move(o)), logger(opts.logger), status(std::make_shared<WSNotificationHandler>()) {}

Status Server::Core::RegisterEntry(std::string_view path, RouteEntry entry) {
  std::unique_lock<std::shared_mutex> g(mu);
  auto [it, added] = routes.try_emplace(std::string(path), std::move(entry));
  if (!added) return Fail(std::string(kErrRouteRegistered) + std::string(path));
  return {};
}

// Running subscriptions go on, since each Sub holds its own pointer to the handlers; only later
// lookups miss the path.
void Server::Core::Unregister(std::string_view path) {
  std::unique_lock<std::shared_mutex> g(mu);
  routes.erase(std::string(path));
}

// Returns a copy, so the caller runs handlers without the lock. A handler may therefore register
// or remove routes itself, and its entry outlives a concurrent Unregister.
std::optional<RouteEntry> Server::Core::Match(std::string_view destination) const {
  std::shared_lock<std::shared_mutex> g(mu);
  auto it = routes.find(std::string(destination));
  if (it == routes.end()) return std::nullopt;
  return it->second;
}

void Server::Core::Broadcast(std::string_view destination, const std::shared_ptr<const BusMessage>& msg) {
  if (destination.starts_with("/user/")) return;
  std::lock_guard<std::mutex> g(sub_mu);
  auto it = shared_subs.find(std::string(destination));
  if (it == shared_subs.end()) return;
  // TryPush may call the session's Ready while sub_mu is held, so code holding a session's
  // outgoing lock must not take sub_mu. The queues share one message object.
  for (const auto& q : it->second) q->TryPush(msg);
}

void Server::Core::AddSharedSub(const std::string& destination, std::shared_ptr<SubQueue> queue) {
  std::lock_guard<std::mutex> g(sub_mu);
  shared_subs[destination].push_back(std::move(queue));
}

// Matches by queue address, not by name, so other subscriptions of the same destination stay.
void Server::Core::RemoveSharedSub(const std::string& destination, const SubQueue* queue) {
  std::lock_guard<std::mutex> g(sub_mu);
  auto it = shared_subs.find(destination);
  if (it == shared_subs.end()) return;
  auto& list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [queue](const auto& q) { return q.get() == queue; });
  if (pos != list.end()) list.erase(pos);
  // Per-session destinations come and go: an emptied list goes too.
  if (list.empty()) shared_subs.erase(it);
}

// Tests closing under the lock that CloseSessions sets it under: a session is either in the table
// when that call gathers the live ones, or refused here. The table keeps weak references, so it
// does not keep a session alive.
bool Server::Core::AddSession(const std::shared_ptr<Session>& s) {
  std::lock_guard<std::mutex> g(sessions_mu);
  if (closing) return false;
  sessions.emplace(s.get(), s);
  return true;
}

// EndSession calls this last, after its handlers have been told, so an empty table means that work
// is over.
void Server::Core::RemoveSession(const Session* s) {
  std::lock_guard<std::mutex> g(sessions_mu);
  sessions.erase(s);
  sessions_cv.notify_all();
}

size_t Server::Core::SessionCount() const {
  std::lock_guard<std::mutex> g(sessions_mu);
  return sessions.size();
}

// False when sessions remain at the limit.
bool Server::Core::WaitNoSessions(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(sessions_mu);
  return sessions_cv.wait_for(lock, limit, [this] { return sessions.empty(); });
}

void Server::Core::CloseSessions() {
  // Strong references keep the sessions alive after the lock is released; closing them only posts
  // to their strands.
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> g(sessions_mu);
    closing = true;
    for (auto& [k, w] : sessions) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) CloseSession(s, 1001, "server stopping");
}

// Unlike CloseSessions, this ends the sessions' contexts, which releases handlers and senders
// waiting on them.
void Server::Core::CancelSessions() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> g(sessions_mu);
    closing = true;
    for (auto& [k, w] : sessions) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) CancelSession(s);
}

// ---- The upgrade ----------------------------------------------------------------

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether one of the comma-separated tokens of the header fields `name`
// equals `token` (without regard to case).
bool HasToken(const http::Headers& headers, std::string_view name, std::string_view token) {
  // The token must be given in lower case, as only the header's side is folded. "keep-alive,
  // Upgrade" matches "upgrade" at its second part.
  for (std::string_view value : headers.Values(name)) {
    while (!value.empty()) {
      size_t comma = value.find(',');
      std::string_view part = Trim(value.substr(0, comma));
      if (Lower(part) == token) return true;
      // Needed to stop: npos + 1 wraps to 0, so the removal below would take nothing and the loop
      // would not end.
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return false;
}

// A Sec-WebSocket-Key: base64 of 16 bytes.
bool ValidKey(std::string_view key) {
  key = Trim(key);
  // 16 bytes are 128 bits: 21 characters carry 126, the 22nd the last 2, and "==" pads to 24.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  auto b64 = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; };
  for (size_t i = 0; i < 22; ++i) {
    if (!b64(key[i])) return false;
  }
  // The last character holds 2 bits of data and 4 zero bits.
  return std::string_view("AQgw").find(key[21]) != std::string_view::npos;
}

constexpr std::string_view kSubprotocols[] = {"v12.stomp", "v11.stomp", "v10.stomp"};

// The order of kSubprotocols decides, not the client's: an offer of "v10.stomp, v12.stomp" gives
// "v12.stomp". Names are compared with case, and no match gives an empty string.
std::string ChooseSubprotocol(const http::Headers& headers) {
  std::vector<std::string> offered;
  for (std::string_view value : headers.Values("Sec-WebSocket-Protocol")) {
    while (!value.empty()) {
      size_t comma = value.find(',');
      offered.emplace_back(Trim(value.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  for (std::string_view p : kSubprotocols) {
    if (std::find(offered.begin(), offered.end(), p) != offered.end()) return std::string(p);
  }
  return {};
}

// Returns success because the refusal has already been sent as the response.
Status Refuse(http::Exchange& x, int status, std::string_view reason) {
  if (status == 426 || status == 400) {
    x.response().headers().Set("Sec-WebSocket-Version", "13");
  }
  if (status == 426) x.response().headers().Set("Upgrade", "websocket");
  x.response().SendBlob(status, "text/plain; charset=utf-8", "upgrade failed: " + std::string(reason));
  return {};
}

}  // namespace

Status Server::Core::HandleWS(http::Exchange& x) {
  const http::Request& req = x.request();
  std::optional<int64_t> uid = auth::UserIDFromContext(x.context());
  if (!uid) {
    x.response().SendBlob(401, "text/plain; charset=utf-8", "missing userId");
    return {};
  }
  if (!HasToken(req.headers(), "Connection", "upgrade") || !HasToken(req.headers(), "Upgrade", "websocket")) {
    return Refuse(x, 426, "not a websocket handshake ('Upgrade: websocket' and 'Connection: upgrade' expected)");
  }
  if (Trim(req.headers().Get("Sec-WebSocket-Version")) != "13") {
    return Refuse(x, 400, "unsupported websocket version");
  }
  if (!ValidKey(req.headers().Get("Sec-WebSocket-Key"))) return Refuse(x, 400, "bad websocket key");
  // A rebound domain reaches loopback with its own name in Host: refused,
  // whatever its Origin says.
  if (opts.cors.require_loopback_host && req.arrived_on_loopback() && !http::IsLoopbackHost(req.host())) {
    return Refuse(x, 403, "host not allowed");
  }
  // The shell's origins and loopback origins only: an origin that merely
  // names the request's own Host proves nothing.
  std::string_view origin = req.headers().Get("Origin");
  if (!origin.empty() && !http::OriginAllowed(origin, /*host=*/"", opts.cors)) {
    return Refuse(x, 403, "origin not allowed");
  }
  {
    // An early look, while a plain 503 can still be sent. Closing may begin right after it, so
    // StartSession relies on AddSession to test again and then closes the new session with 1001.
    std::lock_guard<std::mutex> g(sessions_mu);
    if (closing) return Refuse(x, 503, "server stopping");
  }
  return StartSession(shared_from_this(), x, std::to_string(*uid), ChooseSubprotocol(req.headers()));
}

// ---- Server -------------------------------------------------------------------

Server::Server(ServerOptions options) : core_(std::make_shared<Core>(std::move(options))) {}

Server::~Server() { Shutdown(); }

void Server::Shutdown() {
  core_->server_end.reset();
  core_->CloseSessions();
  if (!core_->WaitNoSessions(std::chrono::seconds(1))) {
    // The sockets' I/O threads are gone or a client holds its close: the
    // sessions' work ends with their contexts.
    core_->CancelSessions();
  }
  // Stopped last because EndSession runs on this pool, and without it no session would leave the
  // table during the wait above.
  core_->pool.Stop();
}

Status Server::Register(TopicRoute route) {
  // Copied first, as the route is moved into the entry. The empty last field means no owner, where
  // RegisterTopic stores the session's user id.
  std::string path = route.Path;
  RouteEntry entry{std::move(route), path.starts_with("/user/"), ""};
  return core_->RegisterEntry(path, std::move(entry));
}

void Server::Unregister(std::string_view path) { core_->Unregister(path); }

void Server::Broadcast(std::string_view destination, BusMessage msg) {
  core_->Broadcast(destination, std::make_shared<const BusMessage>(std::move(msg)));
}

Status Server::HandleWS(http::Exchange& x) { return core_->HandleWS(x); }

void Server::Mount(http::Server& server, std::string_view path) {
  // The HTTP server may outlive the hub: a weak reference lets the core go, and later upgrades get
  // the 503 below.
  std::weak_ptr<Core> weak = core_;
  server.Light().GET(path, [weak](http::Exchange& x) -> Status {
    auto core = weak.lock();
    if (!core) {
      x.response().SendBlob(503, "text/plain; charset=utf-8", "upgrade failed: server stopping");
      return {};
    }
    return core->HandleWS(x);
  });
  core_->server_end = server.context().OnDone([weak] {
    if (auto core = weak.lock()) core->CloseSessions();
  });
}

void Server::CloseSessions() { core_->CloseSessions(); }

WSNotificationHandler& Server::status() { return *core_->status; }
const std::shared_ptr<WSNotificationHandler>& Server::status_handler() const { return core_->status; }

size_t Server::sessions() const { return core_->SessionCount(); }

}  // namespace zevu::hub
