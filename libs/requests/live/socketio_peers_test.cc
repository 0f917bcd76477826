// The Socket.IO session service against a real Socket.IO server
// (tests/fakes/socketio_fake.js: npm socket.io 4): both transports and the
// upgrade, polling alone, websocket alone, a custom path, events,
// acknowledgements, listeners, reserved names, a server restart,
// parameters, binary attachments, heartbeats.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>

#include "libs/common/hub/hub_testing.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/requests/live/socketio.h"
#include "libs/requests/live/socketio_client.h"
#include "libs/requests/live/socketio_handler.h"
#include "libs/requests/params/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "tests/fakes/socketio.h"
#include "tests/peers/tls_front.h"

namespace zevu::live::socketio_peers_test {
namespace {

using namespace std::chrono_literals;
using socketio::ConnectionService;
using socketio::Event;
using socketio::EventQueue;

// Throws on a malformed request because that is a mistake in the test itself, and because gtest's
// ASSERT macros cannot be used in a function that returns a value.
api::SocketIoRequestDto Request(const std::string& json_text) {
  api::SocketIoRequestDto r;
  auto st = json::Decode(json_text, r);
  if (!st) throw std::runtime_error("bad test request: " + st.error().message());
  return r;
}

// `extra` holds further members of the object as raw JSON, without braces or a leading comma, for
// example "settings":{...}. The URL is inserted unescaped, so it must not contain quotes or
// backslashes.
std::string RequestJson(const std::string& url, const std::string& extra = "") {
  return R"({"protocol":"SOCKETIO","type":"REQUEST","url":")" + url + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// The next event within `limit`, or none.
std::optional<Event> Next(EventQueue& q, std::chrono::milliseconds limit = 60s) {
  return q.Next(Context::Background().WithTimeout(limit));
}

// Events up to and including the first `name` of `direction`; fails the
// test when it does not come.
std::vector<Event> Until(EventQueue& q, const std::string& name, std::string_view direction = "INBOUND",
                         std::chrono::milliseconds limit = 60s) {
  std::vector<Event> seen;
  // The deadline is fixed once and shared by all waits, so a stream of other events cannot stretch
  // it. Events read here are gone from the queue. The wanted one is the last in the list, which is
  // why callers look at back().
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto ev = q.Next(Context::Background().WithDeadline(end));
    if (!ev) break;
    seen.push_back(*ev);
    if (ev->name == name && ev->direction == direction) return seen;
  }
  std::string got;
  for (const auto& e : seen) got += " " + e.name + "/" + e.direction;
  ADD_FAILURE() << "no " << name << " " << direction << " event; got:" << got;
  return seen;
}

// Joins the arguments with commas but without brackets, so 1 and "two" give 1,"two", while a
// single list argument keeps its own brackets. An event without arguments gives the empty text.
std::string ArgsText(const Event& e) {
  std::string out;
  for (const auto& a : e.args) out += (out.empty() ? "" : ",") + a.text();
  return out;
}

bool Eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // Asks once more after the limit, so a condition that came true during the last 50 ms sleep
  // still counts.
  return ok();
}

// One server for the tests that do not restart it.
fakes::SocketIoFake& SharedFake() {
  // The first caller starts the server and the object is deliberately not deleted, so it serves
  // all later tests in this process. Its lists can hold connections of other tests, hence marks
  // such as "who=echo-test" in a URL to find one's own.
  static fakes::SocketIoFake* f = new fakes::SocketIoFake(fakes::StartSocketIoFake());
  return *f;
}

// Each test gets its own service, queue and one session named "s1", and shares at most the server.
// The session's context in done_ is what tells that the session has really ended, as Close alone
// does not wait for that.
class SocketIoSession : public ::testing::Test {
 protected:
  // Opens `request` as session "s1"; the "connect" event is awaited.
  void Open(const api::SocketIoRequestDto& request, bool await_connect = true) {
    auto done = svc_->Connect(Context::Background(), "s1", request, *q_);
    // A failed assertion leaves this helper but not the calling test. done_ then stays empty, so
    // TearDown knows that there is no session to wait for.
    ASSERT_TRUE(done.has_value()) << done.error().message();
    done_ = *done;
    if (await_connect) Until(*q_, "connect");
  }
  void TearDown() override {
    // Runs also when an assertion ended the test early. Closing an id that is already closed does
    // nothing, so tests may close the session themselves. The wait matters because q_ is declared
    // after svc_ and is destroyed before it, so the session should be over by then.
    svc_->Close("s1");
    if (done_) {
      EXPECT_TRUE(Eventually([&] { return done_->Done(); })) << "the session did not end";
    }
  }

