/*
 * Starts a nats-server for a test and returns a handle that owns it. The start-up body writes a
 * configuration into the launch's folder, runs the server on it, reads the chosen ports back from
 * a file the server writes, then probes the client port and the health URL. The body can run again
 * after a port clash, so it assigns the handle's fields afresh on each attempt. The running state
 * is attached to the handle once every probe has passed.
 */
#include "tests/peers/nats.h"

#include <regex>

#include "tests/peers/internal.h"

namespace zevu::peers {

std::string Nats::Url() const {
  return (tls_port ? "tls://" : "nats://") + host + ":" + std::to_string(tls_port ? tls_port : port);
}

namespace {
std::string Quote(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

Nats StartNats(const NatsOptions& o) {
  Nats n;
  n.host = "127.0.0.1";
  n.user = o.user;
  n.password = o.password;
  if (o.tls) n.tls = TestTls();
  auto state = internal::StartPeer("nats", o.timeout, [&](internal::Launch& l) {
    // Port -1: the server picks free ports and writes them to its ports file.
    std::string conf = "listen: \"127.0.0.1:" + std::to_string(o.port > 0 ? o.port : -1) +
                       "\"\nhttp: \"127.0.0.1:-1\"\nports_file_dir: " + Quote(l.dir()) + "\n";
    if (o.jetstream) conf += "jetstream { store_dir: " + Quote(l.dir() + "/js") + " }\n";
    if (o.tls) {
      conf += "tls { cert_file: " + Quote(n.tls.server_cert_file) + ", key_file: " + Quote(n.tls.server_key_file);
      if (o.tls_client_auth) conf += ", ca_file: " + Quote(n.tls.ca_file) + ", verify: true";
      conf += " }\n";
    }
    if (!o.user.empty()) conf += "authorization { user: " + Quote(o.user) + ", password: " + Quote(o.password) + " }\n";
    // Mode 0600 because the configuration can hold the password.
    internal::WriteFile(l.dir() + "/nats.conf", conf, 0600);
    pid_t pid = l.Start({.name = "nats-server", .argv = {"nats-server", "-c", l.dir() + "/nats.conf"}, .cwd = l.dir()});

    // The server puts its own pid into the file's name, so this needs the pid Start() returns, not
    // the supervisor's.
    std::string ports_file = l.dir() + "/nats-server_" + std::to_string(pid) + ".ports";
    int client = 0, monitor = 0;
    l.WaitUntil("its ports file", [&]() -> internal::ProbeResult {
      static const std::regex kPortsLine(
          R"re("nats":\["(?:nats|tls)://127\.0\.0\.1:(\d+)"\],"monitoring":\["http://127\.0\.0\.1:(\d+)"\])re");
      std::smatch m;
      std::string text = internal::ReadFile(ports_file);
      // The pattern needs both the client and the monitoring entry, so a half-written file counts
      // as not written and is polled again.
      if (!std::regex_search(text, m, kPortsLine)) return std::unexpected(ports_file + " not written yet");
      client = std::stoi(m[1]);
      monitor = std::stoi(m[2]);
      return {};
    });
    (o.tls ? n.tls_port : n.port) = client;
    n.monitor_port = monitor;
    l.AddPorts({client, monitor});
    internal::TlsClient tls{n.tls.ca_file, n.tls.client_cert_file, n.tls.client_key_file};
    l.WaitUntil("INFO on the client port", [&] { return internal::NatsInfo(client, o.tls ? &tls : nullptr); });
    std::string health = o.jetstream ? "/healthz?js-enabled-only=true" : "/healthz";
    l.WaitUntil("200 from " + health, [&] { return internal::HttpStatus(monitor, health, 200, "", nullptr); });
  });
  internal::Access::Attach(n, std::move(state));
  return n;
}

}  // namespace zevu::peers
