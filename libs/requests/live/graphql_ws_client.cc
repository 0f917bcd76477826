/*
 * Keeps one WebSocket connection up for a set of GraphQL subscriptions and replaces it when it
 * drops. Run loops on its caller's thread: it opens a connection, hands it to Serve until that
 * reports lost or over, then pauses and tries again or returns. The subscription map, the current
 * connection and the flags are shared with other threads under mu_; a subscription made before the
 * acknowledgement is only stored, and Serve sends it once the acknowledgement arrives. Ending goes
 * through stop_, whose cancellation reaches Run's own context.
 */
#include "libs/requests/live/graphql_ws_client.h"

#include <optional>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/listen/subscription.h"
#include "libs/requests/live/ws_client.h"

namespace zevu::live {

namespace {

using GqlSteady = std::chrono::steady_clock;

// An unset `since` means no trouble so far, hence false. With retry_for at zero the first failure
// already counts as over, so nothing is retried.
bool GqlRetriesOver(const std::optional<GqlSteady::time_point>& since, std::chrono::milliseconds retry_for) {
  return since && GqlSteady::now() - *since >= retry_for;
}

}  // namespace

GqlSubscriptionClient::GqlSubscriptionClient(GqlClientOptions options, GqlClientReactions reactions)
    : options_(std::move(options)), reactions_(std::move(reactions)) {}

// Close only signals and does not wait, so the thread in Run must be joined before the client is
// destroyed: Run still uses the members on its way out.
GqlSubscriptionClient::~GqlSubscriptionClient() { Close(); }

Result<std::string> GqlSubscriptionClient::Subscribe(const std::string& query, const std::string& variables) {
  std::lock_guard<std::mutex> lock(mu_);
  // stop_ is checked too: the last Unsubscribe cancels it while ended_ stays false until Run
  // returns, and a subscription accepted in between would never be served.
  if (ended_ || stop_.Done()) return Fail(std::string("graphql subscription client closed"));
  std::string id = listen::NewUUID();
  Sub sub{.query = query, .variables = variables};
  // Serve handles the acknowledgement under the same lock, so a subscription is sent either here
  // or by SendPendingLocked, not by both. A failed send returns before the map is touched and
  // leaves nothing registered.
  if (conn_ && acked_) {
    if (auto st = conn_->Send({.binary = false, .data = GqlEncodeSubscribe(options_.protocol, id, query, variables)});
        !st) {
      return Fail(Wrap("graphql subscribe", st.error()));
    }
    sub.sent = true;
  }
  subs_.emplace(id, std::move(sub));
  had_subs_ = true;
  return id;
}

void GqlSubscriptionClient::Unsubscribe(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  if (conn_ && acked_ && it->second.sent && !it->second.server_done) {
    // Queued only; a connection already in trouble loses it with the rest.
    (void)conn_->Send({.binary = false, .data = GqlEncodeStop(options_.protocol, id)});
  }
  // Once the entry is gone, Serve drops late events for this id.
  subs_.erase(it);
  if (subs_.empty()) stop_.Cancel();
}

void GqlSubscriptionClient::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  stop_.Cancel();
}

bool GqlSubscriptionClient::ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

// Needs mu_ held and conn_ set. Subscriptions the server has ended stay in the map until
// Unsubscribe, so they are skipped here and not started again after a reconnect.
void GqlSubscriptionClient::SendPendingLocked() {
  for (auto& [id, sub] : subs_) {
    if (sub.sent || sub.server_done) continue;
    if (!conn_->Send({.binary = false, .data = GqlEncodeSubscribe(options_.protocol, id, sub.query, sub.variables)})) {
      return;  // the connection is failing: its reader finds out
    }
    sub.sent = true;
  }
}

Status GqlSubscriptionClient::Run(const Context& outer) {
  Context ctx = outer.WithCancel();
  // Cancels Run's own context and leaves the caller's alone. The callback takes no lock, because
  // Unsubscribe and Close cancel stop_ while holding mu_.
  auto stop_reg = stop_.OnDone([ctx] { ctx.Cancel(); });
  std::optional<GqlSteady::time_point> trouble_since;
  Status result;

  auto nothing_left = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    // Run may start before the first Subscribe; without had_subs_ the still empty map would end it
    // at once.
    return had_subs_ && subs_.empty();
  };
  // `failed` may replace the error, but when it returns an OK status the original error is kept,
  // so giving up cannot look like success.
  auto give_up = [&](Error err) {
    Status st = reactions_.failed ? reactions_.failed(err) : Status(Fail(err));
    result = st ? Status(Fail(err)) : st;
  };

  while (!ctx.Done() && !nothing_left()) {
    WsOptions wo;
    wo.url = options_.url;
    wo.headers = options_.headers;
    wo.subprotocols = {std::string(GqlSubprotocol(options_.protocol))};
    wo.verify_certificate = options_.verify_certificate;
    wo.handshake_timeout = options_.handshake_timeout;
    wo.max_message_bytes = options_.max_message_bytes;
    wo.write_timeout = options_.write_timeout;
    auto conn = WsConnection::Open(ctx, wo);
    if (!conn) {
      if (ctx.Done()) break;
      if (!trouble_since) trouble_since = GqlSteady::now();
      if (GqlRetriesOver(trouble_since, options_.retry_for)) {
        give_up(Wrap("graphql subscription connection failed", conn.error()));
        break;
      }
      (void)ctx.SleepFor(options_.retry_pause);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      conn_ = *conn;
      acked_ = false;
      // The new connection knows none of the subscriptions, so all count as unsent until its
      // acknowledgement.
      for (auto& [id, sub] : subs_) sub.sent = false;
    }
    Status failure;
    bool acknowledged = false;
    Outcome outcome = Serve(ctx, *conn, failure, acknowledged);
    {
      std::lock_guard<std::mutex> lock(mu_);
      conn_.reset();
      acked_ = false;
    }
    if (outcome == Outcome::kOver) {
      if (options_.protocol == GqlProtocol::kLegacyWs && !(*conn)->closed()) {
        (void)(*conn)->Send({.binary = false, .data = GqlEncodeTerminate()});
      }
      (*conn)->Close(1000);
      result = failure;
      break;
    }
    (*conn)->Close(1000);
    // A deliberate end leaves here, before `disconnected` or a retry.
    if (ctx.Done() || nothing_left()) break;
    // An acknowledged connection restarts the retry window. One that opened but was never
    // acknowledged keeps the earlier start, so such attempts cannot go on forever.
    if (acknowledged || !trouble_since) trouble_since = GqlSteady::now();
    if (acknowledged && reactions_.disconnected) reactions_.disconnected();
    if (GqlRetriesOver(trouble_since, options_.retry_for)) {
      give_up(Error("graphql subscription connection lost, retries exhausted"));
      break;
    }
    (void)ctx.SleepFor(options_.retry_pause);
  }

  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  return result;
}

