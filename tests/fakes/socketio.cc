/*
 * Runs a Socket.IO server under Node as a child process and steers it through a second, separate
 * control port. The start takes both ports from the ready file and waits until the control port
 * answers before handing the fake back. Test clients connect to the address from Url, while the
 * queries and commands go to the control port as plain HTTP calls with JSON bodies.
 */
#include "tests/fakes/socketio.h"

#include <vector>

#include "tests/fakes/control.h"
#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

std::string SocketIoScriptPath() {
  if (const char* p = std::getenv("ZEVU_SOCKETIO_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/socketio_fake.js";
}

std::string SocketIoControl(const SocketIoFake& f, const std::string& method, const std::string& path,
                            const std::string& body) {
  return internal::ControlCall("socket.io", "http://" + f.host + ":" + std::to_string(f.control_port) + path, method,
                               body);
}

// Makes a JSON string by escaping quotes and backslashes; other bytes pass unchanged. For example,
// a"b becomes "a\"b".
std::string QuoteSocketIoFakeText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string SocketIoFake::Url() const { return "http://" + host + ":" + std::to_string(port); }
std::string SocketIoFake::Log() const { return SocketIoControl(*this, "GET", "/log", ""); }
std::string SocketIoFake::Connections() const { return SocketIoControl(*this, "GET", "/connections", ""); }
std::string SocketIoFake::Clients() const { return SocketIoControl(*this, "GET", "/clients", ""); }
// `args_json` is spliced in unquoted, so it must already be valid JSON: event tick with [1] sends
// {"event":"tick","args":[1]}.
void SocketIoFake::EmitToAll(const std::string& event, const std::string& args_json) const {
  (void)SocketIoControl(*this, "POST", "/emit",
                        "{\"event\":" + QuoteSocketIoFakeText(event) + ",\"args\":" + args_json + "}");
}
void SocketIoFake::Restart(int down_ms) const {
  (void)SocketIoControl(*this, "POST", "/restart", "{\"downMs\":" + std::to_string(down_ms) + "}");
}

SocketIoFake StartSocketIoFake(SocketIoFakeOptions options, peers::Duration timeout) {
  SocketIoFake f;
  auto state = peers::internal::StartPeer("socketio", timeout, [&](peers::internal::Launch& l) {
    std::vector<std::string> argv = {"node",        SocketIoScriptPath(), "--host", f.host, "--port", "0",
                                     "--ready",     l.dir() + "/ready",   "--path", options.path,
                                     "--transports", options.transports};
    // Zero or less leaves the option out, and the server keeps its own default.
    if (options.ping_interval_ms > 0) {
      argv.insert(argv.end(), {"--ping-interval", std::to_string(options.ping_interval_ms)});
    }
    if (options.ping_timeout_ms > 0) {
      argv.insert(argv.end(), {"--ping-timeout", std::to_string(options.ping_timeout_ms)});
    }
    l.Start({.name = "socketio",
             .argv = argv,
             .env = {internal::NpmNodePath()},
             .cwd = l.dir()});
    const std::vector<int> ports = internal::WaitForReadyPorts(l, /*npm=*/true);
    // The order in the ready file matters: the Socket.IO port first, the control port second. The
    // count is checked before the second is read.
    if (ports.size() < 2) l.Fail("its ready file names no control port");
    f.port = ports[0];
    f.control_port = ports[1];
    // Clients goes through f.control_port, so the ports must be stored before this probe runs.
    l.WaitUntil("the control answer", [&] { return internal::ProbeByCall([&] { f.Clients(); }); });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
