// The WebSocket client connection against npm ws (tests/fakes/ws_fake.js):
// messages both ways, the handshake's headers and sub-protocols, the
// limits, the writer under a server that stops reading, closing, TLS.
#include <gtest/gtest.h>

#include <thread>

#include "libs/common/tls/client_tls.h"
#include "libs/requests/live/ws_client.h"
#include "tests/fakes/ws.h"
#include "tests/support/wait.h"

namespace zevu::live::ws_client_peers_test {
namespace {

using namespace std::chrono_literals;

class WsClientPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain_ = new fakes::WsFake(fakes::StartWsFake());
    tls_ = new fakes::WsFake(fakes::StartWsFake({.tls = true}));
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    plain_ = tls_ = nullptr;
  }

  void SetUp() override {
    if (plain_ == nullptr || tls_ == nullptr) FAIL() << "the ws test server did not start (see the suite's failure)";
  }

  static WsOptions Options(std::string url) {
    WsOptions o;
    o.url = std::move(url);
    o.handshake_timeout = 60s;
    return o;
  }
  static std::shared_ptr<WsConnection> Open(const WsOptions& o) {
    auto c = WsConnection::Open(Context::Background(), o);
    if (!c) ADD_FAILURE() << o.url << ": " << c.error().message();
    return c ? *c : nullptr;
  }
  static Result<WsMessage> Read(WsConnection& c) { return c.Read(Context::Background().WithTimeout(60s)); }
  static std::string ReadText(WsConnection& c) {
    auto m = Read(c);
    if (!m) return "read failed: " + m.error().message();
    return (m->binary ? "binary:" : "text:") + m->data;
  }

  static fakes::WsFake* plain_;
  static fakes::WsFake* tls_;
};
fakes::WsFake* WsClientPeer::plain_ = nullptr;
fakes::WsFake* WsClientPeer::tls_ = nullptr;

TEST_F(WsClientPeer, CarriesTextAndBinaryBothWaysInOrder) {
  auto c = Open(Options(plain_->Url("/echo")));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->protocol(), "");
  ASSERT_TRUE(c->Send({.binary = false, .data = "hello"}));
  ASSERT_TRUE(c->Send({.binary = true, .data = std::string("\0\1\2", 3)}));
  ASSERT_TRUE(c->Send({.binary = false, .data = "!binary 00ff10"}));
  EXPECT_EQ(ReadText(*c), "text:hello");
  EXPECT_EQ(ReadText(*c), "binary:" + std::string("\0\1\2", 3));
  EXPECT_EQ(ReadText(*c), "binary:" + std::string("\0\xff\x10", 3));
  // Many queued at once keep their order.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(c->Send({.binary = false, .data = std::to_string(i)}));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ReadText(*c), "text:" + std::to_string(i));
  c->Close();
  EXPECT_TRUE(c->closed());
}

TEST_F(WsClientPeer, SendsTheHeadersAndOffersTheSubprotocols) {
  WsOptions o = Options(plain_->Url("/headers?x=1"));
  o.headers = {{"X-Token", "one"}, {"X-Token", "two"}, {"User-Agent", "zevu-test"}, {"Sec-WebSocket-Key", "bad"}};
  o.subprotocols = {"chat.v2", "chat.v1"};
  auto c = Open(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->protocol(), "chat.v2");
  ASSERT_TRUE(c->Send({.binary = false, .data = "!headers"}));
  const std::string h = ReadText(*c);
  EXPECT_NE(h.find(R"(["X-Token","one"],["X-Token","two"])"), std::string::npos) << h;
  EXPECT_NE(h.find(R"(["User-Agent","zevu-test"])"), std::string::npos) << h;
  EXPECT_NE(h.find(R"(["Sec-WebSocket-Protocol","chat.v2, chat.v1"])"), std::string::npos) << h;
  EXPECT_EQ(h.find("bad"), std::string::npos) << h;  // the upgrade's own fields stay Beast's
  EXPECT_NE(h.find(R"(["Host","127.0.0.1:)" + std::to_string(plain_->port) + "\"]"), std::string::npos) << h;
  EXPECT_NE(plain_->Log().find(R"("path":"/headers?x=1")"), std::string::npos);
}

TEST_F(WsClientPeer, FailedHandshakesSayWhatFailed) {
  struct Case {
    std::string url;
    std::chrono::milliseconds limit;
    std::string says;
  } cases[] = {
      {plain_->Url("/refuse"), 60s, "the server refused the upgrade: 403 Forbidden"},
      {plain_->Url("/slow"), 300ms, "no handshake within 300 ms"},
      {"ws://127.0.0.1:1/", 60s, "cannot connect to 127.0.0.1:1"},
      {"ws://no-such-host.invalid/", 60s, "cannot resolve no-such-host.invalid"},
  };
  for (const auto& k : cases) {
    WsOptions o = Options(k.url);
    o.handshake_timeout = k.limit;
    auto c = WsConnection::Open(Context::Background(), o);
    ASSERT_FALSE(c) << k.url;
    EXPECT_NE(c.error().message().find(k.says), std::string::npos) << c.error().message();
    EXPECT_EQ(c.error().message().rfind("websocket connect to " + k.url, 0), 0u) << c.error().message();
  }
  // Without a limit of its own the caller's context bounds the handshake.
  auto c = WsConnection::Open(Context::Background().WithTimeout(300ms), Options(plain_->Url("/slow")));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(kErrDeadlineExceeded)) << c.error().message();
}

