// The live WebSocket sessions through the running backend's hub, against
// npm ws (tests/fakes/ws_fake.js): open, receive, send, close.
#include <gtest/gtest.h>

#include <regex>

#include "apps/zevu/testing/running_app.h"
#include "libs/common/hub/hub_testing.h"
#include "tests/fakes/ws.h"
#include "tests/support/wait.h"

namespace zevu::live::app_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;
using hub::testing::WsClient;

// The next MESSAGE at `dest`.
Got MessageAt(WsClient& c, std::string_view dest) {
  // Reads at most 50 frames. A MESSAGE for another destination is skipped, and any other command
  // is recorded as a failure without stopping the search. An empty command ends it, and the
  // caller's own check then fails on the returned frame.
  for (int i = 0; i < 50; ++i) {
    Got g = c.Next();
    if (g.command != "MESSAGE") ADD_FAILURE() << "got " << g.command << " " << g.Get("message") << " " << g.body;
    if (g.command.empty() || (g.command == "MESSAGE" && g.Get("destination") == dest)) return g;
  }
  return {};
}

TEST(LiveWebSocketApp, ASessionThroughTheBackendsHub) {
  fakes::WsFake fake = fakes::StartWsFake();
  test::RunningApp app("zevu-live");
  Status up = app.Start();
  ASSERT_TRUE(up) << up.error().message();

  WsClient c(static_cast<uint16_t>(app.port()));
  c.Connect();
  // The reply queue is subscribed before the connect request goes out, so that the answer has a
  // subscription to arrive on.
  c.Subscribe("/user/queue/ws-connect-response", "reply");
  c.Send("SEND", {{"destination", "/app/ws/connect"}},
         R"({"protocol":"WEBSOCKET","type":"REQUEST","url":")" + fake.Url("/greet-app-session") +
             R"(","headers":[{"key":"x-run","value":"{{run}}"}],)"
             R"("params":[{"key":"run","value":{"type":"STRING","value":"r-42"}}]})");
  Got reply = MessageAt(c, "/user/queue/ws-connect-response");
  ASSERT_EQ(reply.command, "MESSAGE");
  std::smatch m;
  // The id becomes part of the destinations below, so the test stops here when the reply has none.
  ASSERT_TRUE(std::regex_search(reply.body, m, std::regex("\"connId\":\"([0-9a-f-]{36})\""))) << reply.body;
  const std::string id = m[1];
  const std::string messages = "/user/queue/ws-messages/" + id;
  const std::string send = "/app/ws/send/" + id;

  c.Subscribe(messages, "m");
  // The session opens on the subscription's own task: its greeting says it
  // is open, so the send below finds it.
  EXPECT_EQ(MessageAt(c, messages).body, R"({"type":"text","payload":"hello","direction":"INBOUND"})");
  // The header was given as "x-run" with the value "{{run}}"; the peer must have seen "X-Run" with
  // the variable filled in from params.
  EXPECT_NE(fake.Log().find(R"(["X-Run","r-42"])"), std::string::npos) << fake.Log();
  // One send yields two messages in a fixed order: first the session's own OUTBOUND record with
  // {{run}} replaced, then the peer's echo as INBOUND.
  c.Send("SEND", {{"destination", send}}, R"({"payload":"run {{run}}"})");
  EXPECT_EQ(MessageAt(c, messages).body, R"({"type":"text","payload":"run r-42","direction":"OUTBOUND"})");
  EXPECT_EQ(MessageAt(c, messages).body, R"({"type":"text","payload":"run r-42","direction":"INBOUND"})");

  // Dropping the subscription must end the session. The peer logs the close with code 1000, a
  // normal closure, and its log is polled because that happens in its own time.
  c.Send("UNSUBSCRIBE", {{"id", "m"}, {"destination", messages}});
  EXPECT_TRUE(test::WaitFor([&] { return fake.Log().find(R"({"code":1000,"reason":""})") != std::string::npos; }, 60s))
      << fake.Log();
}

}  // namespace
}  // namespace zevu::live::app_test
