// Each peer: start it, do one real operation through its own client, stop
// it, and check that none of its processes and ports is left.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/peers/etcd.h"
#include "tests/peers/httpbin.h"
#include "tests/peers/internal.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/postgres.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/peers/tls_front.h"

namespace zevu::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Prints how long the peer took to come up (also kept as a test property).
void ReportStartup(const Peer& peer, const std::string& label) {
  std::printf("[ startup  ] %s: %lld ms\n", label.c_str(), static_cast<long long>(peer.startup_time().count()));
  ::testing::Test::RecordProperty("startup_ms", std::to_string(peer.startup_time().count()));
}

// Stops `peer` and checks that its processes, ports and folder are gone.
void StopAndExpectGone(Peer& peer) {
  // The pids, ports and folder are read while the peer still runs, because the checks after Stop()
  // need the values it had then.
  std::vector<int> pids = peer.Pids();
  std::vector<int> ports = peer.ports();
  std::string dir = peer.data_dir();
  // With an empty list the check for leftovers would pass without having looked at anything.
  ASSERT_FALSE(pids.empty());
  ASSERT_FALSE(ports.empty());
  // A port that was never open would also look closed after the stop, so each one must accept
  // connections first.
  for (int port : ports) EXPECT_TRUE(PortOpen(port)) << "port " << port << " of " << peer.name();
  peer.Stop();
  EXPECT_FALSE(peer.running());
  // Leftovers() returns text, and comparing it with the empty string makes a failure print what is
  // still there.
  EXPECT_EQ(Leftovers(pids, ports), "");
  EXPECT_FALSE(fs::exists(dir)) << dir;
}

// Runs curl with a limit of 60 s and the caller's arguments last. Callers pass -f when an HTTP
// error status should become a non-zero exit code, and leave it out when they read the status
// themselves.
RunResult Curl(const std::vector<std::string>& args, const std::string& user_password = "") {
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "60"};
  RunOptions o;
  if (!user_password.empty()) {
    // From stdin, off the command line.
    argv.insert(argv.end(), {"-K", "-"});
    // This is a line of curl's config syntax, which -K - reads from stdin: for user u and password
    // p it is user = "u:p".
    o.input = "user = \"" + user_password + "\"\n";
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, o);
}

TEST(PeerSmoke, TestCertificatesNameLoopbackAndChainToTheCa) {
  const TlsFiles& tls = TestTls();
  // The purpose makes openssl check that the certificate may be used by a TLS server, beyond the
  // chain to the CA. The client certificate gets the same check for its own role below.
  RunResult v =
      RunCommand({"openssl", "verify", "-CAfile", tls.ca_file, "-purpose", "sslserver", tls.server_cert_file});
  EXPECT_EQ(v.exit_code, 0) << v.Describe();
  v = RunCommand({"openssl", "verify", "-CAfile", tls.ca_file, "-purpose", "sslclient", tls.client_cert_file});
  EXPECT_EQ(v.exit_code, 0) << v.Describe();
  RunResult text = RunCommand({"openssl", "x509", "-in", tls.server_cert_file, "-noout", "-ext", "subjectAltName"});
  EXPECT_THAT(text.out, HasSubstr("IP Address:127.0.0.1"));
  EXPECT_THAT(text.out, HasSubstr("DNS:localhost"));
  // The private keys must have mode 0600. The mask keeps the nine read, write and execute bits and
  // drops the set-id and sticky bits from the comparison.
  for (const auto& key : {tls.ca_key_file, tls.server_key_file, tls.client_key_file}) {
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << key;
  }
  // Comparing addresses shows that both calls give the same object, so a certificate taken from
  // one call chains to the CA taken from another.
  EXPECT_EQ(&TestTls(), &tls) << "made once per program";
}

