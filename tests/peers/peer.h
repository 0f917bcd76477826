// Real servers on loopback for integration tests: the part every peer
// shares. Each peer has its own header (redis.h, rabbitmq.h, nats.h, etcd.h,
// tarantool.h, postgres.h, kafka_mock.h, httpbin.h, tls_front.h) with a
// Start function and a handle; see tests/peers/README.md.
//
// A Start function runs the server as a child process on free loopback
// ports, with its own folder under the build's temporary folder, and returns
// once the server answers its own protocol. It throws StartError when the
// server does not come up in time: GoogleTest reports the reason and the
// server's last log lines as the test's failure (in a test body, a fixture
// or SetUpTestSuite alike), so a peer test never skips quietly.
//
// Each server process runs under a zevu_peer_supervisor that stops it, and
// everything it started, when the handle stops it or when the test program
// ends in any way (crash, SIGKILL).
//
// Threads: Start functions may be called from any thread at once; one handle
// is used by one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zevu::peers {

namespace internal {
struct State;
struct Access;
}  // namespace internal

using Duration = std::chrono::milliseconds;

// A peer that did not come up; what() holds the reason and the log tails.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Certificates made with openssl at test time, once per test program, in a
// folder of their own (EC P-256, valid 30 days): a CA, a server certificate
// for 127.0.0.1 and localhost (subjectAltName IP and DNS), and a client
// certificate (CN "zevu-test-client", extendedKeyUsage clientAuth). Keys are
// PEM PKCS#8 files of mode 0600.
struct TlsFiles {
  std::string ca_file;
  std::string ca_key_file;  // to sign more certificates in a test
  std::string server_cert_file;
  std::string server_key_file;
  std::string client_cert_file;
  std::string client_key_file;
};
const TlsFiles& TestTls();

// The handle of a running peer; stops it when destroyed. Movable, not
// copyable. The per-peer handles derive from it and add the addresses.
class Peer {
 public:
  Peer();
  Peer(Peer&&) noexcept;
  Peer& operator=(Peer&&) noexcept;
  virtual ~Peer();

  // Stops every process of the peer (in reverse start order), waits until
  // they and all they started are gone, then removes the peer's folder
  // (kept when ZEVU_PEERS_KEEP is set). Safe to call twice.
  void Stop();

  bool running() const;
  const std::string& name() const;
  // The peer's own folder: data, configuration, logs.
  const std::string& data_dir() const;
  // Every port the peer listens on.
  const std::vector<int>& ports() const;
  // The processes of the peer now: supervisors, servers and their helpers.
  std::vector<int> Pids() const;
  // From the first process start until the server answered.
  Duration startup_time() const;
  // The last lines of each of the peer's logs.
  std::string LogTail(int lines = 40) const;

 private:
  friend struct internal::Access;
  std::unique_ptr<internal::State> state_;
};

// A client program's run (redis-cli, psql, kcat, curl ...).
struct RunOptions {
  std::vector<std::string> env;  // NAME=value, added to the environment
  std::string input;             // written to its stdin, then closed
  std::string cwd;
  // Then its process group is killed. Generous: a client program may take
  // many seconds to start on a busy two-core machine.
  Duration timeout{120000};
};
struct RunResult {
  std::string command;
  int exit_code = -1;  // -1 when a signal or the timeout ended it
  bool timed_out = false;
  std::string out;
  std::string err;
  // The command, its status and both outputs, for a failure message.
  std::string Describe() const;
};
// Runs `argv` (argv[0] looked up on PATH) in its own process group and waits
// for it, at most `options.timeout`.
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// True when something accepts TCP connections on 127.0.0.1:port.
bool PortOpen(int port);

// "" when every pid is gone (or a zombie) and every port is closed;
// otherwise what is left, for a failure message.
std::string Leftovers(const std::vector<int>& pids, const std::vector<int>& ports);
// Waits up to `limit` for Leftovers to become "", returns its last answer.
std::string WaitGone(const std::vector<int>& pids, const std::vector<int>& ports, Duration limit);

}  // namespace zevu::peers
