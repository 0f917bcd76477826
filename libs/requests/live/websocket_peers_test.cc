// Live WebSocket sessions against npm ws (tests/fakes/ws_fake.js): the
// connection service on its own, then over STOMP end to end through the
// hub (HubServer + a STOMP client), a server that stops reading among them.
#include <gtest/gtest.h>

#include <regex>

#include "libs/common/hub/hub_testing.h"
#include "libs/common/json/codec.h"
#include "libs/requests/live/websocket.h"
#include "libs/requests/params/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "tests/fakes/ws.h"
#include "tests/support/wait.h"

namespace zevu::live::ws::websocket_peers_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;
using hub::testing::HubServer;
using hub::testing::WsClient;

struct SevenCaller : core::params::CurrentUser {
  Result<int64_t> CurrentUserID(const Context&) const override { return 7; }
};

// The request record as the window sends it, with `extra` members added.
api::WebSocketRequestDto Request(const std::string& url, const std::string& extra = "") {
  std::string body = R"({"protocol":"WEBSOCKET","type":"REQUEST","url":")" + url + "\"";
  if (!extra.empty()) body += "," + extra;
  body += "}";
  api::WebSocketRequestDto dto;
  if (auto st = json::Decode(body, dto); !st) ADD_FAILURE() << body << ": " << st.error().message();
  return dto;
}

class WsSessionPeer : public ::testing::Test {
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

  WsSessionPeer() : db_(*store::DB::Open("sqlite", ":memory:")) {
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    params_ = std::make_shared<params::Service>(store::repository::UserParametersRepository(db_),
                                                std::make_shared<SevenCaller>(), log::Logger());
    svc_ = std::make_shared<ConnectionService>(params_);
  }

  // The next event (waits at most a minute).
  static std::string Next(EventQueue<Message>& q, const Context& done) {
    auto ev = q.Next(Context::Background().WithTimeout(60s));
    (void)done;
    if (!ev) return "none";
    return ev->direction + " " + ev->type + " " + ev->payload;
  }

  static fakes::WsFake* plain_;
  static fakes::WsFake* tls_;
  store::DB db_;
  std::shared_ptr<params::Service> params_;
  std::shared_ptr<ConnectionService> svc_;
};
fakes::WsFake* WsSessionPeer::plain_ = nullptr;
fakes::WsFake* WsSessionPeer::tls_ = nullptr;

TEST_F(WsSessionPeer, HeadersAreCanonicalLastOneWinsAndOnlyEnabledRowsWithValuesGo) {
  EventQueue<Message> q(64);
  auto done = svc_->Connect(
      Context::Background(), "h",
      Request(plain_->Url("/svc-headers"),
              R"("headers":[{"key":"x-token","value":"first"},{"key":"X-Token","value":"{{token}}"},)"
              R"({"key":"x-off","value":"1","enabled":false},{"key":"x-novalue"},{"key":"x-empty","value":""},)"
              R"({"key":"x-on","value":"yes","enabled":true}],)"
              R"("params":[{"key":"token","value":{"type":"STRING","value":"abc"}}])"),
      q);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(svc_->Send("h", "!headers", false));
  EXPECT_EQ(Next(q, *done), "OUTBOUND text !headers");
  const std::string h = Next(q, *done);
  EXPECT_NE(h.find(R"(["X-Token","abc"])"), std::string::npos) << h;
  EXPECT_EQ(h.find("first"), std::string::npos) << h;
  EXPECT_EQ(h.find("X-Off"), std::string::npos) << h;
  EXPECT_EQ(h.find("X-Novalue"), std::string::npos) << h;
  EXPECT_NE(h.find(R"(["X-Empty",""])"), std::string::npos) << h;
  EXPECT_NE(h.find(R"(["X-On","yes"])"), std::string::npos) << h;
  // Text messages get the parameters too.
  ASSERT_TRUE(svc_->Send("h", "token={{token}}", false));
  EXPECT_EQ(Next(q, *done), "OUTBOUND text token=abc");
  EXPECT_EQ(Next(q, *done), "INBOUND text token=abc");
  svc_->Close("h");
  EXPECT_TRUE(test::WaitFor([&] { return done->Done(); }, 60s));
  EXPECT_EQ(svc_->size(), 0u);
}