TEST_F(WsClientPeer, AMessageOverTheLimitEndsTheConnection) {
  WsOptions o = Options(plain_->Url("/limit"));
  o.max_message_bytes = 1000;
  auto c = Open(o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send({.binary = false, .data = "!large 1000"}));
  EXPECT_EQ(ReadText(*c).size(), 5u + 1000u);
  ASSERT_TRUE(c->Send({.binary = false, .data = "!large 1001"}));
  auto m = Read(*c);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "message larger than the limit of 1000 bytes");
  EXPECT_TRUE(c->closed());
  EXPECT_EQ(Read(*c).error().message(), m.error().message());
  EXPECT_EQ(c->Send({.binary = false, .data = "x"}).error().message(), "connection closed");
}

TEST_F(WsClientPeer, ThePeersCloseAndADroppedConnectionEndReads) {
  auto a = Open(Options(plain_->Url("/close")));
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Send({.binary = false, .data = "!close 4001 going home"}));
  auto m = Read(*a);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "connection closed by the server: 4001 going home");
  EXPECT_EQ(a->Send({.binary = false, .data = "x"}).error().message(), "connection closed");

  auto b = Open(Options(plain_->Url("/drop")));
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->Send({.binary = false, .data = "!drop"}));
  m = Read(*b);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message().rfind("websocket read: ", 0), 0u) << m.error().message();
}

TEST_F(WsClientPeer, CloseSendsItsCodeAfterWhatWasQueuedAndEndsAReadUnderWay) {
  auto c = Open(Options(plain_->Url("/closing")));
  ASSERT_TRUE(c);
  std::string got;
  std::thread reader([&] {
    auto m = c->Read(Context::Background().WithTimeout(60s));
    got = m ? "message " + m->data : m.error().message();
  });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c->Send({.binary = false, .data = "!count"}));
  c->Close(4000, "done here");
  reader.join();
  // The read under way got the first answer or learnt of the close.
  EXPECT_TRUE(got == "message 1" || got == "connection closed") << got;
  EXPECT_TRUE(c->closed());
  EXPECT_EQ(c->Send({.binary = false, .data = "x"}).error().message(), "connection closed");
  c->Close();  // again: nothing
  EXPECT_TRUE(test::WaitFor(
      [&] { return plain_->Log().find(R"("path":"/closing","headers")") != std::string::npos &&
                   plain_->Log().find(R"({"code":4000,"reason":"done here"})") != std::string::npos; },
      60s))
      << plain_->Log();
}

TEST_F(WsClientPeer, AServerThatStopsReadingFillsTheQueueAndTheWriteLimitEndsIt) {
  WsOptions o = Options(plain_->Url("/stall"));
  o.write_timeout = 1s;
  o.send_queue = 8;
  auto c = Open(o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send({.binary = false, .data = "!stall"}));
  // Sends never wait: the queue fills behind the stuck write and then
  // refuses at once. They go on until a write sticks: a queue the writer
  // had not yet emptied into the system's buffers (on a busy machine)
  // refuses before those buffers are full.
  const std::string big(512 * 1024, 'x');
  std::string refused;
  for (auto until = std::chrono::steady_clock::now() + 60s; !c->closed() && std::chrono::steady_clock::now() < until;) {
    if (auto st = c->Send({.binary = false, .data = big}); !st) {
      if (refused.empty()) refused = st.error().message();
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_EQ(refused, "send queue full: the server is not reading");
  // The write that does not finish within a second ends the connection.
  auto m = Read(*c);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "write did not finish within 1 s: the server is not reading");
  EXPECT_TRUE(c->closed());
  // Close of an ended connection returns at once.
  c->Close();
}

TEST_F(WsClientPeer, CloseOfAStalledConnectionIsBounded) {
  WsOptions o = Options(plain_->Url("/stall-close"));
  o.write_timeout = 600s;
  auto c = Open(o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send({.binary = false, .data = "!stall"}));
  const std::string big(512 * 1024, 'x');
  for (int i = 0; i < 40; ++i) (void)c->Send({.binary = false, .data = big});
  const auto start = std::chrono::steady_clock::now();
  c->Close();
  // A second, then the connection is dropped (a generous bound: the point
  // is that it does not wait for the write limit of ten minutes).
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
  EXPECT_TRUE(c->closed());
}

TEST_F(WsClientPeer, TlsVerifiesTheServerUnlessTurnedOff) {
  const std::string url = tls_->Url("/tls");
  // The test CA is nobody's root: refused.
  auto refused = WsConnection::Open(Context::Background(), Options(url));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("tls handshake with 127.0.0.1:"), std::string::npos)
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();

  // Trusted: verified against the address (IP) and against a name (SNI).
  tls::ClientTLSSettings settings;
  settings.TruststoreLocation = peers::TestTls().ca_file;
  auto trust = tls::BuildClientTLSConfig(settings);
  ASSERT_TRUE(trust) << trust.error().message();
  for (const std::string& u : {url, "wss://localhost:" + std::to_string(tls_->port) + "/tls"}) {
    WsOptions o = Options(u);
    o.trusted_roots = trust->trusted_roots;
    auto c = Open(o);
    ASSERT_TRUE(c) << u;
    ASSERT_TRUE(c->Send({.binary = false, .data = "over tls"}));
    EXPECT_EQ(ReadText(*c), "text:over tls");
  }
  // Turned off: any certificate.
  WsOptions off = Options(url);
  off.verify_certificate = false;
  auto c = Open(off);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send({.binary = true, .data = "\x01\x02"}));
  EXPECT_EQ(ReadText(*c), "binary:\x01\x02");
}

}  // namespace
}  // namespace zevu::live::ws_client_peers_test
