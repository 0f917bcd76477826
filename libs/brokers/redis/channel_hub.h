// The hub destination "/app/redis/channels": a window asks there for a
// channel or a pattern of a Redis broker, gets back a topic of its own and
// receives on it every message published there, live.
//
//   SEND "/app/redis/channels"  {"brokerName":"cache","channelName":"news"}
//   -> MESSAGE at "/user/queue/redis-channel-response"
//        {"topic":"/user/queue/redis-channel-messages/cache/news"}
//   SUBSCRIBE that topic
//   -> MESSAGE {"channel":"news","message":"hello","timestamp":"2026-…Z"}
//      (and "pattern" for a pattern subscription)
//
// Each SUBSCRIBE to a topic runs one live subscription on its own Redis
// connection (listen::LiveForwarder), ended by UNSUBSCRIBE, the end of the
// session, or the broker leaving the registry; when the connection to the
// server breaks the subscriber gets one error event
// {"error":{"message":…}} on the topic. A failed request is answered at
// "/user/queue/redis-channel-response" with {"error":{"message":…}}.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "libs/brokers/listen/live.h"
#include "libs/brokers/redis/channels.h"
#include "libs/common/hub/contract.h"

namespace zevu::redis {

inline constexpr std::string_view kChannelsDestination = "/app/redis/channels";
inline constexpr std::string_view kChannelResponseDestination = "/user/queue/redis-channel-response";
inline constexpr std::string_view kChannelTopicPrefix = "/user/queue/redis-channel-messages/";

// The JSON of one received message, as the topic's subscribers read it;
// `received` is when it arrived.
std::string EncodeChannelMessage(const ChannelMessage& m, std::chrono::system_clock::time_point received);

class ChannelHubHandler {
 public:
  ChannelHubHandler(std::shared_ptr<ChannelService> channels, std::shared_ptr<listen::LiveForwarder> live);

  // A SEND to kChannelsDestination (see above). The reply's send error is
  // returned (the session holds no subscription to the reply destination).
  Status OnSend(const Context& ctx, const hub::StompSession& session, const hub::BusMessage& msg) const;

  // The handlers of kChannelsDestination, bound to this handler.
  static std::shared_ptr<const hub::CommandHandlers> Destination(std::shared_ptr<const ChannelHubHandler> self);

 private:
  std::shared_ptr<ChannelService> channels_;
  std::shared_ptr<listen::LiveForwarder> live_;
};

}  // namespace zevu::redis
