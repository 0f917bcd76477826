// The live route of GraphQL subscriptions: the SEND handler of the hub's
// fixed destination "/user/queue/graphql".
//
//   auto gql = live::WSGraphQLHandler::New(std::make_shared<live::GraphQLSubscriptions>());
//   (void)hub.Register({std::string(live::kGraphQLDestination), gql->Topic()});
//
// The window subscribes to "/user/queue/graphql", then SENDs a
// subscription init there. The handler starts the subscription, registers
// "/user/queue/graphql/<subscription id>" for the session, and answers on
// "/user/queue/graphql" with {"subscriptionTopic": that destination, "type":
// "CONNECTION_ACK"}. A subscriber of the destination receives the
// subscription's events as JSON ({"payload", "type": "NEXT"}, {"error",
// "type": "ERROR"}, {"type": "COMPLETE"}).
//
// The subscription (at the GraphQL server too) and its destination end
// when the subscriber unsubscribes or its session ends, when its events end,
// and when nobody subscribes to the destination within join_timeout.
//
// Subscriptions of several windows may share one server connection: a
// window that stops reading is waited for a second, then loses events
// (the hub counts and logs them) until it reads again, so that it never
// holds up the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"

namespace zevu::live {

class GraphQLSubscriptions;

inline constexpr std::string_view kGraphQLDestination = "/user/queue/graphql";

class WSGraphQLHandler : public std::enable_shared_from_this<WSGraphQLHandler> {
 public:
  // Fails when its watcher thread cannot be made.
  static Result<std::shared_ptr<WSGraphQLHandler>> New(std::shared_ptr<GraphQLSubscriptions> subscriptions,
                                                       std::chrono::milliseconds join_timeout = std::chrono::seconds(60));
  ~WSGraphQLHandler();
  WSGraphQLHandler(const WSGraphQLHandler&) = delete;
  WSGraphQLHandler& operator=(const WSGraphQLHandler&) = delete;

  // The handlers of "/user/queue/graphql" (OnSend only).
  std::shared_ptr<const hub::CommandHandlers> Topic();

  // A SEND of a subscription init. Fails with the decoding error, the
  // refusal of the subscription, or the hub's error when the session has
  // no subscription of "/user/queue/graphql" (the new subscription then
  // stays until its destination's subscriber leaves, or nobody joins it).
  Status OnSend(const Context& ctx, const hub::StompSession& session, const hub::BusMessage& msg);

  // Per-subscription destinations live now (for tests).
  size_t routes() const;

  struct Route;

 private:
  WSGraphQLHandler(std::shared_ptr<GraphQLSubscriptions> subscriptions, std::chrono::milliseconds join_timeout);
  void Watch(const std::shared_ptr<Route>& route);
  void WatchLoop();

  const std::shared_ptr<GraphQLSubscriptions> subscriptions_;
  const std::chrono::milliseconds join_timeout_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::weak_ptr<Route>> watched_;
  std::vector<std::weak_ptr<Route>> live_;
  std::thread watcher_;
};

}  // namespace zevu::live
