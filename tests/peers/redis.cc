#include "tests/peers/redis.h"

#include "tests/peers/internal.h"

namespace zevu::peers {

Redis StartRedis(const RedisOptions& o) {
  Redis r;
  r.host = "127.0.0.1";
  r.password = o.password;
  if (o.tls) r.tls = TestTls();
  auto state = internal::StartPeer("redis", o.timeout, [&](internal::Launch& l) {
    auto ports = internal::FreePorts(o.tls ? 2 : 1);
    r.port = ports[0];
    r.tls_port = o.tls ? ports[1] : 0;
    std::vector<std::string> argv = {"redis-server", "--bind",      "127.0.0.1", "--port",    std::to_string(r.port),
                                     "--dir",        l.dir(),       "--save",    "",          "--appendonly",
                                     "no",           "--daemonize", "no",        "--logfile", ""};
    if (!o.password.empty()) argv.insert(argv.end(), {"--requirepass", o.password});
    if (o.tls) {
      argv.insert(argv.end(), {"--tls-port", std::to_string(r.tls_port), "--tls-cert-file", r.tls.server_cert_file,
                               "--tls-key-file", r.tls.server_key_file, "--tls-ca-cert-file", r.tls.ca_file,
                               "--tls-auth-clients", o.tls_client_auth ? "yes" : "no"});
    }
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    l.Start({.name = "redis-server", .argv = argv, .cwd = l.dir()});
    l.AddPorts(ports);
    l.WaitUntil("PONG to PING", [&] { return internal::RedisPing(r.port, o.password, nullptr); });
    if (o.tls) {
      internal::TlsClient tls{r.tls.ca_file, r.tls.client_cert_file, r.tls.client_key_file};
      l.WaitUntil("PONG to PING over TLS", [&] { return internal::RedisPing(r.tls_port, o.password, &tls); });
    }
  });
  internal::Access::Attach(r, std::move(state));
  return r;
}

}  // namespace zevu::peers
