// The WebSocket session service without a server: its names, its records
// and what it answers for sessions it does not have.
#include "libs/requests/live/websocket.h"

#include <gtest/gtest.h>

#include "libs/requests/live/ws_client.h"

namespace zevu::live::ws::websocket_test {
namespace {

TEST(WsCanonicalHeaderKey, CapitalisesEachDashSeparatedWord) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"x-token", "X-Token"},   {"X-TOKEN", "X-Token"},   {"authorization", "Authorization"},
               {"sec-websocket-protocol", "Sec-Websocket-Protocol"}, {"-a--b", "-A--B"}, {"", ""},
               {"x_y", "X_y"}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.out) << c.in;
}

TEST(WsMessageJson, KeepsTheOrderAndLeavesOutAnEmptyDirection) {
  EXPECT_EQ(EncodeMessage({.type = "binary", .payload = "AAEC", .direction = "INBOUND"}),
            R"({"type":"binary","payload":"AAEC","direction":"INBOUND"})");
  EXPECT_EQ(EncodeMessage({.type = "text", .payload = "a\"b", .direction = ""}), R"({"type":"text","payload":"a\"b"})");
}

TEST(WsConnectionService, UnknownSessionsAndFailedHandshakes) {
  ConnectionService svc(nullptr);
  EXPECT_EQ(svc.Send("nope", "hi", false).error().message(), "connection not found: nope");
  svc.Close("nope");  // nothing happens

  // Nothing listens on the port (it was free a moment ago): the dial error
  // comes back and the table stays empty.
  EventQueue<Message> events(4);
  api::WebSocketRequestDto req;
  req.url = "ws://127.0.0.1:1/x";
  auto done = svc.Connect(Context::Background(), "a", req, events);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message().find("cannot connect to 127.0.0.1:1"), std::string::npos)
      << done.error().message();
  EXPECT_EQ(svc.size(), 0u);
}

TEST(WsClientUrl, RefusesWhatIsNoWebSocketAddress) {
  for (const char* url : {"ftp://host/x", "host:80", "ws://", "ws://[::1", "ws://h:99999999/"}) {
    WsOptions o;
    o.url = url;
    auto c = WsConnection::Open(Context::Background(), o);
    ASSERT_FALSE(c) << url;
    EXPECT_EQ(c.error().message().rfind("invalid websocket url", 0), 0u) << c.error().message();
  }
}

}  // namespace
}  // namespace zevu::live::ws::websocket_test