  std::unique_ptr<ConnectionService> svc_ = std::make_unique<ConnectionService>(nullptr, std::nullopt);
  std::shared_ptr<EventQueue> q_ = std::make_shared<EventQueue>(64);
  std::optional<Context> done_;
};

TEST_F(SocketIoSession, ConnectsUpgradesAndEchoes) {
  auto& f = SharedFake();
  Open(Request(RequestJson(f.Url() + "/?who=echo-test", R"("eventListeners":[{"name":"echo"},{"name":"welcome"}])")));
  auto welcome = Until(*q_, "welcome");
  EXPECT_NE(ArgsText(welcome.back()).find("\"id\""), std::string::npos);

  ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("\"hi\""), json::RawValue(R"({"n":1.50,"l":[true,null]})")},
                         false));
  // Next and not Until: the record of the emit itself has to be the very next event, ahead of the
  // server's echo.
  auto out = Next(*q_);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->name, "echo");
  EXPECT_EQ(out->direction, "OUTBOUND");
  auto back = Until(*q_, "echo");
  // 1.50 comes back as 1.5 because the JavaScript server parses the number and writes it anew.
  // That is the server's doing: the client passes numbers on as they were written.
  EXPECT_EQ(ArgsText(back.back()), R"("hi",{"n":1.5,"l":[true,null]})");
  EXPECT_EQ(socketio::EncodeEvent(back.back()),
            R"({"name":"echo","args":["hi",{"n":1.5,"l":[true,null]}],"direction":"INBOUND"})");

  // The client moved to websocket, sent the compression it accepts and
  // the URL's own query.
  EXPECT_TRUE(Eventually([&] { return f.Clients().find("\"websocket\"") != std::string::npos; })) << f.Clients();
  const std::string conns = f.Connections();
  EXPECT_NE(conns.find(R"("acceptEncoding":"gzip, deflate, br")"), std::string::npos) << conns;
  EXPECT_NE(conns.find(R"("who":"echo-test")"), std::string::npos) << conns;
  // Events still pass after the upgrade.
  ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("2")}, false));
  // The emit also queued an OUTBOUND "echo" with the same arguments. Until passes over it because
  // its direction defaults to INBOUND, so this really checks the answer.
  EXPECT_EQ(ArgsText(Until(*q_, "echo").back()), "2");
}

TEST_F(SocketIoSession, AcknowledgementComesLaterAsAnEvent) {
  Open(Request(RequestJson(SharedFake().Url())));
  ASSERT_TRUE(svc_->Emit("s1", "slow-ack", {json::RawValue("\"x\"")}, true));
  // Emit did not wait: the server answers a second later.
  auto out = Next(*q_);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->name, "slow-ack");
  EXPECT_EQ(out->direction, "OUTBOUND");
  // With the outgoing record taken, the queue must be empty. Had Emit waited for the answer, the
  // "acknowledge" event would already be in it.
  EXPECT_EQ(q_->size(), 0u);
  auto ack = Until(*q_, "acknowledge");
  EXPECT_EQ(ArgsText(ack.back()), R"({"late":true,"args":["x"]})");

  // An acknowledgement at once, with several arguments.
  ASSERT_TRUE(svc_->Emit("s1", "ack", {json::RawValue("1"), json::RawValue("\"two\"")}, true));
  // Every argument of the acknowledgement becomes an argument of the event. No listener is set up
  // here, so "acknowledge" arrives without one.
  EXPECT_EQ(ArgsText(Until(*q_, "acknowledge").back()), R"(1,"two")");
  // Without acknowledgement nothing comes back for "ack".
  ASSERT_TRUE(svc_->Emit("s1", "ack", {json::RawValue("3")}, false));
  // Proves an absence without sleeping: 3 is sent without acknowledgement and 4 with one. If 3
  // were answered too, its "acknowledge" would come first and the comparison with "4" below would
  // fail.
  ASSERT_TRUE(svc_->Emit("s1", "ack", {json::RawValue("4")}, true));
  auto rest = Until(*q_, "acknowledge");
  EXPECT_EQ(ArgsText(rest.back()), "4");
  for (size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_NE(rest[i].name, "acknowledge");
}

