// A Socket.IO session through the running backend's live channel: the
// destination is wired, and the backend's parameter service substitutes.
#include <gtest/gtest.h>

#include <string>

#include "apps/zevu/testing/running_app.h"
#include "libs/common/hub/hub_testing.h"
#include "tests/fakes/socketio.h"

namespace zevu::live::socketio_app_test {
namespace {

// The test needs the fake server and the app up before the client connects, so a failed start ends
// it there. Each step reads the reply to the step before, so their order matters.
TEST(SocketIoBackend, SessionOverTheLiveChannel) {
  auto fake = fakes::StartSocketIoFake();
  test::RunningApp app("zevu-socketio");
  Status up = app.Start();
  ASSERT_TRUE(up) << up.error().message();

  hub::testing::WsClient c(app.port());
  c.Connect();
  c.Subscribe("/user/queue/socketio-connect-response", "reply");
  const std::vector<std::pair<std::string, std::string>> connect = {{"destination", "/app/socketio/connect"},
                                                                    {"content-type", "application/json"}};
  c.Send("SEND", connect,
         R"({"protocol":"SOCKETIO","type":"REQUEST","url":")" + fake.Url() +
             R"(","params":[{"key":"who","value":{"type":"STRING","value":"Ann"}}],"eventListeners":[{"name":"echo"}]})");
  hub::testing::Got reply = c.NextSkipping("RECEIPT");
  ASSERT_EQ(reply.command, "MESSAGE") << reply.body;
  // The searched text is 10 characters long, so at + 10 is where the id starts; the next 36
  // characters are taken as the whole id.
  const size_t at = reply.body.find(R"("connId":")");
  ASSERT_NE(at, std::string::npos) << reply.body;
  const std::string id = reply.body.substr(at + 10, 36);

  // The id is part of this destination, so subscribing has to wait for the connect reply.
  c.Subscribe("/user/queue/socketio-events/" + id, "events");
  EXPECT_EQ(c.NextSkipping("RECEIPT").body, R"({"name":"connect","direction":"INBOUND"})");
  // The param who=Ann was given at connect, so {{who}} must already read Ann in the OUTBOUND
  // record; the INBOUND echo then shows that the server received the replaced text too.
  c.Send("SEND", {{"destination", "/app/socketio/emit/" + id}, {"content-type", "application/json"}},
         R"({"eventName":"echo","args":[{"to":"{{who}}"}]})");
  EXPECT_EQ(c.NextSkipping("RECEIPT").body, R"({"name":"echo","args":[{"to":"Ann"}],"direction":"OUTBOUND"})");
  EXPECT_EQ(c.NextSkipping("RECEIPT").body, R"({"name":"echo","args":[{"to":"Ann"}],"direction":"INBOUND"})");

  // Without a url: only the error.
  c.Send("SEND", connect, R"({"protocol":"SOCKETIO","type":"REQUEST"})");
  EXPECT_EQ(c.NextSkipping("RECEIPT").body, R"({"error":"url is required"})");
  EXPECT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::live::socketio_app_test