TEST(PeerSmoke, Redis) {
  Redis r = StartRedis();
  ReportStartup(r, "redis");
  std::vector<std::string> cli = {"redis-cli", "-h", r.host, "-p", std::to_string(r.port)};
  // Each command extends its own copy, so the connection arguments in cli stay reusable for the
  // GET below.
  auto set = cli;
  set.insert(set.end(), {"SET", "smoke", "value"});
  RunResult s = RunCommand(set);
  EXPECT_EQ(s.out, "OK\n") << s.Describe();
  auto get = cli;
  get.insert(get.end(), {"GET", "smoke"});
  RunResult g = RunCommand(get);
  // redis-cli prints raw replies when its output is not a terminal, so the value comes without
  // quotes.
  EXPECT_EQ(g.out, "value\n") << g.Describe();
  StopAndExpectGone(r);
}

TEST(PeerSmoke, RedisWithTlsAndPassword) {
  Redis r = StartRedis({.tls = true, .tls_client_auth = true, .password = "smoke-pw"});
  ReportStartup(r, "redis (TLS)");
  // Port 0 stands for a listener that does not exist, and the commands below would have nothing to
  // connect to.
  ASSERT_NE(r.tls_port, 0);
  // redis-cli takes the password from this variable, which keeps it off the command line.
  RunOptions auth{.env = {"REDISCLI_AUTH=smoke-pw"}};
  RunResult ping = RunCommand({"redis-cli", "--tls", "--cacert", r.tls.ca_file, "--cert", r.tls.client_cert_file,
                               "--key", r.tls.client_key_file, "-h", r.host, "-p", std::to_string(r.tls_port), "PING"},
                              auth);
  EXPECT_EQ(ping.out, "PONG\n") << ping.Describe();
  // The TLS port wants a client certificate; the plain port a password.
  RunResult no_cert = RunCommand(
      {"redis-cli", "--tls", "--cacert", r.tls.ca_file, "-h", r.host, "-p", std::to_string(r.tls_port), "PING"}, auth);
  // The check is for a missing PONG and not for an error text: under TLS 1.3 a client can finish
  // its side of the handshake before the server rejects it, so the error can show up at different
  // points.
  EXPECT_NE(no_cert.out, "PONG\n") << no_cert.Describe();
  RunResult no_pw = RunCommand({"redis-cli", "-h", r.host, "-p", std::to_string(r.port), "PING"});
  // Redis answers a command from a client that has not logged in with a NOAUTH error. Both streams
  // are searched, so it does not matter which one redis-cli prints it on.
  EXPECT_THAT(no_pw.out + no_pw.err, HasSubstr("NOAUTH")) << no_pw.Describe();
  StopAndExpectGone(r);
}

TEST(PeerSmoke, RabbitMq) {
  RabbitMq r = StartRabbitMq();
  ReportStartup(r, "rabbitmq");
  std::string creds = r.user + ":" + r.password;
  // %2F is the default virtual host "/" in encoded form; a bare slash would be read as a path
  // separator.
  std::string queue = r.ManagementUrl() + "/api/queues/%2F/smoke";
  RunResult put =
      Curl({"-f", "-X", "PUT", "-H", "content-type: application/json", "-d", R"({"durable":false})", queue}, creds);
  EXPECT_EQ(put.exit_code, 0) << put.Describe();
  RunResult get = Curl({"-f", queue}, creds);
  EXPECT_THAT(get.out, HasSubstr("\"name\":\"smoke\"")) << get.Describe();
  RunResult overview = Curl({"-f", r.ManagementUrl() + "/api/overview"}, creds);
  // The overview lists the broker's listeners, so this shows that the stream protocol is being
  // served, and the next check looks for its port number.
  EXPECT_THAT(overview.out, HasSubstr("\"protocol\":\"stream\"")) << overview.Describe();
  EXPECT_THAT(overview.out, HasSubstr("\"port\":" + std::to_string(r.stream_port)));
  // Without credentials the same queue must be refused. The body is thrown away and -w prints the
  // status code, so the output is the code alone.
  RunResult anonymous = Curl({"-o", "/dev/null", "-w", "%{http_code}", queue});
  EXPECT_EQ(anonymous.out, "401");
  // The queue made over HTTP must also be visible to the command-line tool. It is not durable, but
  // the broker has not restarted since.
  RunResult ctl = r.Ctl({"list_queues", "name", "--quiet"});
  EXPECT_EQ(ctl.exit_code, 0) << ctl.Describe();
  EXPECT_THAT(ctl.out, HasSubstr("smoke")) << ctl.Describe();
  StopAndExpectGone(r);
}