TEST_F(WsSessionPeer, BinaryTravelsAsBase64BothWays) {
  EventQueue<Message> q(64);
  auto done = svc_->Connect(Context::Background(), "b",
                            Request(plain_->Url("/svc-binary"),
                                    R"("params":[{"key":"x","value":{"type":"STRING","value":"AAEC"}}])"),
                            q);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(svc_->Send("b", "AAEC", true));
  EXPECT_EQ(Next(q, *done), "OUTBOUND binary AAEC");
  EXPECT_EQ(Next(q, *done), "INBOUND binary AAEC");  // the bytes 0, 1, 2 came back
  ASSERT_TRUE(svc_->Send("b", "!binary 000102", false));
  EXPECT_EQ(Next(q, *done), "OUTBOUND text !binary 000102");
  EXPECT_EQ(Next(q, *done), "INBOUND binary AAEC");
  // No substitution in binary payloads, even when the parameter has a value.
  auto bad = svc_->Send("b", "{{x}}", true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("invalid base64 payload: ", 0), 0u) << bad.error().message();
  svc_->Close("b");
}

TEST_F(WsSessionPeer, TheSizeLimitIs32KiBUnlessTheRequestSetsMegabytes) {
  {
    EventQueue<Message> q(64);
    auto done = svc_->Connect(Context::Background(), "small", Request(plain_->Url("/svc-size")), q);
    ASSERT_TRUE(done);
    ASSERT_TRUE(svc_->Send("small", "!large 40000", false));
    EXPECT_EQ(Next(q, *done), "OUTBOUND text !large 40000");
    EXPECT_TRUE(test::WaitFor([&] { return done->Done(); }, 60s));
    EXPECT_EQ(q.size(), 0u);  // no event for the refused message, none for the end
    EXPECT_EQ(svc_->Send("small", "x", false).error().message(), "connection not found: small");
  }
  {
    EventQueue<Message> q(64);
    auto done = svc_->Connect(Context::Background(), "big",
                              Request(plain_->Url("/svc-size"), R"("settings":{"maximumMessageSizeMb":1})"), q);
    ASSERT_TRUE(done);
    ASSERT_TRUE(svc_->Send("big", "!large 40000", false));
    EXPECT_EQ(Next(q, *done), "OUTBOUND text !large 40000");
    EXPECT_EQ(Next(q, *done), "INBOUND text " + std::string(40000, 'x'));
    svc_->Close("big");
  }
}

TEST_F(WsSessionPeer, AfterThePeerClosesSendFindsNoConnection) {
  EventQueue<Message> q(64);
  auto done = svc_->Connect(Context::Background(), "p", Request(plain_->Url("/svc-close")), q);
  ASSERT_TRUE(done);
  ASSERT_TRUE(svc_->Send("p", "!close 1000 bye", false));
  EXPECT_TRUE(test::WaitFor([&] { return done->Done(); }, 60s));
  EXPECT_EQ(svc_->Send("p", "x", false).error().message(), "connection not found: p");
  svc_->Close("p");  // unknown by now: nothing
}

TEST_F(WsSessionPeer, TheCallersContextEndsTheSession) {
  EventQueue<Message> q(64);
  Context caller = Context::Background().WithCancel();
  auto done = svc_->Connect(caller, "c", Request(plain_->Url("/svc-ctx")), q);
  ASSERT_TRUE(done);
  caller.Cancel();
  EXPECT_TRUE(test::WaitFor([&] { return done->Done(); }, 60s));
  EXPECT_EQ(svc_->size(), 0u);
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return plain_->Log().find(R"("path":"/svc-ctx","headers")") != std::string::npos &&
               plain_->Log().find(R"({"code":1000,"reason":""})") != std::string::npos;
      },
      60s));
}

TEST_F(WsSessionPeer, CertificatesAreCheckedUnlessTheRequestTurnsItOff) {
  EventQueue<Message> q(64);
  auto refused = svc_->Connect(Context::Background(), "t1", Request(tls_->Url("/svc-tls")), q);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();
  EXPECT_EQ(svc_->size(), 0u);
  auto still = svc_->Connect(Context::Background(), "t2",
                             Request(tls_->Url("/svc-tls"), R"("settings":{"serverCertificateVerificationEnabled":true})"),
                             q);
  EXPECT_FALSE(still);

  auto done = svc_->Connect(
      Context::Background(), "t3",
      Request(tls_->Url("/svc-tls"), R"("settings":{"serverCertificateVerificationEnabled":false})"), q);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(svc_->Send("t3", "secure", false));
  EXPECT_EQ(Next(q, *done), "OUTBOUND text secure");
  EXPECT_EQ(Next(q, *done), "INBOUND text secure");
  svc_->Close("t3");
}

TEST_F(WsSessionPeer, TheHandshakeLimitAppliesOnlyWhenPositive) {
  EventQueue<Message> q(64);
  auto limited = svc_->Connect(Context::Background(), "s",
                               Request(plain_->Url("/slow"), R"("settings":{"handshakeRequestTimeoutMs":300})"), q);
  ASSERT_FALSE(limited);
  EXPECT_NE(limited.error().message().find("no handshake within 300 ms"), std::string::npos)
      << limited.error().message();
  // 0: no limit of its own; the caller's context ends it.
  auto unlimited = svc_->Connect(Context::Background().WithTimeout(500ms), "s",
                                 Request(plain_->Url("/slow"), R"("settings":{"handshakeRequestTimeoutMs":0})"), q);
  ASSERT_FALSE(unlimited);
  EXPECT_TRUE(unlimited.error().Is(kErrDeadlineExceeded)) << unlimited.error().message();
}

