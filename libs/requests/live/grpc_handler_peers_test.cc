// Live gRPC sessions over STOMP end to end: a hub on loopback with the
// gRPC connect destination, a STOMP client, and the gRPC test server with
// server reflection (test_server.h).
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "libs/common/hub/hub_testing.h"
#include "libs/common/json/types.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/session.h"
#include "libs/requests/grpc/test_server.h"
#include "libs/requests/live/grpc_handler.h"
#include "tests/support/wait.h"

namespace zevu::live::grpc_route_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;
using hub::testing::HubServer;
using hub::testing::WsClient;

class GrpcRoute : public ::testing::Test {
 protected:
  GrpcRoute() {
    auto grpc = std::make_shared<grpc_run::GrpcService>(nullptr, nullptr, nullptr, log::Logger());
    // The write limit outlasts the opening of a second session beside a
    // stalled one, on a busy machine too.
    sessions_ = std::make_shared<grpc_run::ConnectionService>(grpc, log::Logger(),
                                                              grpc_run::SessionOptions{.write_timeout = 20s});
    GrpcWSHandler handler(sessions_);
    if (!hub_.hub().Register({std::string(GrpcWSHandler::kConnectPath), handler.Destination()})) {
      throw std::runtime_error("the connect destination did not register");
    }
  }

  std::string Request(std::string_view method, std::string_view type, std::string_view messages,
                      std::string_view extra = "") const {
    std::string out = R"({"url":")" + server_.target() + R"(","method":{"serviceName":"zevu.test.Echo","name":")" +
                      std::string(method) + R"(","type":")" + std::string(type) + R"("},"messages":)" +
                      std::string(messages);
    if (!extra.empty()) out += "," + std::string(extra);
    return out + "}";
  }

  // A client subscribed to the reply destination.
  std::unique_ptr<WsClient> Client() {
    auto c = std::make_unique<WsClient>(hub_.port());
    c->Connect();
    c->Subscribe("/user/queue/grpc-connect-response", "reply");
    return c;
  }

  // The connect request and its reply's body.
  static std::string Ask(WsClient& c, const std::string& body) {
    c.Send("SEND", {{"destination", "/app/grpc/connect"}, {"content-type", "application/json"}}, body);
    Got reply = c.Next();
    EXPECT_EQ(reply.command, "MESSAGE") << reply.body;
    EXPECT_EQ(reply.Get("destination"), "/user/queue/grpc-connect-response");
    EXPECT_EQ(reply.Get("content-type"), "application/json");
    return reply.body;
  }

  static std::string IdOf(const std::string& reply) {
    std::smatch m;
    static const std::regex kId(R"re("connId":"([0-9a-f-]{36})")re");
    if (!std::regex_search(reply, m, kId)) {
      ADD_FAILURE() << "no connection id in " << reply;
      return {};
    }
    return m[1];
  }

  static void SendTo(WsClient& c, const std::string& dest, std::string_view body, std::string_view receipt = {}) {
    std::vector<std::pair<std::string, std::string>> h = {{"destination", dest}, {"content-type", "application/json"}};
    if (!receipt.empty()) h.emplace_back("receipt", std::string(receipt));
    c.Send("SEND", h, body);
  }

  // The next event: a MESSAGE on `events` holding one event's JSON.
  static api::GrpcStreamEventDto NextEvent(WsClient& c, const std::string& events) {
    Got m = c.Next();
    EXPECT_EQ(m.command, "MESSAGE") << m.Get("message") << m.body;
    EXPECT_EQ(m.Get("destination"), events);
    EXPECT_EQ(m.Get("content-type"), "application/json");
    api::GrpcStreamEventDto e;
    if (auto st = json::Decode(m.body, e); !st) ADD_FAILURE() << "not an event: " << m.body;
    return e;
  }
  static std::string Line(const api::GrpcStreamEventDto& e) {
    return (e.type ? e.type->str() : "?") + " " + (e.direction ? e.direction->str() : "?") +
           (e.payload ? " " + *e.payload : "");
  }

  grpc_run::testing::TestServer server_{{.reflection = grpc_run::testing::Reflection::kV1, .tight_flow_control = true}};
  std::shared_ptr<grpc_run::ConnectionService> sessions_;
  HubServer hub_;
};

