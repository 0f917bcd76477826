// The gRPC operations through the running backend's interface, against a
// test server of our own with v1alpha reflection.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/hub/hub_testing.h"
#include "libs/requests/grpc/test_server.h"

namespace zevu::grpc_run::app_test {
namespace {

// Walks one proto file through its life: stored, read back, refused a broken update, used for
// method listing and calls, then deleted. The steps share one id, so their order matters.
TEST(GrpcInterface, DefinitionsMethodsAndCalls) {
  testing::TestServer server({.reflection = testing::Reflection::kV1Alpha});
  test::RunningApp app("zevu-grpc");
  Status up = app.Start();
  ASSERT_TRUE(up) << up.error().message();
  std::ifstream in(ZEVU_GRPC_TESTDATA "/echo.proto");
  std::stringstream proto;
  proto << in.rdbuf();

  test::Answer created = test::Call(app.port(), "POST", "/core/api/grpc/proto?name=echo", proto.str(), "text/plain");
  ASSERT_EQ(created.status, 200) << created.body;
  const int64_t id = created.Json()["id"].get<int64_t>();
  test::Answer got = test::Call(app.port(), "GET", "/core/api/grpc/proto/" + std::to_string(id));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, proto.str());
  // The message is never closed, so the update must be refused as a parse error rather than
  // replace the stored text.
  test::Answer bad = test::Call(app.port(), "PUT", "/core/api/grpc/proto/" + std::to_string(id), "message {", "text/plain");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.Json()["code"], "PROTO_PARSE_ERROR") << bad.body;

  // The same service is listed once from the stored file and once by reflection. Comparing the two
  // lists proves that both sources describe its four methods alike.
  test::Answer stored = test::Call(app.port(), "GET", "/core/api/grpc/methods?protoSourceId=" + std::to_string(id));
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.Json().size(), 4u);
  test::Answer reflected = test::Call(app.port(), "GET", "/core/api/grpc/methods?url=" + server.target());
  ASSERT_EQ(reflected.status, 200) << reflected.body;
  EXPECT_EQ(reflected.Json(), stored.Json());
  test::Answer neither = test::Call(app.port(), "GET", "/core/api/grpc/methods");
  EXPECT_EQ(neither.Json()["code"], "VALIDATION_ERROR") << neither.body;

  // The first pass names the stored proto; the second leaves "proto" out, which makes the backend
  // find the method by reflection. Both must give the same answer.
  for (std::string proto_member : {std::string(R"("proto":)") + std::to_string(id) + ",", std::string()}) {
    const std::string body = R"({)" + proto_member + R"("url":")" + server.target() +
                             R"(","method":{"serviceName":"zevu.test.Echo","name":"Unary","type":"UNARY"},
        "messages":[{"payload":"{\"text\":\"via app\"}"}],"metadata":[{"key":"x-trace","value":"t"}]})";
    test::Answer call = test::Call(app.port(), "POST", "/core/api/request/grpc", body);
    ASSERT_EQ(call.status, 200) << call.body;
    auto j = call.Json();
    EXPECT_EQ(j["status"]["code"], 0) << call.body;
    // Event 0 is the outbound message, logged as it is sent, so the server's reply is event 1.
    EXPECT_EQ(j["events"][1]["payload"], R"({"text":"via app","count":1})") << call.body;
    EXPECT_EQ(j["metadata"]["echo-x-trace"], "t") << call.body;
    EXPECT_EQ(j["scripts"]["pre"]["enabled"], false) << call.body;
  }
  // An empty object falls at the first check, the one for the url, and the text shows the prefix
  // that send errors get.
  test::Answer no_url = test::Call(app.port(), "POST", "/core/api/request/grpc", "{}");
  EXPECT_EQ(no_url.status, 400);
  EXPECT_EQ(no_url.Json()["error"], "Error due to sending request: url is required") << no_url.body;

  EXPECT_EQ(test::Call(app.port(), "DELETE", "/core/api/grpc/proto/" + std::to_string(id)).status, 200);
  // A second delete of the same id must not report success, which shows that the first one removed
  // the row.
  test::Answer gone = test::Call(app.port(), "DELETE", "/core/api/grpc/proto/" + std::to_string(id));
  EXPECT_NE(gone.status, 200);
  EXPECT_TRUE(app.Stop());
}

// A live streaming session through the running backend's hub.
TEST(GrpcInterface, LiveSessionThroughTheBackendsHub) {
  testing::TestServer server({.reflection = testing::Reflection::kV1});
  test::RunningApp app("zevu-grpc-live");
  Status up = app.Start();
  ASSERT_TRUE(up) << up.error().message();
  hub::testing::WsClient ws(static_cast<uint16_t>(app.port()));
  ws.Connect();
  // Subscribed before the connect is sent, so the reply cannot arrive while nobody listens.
  ws.Subscribe("/user/queue/grpc-connect-response", "reply");
  ws.Send("SEND", {{"destination", "/app/grpc/connect"}, {"content-type", "application/json"}},
          R"({"url":")" + server.target() + R"(","method":{"serviceName":"zevu.test.Echo","name":"Split",
              "type":"SERVER_STREAMING"},"messages":[{"payload":"{\"text\":\"live\",\"count\":2}"}]})");
  hub::testing::Got reply = ws.Next();
  ASSERT_EQ(reply.command, "MESSAGE") << reply.Get("message");
  const size_t at = reply.body.find(R"("connId":")");
  ASSERT_NE(at, std::string::npos) << reply.body;
  // The marker "connId":" is 10 characters long, so the id starts at at + 10; it is taken as 36
  // characters. The events queue below is named after it.
  const std::string id = reply.body.substr(at + 10, 36);
  ws.Subscribe("/user/queue/grpc-events/" + id, "events");
  std::vector<std::string> got;
  for (int i = 0; i < 5; ++i) {
    hub::testing::Got m = ws.Next();
    ASSERT_EQ(m.command, "MESSAGE") << m.Get("message");
    const size_t type = m.body.find(R"("type":")");
    ASSERT_NE(type, std::string::npos) << m.body;
    // The marker "type":" is 8 characters long. For "type":"MESSAGE" the closing quote lies 15
    // past the start, and 15 - 8 leaves the 7 letters of the value.
    got.push_back(m.body.substr(type + 8, m.body.find('"', type + 8) - type - 8));
  }
  // The order counts as well as the kinds: trailers and completion may come only after the last
  // message.
  EXPECT_EQ(got, (std::vector<std::string>{"MESSAGE", "MESSAGE", "MESSAGE", "TRAILERS", "COMPLETE"}));
  EXPECT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::grpc_run::app_test
