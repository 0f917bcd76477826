/*
 * Starts the GraphQL fake with WebSocket subscriptions and controls it over plain HTTP.
 * Subscriptions and control calls share one port: Url gives the ws address, while State and Drop
 * go through GraphQLWsCall to http paths on the same host.
 */
#include "tests/fakes/graphql_ws.h"

#include "tests/fakes/control.h"
#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

std::string GraphQLWsScriptPath() {
  if (const char* p = std::getenv("ZEVU_GRAPHQL_WS_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/graphql_ws_fake.js";
}

std::string GraphQLWsCall(const GraphQLWsFake& f, const char* method, const std::string& path) {
  return internal::ControlCall("graphql-ws", "http://" + f.host + ":" + std::to_string(f.port) + path, method);
}

}  // namespace

std::string GraphQLWsFake::Url() const { return "ws://" + host + ":" + std::to_string(port) + "/graphql"; }
std::string GraphQLWsFake::State() const { return GraphQLWsCall(*this, "GET", "/_fake/state"); }
// The answer is dropped but a failure is not: ControlCall still throws when the fake is
// unreachable or answers another status than 200.
void GraphQLWsFake::Drop() const { (void)GraphQLWsCall(*this, "POST", "/_fake/drop"); }

GraphQLWsFake StartGraphQLWsFake(peers::Duration timeout) {
  GraphQLWsFake f;
  auto state = peers::internal::StartPeer("graphql-ws", timeout, [&](peers::internal::Launch& l) {
    l.Start({.name = "graphql-ws",
             .argv = {"node", GraphQLWsScriptPath(), "--host", f.host, "--port", "0", "--ready", l.dir() + "/ready"},
             .env = {internal::NpmNodePath()},
             .cwd = l.dir()});
    // The port must be known before the probe below, whose State call builds its URL from it.
    f.port = internal::WaitForReadyPorts(l, /*npm=*/true)[0];
    l.WaitUntil("the state answer", [&] { return internal::ProbeByCall([&] { (void)f.State(); }); });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