TEST_F(GrpcRoute, SessionOverStompOpensReceivesSendsAndCloses) {
  auto c = Client();
  const std::string reply =
      Ask(*c, Request("Chat", "BIDI_STREAMING", R"([{"payload":"{\"text\":\"a\"}"}])",
                      R"("metadata":[{"key":"x-trace","value":"t"}])"));
  const std::string id = IdOf(reply);
  ASSERT_FALSE(id.empty());
  const std::string events = "/user/queue/grpc-events/" + id, send = "/app/grpc/send/" + id,
                    close = "/app/grpc/close/" + id;
  EXPECT_EQ(reply, R"({"eventsTopic":")" + events + R"(","sendPath":")" + send + R"(","closePath":")" + close +
                       R"(","connId":")" + id + R"("})");
  // Nothing is opened before the subscription.
  EXPECT_EQ(sessions_->size(), 0u);

  c->Subscribe(events, "ev");
  Got first = c->Next();
  ASSERT_EQ(first.command, "MESSAGE");
  // The event's members in their order; raw is the binary of {"text":"a"}.
  EXPECT_TRUE(std::regex_match(
      first.body, std::regex(R"re(\{"direction":"OUTBOUND","payload":"\{\\"text\\":\\"a\\",\\"count\\":0\}","raw":"CgFh","sequence":1,"timestamp":"[0-9T:.-]+Z","type":"MESSAGE"\})re")))
      << first.body;
  EXPECT_EQ(Line(NextEvent(*c, events)), R"(MESSAGE INBOUND {"text":"a","count":0})");
  EXPECT_EQ(sessions_->size(), 1u);

  SendTo(*c, send, R"({"payload":"{\"text\":\"b\"}"})");
  auto out = NextEvent(*c, events);
  EXPECT_EQ(Line(out), R"(MESSAGE OUTBOUND {"text":"b","count":0})");
  EXPECT_EQ(out.sequence, 3);
  EXPECT_EQ(Line(NextEvent(*c, events)), R"(MESSAGE INBOUND {"text":"b","count":0})");

  // A send the service refuses comes back as an ERROR frame.
  SendTo(*c, send, R"({"payload":""})");
  Got refused = c->Next();
  EXPECT_EQ(refused.command, "ERROR");
  EXPECT_EQ(refused.Get("message"), "message payload is required");

  // Closing the sending side: the server ends the call.
  SendTo(*c, close, "");
  std::vector<std::string> tail;
  for (int i = 0; i < 3; ++i) tail.push_back(Line(NextEvent(*c, events)));
  EXPECT_EQ(tail, (std::vector<std::string>{"METADATA INBOUND", "TRAILERS INBOUND", "COMPLETE INBOUND"}));
  ASSERT_TRUE(zevu::test::WaitFor([&] { return sessions_->size() == 0; }, 60s));

  // The call has ended; its destinations are still there.
  SendTo(*c, send, R"({"payload":"{}"})");
  Got gone = c->Next();
  EXPECT_EQ(gone.command, "ERROR");
  // (":" escaped as STOMP 1.2 writes it)
  EXPECT_EQ(gone.Get("message"), "connection not found\\c " + id);

  // UNSUBSCRIBE removes them: a send is then dropped without an answer.
  c->Send("UNSUBSCRIBE", {{"id", "ev"}, {"destination", events}, {"receipt", "u"}});
  Got unsubscribed = c->Next();
  EXPECT_EQ(unsubscribed.command, "RECEIPT");
  SendTo(*c, send, R"({"payload":"{}"})", "after");
  Got after = c->Next();
  EXPECT_EQ(after.command, "RECEIPT") << after.Get("message");
}

