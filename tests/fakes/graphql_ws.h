// A GraphQL server with subscriptions over WebSocket, of our own, on
// loopback (graphql_ws_fake.js: graphql-ws and ws from tests/fakes/
// node_modules, plus the older "graphql-ws" sub-protocol written in the
// script), for the live GraphQL tests.
#pragma once

#include <string>

#include "tests/peers/peer.h"

namespace zevu::fakes {

struct GraphQLWsFake : peers::Peer {
  std::string host = "127.0.0.1";
  int port = 0;
  // "ws://<host>:<port>/graphql".
  std::string Url() const;
  // {"open", "total", "active", "handshakes": [{"protocol", "headers"}]}:
  // connections open now and made so far, server-side subscriptions
  // running, and the headers of every handshake. Throws peers::StartError
  // when the fake does not answer.
  std::string State() const;
  // Ends every WebSocket connection at once, without a close frame.
  void Drop() const;
};

GraphQLWsFake StartGraphQLWsFake(peers::Duration timeout = peers::Duration(30000));

}  // namespace zevu::fakes