TEST_F(SocketIoSession, OnlyEnabledListenersDeliverAndReservedNamesAreRefused) {
  auto& f = SharedFake();
  // Covers the forms of a listener entry: switched off, switched on, without "enabled", which
  // counts as on, and without a name, which is passed over and does not fail the request.
  Open(Request(RequestJson(f.Url(), R"("eventListeners":[{"name":"welcome","enabled":false},
                                                         {"name":"news","enabled":true},{"name":"echo"},
                                                         {"description":"no name"}])")));
  // "ignored" is sent before "news" on the same connection, so once "news" is here the other would
  // have been here as well. No pause is needed to show that it was held back.
  f.EmitToAll("ignored", "[1]");
  f.EmitToAll("news", R"([{"headline":"a"}])");
  auto seen = Until(*q_, "news");
  EXPECT_EQ(ArgsText(seen.back()), R"({"headline":"a"})");
  // One more round trip to the server gives a late "welcome" or "ignored" the chance to show up
  // before the collected events are checked.
  ASSERT_TRUE(svc_->Emit("s1", "echo", {}, false));
  auto more = Until(*q_, "echo");
  seen.insert(seen.end(), more.begin(), more.end());
  for (const auto& e : seen) {
    EXPECT_NE(e.name, "welcome");
    EXPECT_NE(e.name, "ignored");
  }
  for (std::string name : {"connect", "connect_error", "disconnect"}) {
    // Emitting with and without an acknowledgement must both refuse the name, so each name is
    // tried both ways.
    for (bool ack : {false, true}) {
      auto st = svc_->Emit("s1", name, {}, ack);
      ASSERT_FALSE(st.has_value()) << name;
      EXPECT_EQ(st.error().message(), "\"" + name + "\" is a reserved event name");
    }
  }
}

TEST_F(SocketIoSession, BinaryAttachmentsArriveAsBase64) {
  Open(Request(RequestJson(SharedFake().Url(), R"("eventListeners":[{"name":"binary"}])")));
  ASSERT_TRUE(svc_->Emit("s1", "binary", {}, false));
  // The bytes 0, 1, 2 become "AAEC" and "hi" becomes "aGk=". The second sits inside an object, so
  // placeholders have to be replaced at depth and not just among the top-level arguments.
  EXPECT_EQ(ArgsText(Until(*q_, "binary").back()), R"("AAEC",{"nested":"aGk="})");
}

TEST_F(SocketIoSession, ServerRestartGivesDisconnectThenConnect) {
  // Uses a server of its own, because a restart would cut the sessions of other tests on the
  // shared one.
  auto f = fakes::StartSocketIoFake();
  // 300 attempts at 200 ms make about a minute of retries, so a slow restart does not use them up.
  // With too few, the session would stay open but stop trying to connect.
  Open(Request(RequestJson(f.Url(), R"("settings":{"reconnectionIntervalMs":200,"reconnectionAttempts":300})")));
  f.Restart(700);
  auto down = Until(*q_, "disconnect");
  // Asks just for some reason: its wording depends on how the connection broke, unlike the kick
  // further down, where the text is fixed.
  ASSERT_FALSE(down.back().args.empty());
  auto up = Until(*q_, "connect");
  for (size_t i = 0; i + 1 < up.size(); ++i) EXPECT_NE(up[i].name, "connect") << "a second connect";
  // Losing the connection does not end the session: the same context and the same entry go on, and
  // the caller need not open anything again.
  EXPECT_FALSE(done_->Done());
  EXPECT_EQ(svc_->size(), 1u);
  // The session works on its new connection.
  ASSERT_TRUE(svc_->Emit("s1", "ack", {json::RawValue("5")}, true));
  EXPECT_EQ(ArgsText(Until(*q_, "acknowledge").back()), "5");
  // A server that kicks the socket out: disconnect, then back again.
  ASSERT_TRUE(svc_->Emit("s1", "kick", {}, false));
  // After "io server disconnect" the usual JavaScript client stays disconnected until the program
  // connects again. This session has to come back on its own, which the last wait of the test
  // checks.
  auto kicked = Until(*q_, "disconnect");
  EXPECT_EQ(ArgsText(kicked.back()), R"("io server disconnect")");
  Until(*q_, "connect");
}

TEST_F(SocketIoSession, PendingAcknowledgementFailsWhenTheConnectionIsLost) {
  auto f = fakes::StartSocketIoFake();
  Open(Request(RequestJson(f.Url(), R"("settings":{"reconnectionIntervalMs":200})")));
  ASSERT_TRUE(svc_->Emit("s1", "plain", {}, true));
  ASSERT_TRUE(svc_->Emit("s1", "slow-ack", {}, true));
  // The unknown event is acknowledged with "ok" at once; the slow one is
  // cut by the restart.
  EXPECT_EQ(ArgsText(Until(*q_, "acknowledge").back()), R"("ok")");
  // The restart comes after the "ok" has been read, so "slow-ack", which takes the server a
  // second, is the one acknowledgement still open when the connection is cut.
  f.Restart(300);
  auto failed = Until(*q_, "ack_error");
  // An acknowledgement that can no longer come is reported as "ack_error", so a caller who asked
  // for one gets an answer in either case.
  EXPECT_EQ(ArgsText(failed.back()), R"("socket has been disconnected")");
}

TEST_F(SocketIoSession, CustomPathPollingOnly) {
  auto f = fakes::StartSocketIoFake({.path = "/custom/io", .transports = "polling"});
  Open(Request(RequestJson(f.Url(), R"("settings":{"handshakePath":"/custom/io"},"eventListeners":[{"name":"echo"}])")));
  // The argument is one list and must stay one: the text [1,2] below has its brackets, while two
  // separate arguments would read 1,2.
  ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("[1,2]")}, true));
  EXPECT_EQ(ArgsText(Until(*q_, "echo").back()), "[1,2]");
  EXPECT_EQ(ArgsText(Until(*q_, "acknowledge").back()), "[1,2]");
  EXPECT_NE(f.Clients().find("\"polling\""), std::string::npos) << f.Clients();
  // Many events in a row go out in order over the posts.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue(std::to_string(i))}, false));
  int want = 0;
  // The 30 emits also leave their OUTBOUND records in the queue, so up to 60 events are read to
  // see 30 echoes. `want` goes up only on an echo, so a lost, doubled or swapped one shows as a
  // mismatch.
  while (want < 30) {
    auto ev = Next(*q_);
    ASSERT_TRUE(ev.has_value()) << "event " << want;
    if (ev->direction != "INBOUND") continue;
    EXPECT_EQ(ArgsText(*ev), std::to_string(want));
    ++want;
  }
}

