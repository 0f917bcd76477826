/*
 * Runs a WebSocket server under Node as a child process, in clear or with TLS. The start launches
 * the script, takes the port from its ready file and returns once the handshake log can be
 * fetched. That log is served over HTTP on the same port as the WebSocket traffic, so a successful
 * fetch also shows that the port, and TLS when it is on, work.
 */
#include "tests/fakes/ws.h"

#include <cstdlib>

#include "tests/fakes/control.h"
#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

std::string WsFakeScriptPath() {
  if (const char* p = std::getenv("ZEVU_WS_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/ws_fake.js";
}

}  // namespace

std::string WsFake::Url(const std::string& path) const {
  return std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
}

std::string WsFake::Log() const {
  std::string body;
  // The server's certificate is checked against the test CA; without TLS the client settings are
  // not passed at all.
  peers::internal::TlsClient client{.ca = peers::TestTls().ca_file};
  auto r = peers::internal::HttpStatus(port, "/_fake/log", 200, "", tls ? &client : nullptr, &body);
  if (!r) throw peers::StartError("ws fake log: " + r.error());
  return body;
}

WsFake StartWsFake(const WsFakeOptions& options) {
  WsFake f;
  // Set before the launch because the probe's Log call chooses between HTTP and HTTPS by it.
  f.tls = options.tls;
  auto state = peers::internal::StartPeer("ws", options.timeout, [&](peers::internal::Launch& l) {
    std::vector<std::string> argv = {"node", WsFakeScriptPath(), "--host", f.host, "--port", "0",
                                     "--ready", l.dir() + "/ready"};
    if (options.tls) {
      const peers::TlsFiles& files = peers::TestTls();
      argv.insert(argv.end(), {"--cert", files.server_cert_file, "--key", files.server_key_file});
    }
    l.Start({.name = "ws",
             .argv = argv,
             .env = {internal::NpmNodePath()},
             .cwd = l.dir()});
    f.port = internal::WaitForReadyPorts(l, /*npm=*/true)[0];
    l.AddPorts({f.port});
    l.WaitUntil("the log answer", [&] { return internal::ProbeByCall([&] { (void)f.Log(); }); });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