// ---- over STOMP ----

constexpr char kReply[] = "/user/queue/ws-connect-response";

class WsSessionStomp : public WsSessionPeer {
 protected:
  void Start(std::chrono::milliseconds join_timeout = 60s, ServiceOptions options = {}) {
    hub::ServerOptions opts;
    opts.max_frame_bytes = 1 << 20;
    opts.max_message_bytes = 1 << 20;
    srv_ = std::make_unique<HubServer>(opts);
    svc_ = std::make_shared<ConnectionService>(params_, options);
    WsWSHandler handler(svc_, join_timeout);
    ASSERT_TRUE(srv_->hub().Register({std::string(kConnectDestination), handler.Destination()}));
  }
  std::unique_ptr<WsClient> Client() {
    auto c = std::make_unique<WsClient>(srv_->port());
    c->Connect();
    c->Subscribe(kReply, "reply");
    return c;
  }

  struct Opened {
    std::string id, messages, send;
  };
  // A connect request for `path` of the fake; its reply's destinations.
  static Opened Ask(WsClient& c, const std::string& url) {
    c.Send("SEND", {{"destination", std::string(kConnectDestination)}},
           R"({"protocol":"WEBSOCKET","type":"REQUEST","url":")" + url + "\"}");
    Got reply = NextOf(c, kReply);
    std::smatch m;
    Opened o;
    if (!std::regex_search(reply.body, m, std::regex("\"connId\":\"([0-9a-f-]{36})\""))) {
      ADD_FAILURE() << reply.body;
      return o;
    }
    o.id = m[1];
    o.messages = std::string(kMessagesPrefix) + o.id;
    o.send = std::string(kSendPrefix) + o.id;
    EXPECT_EQ(reply.body, "{\"messagesTopic\":\"" + o.messages + "\",\"sendPath\":\"" + o.send +
                              "\",\"connId\":\"" + o.id + "\"}");
    return o;
  }
  // The next MESSAGE at `dest`, passing over the frames of other
  // destinations (ERRORs of a flood among them).
  static Got NextOf(WsClient& c, std::string_view dest) {
    for (int i = 0; i < 2000; ++i) {
      Got g = c.Next();
      if (g.command.empty()) return g;
      if (g.command == "MESSAGE" && g.Get("destination") == dest) return g;
    }
    return {};
  }
  static void SendText(WsClient& c, const Opened& o, const std::string& payload) {
    std::string body;
    json::Writer w(body);
    w.BeginObject();
    w.Key("payload");
    w.String(payload);
    w.EndObject();
    c.Send("SEND", {{"destination", o.send}}, body);
  }

  std::unique_ptr<HubServer> srv_;
};

TEST_F(WsSessionStomp, OpenReceiveSendAndUnsubscribeCloses) {
  Start();
  auto c = Client();
  Opened o = Ask(*c, plain_->Url("/stomp-main"));
  ASSERT_FALSE(o.id.empty());
  EXPECT_EQ(svc_->size(), 0u);  // nothing opens before the subscription
  c->Subscribe(o.messages, "m");
  ASSERT_TRUE(test::WaitFor([&] { return svc_->size() == 1; }, 60s));

  SendText(*c, o, "hello over stomp");
  Got out = NextOf(*c, o.messages);
  EXPECT_EQ(out.Get("content-type"), "application/json");
  EXPECT_EQ(out.body, R"({"type":"text","payload":"hello over stomp","direction":"OUTBOUND"})");
  EXPECT_EQ(NextOf(*c, o.messages).body, R"({"type":"text","payload":"hello over stomp","direction":"INBOUND"})");
  c->Send("SEND", {{"destination", o.send}}, R"({"payload":"AAEC","binary":true})");
  EXPECT_EQ(NextOf(*c, o.messages).body, R"({"type":"binary","payload":"AAEC","direction":"OUTBOUND"})");
  EXPECT_EQ(NextOf(*c, o.messages).body, R"({"type":"binary","payload":"AAEC","direction":"INBOUND"})");

  c->Send("UNSUBSCRIBE", {{"id", "m"}, {"destination", o.messages}});
  EXPECT_TRUE(test::WaitFor([&] { return svc_->size() == 0; }, 60s));
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return plain_->Log().find(R"("path":"/stomp-main","headers")") != std::string::npos &&
               plain_->Log().find(R"({"code":1000,"reason":""})") != std::string::npos;
      },
      60s));
  // The send destination is gone with it: a SEND reaches nobody.
  c->Send("SEND", {{"destination", o.send}, {"receipt", "late"}}, R"({"payload":"late"})");
  Got r = c->Next();
  EXPECT_EQ(r.command, "RECEIPT") << r.Get("message");
}