// The server does not answer on the default path: the handshake time
// limit ends each attempt.
TEST_F(SocketIoSession, WrongPathTimesOutAsConnectErrors) {
  auto f = fakes::StartSocketIoFake({.path = "/custom/io", .transports = "both"});
  // "connect" is not awaited, since it cannot come on this path. One retry after the first attempt
  // makes two "connect_error" events, and the test waits for both.
  Open(Request(RequestJson(f.Url(), R"("settings":{"reconnectionAttempts":1,"reconnectionIntervalMs":100,
                                                    "handshakeRequestTimeoutMs":500})")),
       false);
  auto ev = Until(*q_, "connect_error");
  EXPECT_NE(ArgsText(ev.back()).find("timed out after 500 ms"), std::string::npos) << ArgsText(ev.back());
  Until(*q_, "connect_error");
}

TEST_F(SocketIoSession, WebsocketOnlyServer) {
  // A polling handshake gets nowhere on this server, so the client has to come up directly on
  // websocket, without a polling session to upgrade from.
  auto f = fakes::StartSocketIoFake({.transports = "websocket"});
  Open(Request(RequestJson(f.Url(), R"("eventListeners":[{"name":"echo"}])")));
  ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("\"ws\"")}, false));
  EXPECT_EQ(ArgsText(Until(*q_, "echo").back()), R"("ws")");
  EXPECT_NE(f.Clients().find("\"websocket\""), std::string::npos) << f.Clients();
}

TEST_F(SocketIoSession, RefusedByTheServersMiddleware) {
  Open(Request(RequestJson(SharedFake().Url() + "?deny=1",
                           R"("settings":{"reconnectionAttempts":1,"reconnectionIntervalMs":100})")),
       false);
  auto ev = Until(*q_, "connect_error");
  // Here the transport opens and the server refuses the namespace, so the argument is the object
  // the server sent, unchanged. For a timeout or a refused port the client has to write the
  // message itself.
  EXPECT_EQ(ArgsText(ev.back()), R"({"message":"not allowed"})");
}

// A short heartbeat: pings are answered on both transports, so the
// connection outlives several ping intervals without a disconnect (three
// seconds to answer each: a busy machine answers late, not never).
TEST_F(SocketIoSession, HeartbeatsKeepTheConnection) {
  for (std::string transports : {"polling", "both"}) {
    SCOPED_TRACE(transports);
    auto f = fakes::StartSocketIoFake({.transports = transports, .ping_interval_ms = 1000, .ping_timeout_ms = 3000});
    // Every round starts with a new service and an empty queue, so events of the polling round
    // cannot be taken for those of the next.
    svc_ = std::make_unique<ConnectionService>(nullptr, std::nullopt);
    q_ = std::make_shared<EventQueue>(64);
    Open(Request(RequestJson(f.Url(), R"("eventListeners":[{"name":"echo"}])")));
    // Five seconds is longer than one interval plus one timeout, 1000 + 3000 ms. A client that
    // left a ping unanswered would have been dropped before the echo is sent, and the "disconnect"
    // would be among the events seen.
    std::this_thread::sleep_for(5000ms);
    ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("7")}, false));
    auto seen = Until(*q_, "echo");
    for (const auto& e : seen) EXPECT_NE(e.name, "disconnect") << ArgsText(e);
    // Closes and waits inside the loop, because the next round replaces svc_, q_ and done_, and
    // TearDown sees just the last session.
    svc_->Close("s1");
    EXPECT_TRUE(Eventually([&] { return done_->Done(); }));
  }
}

