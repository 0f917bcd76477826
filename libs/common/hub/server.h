// The live-event hub: STOMP 1.0–1.2 over WebSocket at GET "/core/streams",
// on the HTTP server's own port.
//
//   hub::Server hub({.logger = logger});
//   (void)hub.Register({"/app/live/kafka", kafka_tail_start});        // fixed routes, in order
//   (void)hub.Register({"/user/queue/broker-status", hub.status().BrokersTopic()});
//   hub.Mount(http_server);          // the upgrade on the light lane
//   …                                // http_server.Start() … Shutdown()
//
// The hub routes the frames of every session to the handlers of the route
// table and delivers what they produce (see contract.h). It knows no
// broker, request or notification; the families register their
// destinations through Register (fixed ones, at start) and
// StompContext::RegisterTopic (per-session ones). Its status destinations
// and their publishing side are status().
//
// Upgrade (HandleWS): the request's user id (auth::UserIDFromContext, set
// by the HTTP frame's user-id middleware) becomes the session's user id;
// without one the answer is 401 "missing userId". The upgrade is refused
// with 426 when the request is no WebSocket handshake, 400 for another
// WebSocket version or a bad key, and 403 when the Origin is not one of the
// shell's origins or a loopback origin (an origin naming the request's own
// Host is not trusted for that alone), or when the request arrived on
// loopback and its Host is not a loopback name; each body is "upgrade
// failed: " and the reason. The sub-protocol chosen is the first of
// "v12.stomp", "v11.stomp", "v10.stomp" that the client offers (none is no
// error). The handler returns at once: the session runs on the HTTP
// server's I/O threads (reads and writes, never blocking) and on the hub's
// own tasks (frame handling and the handlers' callbacks).
//
// Protocol. CONNECT (or STOMP) picks the highest of 1.2, 1.1, 1.0 that
// "accept-version" lists: CONNECTED with "version" and "heart-beat: 0,0"
// (no heart-beats), or ERROR "Unsupported STOMP version requested"; frames
// are served before a CONNECT too, with 1.0 rules. Headers are escaped and
// unescaped by the negotiated version. A frame with "receipt" is answered
// by a RECEIPT after its work, or its ERROR carries "receipt-id" instead.
// SUBSCRIBE with "ack: client" or "client-individual" holds a copy of each
// MESSAGE until ACK or NACK name it ("message-id", or "id" with 1.2, whose
// MESSAGEs carry "ack"); UNSUBSCRIBE of the subscription, DISCONNECT and
// the session's end drop the copies. UNSUBSCRIBE names the subscription by
// "id" ("destination" is optional). BEGIN, COMMIT and ABORT get only their
// receipt; DISCONNECT leaves the connection to the client to close. ERROR
// frames have a "message" header and no body, and the session goes on:
// "access denied: %s is private" (another user's route), the text of an
// OnSend's error (such as "no active subscription for destination: %s"),
// "message too big: …". A command outside STOMP or a malformed frame ends
// the session: the frames before it are served, then close 1000 "closed".
//
// Bounds: frames of at most 32768 bytes, counted from the command to the
// closing NUL, and WebSocket messages of at most 32768 bytes, however many
// frames or WebSocket fragments they are made of (a larger frame is
// answered with an ERROR frame and skipped; of a larger message the frames
// inside the bound are served, the rest is dropped with an ERROR frame;
// the session goes on either way), 128 outgoing frames per
// session, 64 messages per subscription, 5000 unacknowledged copies per
// session. A session whose client does not read only loses messages; it
// never delays a broadcast, a publisher or another session.
//
// Shut-down: the sessions are closed (WebSocket close 1001) when the HTTP
// server's context ends (its Shutdown), at the latest by Shutdown() here,
// which also joins every task the hub started.
//
// Register and Unregister may be called from any thread at any time.
//
// Stable interface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/middleware.h"
#include "libs/common/hub/contract.h"
#include "libs/common/log/log.h"

namespace zevu::http {
class Server;
}

namespace zevu::hub {

class WSNotificationHandler;

// "route already registered: %s"
inline constexpr std::string_view kErrRouteRegistered = "route already registered: ";

struct ServerOptions {
  // Warnings of the hub ("[WARN] OnSubscribe error: …", dropped messages).
  log::Logger logger = log::Default();
  // The shell's origins and the loopback rule of the HTTP frame.
  http::CORSOptions cors = {};
  // Largest STOMP frame (command, headers, body and the closing NUL).
  size_t max_frame_bytes = 32768;
  // Largest WebSocket message (all its fragments together).
  size_t max_message_bytes = 32768;
  // Outgoing frames queued per session.
  size_t out_room = 128;
  // Unacknowledged copies held per session ("client" ack modes).
  size_t pending_cap = 5000;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();  // closes every session and waits for the hub's tasks
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a fixed route (open to every session; "/user/…" ones are the
  // session's own). Fails with "route already registered: %s" when the path
  // is taken; the first route stays.
  Status Register(TopicRoute route);
  // Removes a route, whoever registered it; an unknown path is no error.
  void Unregister(std::string_view path);
  // Offers `msg` without waiting to every subscription of `destination`
  // in every session (destinations that begin with "/user/" reach nobody);
  // a full queue misses it.
  void Broadcast(std::string_view destination, BusMessage msg);

  // The upgrade handler of GET "/core/streams" (see above).
  Status HandleWS(http::Exchange& x);
  // Registers HandleWS on `server`'s light lane at `path` and closes the
  // hub's sessions when `server`'s context ends. Before server.Start().
  void Mount(http::Server& server, std::string_view path = "/core/streams");
  // Closes every session now (WebSocket close 1001); new upgrades are
  // refused with 503 afterwards. Does not wait.
  void CloseSessions();
  // Closes every session, waits up to a second for them to end, ends the
  // context of those still there, and joins every task the hub started
  // (OnSend and OnSubscribe calls return first: they must honour their
  // context). Call it before closing what handlers use (the stores); the
  // destructor calls it. Safe to call more than once.
  void Shutdown();

  // The three status destinations and the publishing side of their events.
  WSNotificationHandler& status();
  const std::shared_ptr<WSNotificationHandler>& status_handler() const;

  // Sessions open now (for tests and the benchmark).
  size_t sessions() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace zevu::hub
