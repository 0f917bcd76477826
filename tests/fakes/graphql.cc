/*
 * Starts the GraphQL fake under Node and reads its request log over HTTP. The script is given port
 * 0, and the real port comes back through the ready file, so URLs are right only after the launch
 * step has filled it in.
 */
#include "tests/fakes/graphql.h"

#include "tests/fakes/control.h"
#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

// The environment variable wins over the script in the source folder, even when it is set to an
// empty text.
std::string GraphQLScriptPath() {
  if (const char* p = std::getenv("ZEVU_GRAPHQL_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/graphql_fake.js";
}

}  // namespace

std::string GraphQLFake::Url() const { return Base("/graphql"); }
std::string GraphQLFake::Base(const std::string& path) const {
  return "http://" + host + ":" + std::to_string(port) + path;
}

std::string GraphQLFake::Log() const { return internal::ControlCall("graphql", Base("/_fake/log")); }

GraphQLFake StartGraphQLFake(peers::Duration timeout) {
  GraphQLFake f;
  auto state = peers::internal::StartPeer("graphql", timeout, [&](peers::internal::Launch& l) {
    // The Debian package of the graphql library lives outside Node's own
    // search path.
    l.Start({.name = "graphql",
             .argv = {"node", GraphQLScriptPath(), "--host", f.host, "--port", "0", "--ready", l.dir() + "/ready"},
             .env = {"NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs"},
             .cwd = l.dir()});
    f.port = internal::WaitForReadyPorts(l)[0];
    // Log builds its URL from f.port, so the probe can only follow the assignment above.
    l.WaitUntil("the log answer", [&] { return internal::ProbeByCall([&] { (void)f.Log(); }); });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