// A client that stops answering pings is dropped by the server; a server
// that stops pinging is noticed by the client ("ping timeout").
TEST(SocketIoClient, MissedPingsEndTheConnection) {
  // With these values the client should give up after about 200 + 300 ms without a ping, which
  // keeps the test short.
  auto f = fakes::StartSocketIoFake({.transports = "websocket", .ping_interval_ms = 200, .ping_timeout_ms = 300});
  auto c = SioClient::Make({.url = f.Url(), .reconnection_interval_ms = 100});
  ASSERT_TRUE(c.has_value());
  std::mutex m;
  std::vector<std::string> events;
  // Makes a handler that notes the event's name and first argument, such as "disconnect ping
  // timeout". `name` is captured by value because the parameter is gone when the handler runs. The
  // list is locked, as handlers can run on another thread than the test.
  auto note = [&](std::string name) {
    return [&, name](const SioArgs& a) {
      std::lock_guard<std::mutex> l(m);
      events.push_back(name + (a.empty() ? "" : " " + a.front().text()));
    };
  };
  (*c)->On("connect", note("connect"));
  (*c)->On("disconnect", note("disconnect"));
  (*c)->Connect();
  ASSERT_TRUE(Eventually([&] { return (*c)->connected(); }));
  // The server process is stopped (SIGSTOP): no pings, no answers.
  const std::vector<int> pids = f.Pids();
  ASSERT_FALSE(pids.empty());
  // A stopped process keeps its sockets open and the kernel goes on accepting data for it. The
  // client therefore sees no closed connection and can notice the loss only by the missing pings.
  for (int pid : pids) kill(pid, SIGSTOP);
  // The outcome is stored and asserted after SIGCONT. An assertion at this place would leave the
  // server processes stopped when it fails.
  const bool lost = Eventually([&] {
    std::lock_guard<std::mutex> l(m);
    for (const auto& e : events) {
      if (e.rfind("disconnect", 0) == 0) return true;
    }
    return false;
  });
  for (int pid : pids) kill(pid, SIGCONT);
  ASSERT_TRUE(lost);
  {
    std::lock_guard<std::mutex> l(m);
    bool timed_out = false;
    for (const auto& e : events) timed_out |= e.find("ping timeout") != std::string::npos;
    EXPECT_TRUE(timed_out) << events.size();
  }
  // The server runs again, so the client has to find its way back by its own reconnection, without
  // another call of Connect.
  EXPECT_TRUE(Eventually([&] { return (*c)->connected(); }));
  (*c)->Disconnect();
}