TEST(PeerSmoke, Nats) {
  Nats n = StartNats();
  ReportStartup(n, "nats");
  ASSERT_NE(n.port, 0);
  RunResult varz = Curl({"-f", "http://127.0.0.1:" + std::to_string(n.monitor_port) + "/varz"});
  // The server's own report of its client port must match the one the harness recorded.
  // nats-server indents its JSON, hence the space after the colon.
  EXPECT_THAT(varz.out, HasSubstr("\"port\": " + std::to_string(n.port))) << varz.Describe();
  RunResult jsz = Curl({"-f", "http://127.0.0.1:" + std::to_string(n.monitor_port) + "/jsz"});
  // A storage folder in this report shows that JetStream is on, not just the core server.
  EXPECT_THAT(jsz.out, HasSubstr("\"store_dir\"")) << jsz.Describe();
  StopAndExpectGone(n);
}

TEST(PeerSmoke, NatsWithTls) {
  Nats n = StartNats({.tls = true, .tls_client_auth = true, .user = "smoke", .password = "smoke-pw"});
  ReportStartup(n, "nats (TLS)");
  // With TLS on there is no plain client port, so port stays 0 and Url() changes to the tls
  // scheme.
  EXPECT_EQ(n.port, 0);
  ASSERT_NE(n.tls_port, 0);
  EXPECT_EQ(n.Url(), "tls://127.0.0.1:" + std::to_string(n.tls_port));
  // The monitoring port still speaks plain HTTP, so curl needs no certificate to read the settings
  // that apply to the client port.
  RunResult varz = Curl({"-f", "http://127.0.0.1:" + std::to_string(n.monitor_port) + "/varz"});
  EXPECT_THAT(varz.out, HasSubstr("\"tls_required\": true")) << varz.Describe();
  EXPECT_THAT(varz.out, HasSubstr("\"tls_verify\": true")) << varz.Describe();
  EXPECT_THAT(varz.out, HasSubstr("\"auth_required\": true")) << varz.Describe();
  StopAndExpectGone(n);
}

TEST(PeerSmoke, Etcd) {
  Etcd e = StartEtcd();
  ReportStartup(e, "etcd");
  RunResult put = e.Ctl({"put", "/smoke", "value"});
  EXPECT_EQ(put.out, "OK\n") << put.Describe();
  // Without --print-value-only etcdctl would print the key on a line of its own before the value.
  RunResult get = e.Ctl({"get", "/smoke", "--print-value-only"});
  EXPECT_EQ(get.out, "value\n") << get.Describe();
  StopAndExpectGone(e);
}

TEST(PeerSmoke, EtcdWithTlsAndAuthentication) {
  Etcd e = StartEtcd({.tls = true, .auth = true});
  ReportStartup(e, "etcd (TLS, auth)");
  EXPECT_EQ(e.port, 0);
  ASSERT_NE(e.tls_port, 0);
  EXPECT_EQ(e.Endpoint(), "https://127.0.0.1:" + std::to_string(e.tls_port));
  // The second argument names the user that the command runs as.
  RunResult put = e.Ctl({"put", "/smoke", "value"}, "test");
  EXPECT_EQ(put.out, "OK\n") << put.Describe();
  RunResult get = e.Ctl({"get", "/smoke", "--print-value-only"}, "test");
  EXPECT_EQ(get.out, "value\n") << get.Describe();
  RunResult anonymous = e.Ctl({"get", "/smoke"}, "");
  EXPECT_NE(anonymous.exit_code, 0) << anonymous.Describe();
  // Managing users needs root's rights in etcd. The exact match also shows that no other user was
  // made.
  RunResult users = e.Ctl({"user", "list"}, "root");
  EXPECT_EQ(users.out, "root\ntest\n") << users.Describe();
  // The TLS listener turns away a client without a certificate.
  RunResult no_cert = Curl({"--cacert", e.tls.ca_file, e.Endpoint() + "/health"});
  // The CA is given, so the server's certificate passes and the missing client certificate is what
  // is left to fail. Without -f an HTTP error status would still exit with 0, so a non-zero code
  // means that the transfer itself failed.
  EXPECT_NE(no_cert.exit_code, 0) << no_cert.Describe();
  StopAndExpectGone(e);
}

