// Legacy records of stored requests and the protocol envelope; credentials
// blanked out of them.
#include "libs/requests/exchange/legacy.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "libs/requests/exchange/credentials.h"
#include "libs/requests/exchange/jsonutil.h"
#include "libs/requests/exchange/test_support.h"

namespace zevu::requests::exchange {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)

// ---- legacy records and the protocol envelope ----

TEST(LegacyTest, GrpcTravelsAsPostWithItsEnvelopeAndComesBack) {
  auto row = Row(
      5, "GRPC", "get user", "/Users",
      R"({"url":"grpc.test:443","proto":12,"method":{"name":"Get","serviceName":"users.Users","type":"UNARY"},)"
      R"("metadata":[{"key":"x-trace","value":"1","enabled":true,"description":"trace"}],)"
      R"("messages":[{"enabled":true,"payload":"{\"id\":1}","sequence":0},{"enabled":false,"payload":"{}","sequence":1}]})");
  auto e = ToLegacyExportEntity(TestRegistry(), row);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->Method, "POST");
  EXPECT_EQ(e->Url, "grpc.test:443");
  json body = json::parse(e->Body);
  EXPECT_EQ(body["type"], "RAW");
  ASSERT_EQ(body.size(), 2u);
  json env = json::parse(body["content"].get<std::string>());
  EXPECT_EQ(env["__zevuProtocol"], "GRPC");
  EXPECT_EQ(env["data"].size(), 2u);
  EXPECT_EQ(env["data"]["method"]["serviceName"], "users.Users");
  EXPECT_EQ(env["data"]["messages"].size(), 2u);

  api::HttpRequestDto h = HttpOf(*e);
  (*h.headers)[0].generated = true;
  auto back = FromLegacyImportEntity(TestRegistry(), h);
  ASSERT_TRUE(back) << back.error().message();
  json c = Content(*back);
  EXPECT_EQ(c["protocol"], "GRPC");
  EXPECT_EQ(c["name"], "get user");
  EXPECT_EQ(c["path"], "/Users");
  EXPECT_EQ(c["url"], "grpc.test:443");
  EXPECT_EQ(c["method"]["name"], "Get");
  EXPECT_EQ(c["messages"].size(), 2u);
  ASSERT_EQ(c["metadata"].size(), 1u);
  EXPECT_EQ(c["metadata"][0]["key"], "x-trace");
  EXPECT_FALSE(c["metadata"][0].contains("generated"));
  EXPECT_FALSE(c.contains("proto") && !c["proto"].is_null());
}