// Behind a TLS front with the test CA's certificate: refused while
// certificates are checked (the default), connected over https and wss
// once the user turned the check off.
TEST_F(SocketIoSession, CertificatesCheckedUnlessTurnedOff) {
  auto& f = SharedFake();
  // The front takes TLS on its own port and passes the traffic on to the shared server, so the
  // same server is reached with and without TLS.
  auto front = peers::StartTlsFront({.target_port = f.port});
  const std::string url = "https://127.0.0.1:" + std::to_string(front.tls_port);
  Open(Request(RequestJson(url, R"("settings":{"reconnectionAttempts":1,"reconnectionIntervalMs":100})")), false);
  auto refused = Until(*q_, "connect_error");
  EXPECT_NE(ArgsText(refused.back()).find("certificate"), std::string::npos) << ArgsText(refused.back());
  svc_->Close("s1");
  ASSERT_TRUE(Eventually([&] { return done_->Done(); }));

  // A new queue keeps the first session's remaining "connect_error" events out of the second part.
  // The name "s1" is used again, which is why the end of the first session was awaited above.
  q_ = std::make_shared<EventQueue>(64);
  Open(Request(RequestJson(url, R"("settings":{"serverCertificateVerificationEnabled":false},
                                    "eventListeners":[{"name":"echo"}])")));
  ASSERT_TRUE(svc_->Emit("s1", "echo", {json::RawValue("\"tls\"")}, false));
  EXPECT_EQ(ArgsText(Until(*q_, "echo").back()), R"("tls")");
  // The switch has to hold for both connections: the first requests go over https, and the upgrade
  // then opens a wss connection with a handshake of its own.
  EXPECT_TRUE(Eventually([&] { return f.Clients().find("\"websocket\"") != std::string::npos; })) << f.Clients();
}

// Adds a parameters service on an SQLite database in memory to the session tests. The database
// starts empty, so the values used by the test come from the request's own "params".
class SocketIoParams : public SocketIoSession {
 protected:
  // Answers with user 1 for any context, so parameters can be looked up without a login.
  struct Caller : core::params::CurrentUser {
    Result<int64_t> CurrentUserID(const Context&) const override { return 1; }
  };
  SocketIoParams() : db_(*store::DB::Open("sqlite", ":memory:")) {
    // The tables must exist before the repository is used, so the migrations run first. Failure
    // throws, because ASSERT macros cannot be used in a constructor.
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    params_ = std::make_shared<params::Service>(store::repository::UserParametersRepository(db_),
                                                std::make_shared<Caller>(), log::Logger());
    // Replaces the service that the base class made without parameters. This has to happen before
    // Open, as a session belongs to the service that opened it.
    svc_ = std::make_unique<ConnectionService>(params_, std::nullopt);
  }
  ~SocketIoParams() override {
    // The service reaches the database through params_, so it goes first. svc_ belongs to the base
    // class and would otherwise be destroyed only after db_ was closed and gone.
    svc_.reset();
    (void)db_.Close();
  }
  store::DB db_;
  std::shared_ptr<params::Service> params_;
};

TEST_F(SocketIoParams, SubstitutedInUrlPathAndNestedArgs) {
  auto f = fakes::StartSocketIoFake({.path = "/p-io"});
  const std::string params = R"("params":[{"key":"who","value":{"type":"STRING","value":"Ann"}},
                                          {"key":"port","value":{"type":"STRING","value":")" +
                             std::to_string(f.port) + R"("}},
                                          {"key":"io","value":{"type":"STRING","value":"p-io"}}])";
  // Even the port is a parameter. "{{port}}" is no valid port, so the substitution has to come
  // before the URL is parsed, or the session could not be opened at all.
  Open(Request(RequestJson("http://127.0.0.1:{{port}}?u={{who}}",
                           params + R"(,"settings":{"handshakePath":"/{{io}}"},"eventListeners":[{"name":"echo"}])")));
  ASSERT_TRUE(svc_->Emit("s1", "echo",
                         {json::RawValue(R"("hi {{who}}")"),
                          json::RawValue(R"({"{{who}}":["${who}",{"deep":"{{who}}"}],"n":1.50,"b":true,"z":null})")},
                         false));
  auto out = Next(*q_);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->direction, "OUTBOUND");
  // The OUTBOUND record shows the arguments after substitution. Both spellings, {{who}} and
  // ${who}, are replaced at any depth, while the key "{{who}}" stays, and so do 1.50, true and
  // null, which are not texts.
  EXPECT_EQ(ArgsText(*out), R"("hi Ann",{"{{who}}":["Ann",{"deep":"Ann"}],"n":1.50,"b":true,"z":null})");
  auto back = Until(*q_, "echo");
  EXPECT_EQ(ArgsText(back.back()), R"("hi Ann",{"{{who}}":["Ann",{"deep":"Ann"}],"n":1.5,"b":true,"z":null})");
  EXPECT_NE(f.Connections().find(R"("u":"Ann")"), std::string::npos) << f.Connections();
  // The event's name is not substituted.
  ASSERT_TRUE(svc_->Emit("s1", "{{who}}", {}, false));
  auto named = Next(*q_);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, "{{who}}");
}

}  // namespace
}  // namespace zevu::live::socketio_peers_test

namespace zevu::live::socketio_route_peers_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;

const std::vector<std::pair<std::string, std::string>> kJson = {{"content-type", "application/json"}};

std::vector<std::pair<std::string, std::string>> To(const std::string& dest) {
  auto h = kJson;
  h.insert(h.begin(), {"destination", dest});
  return h;
}

// Cuts out what stands between two marks, so the id is found without parsing the reply. A missing
// `from` gives the empty text, just like an empty value, and a missing `to` gives the whole rest.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

// The next MESSAGE of subscription `sub`, others kept aside.
Got NextMessage(hub::testing::WsClient& c, const std::string& sub) {
  // Reads at most 50 frames. An empty frame or an ERROR is handed back at once, so the caller's
  // comparison fails with something to show instead of waiting on.
  for (int i = 0; i < 50; ++i) {
    Got g = c.Next();
    if (g.command.empty()) return g;
    if (g.command == "MESSAGE" && g.Get("subscription") == sub) return g;
    if (g.command == "ERROR") return g;
  }
  return {};
}

