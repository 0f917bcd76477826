// etcd (v3 API) on loopback: plain, or TLS with client certificates, with or
// without authentication.
#pragma once

#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::peers {

struct EtcdOptions {
  bool tls = false;   // clients over TLS, showing a certificate of the test CA (--client-cert-auth)
  bool auth = false;  // users "root" (role root) and "test" (read/write on every key); auth enabled
  Duration timeout{60000};
};

struct Etcd : Peer {
  std::string host;           // "127.0.0.1"
  int port = 0;               // client URL without TLS (0 with options.tls)
  int tls_port = 0;           // client URL with TLS (0 without options.tls)
  int peer_port = 0;          // raft peer URL
  TlsFiles tls;               // when options.tls
  std::string root_password;  // when options.auth
  std::string test_user;      // "test", when options.auth
  std::string test_password;
  // "http://127.0.0.1:P" or "https://127.0.0.1:P".
  std::string Endpoint() const;
  // etcdctl against this server (endpoint, TLS files, --dial-timeout and
  // --command-timeout set) as `user` ("root", "test" or "" for none; with
  // auth off the user is ignored). Credentials go through the environment.
  RunResult Ctl(const std::vector<std::string>& args, std::string_view user = "root") const;
};

// Starts a one-member etcd cluster and waits until GET /health says
// {"health":"true"}; with auth, creates the users and enables it first.
Etcd StartEtcd(const EtcdOptions& options = {});

}  // namespace zevu::peers
