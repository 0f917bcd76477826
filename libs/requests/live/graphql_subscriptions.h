// GraphQL subscriptions over WebSocket: one subscription client (and one
// WebSocket connection) shared by every subscription to the same server
// with the same connection settings, and a queue of 10 events per
// subscription.
//
//   GraphQLSubscriptions subs;
//   ZEVU_ASSIGN_OR_RETURN(auto started, subs.Subscribe(ctx, init));
//   while (auto ev = started.events->Next(ctx)) Relay(GqlEncodeEvent(*ev));
//   subs.Unsubscribe(started.id);
//
// Clients are shared by URL (compared as written, no placeholder
// substitution): the first subscription to a URL fixes the protocol and
// the handshake time limit for every later one while its client lives. A
// subscription never rides on a connection whose certificate was not
// checked when its own settings ask for the check, nor on one made with
// other handshake headers (credentials): those get a client of their own.
// The handshake carries the request's enabled header rows and its
// authorization (Basic, Bearer, AWS Signature V4).
//
// Events: NEXT (a result's data), ERROR (the server's GraphQL errors, an
// undecodable result, the client's failure, or one error "Disconnected
// from GraphQL server" when the connection is lost), COMPLETE (the server
// completed it; the subscription stays until it is ended).
//
// Thread-safe. Subscribe and Unsubscribe hold the service's lock for their
// whole run; the clients' reactions take it only to look subscriptions up
// and wait for room in a queue without it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/GraphQlHeaderDto.h"
#include "libs/common/model/gen/GraphQlOperationDto.h"
#include "libs/common/model/gen/GraphQlRequestSettingsDto.h"
#include "libs/common/model/gen/HttpAuthorization.h"
#include "libs/requests/live/event_queue.h"
#include "libs/requests/live/graphql_ws_client.h"

namespace zevu::json {
class Reader;
}

namespace zevu::live {

// What the window sends to start a subscription.
struct GraphQlSubscriptionInitDto {
  std::optional<api::HttpAuthorization> authorization;
  std::optional<std::vector<api::GraphQlHeaderDto>> headers;
  std::optional<api::RawJson> id;
  std::optional<api::GraphQlRequestSettingsDto> settings;
  std::optional<api::GraphQlOperationDto> subscription;
  std::optional<std::string> subscriptionProtocol;
  std::string url;
};
Status ReadValue(json::Reader& r, GraphQlSubscriptionInitDto& v);
// The body of a start request.
Result<GraphQlSubscriptionInitDto> DecodeSubscriptionInit(std::string_view text);

// The handshake headers of `init`: its enabled rows with a name (a later
// row of a name replaces an earlier one), then its authorization. Rows the
// WebSocket handshake sets itself, or that could not stand in a request,
// are left out.
std::vector<std::pair<std::string, std::string>> SubscriptionHandshakeHeaders(
    const GraphQlSubscriptionInitDto& init);

inline constexpr size_t kSubscriptionQueueRoom = 10;

class GraphQLSubscriptions {
 public:
  using Events = EventQueue<GqlEvent>;
  struct Started {
    std::string id;
    std::shared_ptr<Events> events;
  };

  // `base` holds the clients' settings that no request changes (the time
  // limits of init, reads, writes and retries, the message size); tests
  // shorten them.
  explicit GraphQLSubscriptions(GqlClientOptions base = {});
  // Ends every client and waits for their runs.
  ~GraphQLSubscriptions();
  GraphQLSubscriptions(const GraphQLSubscriptions&) = delete;
  GraphQLSubscriptions& operator=(const GraphQLSubscriptions&) = delete;

  // Starts a subscription: its id (made by the client) and its event
  // queue. Fails when the init has no subscription operation, names
  // another protocol, or the client refuses it (the queue is closed then).
  // `ctx` is not used: the subscription lives until Unsubscribe.
  Result<Started> Subscribe(const Context& ctx, const GraphQlSubscriptionInitDto& init);
  // Stops the subscription at its client, closes its queue, and ends the
  // client when it was the last one on it. An unknown id is ignored.
  void Unsubscribe(const std::string& id);

  // Clients in use and live subscriptions (for tests).
  size_t clients() const;
  size_t subscriptions() const;

 private:
  struct Shared;
  struct Live {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Events> events;
  };

  Status Deliver(const Shared* shared, const std::string& id, GqlEvent event);
  void DeliverToAll(const Shared* shared, const GqlEvent& event);
  // Fails when the client's thread cannot be made.
  Result<std::shared_ptr<Shared>> NewSharedLocked(const std::string& key, GqlClientOptions options);

  const GqlClientOptions base_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Shared>> shared_;
  std::map<std::string, Live> subs_;
};

}  // namespace zevu::live