TEST_F(GrpcRoute, UnsubscribeEndsAnOpenCall) {
  auto c = Client();
  const std::string id = IdOf(Ask(*c, Request("Split", "SERVER_STREAMING", R"([{"payload":"{\"text\":\"hold\",\"count\":1}"}])")));
  const std::string events = "/user/queue/grpc-events/" + id;
  c->Subscribe(events, "ev");
  EXPECT_EQ(Line(NextEvent(*c, events)), R"(MESSAGE OUTBOUND {"text":"hold","count":1})");
  EXPECT_EQ(Line(NextEvent(*c, events)), R"(MESSAGE INBOUND {"text":"hold-0","count":0})");
  // Server streaming: the sending side is closed from the start.
  SendTo(*c, "/app/grpc/send/" + id, R"({"payload":"{}"})");
  EXPECT_EQ(c->Next().Get("message"), "request stream is closed");
  EXPECT_EQ(sessions_->size(), 1u);
  c->Send("UNSUBSCRIBE", {{"id", "ev"}, {"destination", events}});
  EXPECT_TRUE(zevu::test::WaitFor([&] { return sessions_->size() == 0; }, 60s));
}

TEST_F(GrpcRoute, FailedConnectGivesOneErrorEventAndBadBodiesAnErrorReply) {
  auto c = Client();
  const std::string id = IdOf(Ask(*c, Request("Unary", "UNARY", R"([{"payload":"{}"}])")));
  const std::string events = "/user/queue/grpc-events/" + id;
  const auto before = std::chrono::system_clock::now();
  c->Subscribe(events, "ev");
  Got m = c->Next();
  ASSERT_EQ(m.command, "MESSAGE");
  EXPECT_TRUE(std::regex_match(
      m.body,
      std::regex(R"re(\{"direction":"INBOUND","payload":"method\.type must be a streaming type \(SERVER_STREAMING, CLIENT_STREAMING or BIDI_STREAMING\)","sequence":0,"timestamp":"[0-9T:.-]+Z","type":"ERROR"\})re")))
      << m.body;
  api::GrpcStreamEventDto e;
  ASSERT_TRUE(json::Decode(m.body, e));
  EXPECT_GE(e.timestamp->ToSys(), before - 1s);
  // Nothing else comes: the next frame is the receipt of this one.
  c->Send("BEGIN", {{"transaction", "t"}, {"receipt", "next"}});
  EXPECT_EQ(c->Next().command, "RECEIPT");
  EXPECT_EQ(sessions_->size(), 0u);

  EXPECT_TRUE(std::regex_match(Ask(*c, "not json"), std::regex(R"re(\{"error":"invalid request body: .+"\})re")));
}

// A server that stops reading holds its own STOMP session only for the
// write limit, and never another one.
TEST_F(GrpcRoute, StalledServerHoldsItsSessionOnlyForTheWriteLimitAndNoOtherSession) {
  auto a = Client();
  const std::string aid = IdOf(Ask(*a, Request("Chat", "BIDI_STREAMING", R"([{"payload":"{\"text\":\"stall\"}"}])")));
  const std::string a_events = "/user/queue/grpc-events/" + aid;
  a->Subscribe(a_events, "ev");
  EXPECT_EQ(Line(NextEvent(*a, a_events)), R"(MESSAGE OUTBOUND {"text":"stall","count":0})");
  // Notes of 30000 bytes: a few fill what the stalled server's side takes.
  const std::string note = R"({"payload":"{\"text\":\")" + std::string(30000, 'x') + R"(\"}"})";
  std::thread flood([&] {
    for (int i = 0; i < 12; ++i) SendTo(*a, "/app/grpc/send/" + aid, note);
  });

  auto b = Client();
  const std::string bid = IdOf(Ask(*b, Request("Chat", "BIDI_STREAMING", "[]")));
  const std::string b_events = "/user/queue/grpc-events/" + bid;
  b->Subscribe(b_events, "ev");
  ASSERT_TRUE(zevu::test::WaitFor([&] { return sessions_->size() == 2; }, 60s));
  SendTo(*b, "/app/grpc/send/" + bid, R"({"payload":"{\"text\":\"hi\"}"})");
  EXPECT_EQ(Line(NextEvent(*b, b_events)), R"(MESSAGE OUTBOUND {"text":"hi","count":0})");
  EXPECT_EQ(Line(NextEvent(*b, b_events)), R"(MESSAGE INBOUND {"text":"hi","count":0})");
  flood.join();

  // A's send that was not taken failed at the limit and ended A's call.
  bool timed_out = false;
  for (int i = 0; i < 64 && !timed_out; ++i) {
    Got f = a->Next();
    if (f.command.empty()) break;
    timed_out = f.command == "ERROR" &&
                f.Get("message") == "send message\\c the server did not take the message within 20000 ms";
  }
  EXPECT_TRUE(timed_out);
  EXPECT_TRUE(zevu::test::WaitFor([&] { return sessions_->size() == 1; }, 60s));
  // B goes on.
  SendTo(*b, "/app/grpc/send/" + bid, R"({"payload":"{\"text\":\"still\"}"})");
  EXPECT_EQ(Line(NextEvent(*b, b_events)), R"(MESSAGE OUTBOUND {"text":"still","count":0})");
}

}  // namespace
}  // namespace zevu::live::grpc_route_test
