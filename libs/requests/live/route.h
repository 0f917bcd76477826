// The hub side of a live session: the connect destination a window sends
// its request to, and the per-session destinations each request gets.
//
//   SEND "/app/ws/connect" {…the stored request…}
//   -> registers "/user/queue/ws-messages/<id>" (events) and
//      "/app/ws/send/<id>" on the calling session, and answers at
//      "/user/queue/ws-connect-response"
//      {"messagesTopic":"/user/queue/ws-messages/<id>","sendPath":"/app/ws/send/<id>","connId":"<id>"}
//   SUBSCRIBE the events destination -> the connection is opened; every
//      event of the session arrives there as one JSON MESSAGE
//   SEND the client destinations     -> forwarded to the session
//   UNSUBSCRIBE the events destination -> the connection is closed and
//      every per-session destination of the id removed
//
// A protocol describes itself in a LiveRoute (decoding, the check of the
// request, its connection service's Connect and Close, the encoding of an
// event, its client destinations) and binds Destination() at its connect
// path:
//
//   live::LiveRoute<api::WebSocketRequestDto, ws::Message> r;
//   r.reply_destination = "/user/queue/ws-connect-response";
//   r.events_key = "messagesTopic";
//   r.events_prefix = "/user/queue/ws-messages/";
//   r.paths = {{"sendPath", "/app/ws/send/", forward}};
//   r.decode = …; r.check = …; r.connect = …; r.encode = …; r.close = …;
//   (void)hub.Register({"/app/ws/connect", live::Destination(std::move(r))});
//
// Destinations nobody subscribes to are not kept: when the events
// destination of a request has no subscriber within join_timeout, or the
// session that asked ends first, all of the request's destinations are
// removed (and Close is called for its id); likewise at UNSUBSCRIBE and at
// the end of a session that still held the subscription.
//
// The events loop hands the service an EventQueue that it owns: a service
// stops touching the queue before its done signal fires. After Close the
// loop waits for that signal (a few seconds at most; a queue whose signal
// never comes is left allocated rather than freed under the service).
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"
#include "libs/requests/live/event_queue.h"

