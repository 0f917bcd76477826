// Live subscriptions through the hub: what every broker family that lets a
// window follow a channel, topic or queue live shares.
//
// A family's hub destination handler (its OnSubscribe) hands the
// forwarder a way to open its broker-side source; the forwarder runs the
// subscription on the hub's task for that subscription, so there is one
// forwarding task per live subscription and it never outlives it:
//
//   auto live = std::make_shared<listen::LiveForwarder>(logger);
//   topic->OnSubscribe = [live, svc, broker](const Context& ctx, const hub::StompSession&,
//                                            const std::string&, const std::shared_ptr<hub::MessageQueue>& out) {
//     return live->Run(ctx, broker, out, [&](const Context& c) { return svc->OpenLive(c, broker); });
//   };
//   // when the broker leaves the family's registry:
//   live->EndBroker(name);
//
// A subscription ends, and its source is closed (the family's client with
// it), when the first of these happens: the hub ends its context (the
// client unsubscribed or the session ended), the broker is ended
// (EndBroker), the source ends (Next gives nullopt) or fails. The last two
// and EndBroker tell the subscriber with one error event (ErrorEvent) on
// the subscription's own destination, unless the subscription itself ended
// first; the hub's queue stays open until the client unsubscribes, and a
// later SUBSCRIBE starts a new live subscription.
//
// Threads: Run blocks on the calling task; EndBroker and Running may be
// called from any thread, also while Run runs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"
#include "libs/common/log/log.h"

namespace zevu::listen {

// The broker side of one live subscription, opened by the family; closing
// it (its destructor) releases what it holds in the broker and its client.
class LiveSource {
 public:
  virtual ~LiveSource() = default;
  // Waits for the next message, already in the form the subscriber reads
  // (the family's JSON and headers): a message; nullopt when the source
  // has ended and nothing more comes; an error when it failed (its text
  // reaches the subscriber), or when `ctx` ended first.
  virtual Result<std::optional<hub::BusMessage>> Next(const Context& ctx) = 0;
};

// Opens a source within `ctx` (which ends when the subscription does).
using LiveOpener = std::function<Result<std::unique_ptr<LiveSource>>(const Context& ctx)>;

// The event that tells a subscriber its live subscription has stopped:
// header "content-type" "application/json" and "event" "error", body
// {"error":{"message":<text>}}, the text scrubbed of secrets (ScrubSecrets).
hub::BusMessage ErrorEvent(std::string_view message);

// Makes the event that tells a subscriber why its subscription stopped.
using ErrorEventMaker = std::function<hub::BusMessage(std::string_view message)>;

class LiveForwarder {
 public:
  // `error_event` makes the closing error event; ErrorEvent when empty (a
  // family whose subscribers read another form gives its own).
  explicit LiveForwarder(log::Logger logger, ErrorEventMaker error_event = {});
  LiveForwarder(const LiveForwarder&) = delete;
  LiveForwarder& operator=(const LiveForwarder&) = delete;

  // Runs one live subscription of `broker` until it ends (see above),
  // writing every message of the source into `out`, waiting for room in it
  // (a slow subscriber slows its own source, never another one). A source
  // that cannot be opened returns the opener's error (the hub logs it) and
  // sends nothing. Returns once the source is closed.
  Status Run(const Context& ctx, const std::string& broker, const std::shared_ptr<hub::MessageQueue>& out,
             const LiveOpener& open);

  // Ends every live subscription of `broker` (the broker was removed,
  // disabled, or failed its check): each subscriber gets the error event
  // "live subscription ended: broker <name> is no longer available".
  // Subscriptions of other brokers go on. Does not wait for them.
  void EndBroker(const std::string& broker);

  // Live subscriptions of `broker` running now.
  size_t Running(const std::string& broker) const;

 private:
  struct Entry {
    Context ctx;
    bool ended_by_broker = false;  // guarded by mu_
  };
  log::Logger logger_;
  ErrorEventMaker error_event_;
  mutable std::mutex mu_;
  std::multimap<std::string, std::shared_ptr<Entry>> running_;  // by broker; guarded by mu_
};

}  // namespace zevu::listen