GqlSubscriptionClient::Outcome GqlSubscriptionClient::Serve(const Context& ctx,
                                                            const std::shared_ptr<WsConnection>& conn,
                                                            Status& failure, bool& acknowledged) {
  if (!conn->Send({.binary = false, .data = GqlEncodeInit(options_.protocol)})) return Outcome::kLost;
  // A quiet subscription is no lost connection: on graphql-transport-ws the
  // client pings at half the read limit and the server's pong counts as
  // something read. (The older protocol has no client ping; its servers
  // send "ka" of their own.)
  Context pinger_ctx = ctx.WithCancel();
  std::thread pinger;
  // Half of 1 ms is 0 in integer milliseconds, which would ping without a pause. The default of
  // 60000 gives a ping every 30000 ms.
  if (options_.protocol == GqlProtocol::kTransportWs && options_.read_timeout.count() > 1) {
    auto started = StartThread("graphql ping", [conn, pinger_ctx, every = options_.read_timeout / 2] {
      while (pinger_ctx.SleepFor(every)) {
        if (!conn->Send({.binary = false, .data = GqlEncodePing()})) return;
      }
    });
    if (!started) {
      failure = Fail(Wrap("graphql subscription", started.error()));
      return Outcome::kOver;
    }
    pinger = std::move(*started);
  }
  // Declared after the thread, so it is destroyed first on every return below: a std::thread
  // destroyed while joinable would terminate the program.
  struct GqlPingerStop {
    Context& ctx;
    std::thread& thread;
    ~GqlPingerStop() {
      ctx.Cancel();
      if (thread.joinable()) thread.join();
    }
  } pinger_stop{pinger_ctx, pinger};
  const auto init_deadline = GqlSteady::now() + options_.init_timeout;
  for (;;) {
    // Before the acknowledgement the deadline is fixed, so keep-alives do not extend it;
    // afterwards each read gets a fresh read_timeout.
    Context read_ctx = acknowledged ? ctx.WithTimeout(options_.read_timeout) : ctx.WithDeadline(init_deadline);
    auto m = conn->Read(read_ctx);
    // Tests ctx, not read_ctx: a mere timeout is a lost connection and is retried, while a
    // cancelled run is over with `failure` still OK.
    if (!m) return ctx.Done() ? Outcome::kOver : Outcome::kLost;
    auto msg = GqlDecodeServerMessage(options_.protocol, m->data);
    if (!msg) {
      // Relies on the wording of the error from GqlDecodeServerMessage; with another prefix an
      // unknown type would end the run.
      if (msg.error().message().starts_with("unknown message type")) continue;
      failure = reactions_.failed ? reactions_.failed(msg.error()) : Status(Fail(msg.error()));
      if (failure) failure = Fail(msg.error());
      return Outcome::kOver;
    }
    using K = GqlServerMessage::Kind;
    switch (msg->kind) {
      case K::kAck: {
        std::lock_guard<std::mutex> lock(mu_);
        acked_ = true;
        acknowledged = true;
        SendPendingLocked();
        break;
      }
      case K::kKeepAlive:
        break;
      case K::kPing:
        (void)conn->Send({.binary = false, .data = GqlEncodePong()});
        break;
      case K::kResult:
      case K::kError: {
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = subs_.find(msg->id);
          // Leaves the whole switch, not just the block, so nothing is delivered.
          if (it == subs_.end()) break;  // stopped meanwhile
          if (msg->kind == K::kError) it->second.server_done = true;
        }
        GqlEvent ev = msg->kind == K::kResult ? GqlEventOfResult(msg->payload) : GqlEventOfErrors(msg->payload);
        if (reactions_.deliver) {
          // Called with mu_ released, so a waiting `deliver` does not block Subscribe or
          // Unsubscribe.
          if (Status st = reactions_.deliver(msg->id, std::move(ev)); !st) {
            failure = st;
            return Outcome::kOver;
          }
        }
        break;
      }
      case K::kComplete: {
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = subs_.find(msg->id);
          if (it == subs_.end()) break;
          it->second.server_done = true;
        }
        if (reactions_.completed) reactions_.completed(msg->id);
        break;
      }
      case K::kConnectionError: {
        Error err("the GraphQL server refused the connection: " + msg->payload);
        failure = reactions_.failed ? reactions_.failed(err) : Status(Fail(err));
        if (failure) failure = Fail(err);
        return Outcome::kOver;
      }
    }
  }
}

}  // namespace zevu::live