TEST(PeerSmoke, Tarantool) {
  Tarantool t = StartTarantool({.init_lua = "box.schema.space.create('smoke', {if_not_exists = true})"});
  ReportStartup(t, "tarantool");
  RunResult sum = t.Eval("return 1 + 2");
  // Eval() encodes the list of returned values, so even a single value comes back inside an array.
  EXPECT_EQ(sum.out, "[3]\n") << sum.Describe();
  RunResult who = t.Eval("return box.session.user(), box.space.smoke ~= nil");
  // Two return values make two elements: the first shows the login as the default user, the second
  // that init_lua had run by the time the start returned.
  EXPECT_EQ(who.out, "[\"zevu\",true]\n") << who.Describe();
  StopAndExpectGone(t);
}

TEST(PeerSmoke, Postgres) {
  Postgres pg = StartPostgres();
  ReportStartup(pg, "postgres");
  RunResult r = pg.Psql("select 40 + 2");
  EXPECT_EQ(r.out, "42\n") << r.Describe();
  // psql is run directly here because the point is to send a wrong password. The refusal shows
  // that the server checks passwords on loopback connections too.
  RunResult bad =
      RunCommand({"psql", "-X", "-h", pg.host, "-p", std::to_string(pg.port), "-U", pg.user, "-c", "select 1"},
                 {.env = {"PGPASSWORD=wrong", "PGCONNECT_TIMEOUT=60"}});
  EXPECT_THAT(bad.err, HasSubstr("password authentication failed")) << bad.Describe();
  // Never root: the server runs as the postgres user when the tests are root.
  if (geteuid() == 0) {
    std::vector<int> pids = pg.Pids();
    ASSERT_GE(pids.size(), 3u);  // supervisor, postmaster, its workers
    // The second pid is taken as the postmaster, so this relies on Pids() listing the supervisor
    // first and its child next.
    std::ifstream status("/proc/" + std::to_string(pids[1]) + "/status");
    std::string line;
    // The condition does all the work: it reads on until the line that starts with "Uid:".
    while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {
    }
    // The line holds the real, effective, saved and filesystem ids, separated by tabs.
    // "Uid:\t0\t0\t0\t0" matches the search, while "Uid:\t105\t105\t105\t105" does not, since a
    // lone 0 must stand between two tabs.
    EXPECT_EQ(line.find("\t0\t"), std::string::npos) << line;
  }
  StopAndExpectGone(pg);
}

TEST(PeerSmoke, KafkaMock) {
  // A topic is given as name:partitions, so "made:2" must show up with 2 partitions in the
  // metadata below.
  KafkaMock k = StartKafkaMock({.brokers = 3, .topics = {"made:2"}});
  ReportStartup(k, "kafka mock");
  EXPECT_EQ(k.broker_ports.size(), 3u);
  RunResult meta = RunCommand({"kcat", "-b", k.bootstrap, "-L", "-m", "60"});
  EXPECT_THAT(meta.out, HasSubstr("3 brokers")) << meta.Describe();
  EXPECT_THAT(meta.out, HasSubstr("topic \"made\" with 2 partitions")) << meta.Describe();
  // This topic is not in the list given at the start, so producing to it also needs the mock to
  // create it. kcat splits its input at newlines, which makes this one message, "hello".
  RunResult produce = RunCommand({"kcat", "-b", k.bootstrap, "-P", "-t", "smoke", "-m", "60"}, {.input = "hello\n"});
  EXPECT_EQ(produce.exit_code, 0) << produce.Describe();
  // The message was sent before this consumer exists, so reading starts at the beginning. It ends
  // after one message, or at the end of the topic if there is none.
  RunResult consume =
      RunCommand({"kcat", "-b", k.bootstrap, "-C", "-t", "smoke", "-o", "beginning", "-c", "1", "-e", "-m", "60"});
  EXPECT_EQ(consume.out, "hello\n") << consume.Describe();
  StopAndExpectGone(k);
}

