// What a destination handler of the live-event hub programs against: the
// message it delivers (BusMessage), the write side of a subscription's
// queue (MessageQueue), the callbacks of one destination (CommandHandlers),
// a destination with its callbacks (TopicRoute), and what a callback may do
// with the STOMP session that called it (StompContext).
//
// Every family with live destinations includes this header: it holds no
// Beast, Asio or JSON.
//
//   // A start request on "/app/live/kafka": register a per-session
//   // destination, answer on the reply destination the client subscribed.
//   auto tail = std::make_shared<hub::CommandHandlers>();
//   tail->OnSubscribe = [svc](const Context& ctx, const hub::StompSession& s, const std::string& dest,
//                             const std::shared_ptr<hub::MessageQueue>& out) -> Status {
//     for (auto ch = svc->Tail(ctx, …); auto ev = ch.Next(ctx);) {
//       if (!out->Push(ctx, hub::BusMessage{{{"content-type", "application/json"}}, Encode(*ev)})) return {};
//     }
//     return {};
//   };
//   auto start = std::make_shared<hub::CommandHandlers>();
//   start->OnSend = [tail](const Context& ctx, const hub::StompSession& s, const hub::BusMessage& m) -> Status {
//     std::string path = "/user/queue/kafka/" + listen::NewUUID();
//     (void)s->RegisterTopic(path, tail);
//     return s->SendToUser("/queue/live/kafka", {{{"content-type", "application/json"}}, Reply(path)});
//   };
//   (void)hub.Register({"/app/live/kafka", start});
//
// Threads. OnSend and OnUnsubscribe run on the session's frame task, one
// frame at a time, so a slow OnSend delays the later frames of its session
// (never another session). OnSubscribe runs on a task of its own per
// subscription and may block. Every callback may block on an outside call
// with a deadline; none runs on the server's I/O threads. StompContext
// operations may be called from any thread, also after the session ended.
//
// Stable interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::hub {

// One message from a handler to a client.
struct BusMessage {
  // Copied into the MESSAGE frame after the hub's own headers
  // ("destination", "message-id", "content-length", "subscription"; a
  // handler header of one of those names is not copied). Handlers that
  // send JSON set "content-type" to "application/json".
  std::map<std::string, std::string> Headers;
  // The frame body (bytes).
  std::string Body;
};

// The write side of one subscription's queue (64 messages). The queue
// belongs to the hub: it stays open while the subscription lives and is
// closed when the client unsubscribes or the session ends; a message
// offered to a closed queue is discarded, never an error. Safe from any
// thread. A handler may keep the pointer; once the queue is closed every
// call returns false at once.
class MessageQueue {
 public:
  static constexpr size_t kRoom = 64;

  virtual ~MessageQueue() = default;
  // Waits for room, then queues `msg`: true when queued; false when the
  // queue is closed or `ctx` ended first (the message is dropped).
  virtual bool Push(const Context& ctx, BusMessage msg) = 0;
  // The same for a message shared by several queues (a fan-out).
  virtual bool Push(const Context& ctx, std::shared_ptr<const BusMessage> msg) = 0;
  // Queues `msg` without waiting: false when the queue is closed or full.
  // A full queue loses the message; the hub counts such losses per
  // subscription and logs them ("live subscriber too slow, messages
  // dropped"), so a slow client never stalls the sender.
  virtual bool TryPush(std::shared_ptr<const BusMessage> msg) = 0;
  // Whether the subscription has ended.
  virtual bool closed() const = 0;
};

class StompContext;
using StompSession = std::shared_ptr<StompContext>;

// The callbacks of one destination; an empty one means "not handled".
// Each returns an error as a value; none may throw.
struct CommandHandlers {
  // Never called by the hub.
  std::function<Status(const Context&, const StompSession&, const BusMessage&)> OnConnect;
  // A SEND to the destination, with the session's context. The message
  // holds every header of the frame (a repeated name keeps its last value)
  // and the body. An error is answered to the client with an ERROR frame
  // whose "message" is the error's text, scrubbed of secrets (ScrubSecrets).
  std::function<Status(const Context&, const StompSession&, const BusMessage&)> OnSend;
  // A SUBSCRIBE to the destination, on a task of its own, with the
  // subscription's context (a child of the session's context that also
  // ends at UNSUBSCRIBE). It writes into `out` until `ctx` ends or its
  // source ends, then returns; it may also return at once after handing
  // `out` to a source that keeps it: the queue stays open until the
  // subscription ends either way. An error is only logged ("[WARN]
  // OnSubscribe error: …"); the subscription stays, without messages.
  std::function<Status(const Context& ctx, const StompSession&, const std::string& destination,
                       const std::shared_ptr<MessageQueue>& out)>
      OnSubscribe;
  // An UNSUBSCRIBE of the destination, and the end of a session that still
  // holds a subscription to it, with the session's context.
  std::function<void(const Context&, const StompSession&, const std::string& destination)> OnUnsubscribe;
  // Never called by the hub.
  std::function<void(const Context&, const StompSession&)> OnDisconnect;
  std::function<void(const Context&, const StompSession&, const std::string& message_id)> OnAck;
  std::function<void(const Context&, const StompSession&, const std::string& message_id)> OnNack;
};

// A destination (matched exactly: no patterns or prefixes) and its
// callbacks, shared by every session that reaches it.
struct TopicRoute {
  std::string Path;
  std::shared_ptr<const CommandHandlers> Handler;
};

// What a handler may do with the session that called it.
class StompContext {
 public:
  virtual ~StompContext() = default;
  // Offers `msg` to every subscription, in any session, of `destination`
  // (one that does not begin with "/user/"), without waiting: a full queue
  // misses it. Always succeeds.
  virtual Status Broadcast(std::string_view destination, BusMessage msg) = 0;
  // Registers a route private to this session's user (SEND and SUBSCRIBE of
  // other users are refused with "access denied: %s is private"). Fails
  // with "route already registered: %s" when the path is taken. The route
  // outlives the session until UnregisterTopic removes it.
  virtual Status RegisterTopic(std::string_view path, std::shared_ptr<const CommandHandlers> handlers) = 0;
  // One MESSAGE to this session's subscription of a user destination:
  // "/queue/x" means "/user/queue/x", and "/user/<this user id>/queue/x"
  // too. Waits for room in the session's outgoing queue. Fails with "no
  // active subscription for destination: %s" (the "/user/…" form) when the
  // session has no such subscription; after the session ended the message
  // is dropped without an error.
  virtual Status SendToUser(std::string_view destination, BusMessage msg) = 0;
  // Removes a route, whoever registered it; an unknown path is no error.
  virtual void UnregisterTopic(std::string_view path) = 0;
  // The session's user id as decimal text ("1" for the desktop's user).
  virtual std::string UserId() const = 0;
};

}  // namespace zevu::hub
