// The RESP client, the service and the adapter against a real redis-server
// (tests/peers), plain and over TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/brokers/redis/adapter.h"
#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/errors.h"
#include "libs/brokers/redis/handler.h"
#include "libs/brokers/redis/service.h"
#include "libs/common/errors/apierror.h"
#include "tests/peers/redis.h"

namespace zevu::redis {
namespace {

using namespace std::chrono_literals;

// The time starts to run when Limit is called, so each call gives a fresh budget. The default of
// 60 s only stops a hung command from blocking the test run; cases that expect no answer pass a
// shorter one.
Context Limit(std::chrono::milliseconds d = 60000ms) { return Context::Background().WithTimeout(d); }

// Makes a new client for the one command, so the user, password, database and TLS settings in o
// are applied from the start and nothing carries over from an earlier call.
Result<Reply> Once(const ClientOptions& o, const std::vector<std::string>& args) {
  return NewRespClient(o)->Do(Limit(), args);
}

// The "error: " prefix keeps a failure from equalling an expected reply and puts its reason in the
// test output. A nil reply gives an empty text.
std::string Text(const Result<Reply>& r) { return r ? r->text : "error: " + r.error().message(); }

TEST(RedisPeer, PlainCommandsAuthAndDatabases) {
  // The space in the password shows that it reaches the server as one argument.
  peers::Redis redis = peers::StartRedis({.password = "p@ss word"});
  ClientOptions o{.host = redis.host, .port = redis.port, .password = redis.password};

  auto client = NewRespClient(o);
  EXPECT_EQ(Text(client->Do(Limit(), {"PING"})), "PONG");
  // RPUSH answers with the new length of the list, and the empty element counts, hence 3.
  auto set = client->Do(Limit(), {"RPUSH", "l", "a", "", "c"});
  ASSERT_TRUE(set.has_value()) << set.error().message();
  EXPECT_EQ(set->integer, 3);
  auto list = client->Do(Limit(), {"LRANGE", "l", "0", "-1"});
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->elements.size(), 3u);
  // Compares the whole Reply, because an empty bulk string and a nil both have an empty text and
  // differ only in kind.
  EXPECT_EQ(list->elements[1], (Reply{.kind = Reply::Kind::kBulk, .text = ""}));
  auto missing = client->Do(Limit(), {"GET", "nothing"});
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->IsNil());
  auto wrong = client->Do(Limit(), {"NOSUCHCOMMAND"});
  ASSERT_FALSE(wrong.has_value());
  // The server's error reply comes out of Do as an error of this class, not as a Reply of kind
  // kError.
  EXPECT_TRUE(wrong.error().Is(kErrServerReply));
  // The server gives each connection its own id, so equal numbers before and after the failed
  // command prove that the client did not reconnect.
  auto id = client->Do(Limit(), {"CLIENT", "ID"});
  ASSERT_TRUE(id.has_value());
  auto wrong_again = client->Do(Limit(), {"NOSUCHCOMMAND"});
  EXPECT_FALSE(wrong_again.has_value());
  auto same = client->Do(Limit(), {"CLIENT", "ID"});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->integer, id->integer) << "an error reply keeps the connection";

  // A named user with its own password.
  ASSERT_TRUE(client->Do(Limit(), {"ACL", "SETUSER", "alice", "on", ">alice-pw", "~*", "+@all"}).has_value());
  ClientOptions alice = o;
  alice.username = "alice";
  alice.password = "alice-pw";
  EXPECT_EQ(Text(Once(alice, {"ACL", "WHOAMI"})), "alice");
  alice.password = "wrong";
  auto denied = Once(alice, {"PING"});
  ASSERT_FALSE(denied.has_value());
  // A refused login belongs to making the connection, so it is reported as kErrConnection and not
  // as the kErrServerReply of an ordinary command.
  EXPECT_TRUE(denied.error().Is(kErrConnection));
  EXPECT_NE(denied.error().message().find("WRONGPASS"), std::string::npos) << denied.error().message();
  // The search is case-sensitive, so the server's WRONGPASS does not count as the password
  // "wrong".
  EXPECT_EQ(denied.error().message().find("wrong"), std::string::npos) << "the password is not in the text";

  ClientOptions no_auth = o;
  no_auth.password.clear();
  // With no password the client still connects, and the refusal is the server's own answer to the
  // command.
  EXPECT_NE(Text(Once(no_auth, {"GET", "l"})).find("NOAUTH"), std::string::npos);

  // SELECT: a key set in database 3 is not in database 0.
  ClientOptions db3 = o;
  db3.db = 3;
  ASSERT_TRUE(Once(db3, {"SET", "only3", "v"}).has_value());
  EXPECT_EQ(Text(Once(db3, {"GET", "only3"})), "v");
  // A missing key is a successful nil reply, not an error.
  EXPECT_TRUE(Once(o, {"GET", "only3"})->IsNil());

  // The same through a URL the way brokers store it.
  auto from_url = OptionsFor("redis://127.0.0.1:" + std::to_string(redis.port) + "/3", "", redis.password);
  // The path /3 selects the database and the password comes as a separate argument; reading the
  // value back needs both to have taken effect.
  ASSERT_TRUE(from_url.has_value());
  EXPECT_EQ(Text(Once(*from_url, {"GET", "only3"})), "v");
}