TEST(SocketIoRoute, SessionOverStompEndToEnd) {
  auto fake = fakes::StartSocketIoFake();
  auto svc = std::make_shared<socketio::ConnectionService>(nullptr, std::nullopt);
  hub::testing::HubServer server;
  SocketIoWSHandler handler(svc);
  ASSERT_TRUE(server.hub().Register({std::string(SocketIoWSHandler::kConnectPath), handler.Destination()}));

  hub::testing::WsClient c(server.port());
  c.Connect();
  // Subscribed before the first SEND, so that the answer has a subscription to arrive on.
  c.Subscribe("/user/queue/socketio-connect-response", "reply");

  // Refused requests: only "error", nothing registered.
  c.Send("SEND", To("/app/socketio/connect"), R"({"protocol":"SOCKETIO","type":"REQUEST"})");
  Got refused = NextMessage(c, "reply");
  EXPECT_EQ(refused.body, R"({"error":"url is required"})");
  c.Send("SEND", To("/app/socketio/connect"), "not json");
  Got bad = NextMessage(c, "reply");
  // Compares just the beginning, since the rest is the JSON reader's own message.
  EXPECT_EQ(bad.body.rfind(R"({"error":"invalid request body: )", 0), 0u) << bad.body;

  c.Send("SEND", To("/app/socketio/connect"),
         R"({"protocol":"SOCKETIO","type":"REQUEST","url":")" + fake.Url() +
             R"(","eventListeners":[{"name":"echo"}]})");
  Got reply = NextMessage(c, "reply");
  ASSERT_EQ(reply.command, "MESSAGE");
  EXPECT_EQ(reply.Get("content-type"), "application/json");
  const std::string id = Between(reply.body, R"("connId":")", "\"");
  ASSERT_EQ(id.size(), 36u) << reply.body;
  // The whole reply is compared, which fixes the order of the keys and requires the same id in the
  // events destination, the emit path and "connId".
  EXPECT_EQ(reply.body, R"({"eventsTopic":"/user/queue/socketio-events/)" + id + R"(","emitPath":"/app/socketio/emit/)" +
                            id + R"(","connId":")" + id + R"("})");
  // Nothing is opened before the subscription.
  EXPECT_EQ(svc->size(), 0u);

  c.Subscribe("/user/queue/socketio-events/" + id, "events");
  Got connected = NextMessage(c, "events");
  EXPECT_EQ(connected.body, R"({"name":"connect","direction":"INBOUND"})");
  EXPECT_EQ(connected.Get("content-type"), "application/json");

  c.Send("SEND", To("/app/socketio/emit/" + id), R"({"eventName":"echo","args":["hi",{"n":2}],"acknowledge":true})");
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(NextMessage(c, "events").body);
  // The outgoing record must come first and is left out of the sorting. The acknowledgement and
  // the echo may arrive in either order, and sorted by text "acknowledge" stands before "echo".
  std::sort(bodies.begin() + 1, bodies.end());
  EXPECT_EQ(bodies[0], R"({"name":"echo","args":["hi",{"n":2}],"direction":"OUTBOUND"})");
  EXPECT_EQ(bodies[1], R"({"name":"acknowledge","args":["hi",{"n":2}],"direction":"INBOUND"})");
  EXPECT_EQ(bodies[2], R"({"name":"echo","args":["hi",{"n":2}],"direction":"INBOUND"})");

  // What the server sends on its own arrives too.
  fake.EmitToAll("echo", "[3]");
  EXPECT_EQ(NextMessage(c, "events").body, R"({"name":"echo","args":[3],"direction":"INBOUND"})");

  // UNSUBSCRIBE ends the session and removes its destinations.
  c.Send("UNSUBSCRIBE", {{"id", "events"}, {"destination", "/user/queue/socketio-events/" + id}});
  EXPECT_TRUE(test::WaitFor([&] { return svc->size() == 0; }, 60s));
  // The server must have lost its client as well: an empty service alone would not show that the
  // connection was closed.
  EXPECT_TRUE(test::WaitFor([&] { return fake.Clients() == "[]"; }, 60s)) << fake.Clients();
  // Asks the service directly, since the session's emit destination has been removed together with
  // its events destination.
  EXPECT_EQ(svc->Emit(id, "echo", {}, false).error().message(), "connection not found: " + id);
}

