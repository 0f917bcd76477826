// A GraphQL server of our own on loopback (graphql_fake.js: the graphql
// library under Node's http), for the request workbench's tests.
#pragma once

#include <string>

#include "tests/peers/peer.h"

namespace zevu::fakes {

struct GraphQLFake : peers::Peer {
  std::string host = "127.0.0.1";
  int port = 0;
  // "http://<host>:<port>/graphql".
  std::string Url() const;
  // "http://<host>:<port>" followed by `path`.
  std::string Base(const std::string& path) const;
  // The requests so far as a JSON list of {path, body, authorization,
  // contentType}; throws peers::StartError when the fake does not answer.
  std::string Log() const;
};

GraphQLFake StartGraphQLFake(peers::Duration timeout = peers::Duration(30000));

}  // namespace zevu::fakes