TEST(RedisPeer, OneClientServesManyThreadsReplyForReply) {
  peers::Redis redis = peers::StartRedis();
  auto client = NewRespClient({.host = redis.host, .port = redis.port});
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Takes t by value because the loop goes on changing it; the client and the counter are shared
    // by reference, which the joins below make possible.
    threads.emplace_back([&, t] {
      const std::string key = "k" + std::to_string(t);
      for (int i = 1; i <= 50; ++i) {
        auto r = client->Do(Limit(), {"INCR", key});
        // Each thread alone increments its key, so its i-th reply must be the integer i. A reply
        // handed to the wrong thread shows up as soon as the threads' counts differ.
        if (!r || r->kind != Reply::Kind::kInteger || r->integer != i) ++bad;
      }
    });
  }
  // Joined before bad is read and before the client the threads refer to goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0) << "each thread got the replies to its own commands";
}

TEST(RedisPeer, TlsVerifiesTheServerUnlessTheUserTurnsItOff) {
  peers::Redis redis = peers::StartRedis({.tls = true});
  const std::string port = std::to_string(redis.tls_port);
  // Certificates name IP addresses and host names in different kinds of entries, so both ways of
  // dialling the server are checked.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    ClientOptions o{.host = host, .port = redis.tls_port, .tls = true, .ca_file = redis.tls.ca_file};
    EXPECT_EQ(Text(Once(o, {"PING"})), "PONG") << host;
  }
  // Not trusted: the test CA is not among the system's.
  auto rediss = OptionsFor("rediss://127.0.0.1:" + port, "", "");
  ASSERT_TRUE(rediss.has_value());
  EXPECT_TRUE(rediss->tls);
  auto untrusted = Once(*rediss, {"PING"});
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().message().find("tls handshake"), std::string::npos) << untrusted.error().message();

  auto skip = OptionsFor("rediss://127.0.0.1:" + port + "?skip_verify=true", "", "");
  ASSERT_TRUE(skip.has_value());
  // The same server and certificate as in the refused case above, so skip_verify alone makes the
  // difference.
  EXPECT_EQ(Text(Once(*skip, {"PING"})), "PONG");

  // Plain RESP to the TLS port does not pass for a reply.
  ClientOptions plain{.host = "127.0.0.1", .port = redis.tls_port};
  // The limit is 1 s because the server may keep waiting for the rest of a TLS handshake, and the
  // default would then hold the test up for a minute.
  EXPECT_FALSE(NewRespClient(plain)->Do(Limit(1000ms), {"PING"}).has_value());
}

TEST(RedisPeer, TlsRefusesACertificateForAnotherHostName) {
  // A certificate of the test CA for 127.0.0.1 alone, dialled as "localhost".
  const peers::TlsFiles& ca = peers::TestTls();
  // The process id keeps test programs that run at the same time out of each other's files.
  std::filesystem::path dir = ::testing::TempDir() + "redis-other-name-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string key = (dir / "key.pem").string(), csr = (dir / "req.csr").string(),
                    cert = (dir / "cert.pem").string(), ext = (dir / "ext.cnf").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n";
  // The order matters: the first command writes the key and the signing request, the second signs
  // that request with the test CA. The serial file is put in dir too, which keeps the shared CA's
  // directory unchanged.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                 "-nodes", "-keyout", key, "-subj", "/CN=127.0.0.1", "-out", csr},
        std::vector<std::string>{"openssl", "x509", "-req", "-in", csr, "-CA", ca.ca_file, "-CAkey", ca.ca_key_file,
                                 "-CAcreateserial", "-CAserial", (dir / "ca.srl").string(), "-days", "1", "-out", cert,
                                 "-extfile", ext}}) {
    peers::RunResult r = peers::RunCommand(argv);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  peers::Redis redis = peers::StartRedis({.tls = true, .args = {"--tls-cert-file", cert, "--tls-key-file", key}});

  ClientOptions o{.host = "127.0.0.1", .port = redis.tls_port, .tls = true, .ca_file = ca.ca_file};
  // The control case: the certificate is accepted for the address it names, so the refusal below
  // comes from the host name alone and not from the CA or the key.
  EXPECT_EQ(Text(Once(o, {"PING"})), "PONG");
  o.host = "localhost";
  auto refused = Once(o, {"PING"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("tls handshake"), std::string::npos) << refused.error().message();
  o.tls_verify = false;
  // This dials localhost still, the name that was refused a moment ago.
  EXPECT_EQ(Text(Once(o, {"PING"})), "PONG") << "the user's own setting turns the check off";
  std::filesystem::remove_all(dir);
}

TEST(RedisPeer, CommandsEndAtTheContextDeadline) {
  // A listener that never answers: the connection is made by the kernel's
  // backlog, the reply never comes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads it back below, in
  // network byte order, hence the ntohs.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ClientOptions o{.host = "127.0.0.1", .port = ntohs(addr.sin_port)};

  auto client = NewRespClient(o);
  auto start = std::chrono::steady_clock::now();
  // The connection succeeds, so the 300 ms run out while waiting for the reply, which is the wait
  // under test.
  auto r = client->Do(Context::Background().WithTimeout(300ms), {"PING"});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
  EXPECT_LT(took, 30s);  // the deadline ends the wait; a busy machine may be late to notice

  Context canceled = Context::Background().WithCancel();
  // Canceled before the command starts, and without a deadline, so the error can only come from
  // the cancellation and must be told apart from a timeout.
  canceled.Cancel();
  auto c = client->Do(canceled, {"PING"});
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().Is(kErrCanceled)) << c.error().message();
  ::close(fd);
}