TEST(SocketIoRoute, EmitErrorsComeBackAsErrorFrames) {
  auto fake = fakes::StartSocketIoFake();
  auto svc = std::make_shared<socketio::ConnectionService>(nullptr, std::nullopt);
  hub::testing::HubServer server;
  SocketIoWSHandler handler(svc);
  ASSERT_TRUE(server.hub().Register({std::string(SocketIoWSHandler::kConnectPath), handler.Destination()}));
  hub::testing::WsClient c(server.port());
  c.Connect();
  c.Subscribe("/user/queue/socketio-connect-response", "reply");
  c.Send("SEND", To("/app/socketio/connect"),
         R"({"protocol":"SOCKETIO","type":"REQUEST","url":")" + fake.Url() + R"("})");
  const std::string id = Between(NextMessage(c, "reply").body, R"("connId":")", "\"");
  ASSERT_FALSE(id.empty());
  c.Subscribe("/user/queue/socketio-events/" + id, "events");
  EXPECT_EQ(NextMessage(c, "events").body, R"({"name":"connect","direction":"INBOUND"})");
  c.Send("SEND", To("/app/socketio/emit/" + id), R"({"eventName":"connect"})");
  // Events of the session may come first and are skipped, so the frame looked at is the first that
  // is no MESSAGE.
  Got err = c.NextSkipping("MESSAGE");
  EXPECT_EQ(err.command, "ERROR");
  EXPECT_EQ(err.Get("message"), R"("connect" is a reserved event name)") << err.body;
}

// Two sessions on one STOMP connection: while the server of the first is
// stopped (it reads nothing), emits to it return at once and the second
// session goes on.
TEST(SocketIoRoute, AStalledServerDoesNotStallAnotherSession) {
  // On polling an emit travels as a post, and a stopped server leaves that post unanswered, which
  // is the stall wanted here.
  auto stalled = fakes::StartSocketIoFake({.transports = "polling"});
  auto live = fakes::StartSocketIoFake();
  auto svc = std::make_shared<socketio::ConnectionService>(nullptr, std::nullopt);
  hub::testing::HubServer server;
  SocketIoWSHandler handler(svc);
  ASSERT_TRUE(server.hub().Register({std::string(SocketIoWSHandler::kConnectPath), handler.Destination()}));
  hub::testing::WsClient c(server.port());
  c.Connect();
  c.Subscribe("/user/queue/socketio-connect-response", "reply");
  std::vector<std::string> ids;
  for (const auto* f : {&stalled, &live}) {
    c.Send("SEND", To("/app/socketio/connect"),
           R"({"protocol":"SOCKETIO","type":"REQUEST","url":")" + f->Url() + R"(","eventListeners":[{"name":"echo"}]})");
    ids.push_back(Between(NextMessage(c, "reply").body, R"("connId":")", "\""));
    ASSERT_EQ(ids.back().size(), 36u);
    // The size is taken after the id was added, so the subscriptions are "events-1" for the
    // stalled session and "events-2" for the live one, the name the reading loop below asks for.
    const std::string sub = "events-" + std::to_string(ids.size());
    c.Subscribe("/user/queue/socketio-events/" + ids.back(), sub);
    EXPECT_EQ(NextMessage(c, sub).body, R"({"name":"connect","direction":"INBOUND"})");
  }
  const std::vector<int> pids = stalled.Pids();
  for (int pid : pids) kill(pid, SIGSTOP);
  // Twenty texts of 20000 characters make 400000 bytes for a server that reads nothing. They go
  // ahead of the small emit on the same STOMP connection, so if one of them blocked its handling,
  // "still here" would be stuck behind it.
  const std::string big(20000, 'x');
  for (int i = 0; i < 20; ++i) {
    c.Send("SEND", To("/app/socketio/emit/" + ids[0]), R"({"eventName":"echo","args":[")" + big + R"("]})");
  }
  c.Send("SEND", To("/app/socketio/emit/" + ids[1]), R"({"eventName":"echo","args":["still here"]})");
  bool got = false;
  // The second session also gets the OUTBOUND record of its emit, so messages are read until the
  // INBOUND echo is found or nothing more comes.
  for (int i = 0; i < 40 && !got; ++i) {
    Got g = NextMessage(c, "events-2");
    if (g.command.empty()) break;
    got = g.body == R"({"name":"echo","args":["still here"],"direction":"INBOUND"})";
  }
  // The server is woken before the result is checked and before the fakes and the service are torn
  // down, so that ending the sessions does not have to deal with a stopped process.
  for (int pid : pids) kill(pid, SIGCONT);
  EXPECT_TRUE(got) << "the second session's echo did not come";
}

}  // namespace
}  // namespace zevu::live::socketio_route_peers_test