TEST(LegacyTest, ColumnsPerProtocol) {
  auto gql = ToLegacyExportEntity(
      TestRegistry(),
      Row(1, "GRAPHQL", "q", "/",
          R"({"url":"http://g.test/graphql","operation":{"query":"{me{id}}","operationType":"QUERY"}})"));
  ASSERT_TRUE(gql) << gql.error().message();
  EXPECT_EQ(gql->Headers, "null");
  EXPECT_EQ(gql->Authorization, "");
  EXPECT_EQ(gql->Method, "POST");

  auto http = ToLegacyExportEntity(
      TestRegistry(),
      Row(2, "HTTP", "h", "/", R"({"url":"http://h.test","method":4,"http_params":[{"key":"a","value":"1"}]})"));
  ASSERT_TRUE(http) << http.error().message();
  EXPECT_EQ(http->Method, "PATCH");
  EXPECT_EQ(json::parse(http->HttpParams)[0]["key"], "a");

  auto unknown = ToLegacyExportEntity(TestRegistry(), Row(3, "MQTT", "m", "/", "{}"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unsupported request type: MQTT");
  auto broken = ToLegacyExportEntity(TestRegistry(), Row(4, "HTTP", "b", "/", "{not json"));
  EXPECT_FALSE(broken);
}

TEST(LegacyTest, BodiesThatAreNoEnvelopeStayHttp) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"names HTTP", R"({"__zevuProtocol":"HTTP","data":{}})"},
      {"empty protocol", R"({"__zevuProtocol":"","data":{}})"},
      {"plain text", "hello"},
  };
  for (const auto& c : cases) {
    api::HttpRequestDto h;
    h.protocol = "HTTP";
    h.type = "REQUEST";
    h.name = "x";
    h.path = "/";
    h.body = Decoded<api::HttpBody>(json({{"type", "RAW"}, {"content", c.content}}).dump());
    auto dto = FromLegacyImportEntity(TestRegistry(), h);
    ASSERT_TRUE(dto) << c.name;
    json j = Content(*dto);
    EXPECT_EQ(j["protocol"], "HTTP") << c.name;
    EXPECT_EQ(j["body"]["content"], c.content) << c.name;
  }
  // A WebSocket envelope whose data is no object keeps the HTTP record's
  // headers and query parameters and has no message editor.
  api::HttpRequestDto h;
  h.protocol = "HTTP";
  h.type = "REQUEST";
  h.name = "ws";
  h.path = "/";
  h.url = "ws://w.test";
  h.headers = Decoded<std::vector<api::HttpHeader>>(R"([{"key":"k","value":"v"}])");
  h.httpParams = Decoded<std::vector<api::HttpParam>>(R"([{"key":"p","value":"1"}])");
  h.body =
      Decoded<api::HttpBody>(json({{"type", "RAW"}, {"content", R"({"__zevuProtocol":"WEBSOCKET","data":3})"}}).dump());
  auto dto = FromLegacyImportEntity(TestRegistry(), h);
  ASSERT_TRUE(dto) << dto.error().message();
  json j = Content(*dto);
  EXPECT_EQ(j["protocol"], "WEBSOCKET");
  EXPECT_FALSE(j.contains("messageEditor") && !j["messageEditor"].is_null());
  EXPECT_EQ(j["headers"][0]["key"], "k");
  EXPECT_EQ(j["httpParams"][0]["key"], "p");
}

// A request body's text nested far deeper than the tree's writer may
// recurse: it is no document to carry (a raw body stays as it is), and
// nothing is parsed into a tree on the way.
TEST(LegacyTest, ABodyTextNestedTooDeepIsNoEnvelope) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(MarshalRawExportBody("GRPC", deep));
  std::optional<api::HttpBody> body =
      Decoded<api::HttpBody>(json({{"type", "RAW"}, {"content", R"({"__zevuProtocol":"GRPC","data":)" + deep + "}"}}).dump());
  EXPECT_FALSE(ExtractProtocolExportEnvelope(body));
  EXPECT_TRUE(ParseDoc(deep).is_discarded());
}

// ---- credentials ----

TEST(CredentialsTest, BlanksSecretsOnly) {
  Doc r = ParseDoc(R"({"url":"https://ann:s3cret@api.test/x?y=1",
    "authorization":{"type":"BASIC","username":"ann","password":"pw"},
    "headers":[{"key":"Authorization","value":"Bearer abc"},{"key":"X-Request-Id","value":"42"},
               {"key":"x-api-key","value":"k"}],
    "httpParams":[{"key":"access_token","value":"t"},{"key":"page","value":"2"}]})");
  MaskRequestDoc(r);
  EXPECT_EQ(r["url"], "https://ann@api.test/x?y=1");
  EXPECT_EQ(r["authorization"]["username"], "ann");
  EXPECT_EQ(r["authorization"]["password"], "");
  EXPECT_EQ(r["headers"][0]["value"], "");
  EXPECT_EQ(r["headers"][1]["value"], "42");
  EXPECT_EQ(r["headers"][2]["value"], "");
  EXPECT_EQ(r["httpParams"][0]["value"], "");
  EXPECT_EQ(r["httpParams"][1]["value"], "2");

  LegacyRequestEntity e;
  e.Authorization = R"({"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK","SessionToken":"ST","region":"eu"})";
  MaskLegacy(e);
  Doc a = ParseDoc(e.Authorization);
  EXPECT_EQ(a["accessKey"], "AK");
  EXPECT_EQ(a["secretKey"], "");
  EXPECT_EQ(a["SessionToken"], "");
  EXPECT_EQ(a["region"], "eu");
}

}  // namespace
}  // namespace zevu::requests::exchange