TEST_F(WsSessionStomp, ThePeersCloseEndsTheStreamAndLaterSendsFail) {
  Start();
  auto c = Client();
  Opened o = Ask(*c, plain_->Url("/stomp-close"));
  c->Subscribe(o.messages, "m");
  ASSERT_TRUE(test::WaitFor([&] { return svc_->size() == 1; }, 60s));
  SendText(*c, o, "!close 1000 bye");
  EXPECT_TRUE(test::WaitFor([&] { return svc_->size() == 0; }, 60s));
  SendText(*c, o, "after");
  Got e;
  for (int i = 0; i < 10 && e.command != "ERROR"; ++i) e = c->Next();
  ASSERT_EQ(e.command, "ERROR");
  EXPECT_NE(e.Get("message").find(o.id), std::string::npos);
  EXPECT_EQ(e.Get("message").rfind("connection not found", 0), 0u) << e.Get("message");
}

TEST_F(WsSessionStomp, AStalledPeerStallsNeitherItsOwnSessionNorAnother) {
  // The write limit outlasts the checks of the other sessions below, on a
  // busy machine too: they are made while the stalled one still waits.
  Start(60s, ServiceOptions{.write_timeout = 20s, .send_queue = 16});
  auto a = Client();
  Opened stuck = Ask(*a, plain_->Url("/stomp-stalled"));
  a->Subscribe(stuck.messages, "s");
  ASSERT_TRUE(test::WaitFor([&] { return svc_->size() == 1; }, 60s));
  SendText(*a, stuck, "!stall");
  // A flood the peer never reads: the writes pile up behind the stuck one.
  const std::string big(256 * 1024, 'y');
  for (int i = 0; i < 120; ++i) SendText(*a, stuck, big);

  // The same STOMP session opens and uses another session meanwhile.
  Opened other = Ask(*a, plain_->Url("/stomp-other"));
  a->Send("SUBSCRIBE", {{"destination", other.messages}, {"id", "o"}});
  ASSERT_TRUE(test::WaitFor([&] { return svc_->size() == 2; }, 60s));
  SendText(*a, other, "still here");
  Got echoed = NextOf(*a, other.messages);
  EXPECT_EQ(echoed.body, R"({"type":"text","payload":"still here","direction":"OUTBOUND"})");
  EXPECT_EQ(NextOf(*a, other.messages).body, R"({"type":"text","payload":"still here","direction":"INBOUND"})");

  // And so does another STOMP session.
  auto b = Client();
  Opened mine = Ask(*b, plain_->Url("/stomp-b"));
  b->Subscribe(mine.messages, "m");
  ASSERT_TRUE(test::WaitFor([&] { return svc_->size() == 3; }, 60s));
  SendText(*b, mine, "b works");
  EXPECT_EQ(NextOf(*b, mine.messages).body, R"({"type":"text","payload":"b works","direction":"OUTBOUND"})");
  EXPECT_EQ(NextOf(*b, mine.messages).body, R"({"type":"text","payload":"b works","direction":"INBOUND"})");

  // The write limit ends the stalled session; the others stay.
  EXPECT_TRUE(test::WaitFor([&] { return svc_->size() == 2; }, 60s));
  SendText(*a, stuck, "after");
  bool not_found = false;
  for (int i = 0; i < 400 && !not_found; ++i) {
    Got g = a->Next();
    if (g.command.empty()) break;
    not_found = g.command == "ERROR" && g.Get("message").find(stuck.id) != std::string::npos &&
                g.Get("message").rfind("connection not found", 0) == 0;
  }
  EXPECT_TRUE(not_found);
  SendText(*b, mine, "b still works");
  EXPECT_EQ(NextOf(*b, mine.messages).body,
            R"({"type":"text","payload":"b still works","direction":"OUTBOUND"})");
}

TEST_F(WsSessionStomp, ARequestNobodySubscribesToIsForgotten) {
  Start(300ms);
  auto c = Client();
  Opened o = Ask(*c, plain_->Url("/stomp-unjoined"));
  ASSERT_FALSE(o.id.empty());
  // Gone after its time: the destination can be taken again.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        auto h = std::make_shared<hub::CommandHandlers>();
        if (!srv_->hub().Register({o.send, h})) return false;
        srv_->hub().Unregister(o.send);
        return true;
      },
      60s));
  // A late subscription opens nothing.
  c->Subscribe(o.messages, "late");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(svc_->size(), 0u);
}

}  // namespace
}  // namespace zevu::live::ws::websocket_peers_test
