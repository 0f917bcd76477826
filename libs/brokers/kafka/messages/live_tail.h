// The hub destination "/app/live/kafka": a window asks there to follow a
// topic of a Kafka broker live, gets back a destination of its own and
// receives on it the topic's new records as they come.
//
//   SEND "/app/live/kafka"  {"broker":"b1","topicName":"t1","partitions":[2,0]}
//   -> MESSAGE at "/user/queue/live/kafka"
//        {"topic":"/user/queue/kafka/b1/t1/default/default/2-0"}
//   SUBSCRIBE that destination
//   -> MESSAGE {"message":{"phase":{"name":"Polling"},"type":"PHASE"}}
//      MESSAGE {"message":{"consuming":{...,"messagesConsumed":1},"type":"CONSUMING"}}
//      MESSAGE {"message":{"message":{"content":"…",…},"type":"MESSAGE"}}
//      … a cycle after another
//
// Each SUBSCRIBE runs one live tail from the partitions' end at that
// moment (listen::LiveForwarder). A cycle's phase goes out before it
// polls: the first one once the tail stands at that end, so that every
// record produced after it reaches the subscriber. The tail is ended by
// UNSUBSCRIBE, the end of the session, or the broker leaving the
// registry. A tail that cannot start
// sends one {"topicError":{"message":…}}; a tail that fails later (a
// partition refused, the cluster gone) or whose broker left ends with one
// {"topicError":{"message":…}} (header "event": "error"). The destination
// is removed again when its subscription ends. A request that is not JSON
// is answered {"error":{"message":…}} and registers nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/messages/messages.h"
#include "libs/brokers/listen/live.h"
#include "libs/common/hub/contract.h"

namespace zevu::kafka {

inline constexpr std::string_view kLiveDestination = "/app/live/kafka";
// The reply destination as SendToUser names it ("/user/queue/live/kafka"
// for the client).
inline constexpr std::string_view kLiveReplyDestination = "/queue/live/kafka";

// "/user/queue/kafka/<broker>/<topic>/<serde>/default/<partitions>": the
// value serde when given, else the key serde, else "default"; the
// partitions joined with "-" in the order given, or "all".
std::string LiveTailTopic(std::string_view broker, std::string_view topic, std::string_view key_serde,
                          std::string_view value_serde, const std::vector<int64_t>& partitions);

// The event that ends a live tail: {"topicError":{"message":…}}.
hub::BusMessage LiveTailError(std::string_view message);

class LiveTailHandler {
 public:
  LiveTailHandler(std::shared_ptr<const MessageService> messages, std::shared_ptr<listen::LiveForwarder> live);

  // A SEND to kLiveDestination (see above); the reply's send error is
  // returned (the session holds no subscription to the reply destination).
  Status OnSend(const Context& ctx, const hub::StompSession& session, const hub::BusMessage& msg) const;

  // The handlers of kLiveDestination, bound to this handler.
  static std::shared_ptr<const hub::CommandHandlers> Destination(std::shared_ptr<const LiveTailHandler> self);

 private:
  std::shared_ptr<const MessageService> messages_;
  std::shared_ptr<listen::LiveForwarder> live_;
};

}  // namespace zevu::kafka
