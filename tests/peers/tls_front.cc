/*
 * Runs stunnel on a loopback port, where it ends TLS and forwards the plain bytes to a server's
 * own port. Each launch writes a config file, starts the program on it and waits for a real
 * handshake.
 */
#include "tests/peers/tls_front.h"

#include "tests/peers/internal.h"

namespace zevu::peers {

TlsFront StartTlsFront(const TlsFrontOptions& o) {
  if (o.target_port <= 0) throw StartError("stunnel: no target_port to forward to");
  TlsFront f;
  f.host = "127.0.0.1";
  f.target_port = o.target_port;
  f.tls = TestTls();
  auto state = internal::StartPeer("stunnel", o.timeout, [&](internal::Launch& l) {
    // Picked inside the launch, so an attempt repeated after a port clash gets a new port.
    f.tls_port = internal::FreePorts(1)[0];
    std::string conf =
        "foreground = yes\npid =\ndebug = notice\n"
        "[front]\naccept = 127.0.0.1:" +
        std::to_string(f.tls_port) + "\nconnect = 127.0.0.1:" + std::to_string(o.target_port) +
        "\ncert = " + f.tls.server_cert_file + "\nkey = " + f.tls.server_key_file + "\n";
    if (o.client_auth) conf += "CAfile = " + f.tls.ca_file + "\nverifyChain = yes\nrequireCert = yes\n";
    internal::WriteFile(l.dir() + "/stunnel.conf", conf);
    l.Start({.name = "stunnel", .argv = {"stunnel4", l.dir() + "/stunnel.conf"}, .cwd = l.dir()});
    l.AddPorts({f.tls_port});
    // The probe has a client certificate at hand, so it works with client_auth on or off.
    internal::TlsClient tls{f.tls.ca_file, f.tls.client_cert_file, f.tls.client_key_file};
    l.WaitUntil("a TLS handshake", [&] { return internal::TlsHandshake(f.tls_port, tls); });
  });
  internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::peers