TEST(RedisPeer, AdapterAndHandlerOverARealServerThenAStoppedOne) {
  peers::Redis redis = peers::StartRedis();
  // The callback answers true to switch client caching on; the checks of CachedBrokers below
  // depend on it.
  auto service = std::make_shared<Service>(
      NewRedisBrokerStorage(), NewRespClient, [] { return true; }, log::Logger());
  Adapter adapter(service, log::Logger());
  StatisticBuilder stats(service);
  Handler handler(Handler::Deps{.service = service});

  store::model::Broker row;
  row.Name = "cache";
  row.Type = store::model::BrokerType("REDIS");
  row.Enabled = true;
  row.Properties.map.emplace();
  row.Properties.Set("url", "127.0.0.1:" + std::to_string(redis.port));
  // The verdict is written into the row itself: Verified on success, LastError with the reason on
  // failure.
  adapter.VerifyBroker(Limit(), row, false);
  ASSERT_TRUE(row.Verified) << row.LastError.value_or("");
  row.Verified = true;
  adapter.UpdateBrokers(Limit(), {row});
  EXPECT_EQ(service->CachedBrokers(), (std::vector<std::string>{"cache"}));

  // The handler calls down to the end of the test share this one context, and so a single budget
  // of 60 s.
  Context ctx = Limit();
  auto review = handler.GetRedisBrokerReview(ctx, {.BrokerName = "cache"});
  ASSERT_TRUE(review.has_value()) << review.error().message();
  // std::get throws if the handler answered with another response type, so this line also checks
  // that the answer was a 200.
  auto& body = std::get<api::GetRedisBrokerReview200JSONResponse>(*review);
  EXPECT_EQ(body.redisMode, "standalone");
  EXPECT_FALSE(body.redisVersion.value_or("").empty());
  auto config = handler.GetRedisBrokerConfig(ctx, {.BrokerName = "cache"});
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(std::get<api::GetRedisBrokerConfig200JSONResponse>(*config).server.has_value());
  auto up = stats.BuildStatistic(Limit(), row);
  EXPECT_EQ(up.status, api::BrokerStatus(api::BrokerStatus::kRunning));

  redis.Stop();
  // The same row that passed before is checked again, so the flags seen below were changed by this
  // call.
  adapter.VerifyBroker(Limit(), row, false);
  EXPECT_FALSE(row.Verified);
  EXPECT_FALSE(row.Enabled);
  EXPECT_NE(row.LastError.value_or("").find("redis connect 127.0.0.1"), std::string::npos)
      << row.LastError.value_or("");
  EXPECT_TRUE(service->CachedBrokers().empty()) << "the failed check closed the cached client";

  auto gone = handler.GetRedisBrokerReview(ctx, {.BrokerName = "cache"});
  ASSERT_FALSE(gone.has_value());
  // Finds the API error inside the general one, or null if there is none, so it is checked before
  // use.
  const apierror::APIError* e = apierror::FromError(gone.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "REDIS_INTERNAL_ERROR");
  // A stopped server does not make the statistic fail: the outage is reported as a status with a
  // message.
  auto down = stats.BuildStatistic(Limit(), row);
  EXPECT_EQ(down.status, api::BrokerStatus(api::BrokerStatus::kError));
  EXPECT_FALSE(down.errorMessage.value_or("").empty());
}

}  // namespace
}  // namespace zevu::redis
