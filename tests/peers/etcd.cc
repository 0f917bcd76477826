#include "tests/peers/etcd.h"

#include "tests/peers/internal.h"

namespace zevu::peers {

std::string Etcd::Endpoint() const {
  return (tls_port ? "https://" : "http://") + host + ":" + std::to_string(tls_port ? tls_port : port);
}

namespace {

// etcdctl against `e` with `credentials` ("user:password", "" for none) and
// `input` on its stdin.
RunResult EtcdCtl(const Etcd& e, const std::vector<std::string>& args, const std::string& credentials,
                  const std::string& input = {}) {
  std::vector<std::string> argv = {"etcdctl", "--endpoints=" + e.Endpoint(), "--dial-timeout=30s",
                                   "--command-timeout=60s"};
  if (e.tls_port) {
    argv.insert(argv.end(),
                {"--cacert=" + e.tls.ca_file, "--cert=" + e.tls.client_cert_file, "--key=" + e.tls.client_key_file});
  }
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions ro{.env = {"ETCDCTL_API=3"}, .input = input, .timeout = Duration(120000)};
  if (!credentials.empty()) ro.env.push_back("ETCDCTL_USER=" + credentials);
  return RunCommand(argv, ro);
}

}  // namespace

RunResult Etcd::Ctl(const std::vector<std::string>& args, std::string_view user) const {
  std::string credentials;
  if (!root_password.empty() && user == "root") credentials = "root:" + root_password;
  if (!root_password.empty() && user == test_user) credentials = test_user + ":" + test_password;
  return EtcdCtl(*this, args, credentials);
}

Etcd StartEtcd(const EtcdOptions& o) {
  Etcd e;
  e.host = "127.0.0.1";
  if (o.tls) e.tls = TestTls();
  auto state = internal::StartPeer("etcd", o.timeout, [&](internal::Launch& l) {
    auto ports = internal::FreePorts(2);
    (o.tls ? e.tls_port : e.port) = ports[0];
    e.peer_port = ports[1];
    std::string client = e.Endpoint();
    std::string peer = "http://127.0.0.1:" + std::to_string(e.peer_port);
    std::vector<std::string> argv = {"etcd",
                                     "--name",
                                     "zevu",
                                     "--data-dir",
                                     l.dir() + "/data",
                                     "--logger=zap",
                                     "--log-outputs=stderr",
                                     "--listen-client-urls",
                                     client,
                                     "--advertise-client-urls",
                                     client,
                                     "--listen-peer-urls",
                                     peer,
                                     "--initial-advertise-peer-urls",
                                     peer,
                                     "--initial-cluster",
                                     "zevu=" + peer,
                                     "--initial-cluster-state",
                                     "new",
                                     "--initial-cluster-token",
                                     "zevu-" + std::to_string(e.port + e.tls_port)};
    if (o.tls) {
      argv.insert(argv.end(), {"--cert-file", e.tls.server_cert_file, "--key-file", e.tls.server_key_file,
                               "--client-cert-auth", "--trusted-ca-file", e.tls.ca_file});
    }
    l.Start({.name = "etcd", .argv = argv, .cwd = l.dir()});
    l.AddPorts(ports);
    internal::TlsClient tls{e.tls.ca_file, e.tls.client_cert_file, e.tls.client_key_file};
    int port = ports[0];
    auto healthy = [&]() -> internal::ProbeResult {
      std::string body;
      auto r = internal::HttpStatus(port, "/health", 200, "", o.tls ? &tls : nullptr, &body);
      if (!r) return r;
      if (body.find("\"health\":\"true\"") == std::string::npos) return std::unexpected("/health answered " + body);
      return {};
    };
    l.WaitUntil("a healthy /health", healthy);
    if (o.auth) {
      std::string root_pw = internal::RandomToken(), test_pw = internal::RandomToken();
      e.test_user = "test";
      e.test_password = test_pw;
      e.root_password = root_pw;
      // Passwords through stdin (--interactive=false reads them there) keep
      // them off the command line.
      const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
          {{"user", "add", "root", "--interactive=false"}, root_pw + "\n"},
          {{"user", "grant-role", "root", "root"}, ""},
          {{"user", "add", "test", "--interactive=false"}, test_pw + "\n"},
          {{"role", "add", "test"}, ""},
          {{"role", "grant-permission", "test", "--prefix=true", "readwrite", ""}, ""},
          {{"user", "grant-role", "test", "test"}, ""},
          {{"auth", "enable"}, ""},
      };
      for (const auto& [args, input] : steps) {
        RunResult r = EtcdCtl(e, args, "", input);
        if (r.exit_code != 0) l.Fail("setting up authentication: " + r.Describe());
      }
      l.WaitUntil("a healthy /health with authentication on", healthy);
    }
  });
  internal::Access::Attach(e, std::move(state));
  return e;
}

}  // namespace zevu::peers