namespace zevu::live {

// The reply to a connect request: its keys in this order, empty ones left
// out, then "error" when there is one.
std::string EncodeConnectReply(const std::vector<std::pair<std::string, std::string>>& keys, std::string_view error);

// A client-to-server destination of a session: its key in the reply, the
// prefix its path is made of (prefix + connection id), and what a SEND to
// it does (its error goes back to the client as an ERROR frame).
struct LivePath {
  std::string key;
  std::string prefix;
  std::function<Status(const Context& ctx, const std::string& id, const hub::BusMessage& msg)> on_send;
};

// What the routes need of one protocol, without its types.
struct LiveRouteSpec {
  std::string reply_destination;
  std::string events_key;
  std::string events_prefix;
  std::vector<LivePath> paths;
  std::function<void(const std::string& id)> close;
  std::chrono::milliseconds join_timeout{60000};
};

// The events of one request's subscription: runs until its source or `ctx`
// ends.
using LiveStream =
    std::function<Status(const Context& ctx, const std::string& id, const std::shared_ptr<hub::MessageQueue>& out)>;

// The shared part of every connect destination: a fresh connection id, the
// per-session destinations (events with `stream`, the client paths, all
// removed as the header says), the reply. Returns the reply's send result.
Status OpenLiveSession(const Context& ctx, const hub::StompSession& session,
                       std::shared_ptr<const LiveRouteSpec> spec, LiveStream stream);

// Answers a connect request with only "error" set.
Status ReplyLiveError(const hub::StompSession& session, const LiveRouteSpec& spec, std::string_view error);

// Calls `expire` once, on a thread of the library, when `wait` has passed
// or `session` has ended, unless Joined() came first. For destinations
// that wait for their first subscriber.
class JoinWatch {
 public:
  virtual ~JoinWatch() = default;
  // The subscriber came: `expire` is not called (false when it was already).
  virtual bool Joined() = 0;
};
std::shared_ptr<JoinWatch> WatchJoin(const Context& session, std::chrono::milliseconds wait,
                                     std::function<void()> expire);

namespace internal {
inline hub::BusMessage LiveJson(std::string body) {
  return hub::BusMessage{{{"content-type", "application/json"}}, std::move(body)};
}
// Waits after Close until `done` has fired (at most a few seconds); false
// when it did not.
bool AwaitLiveDone(const Context& done);
}  // namespace internal

template <class Request, class Event>
struct LiveRoute {
  std::string reply_destination;  // "/user/queue/ws-connect-response"
  std::string events_key;         // "messagesTopic"
  std::string events_prefix;      // "/user/queue/ws-messages/"
  std::vector<LivePath> paths;    // in the reply's order
  // The body as the protocol's request; the error's text follows
  // "invalid request body: ".
  std::function<Result<Request>(std::string_view body)> decode;
  // A request the routes refuse ("url is required"); none: every request.
  std::function<Status(const Request&)> check;
  // The connection service: opens the session (events go into the queue),
  // gives its done signal.
  std::function<Result<Context>(const Context& ctx, const std::string& id, const Request& request,
                                EventQueue<Event>& events)>
      connect;
  std::function<std::string(const Event&)> encode;
  std::function<void(const std::string& id)> close;
  // What a failed connect gives the subscriber; none: the error is
  // returned (the hub logs it).
  std::function<Status(const Error& error, hub::MessageQueue& out)> connect_failed;
  // An exception out of the events loop (after Close for the id); none:
  // it is not caught here.
  std::function<Status(const std::exception& fault, hub::MessageQueue& out)> on_fault;
  std::chrono::milliseconds join_timeout{60000};
  size_t event_room = 64;
};

// The connect destination of `route` (its OnSend).
template <class Request, class Event>
std::shared_ptr<const hub::CommandHandlers> Destination(LiveRoute<Request, Event> route) {
  auto spec = std::make_shared<LiveRouteSpec>();
  spec->reply_destination = route.reply_destination;
  spec->events_key = route.events_key;
  spec->events_prefix = route.events_prefix;
  spec->paths = route.paths;
  spec->close = route.close;
  spec->join_timeout = route.join_timeout;
  auto shared = std::make_shared<const LiveRoute<Request, Event>>(std::move(route));
  auto handlers = std::make_shared<hub::CommandHandlers>();
  handlers->OnSend = [spec = std::shared_ptr<const LiveRouteSpec>(spec), r = shared](
                         const Context& ctx, const hub::StompSession& session, const hub::BusMessage& msg) -> Status {
    Result<Request> request = r->decode(msg.Body);
    if (!request) return ReplyLiveError(session, *spec, "invalid request body: " + request.error().message());
    if (r->check) {
      if (Status ok = r->check(*request); !ok) return ReplyLiveError(session, *spec, ok.error().message());
    }
    LiveStream run = [r, req = std::make_shared<const Request>(std::move(*request))](
                         const Context& sub, const std::string& id,
                         const std::shared_ptr<hub::MessageQueue>& out) -> Status {
      auto events = std::make_shared<EventQueue<Event>>(r->event_room);
      Result<Context> done = r->connect(sub, id, *req, *events);
      if (!done) {
        if (r->connect_failed) return r->connect_failed(done.error(), *out);
        return Fail(done.error());
      }
      {
        // Whichever ends first: the session (its done signal) or the
        // subscription.
        Context either = done->WithCancel();
        auto unsubscribed = sub.OnDone([either] { either.Cancel(); });
        while (auto ev = events->Next(either)) {
          if (!out->Push(sub, internal::LiveJson(r->encode(*ev)))) break;
        }
      }
      r->close(id);
      events->Close();
      if (!internal::AwaitLiveDone(*done)) {
        // The service still holds the queue: it stays allocated.
        new std::shared_ptr<EventQueue<Event>>(std::move(events));
      }
      return {};
    };
    LiveStream stream = run;
    if (r->on_fault) {
      stream = [r, run](const Context& sub, const std::string& id,
                        const std::shared_ptr<hub::MessageQueue>& out) -> Status {
        try {
          return run(sub, id, out);
        } catch (const std::exception& e) {
          r->close(id);
          return r->on_fault(e, *out);
        }
      };
    }
    return OpenLiveSession(ctx, session, spec, std::move(stream));
  };
  return handlers;
}

}  // namespace zevu::live