TEST(PeerSmoke, Httpbin) {
  Httpbin h = StartHttpbin();
  ReportStartup(h, "httpbin");
  RunResult r = Curl({"-f", h.Url("/get?smoke=1")});
  EXPECT_THAT(r.out, HasSubstr(R"("args":{"smoke":"1"})")) << r.Describe();
  // 418 is the expected answer here, so -f is left out and the code is read from the output.
  RunResult teapot = Curl({"-o", "/dev/null", "-w", "%{http_code}", h.Url("/status/418")});
  EXPECT_EQ(teapot.out, "418");
  StopAndExpectGone(h);
}

TEST(PeerSmoke, StunnelInFrontOfRedis) {
  Redis r = StartRedis();
  TlsFront f = StartTlsFront({.target_port = r.port, .client_auth = true});
  ReportStartup(f, "stunnel");
  RunResult ping = RunCommand({"redis-cli", "--tls", "--cacert", f.tls.ca_file, "--cert", f.tls.client_cert_file,
                               "--key", f.tls.client_key_file, "-h", f.host, "-p", std::to_string(f.tls_port), "PING"});
  // Redis was started without TLS, so a PONG over TLS must have passed through the front in both
  // directions.
  EXPECT_EQ(ping.out, "PONG\n") << ping.Describe();
  // The certificate names 127.0.0.1 and chains to the test CA; without a
  // client certificate the front refuses.
  std::vector<std::string> s_client = {"openssl",
                                       "s_client",
                                       "-brief",
                                       "-connect",
                                       "127.0.0.1:" + std::to_string(f.tls_port),
                                       "-CAfile",
                                       f.tls.ca_file,
                                       "-verify_return_error",
                                       "-verify_ip",
                                       "127.0.0.1"};
  auto with_cert = s_client;
  with_cert.insert(with_cert.end(), {"-cert", f.tls.client_cert_file, "-key", f.tls.client_key_file});
  RunResult ok = RunCommand(with_cert);
  // With -brief, s_client writes its connection summary to stderr.
  EXPECT_THAT(ok.err, HasSubstr("Verification: OK")) << ok.Describe();
  RunResult refused = RunCommand(
      {"redis-cli", "--tls", "--cacert", f.tls.ca_file, "-h", f.host, "-p", std::to_string(f.tls_port), "PING"});
  EXPECT_NE(refused.out, "PONG\n") << refused.Describe();
  // The front goes first because it forwards to Redis, which stays up until its user is gone.
  StopAndExpectGone(f);
  StopAndExpectGone(r);
}

// ---- failures and retries

TEST(PeerStart, AServerThatExitsFailsWithItsLastLogLines) {
  try {
    StartRedis({.args = {"--no-such-directive", "x"}});
    // Reached when nothing was thrown; without it the test would pass without a single check.
    FAIL() << "started";
  } catch (const StartError& e) {
    std::string m = e.what();
    EXPECT_THAT(m, HasSubstr("redis did not start: redis-server exited with status 1"));
    EXPECT_THAT(m, HasSubstr("no-such-directive")) << m;  // from its log
  }
}

