// Live Socket.IO sessions: a session is one client (socketio_client.h) on
// the namespace "/" of the request's server, whose events, in both
// directions, go into the caller's queue while it lasts.
//
//   socketio::ConnectionService svc(params, logger);
//   socketio::EventQueue events(64);
//   ZEVU_ASSIGN_OR_RETURN(Context done, svc.Connect(ctx, id, request, events));
//   (void)svc.Emit(id, "hello", {json::RawValue("\"{{name}}\"")}, /*acknowledge=*/true);
//   while (auto ev = events.Next(done)) Relay(socketio::EncodeEvent(*ev));
//   svc.Close(id);
//
// A session lives until Close or the end of the caller's context; the
// server's disconnects on the way are only "disconnect" events, after which
// the client reconnects as the request's settings say. The returned context
// ends once the session has ended and its client stopped: the queue, which
// the caller owns, is not touched after that (also not by an Emit under
// way at the end).
//
// Parameters: the request's params are kept with the session; the url and
// the handshake path are substituted at Connect, every text inside an
// emitted event's arguments at each Emit (names and object keys are not),
// each time with values resolved anew (globals included).
//
// Thread-safe. One lock guards the session table, held only to look up,
// enter or remove a session, never during network work.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/raw.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/core/params/service.h"
#include "libs/requests/live/event_queue.h"

namespace zevu::params {
class Service;
}  // namespace zevu::params

namespace zevu::live {
class SioClient;
}  // namespace zevu::live

namespace zevu::live::socketio {

inline constexpr std::string_view kInbound = "INBOUND";
inline constexpr std::string_view kOutbound = "OUTBOUND";

// One event of a session.
struct Event {
  std::string name;
  std::vector<json::RawValue> args;  // left out of the JSON when empty
  std::string direction;             // kInbound or kOutbound
};

// {"name":…,"args":[…],"direction":…}, "args" only when there are some.
std::string EncodeEvent(const Event& e);

using EventQueue = live::EventQueue<Event>;

// Every text value anywhere in `raw` (a JSON text) passed through `fn`;
// object keys, numbers, booleans and null stay as written.
Result<std::string> RewriteJsonTexts(std::string_view raw, const std::function<std::string(std::string)>& fn);

class ConnectionService {
 public:
  // Which Engine.IO transports sessions may use (both by default): for
  // tests of one transport alone.
  struct Transports {
    bool polling = true;
    bool websocket = true;
  };

  // `params` may be null (no substitution); `logger` may be absent (caught
  // failures are then not logged).
  ConnectionService(std::shared_ptr<const params::Service> params, std::optional<log::Logger> logger,
                    Transports transports);
  ConnectionService(std::shared_ptr<const params::Service> params, std::optional<log::Logger> logger)
      : ConnectionService(std::move(params), std::move(logger), Transports{}) {}
  // Ends every session and joins their tasks.
  ~ConnectionService();
  ConnectionService(const ConnectionService&) = delete;
  ConnectionService& operator=(const ConnectionService&) = delete;

  // Starts the session `id` (replacing the table's entry of that id, if
  // any; the session it held lives on unreachable). Returns before the
  // client connected: "connect" or "connect_error" follow as events. Fails
  // with "failed to create socket.io socketManager for %s" (the
  // substituted url) when the url cannot be used; nothing is kept then.
  Result<Context> Connect(const Context& ctx, const std::string& id, const api::SocketIoRequestDto& request,
                          EventQueue& out);

  // Puts the OUTBOUND event into the queue (waiting for room unless the
  // session ends first), then emits it; with `acknowledge` the server's
  // acknowledgement comes later as an "acknowledge" event (its arguments),
  // or an "ack_error" event (one text) when it cannot come. Does not wait
  // for the server. Fails with "connection not found: %s" for an unknown
  // id, or with the client's refusal (a reserved event name).
  Status Emit(const std::string& id, const std::string& event, std::vector<json::RawValue> args, bool acknowledge);

  // Ends the session; an unknown id does nothing.
  void Close(const std::string& id);

  // Sessions in the table.
  size_t size() const;

 private:
  struct Session;
  struct Task;

  std::string Substitute(const Context& ctx, const std::string& text, const std::vector<core::params::UserParam>& list) const;
  void Recovered(std::string_view where, std::string_view what) const;
  template <class Fn>
  void Guarded(std::string_view where, Fn&& fn) const;
  void Cleanup(const std::shared_ptr<Session>& s, const std::string& id);

  const std::shared_ptr<const params::Service> params_;
  const std::optional<log::Logger> logger_;
  const Transports transports_;

  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Session>> active_connections_;  // guarded by lock_
  std::list<std::unique_ptr<Task>> tasks_;                             // guarded by lock_
};

}  // namespace zevu::live::socketio