TEST(PeerStart, AServerThatNeverAnswersFailsAtTheTimeLimitAndIsStopped) {
  // Declared outside the try block, so the pids collected during the launch can still be checked
  // after it has failed.
  std::vector<int> pids;
  try {
    internal::StartPeer("silent", Duration(600), [&](internal::Launch& l) {
      // exec replaces the shell with sleep, so the subtree is two processes: the supervisor and
      // sleep. The echo gives the log a line to look for in the error.
      l.Start({.name = "sleep", .argv = {"sh", "-c", "echo waiting for nothing; exec sleep 60"}});
      pids = internal::Subtree(l.state().processes.back().supervisor);
      // This probe fails every time, so the 600 ms limit ends the wait, and its text must come
      // back as the last check in the message.
      l.WaitUntil("an answer", [] { return internal::ProbeResult(std::unexpected("nothing yet")); });
    });
    FAIL() << "started";
  } catch (const StartError& e) {
    std::string m = e.what();
    EXPECT_THAT(m, HasSubstr("silent did not start: waited 0.6 s for an answer"));
    EXPECT_THAT(m, HasSubstr("(last check: nothing yet)"));
    EXPECT_THAT(m, HasSubstr("waiting for nothing"));
  }
  EXPECT_EQ(pids.size(), 2u);
  EXPECT_EQ(Leftovers(pids, {}), "");
}

TEST(PeerStart, APortTakenMeanwhileIsRetriedWithAnother) {
  // A listener on the port the first attempt gets, as if another program
  // had taken it between our choice and the server's bind.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is 0, so the kernel picks a free one, and getsockname() below reads
  // which one it was.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The socket has to listen: on Linux a bound socket that does not listen may not stop a server
  // that sets SO_REUSEADDR from binding the same port.
  ASSERT_EQ(listen(s, 1), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int taken = ntohs(a.sin_port);
  int attempts = 0;
  int used = 0;
  auto state = internal::StartPeer("clash", Duration(30000), [&](internal::Launch& l) {
    // The launch function runs anew for each attempt, so the first one gets the taken port and
    // later ones a free port.
    int port = ++attempts == 1 ? taken : internal::FreePorts(1)[0];
    l.Start({.name = "redis-server",
             .argv = {"redis-server", "--bind", "127.0.0.1", "--port", std::to_string(port), "--save", "", "--dir",
                      l.dir()}});
    l.AddPorts({port});
    l.WaitUntil("PONG", [&] { return internal::RedisPing(port, "", nullptr); });
    // Reached once the wait has succeeded, so this holds the port of the attempt that worked.
    used = port;
  });
  // The listener stays open until the start has returned, so the first port remains taken through
  // the whole retry.
  close(s);
  EXPECT_EQ(attempts, 2);
  EXPECT_NE(used, taken);
  Peer p;
  // StartPeer() returns bare state; moving it into a Peer lets the common stop check run on it.
  internal::Access::Attach(p, std::move(state));
  StopAndExpectGone(p);
}

// The servers' own words for a port taken between the harness's choice and
// their bind: each starts the launch again with other ports.
TEST(PeerStart, EachServersWordsForATakenPortAreAClash) {
  EXPECT_TRUE(internal::LooksLikePortClash("# Warning: Could not create server TCP listening socket 127.0.0.1:6379: bind: Address already in use"));
  EXPECT_TRUE(internal::LooksLikePortClash("java.net.BindException: Address already in use"));
  EXPECT_TRUE(internal::LooksLikePortClash("listen tcp 127.0.0.1:4222: bind: EADDRINUSE"));
  // RabbitMQ's message has neither "Address already in use" nor EADDRINUSE, so it must be
  // recognised by other words.
  EXPECT_TRUE(internal::LooksLikePortClash(
      "[error] <0.132.0> ERROR: could not bind to distribution port 24253 on host localhost.\n"
      "[error] <0.132.0>     reason: {dist_port_already_used,24253,not_erlang,\"localhost\"}"));
  // Another kind of failure must not count as a clash, since new ports would not cure it.
  EXPECT_FALSE(internal::LooksLikePortClash("FATAL: data directory has wrong ownership"));
}

}  // namespace
}  // namespace zevu::peers
