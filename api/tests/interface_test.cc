// The generated interface layer on the HTTP frame's router: every route of
// the table reaches its operation, parameters bind with the binder's
// answers, bodies decode by kind and responses are written by their writers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "api/gen/actions/types.h"
#include "api/gen/artemis/types.h"
#include "api/gen/brokers/types.h"
#include "api/gen/collection_exchange/types.h"
#include "api/gen/faq/types.h"
#include "api/gen/groups/types.h"
#include "api/gen/grpc/types.h"
#include "api/gen/info/types.h"
#include "api/gen/kafka/types.h"
#include "api/gen/ksqldb/types.h"
#include "api/gen/onboarding/types.h"
#include "api/gen/operations.h"
#include "api/gen/parameters/types.h"
#include "api/gen/rabbitmq/types.h"
#include "api/gen/redis/routes.h"
#include "api/gen/requests/types.h"
#include "api/gen/topics/types.h"
#include "api/runtime/adapter.h"
#include "api/runtime/values.h"
#include "api/tests/harness.h"
#include "libs/common/json/codec.h"

namespace zevu::api {
namespace {

using testing::BodyCall;
using testing::Call;
using testing::CountingSource;
using testing::Err;
using testing::kNoOperation;

class InterfaceTest : public testing::ApiHarness {};

// Method + sample path -> operation, over the whole table: every route is
// registered in order and its binding handler reaches the operation (the
// later of two routes of the same shape wins).
TEST_F(InterfaceTest, EveryRouteReachesItsOperation) {
  auto table = RouteTable();
  ASSERT_EQ(table.size(), 424u);
  std::map<std::string_view, int> by_method;
  std::map<std::string_view, std::string_view> name_of;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].n, static_cast<int>(i) + 1);
    ++by_method[table[i].method];
    name_of[table[i].operation_id] = table[i].operation;
  }
  EXPECT_EQ(by_method["GET"], 193);
  EXPECT_EQ(by_method["POST"], 109);
  EXPECT_EQ(by_method["DELETE"], 67);
  EXPECT_EQ(by_method["PUT"], 37);
  EXPECT_EQ(by_method["PATCH"], 18);

  int shadowed = 0;
  for (const RouteInfo& r : table) {
    std::string path;
    std::string_view p = r.path;
    while (!p.empty()) {
      size_t slash = p.find('/', 1);
      std::string_view seg = p.substr(0, slash);
      if (seg.size() > 1 && seg[1] == ':') path += "/7";
      else if (seg == "/**") path += "/a/b.png";
      else path += seg;
      p = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
    }
    Call c{std::string(r.method), path};
    if (!r.sample_query.empty()) c.target += "?" + std::string(r.sample_query);
    if (r.body_kind == "multipart") {
      c.headers["Content-Type"] = "multipart/form-data; boundary=b";
      c.body = "--b--\r\n";
    }
    std::string_view expected = r.operation;
    if (!r.shadowed_by.empty()) {
      expected = name_of[r.shadowed_by];
      ++shadowed;
    }
    server_.last_operation.clear();
    auto x = Serve(c);
    EXPECT_EQ(server_.last_operation, expected) << r.method << " " << c.target;
    EXPECT_EQ(x->response().status(), 500) << r.method << " " << c.target;
    EXPECT_EQ(x->response().body(), Err("unimplemented")) << r.method << " " << c.target;
  }
  EXPECT_EQ(shadowed, 2);
}

// Every operation's first response type, written by its writer.
TEST_F(InterfaceTest, EveryResponseTypeWritesItself) {
  server_.answer_first_response = true;
  int written = 0;
  for (const RouteInfo& r : RouteTable()) {
    if (r.first_status == 0 || !r.shadowed_by.empty()) continue;
    std::string path;
    std::string_view p = r.path;
    while (!p.empty()) {
      size_t slash = p.find('/', 1);
      std::string_view seg = p.substr(0, slash);
      path += seg.size() > 1 && seg[1] == ':' ? "/7" : seg == "/**" ? "/a.png" : std::string(seg);
      p = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
    }
    Call c{std::string(r.method), path};
    if (!r.sample_query.empty()) c.target += "?" + std::string(r.sample_query);
    if (r.body_kind == "multipart") c.headers["Content-Type"] = "multipart/form-data; boundary=b";
    auto x = Serve(c);
    const auto& resp = x->response();
    SCOPED_TRACE(std::string(r.operation));
    EXPECT_EQ(resp.status(), r.first_status) << resp.body();
    std::string_view ct = resp.headers().Get("Content-Type");
    if (r.first_kind == "json" || r.first_kind == "own-json") {
      EXPECT_TRUE(ct.starts_with("application/json"));
      ASSERT_FALSE(resp.body().empty());
      EXPECT_EQ(resp.body().back(), '\n');
      EXPECT_EQ(resp.body().find('\n'), resp.body().size() - 1);
    } else if (r.first_kind == "empty") {
      EXPECT_EQ(resp.body(), "");
      EXPECT_EQ(ct, "");
    } else {
      EXPECT_EQ(ct, "application/octet-stream");
    }
    ++written;
  }
  EXPECT_EQ(written, 424 - 28 - 0);
}

// A request for route `r`: path values 7, the wildcard a.png, the required
// query values, and an empty multipart body for a multipart operation.
Call SampleCall(const RouteInfo& r) {
  std::string path;
  std::string_view p = r.path;
  while (!p.empty()) {
    size_t slash = p.find('/', 1);
    std::string_view seg = p.substr(0, slash);
    path += seg.size() > 1 && seg[1] == ':' ? "/7" : seg == "/**" ? "/a.png" : std::string(seg);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
  }
  Call c{std::string(r.method), path};
  if (!r.sample_query.empty()) c.target += "?" + std::string(r.sample_query);
  if (r.body_kind == "multipart") c = BodyCall(c.method, c.target, "--b--\r\n", "multipart/form-data; boundary=b");
  return c;
}

// Every area empty: each route answers 500 "unimplemented" once its request
// is bound, no operation runs, and a request that does not bind is still
// answered 400 by the binder.
class EmptyAreasTest : public testing::ApiHarness {
 protected:
  void SetUp() override { RegisterRoutes(router_, Operations{}); }
};

TEST_F(EmptyAreasTest, EveryRouteAnswersUnimplementedOnceBound) {
  for (const RouteInfo& r : RouteTable()) {
    Run({.call = SampleCall(r), .op = std::string(kNoOperation), .status = 500, .body = Err("unimplemented")});
  }
  Run({.call = {"PATCH", "/core/redis/keys/b1/k?ttl=soon"}, .op = std::string(kNoOperation), .status = 400});
  Run({.call = BodyCall("POST", "/core/redis/channels/local/news", R"({"message":"hi",})"),
       .op = std::string(kNoOperation),
       .status = 400,
       .body = Err("Syntax error: offset=17, error=invalid character '}' looking for beginning of object key string")});
}

// One area set: its routes reach its implementation; the routes of every
// other area answer "unimplemented" without running anything.
class OneAreaTest : public testing::ApiHarness {
 protected:
  void SetUp() override {
    Operations ops;
    ops.set_redis(NewScriptedRedisOperations(server_));
    RegisterRoutes(router_, ops);
  }
};

TEST_F(OneAreaTest, OnlyTheSetAreaRuns) {
  int redis = 0;
  for (const RouteInfo& r : RouteTable()) {
    const bool in_area = r.area == "redis";
    redis += in_area;
    Run({.call = SampleCall(r),
         .op = std::string(in_area ? r.operation : kNoOperation),
         .status = 500,
         .body = Err("unimplemented")});
  }
  EXPECT_EQ(redis, 42);
}

// An area's own registration adds its routes alone, in table order.
class AreaRoutesTest : public testing::ApiHarness {
 protected:
  void SetUp() override { RegisterRedisRoutes(router_, NewScriptedRedisOperations(server_)); }
};

TEST_F(AreaRoutesTest, AnAreaRegistersItsOwnRoutes) {
  for (const RouteInfo& r : RouteTable()) {
    if (r.area == "redis") {
      Run({.call = SampleCall(r), .op = std::string(r.operation), .status = 500, .body = Err("unimplemented")});
    } else {
      Run({.call = SampleCall(r), .op = std::string(kNoOperation), .status = 404});
    }
  }
}

TEST_F(InterfaceTest, ShadowedRoutesServeTheLaterOperation) {
  Serve({"POST", "/core/faq/7"});
  EXPECT_EQ(server_.last_operation, "CreateFaqCategory");
  EXPECT_EQ(server_.Last<CreateFaqCategoryRequestObject>().CategoryName, "7");

  Get("/core/rabbitmq/channels/b1/c1");
  ASSERT_EQ(server_.last_operation, "GetAllRabbitChannelsByConnection");
  const auto& rq = server_.Last<GetAllRabbitChannelsByConnectionRequestObject>();
  EXPECT_EQ(rq.BrokerName, "b1");
  EXPECT_EQ(rq.ConnectionName, "c1");
}

TEST_F(InterfaceTest, RouterAnswers) {
  struct Case {
    std::string method, target;
    int status;
    std::string body, allow, operation;
  };
  const Case cases[] = {
      {"GET", "/core/actions/", 404, Err("Not Found"), "", ""},
      {"GET", "/core/nothing", 404, Err("Not Found"), "", ""},
      {"DELETE", "/core/actions", 405, Err("Method Not Allowed"), "OPTIONS, GET", ""},
      {"HEAD", "/core/actions", 405, Err("Method Not Allowed"), "OPTIONS, GET", ""},
      {"GET", "/core/resources/images", 404, Err("Not Found"), "", ""},
      {"GET", "/core/resources/images/", 500, Err("unimplemented"), "", "GetImage"},
      {"GET", "/core/resources/images/x/y.png", 500, Err("unimplemented"), "", "GetImage"},
      {"GET", "/core/api/requests/list/5", 500, Err("unimplemented"), "", "GetRequests"},
      {"GET", "/core/api/requests/5", 500, Err("unimplemented"), "", "GetRequest"},
      // The last parameter takes the rest of the path, which the binder rejects.
      {"GET", "/core/api/requests/5/6", 400,
       Err("Invalid format for parameter id: error binding string parameter: strconv.ParseInt: "
           "parsing \"5/6\": invalid syntax"),
       "", ""},
  };
  for (const auto& c : cases) {
    server_.last_operation.clear();
    auto x = Serve({c.method, c.target});
    EXPECT_EQ(x->response().status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(x->response().body(), c.body) << c.method << " " << c.target;
    EXPECT_EQ(x->response().headers().Get("Allow"), c.allow) << c.method << " " << c.target;
    EXPECT_EQ(server_.last_operation, c.operation) << c.method << " " << c.target;
  }
}

// Binder cases: the 400 answer names the first parameter that fails, with
// the binder's own cause.
TEST_F(InterfaceTest, BadParametersAnswer400) {
  const std::string kInt = "error binding string parameter: strconv.ParseInt: parsing ";
  struct Case {
    std::string method, target, message;
  };
  const Case cases[] = {
      {"DELETE", "/core/brokers/management/abc", "id: " + kInt + "\"abc\": invalid syntax"},
      {"DELETE", "/core/brokers/management/7.0", "id: " + kInt + "\"7.0\": invalid syntax"},
      {"DELETE", "/core/brokers/management/0x7", "id: " + kInt + "\"0x7\": invalid syntax"},
      {"DELETE", "/core/brokers/management/9223372036854775808",
       "id: " + kInt + "\"9223372036854775808\": value out of range"},
      {"GET", "/core/actions?page=", "page: " + kInt + "\"\": invalid syntax"},
      {"GET", "/core/actions?page=1_000", "page: " + kInt + "\"1_000\": invalid syntax"},
      {"GET", "/core/actions?page=1&page=2", "page: multiple values for single value parameter 'page'"},
      {"GET", "/core/actions?search=a&search=b", "search: multiple values for single value parameter 'search'"},
      {"GET", "/core/actions?oldestFirst=yes",
       "oldestFirst: error binding string parameter: strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"GET", "/core/actions?oldestFirst=tRUE",
       "oldestFirst: error binding string parameter: strconv.ParseBool: parsing \"tRUE\": invalid syntax"},
      {"GET", "/core/actions?fromDate=2024-01-02%2010:00:00",
       "fromDate: error parsing '2024-01-02 10:00:00' as RFC3339 or 2006-01-02 time: parsing time "
       "\"2024-01-02 10:00:00\" as \"2006-01-02\": extra text: \" 10:00:00\""},
      // Query keys bind in record order, whatever their order in the query.
      {"GET", "/core/actions?perPage=x&page=y", "page: " + kInt + "\"y\": invalid syntax"},
      {"POST", "/core/brokers/management/copy/7", "brokerName: query parameter 'brokerName' is required"},
      // Path values before query keys.
      {"POST", "/core/brokers/management/copy/x", "id: " + kInt + "\"x\": invalid syntax"},
      {"GET", "/core/favorites/isFavorite?type=T", "resourceName: query parameter 'resourceName' is required"},
      // A key differing only in case is another key.
      {"GET", "/core/favorites/isFavorite?ResourceName=a&type=T",
       "resourceName: query parameter 'resourceName' is required"},
      // A piece holding ";" is dropped whole.
      {"GET", "/core/favorites/isFavorite?resourceName=a;type=T",
       "resourceName: query parameter 'resourceName' is required"},
      {"GET", "/core/topics/c/a%zzb", "topicName: error unescaping path parameter 'topicName': invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    server_.calls = 0;
    auto x = Serve({c.method, c.target});
    EXPECT_EQ(x->response().status(), 400) << c.target;
    EXPECT_EQ(x->response().body(), Err("Invalid format for parameter " + c.message)) << c.target;
    EXPECT_EQ(server_.calls, 0) << c.target;
  }
}

TEST_F(InterfaceTest, ParametersBindByKind) {
  Get("/core/actions?page=%2B7&perPage=007&oldestFirst=True&types=A&types=b,c&types=&fromDate=2024-05-06&"
      "toDate=2024-05-06T07:08:09.5%2B02:00&search=a+b%2Bc");
  ASSERT_EQ(server_.last_operation, "GetActions");
  const GetActionsParams& p = server_.Last<GetActionsRequestObject>().Params;
  EXPECT_EQ(p.Page, 7);
  EXPECT_EQ(p.PerPage, 7);
  EXPECT_EQ(p.OldestFirst, true);
  ASSERT_TRUE(p.Types.has_value());
  ASSERT_EQ(p.Types->size(), 3u);
  EXPECT_EQ((*p.Types)[1], "b,c");
  EXPECT_EQ((*p.Types)[2], "");
  EXPECT_EQ(p.Search, "a b+c");
  ASSERT_TRUE(p.FromDate.has_value());
  EXPECT_EQ(FormatRfc3339(*p.FromDate), "2024-05-06T00:00:00Z");
  EXPECT_EQ(FormatRfc3339(*p.ToDate), "2024-05-06T07:08:09.5+02:00");

  // Absent stays absent; an empty timestamp is the zero time; a repeated
  // timestamp binds its first value.
  Get("/core/actions?fromDate=&toDate=2024-01-01&toDate=bad");
  const GetActionsParams& q = server_.Last<GetActionsRequestObject>().Params;
  EXPECT_FALSE(q.Page.has_value());
  EXPECT_FALSE(q.Types.has_value());
  ASSERT_TRUE(q.FromDate.has_value());
  EXPECT_TRUE(q.FromDate->IsZero());
  EXPECT_EQ(FormatRfc3339(*q.ToDate), "2024-01-01T00:00:00Z");

  Get("/core/actions?page=-9223372036854775808");
  EXPECT_EQ(server_.Last<GetActionsRequestObject>().Params.Page, INT64_MIN);
}

// Path values are decoded exactly once, whatever form of the path the
// router matched: "50%2541" reaches the operation as "50%41".
TEST_F(InterfaceTest, PathValuesDecodedOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"50%2541", "50%41"}, {"a%2Fb", "a/b"}, {"a%20b", "a b"}, {"a+b", "a+b"},
      {"100%25", "100%"},   {"x,y", "x,y"},
  };
  for (const auto& [sent, want] : cases) {
    auto x = Get("/core/topics/c1/" + sent);
    ASSERT_EQ(server_.last_operation, "GetTopicDetails") << sent;
    EXPECT_EQ(server_.Last<GetTopicDetailsRequestObject>().TopicName, want) << sent;
    EXPECT_EQ(server_.Last<GetTopicDetailsRequestObject>().ClusterName, "c1");
  }
}

TEST_F(InterfaceTest, JsonBodies) {
  // A union body keeps every member it was sent.
  auto x = Json("POST", "/core/brokers/management?x=1",
                R"({"type":"KAFKA","name":"k1","bootstrapServers":"h:9092"} trailing)");
  ASSERT_EQ(server_.last_operation, "AddBroker");
  const auto& add = server_.Last<AddBrokerRequestObject>();
  ASSERT_TRUE(add.Body.has_value());
  auto text = ::zevu::json::Encode(*add.Body);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"bootstrapServers\":\"h:9092\""), std::string::npos) << *text;
  EXPECT_NE(text->find("\"name\":\"k1\""), std::string::npos) << *text;

  // Declared length 0: an empty value whatever the media type.
  Serve({"POST", "/core/groups", "", {{"Content-Length", "0"}, {"Content-Type", "text/plain"}}});
  ASSERT_EQ(server_.last_operation, "CreateUserGroup");
  EXPECT_TRUE(server_.Last<CreateUserGroupRequestObject>().Body.has_value());

  Json("POST", "/core/groups", R"({"name":"g"})", "application/json; charset=utf-8");
  ASSERT_EQ(server_.last_operation, "CreateUserGroup");

  struct Case {
    std::string body, content_type;
    int status;
    std::string message;
  };
  const Case bad[] = {
      {R"({"name":"g"})", "Application/JSON", 415, "Unsupported Media Type"},
      {R"({"name":"g"})", "text/json", 415, "Unsupported Media Type"},
      {R"({"name":"g"})", "", 415, "Unsupported Media Type"},
      {"{", "application/json", 400, "unexpected EOF"},
      {"   ", "application/json", 400, "EOF"},
      {"{x}", "application/json", 400,
       "Syntax error: offset=2, error=invalid character 'x' looking for beginning of object key string"},
      {R"({"name": 5})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=name, offset=10"},
  };
  for (const auto& c : bad) {
    server_.calls = 0;
    std::map<std::string, std::string> h;
    if (!c.content_type.empty()) h["Content-Type"] = c.content_type;
    auto y = Serve({"POST", "/core/groups", c.body, h});
    EXPECT_EQ(y->response().status(), c.status) << c.body << " " << c.content_type;
    EXPECT_EQ(y->response().body(), Err(c.message)) << c.body << " " << c.content_type;
    EXPECT_EQ(server_.calls, 0);
  }
}

TEST_F(InterfaceTest, OptionalJsonBody) {
  Json("POST", "/core/actions/all", "  \n");
  ASSERT_EQ(server_.last_operation, "GetAllActions");
  EXPECT_FALSE(server_.Last<GetAllActionsRequestObject>().Body.has_value());

  Serve({"POST", "/core/actions/all", "", {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}});
  ASSERT_EQ(server_.last_operation, "GetAllActions");
  EXPECT_FALSE(server_.Last<GetAllActionsRequestObject>().Body.has_value());

  Serve({"POST", "/core/actions/all", "", {{"Content-Length", "0"}}});
  ASSERT_TRUE(server_.Last<GetAllActionsRequestObject>().Body.has_value());
  EXPECT_TRUE(server_.Last<GetAllActionsRequestObject>().Body->empty());

  Json("POST", "/core/actions/all", R"([{"id":3,"login":"u"}])");
  const auto& body = server_.Last<GetAllActionsRequestObject>().Body;
  ASSERT_TRUE(body.has_value());
  ASSERT_EQ(body->size(), 1u);
  EXPECT_EQ((*body)[0].login, "u");

  server_.calls = 0;
  auto x = Json("POST", "/core/actions/all", "[{");
  EXPECT_EQ(x->response().status(), 400);
  EXPECT_EQ(x->response().body(), Err("unexpected EOF"));
  EXPECT_EQ(server_.calls, 0);
}

TEST_F(InterfaceTest, MapBodyTakesPathValues) {
  Json("PUT", "/core/artemis/queues/b1/a1/q1", R"({"maxConsumers":"5","queueName":"other"})");
  ASSERT_EQ(server_.last_operation, "UpdateQueue");
  const auto& body = server_.Last<UpdateQueueRequestObject>().Body;
  ASSERT_TRUE(body.has_value());
  const std::map<std::string, std::string> want = {
      {"brokerName", "b1"}, {"addressName", "a1"}, {"queueName", "other"}, {"maxConsumers", "5"}};
  EXPECT_EQ(*body, want);
}

TEST_F(InterfaceTest, MultipartAndRawBodies) {
  // A body that is no multipart is of a media type the operation does not
  // take; a multipart one without its boundary cannot be read.
  struct Case {
    std::string content_type, message;
    int status;
  };
  const Case bad[] = {
      {"application/json", "request Content-Type isn't multipart/form-data", 415},
      {"multipart/form-data", "no multipart boundary param in Content-Type", 400},
  };
  for (const auto& c : bad) {
    server_.calls = 0;
    auto x = Serve({"POST", "/core/brokers/management/import", "{}", {{"Content-Type", c.content_type}}});
    EXPECT_EQ(x->response().status(), c.status);
    EXPECT_EQ(x->response().body(), Err(c.message));
    EXPECT_EQ(server_.calls, 0);
  }
  auto mp = Serve({"POST", "/core/brokers/management/import", "--xy--", {{"Content-Type", "Multipart/Mixed; boundary=\"xy\""}}});
  ASSERT_EQ(server_.last_operation, "ImportBrokers");
  EXPECT_EQ(server_.Last<ImportBrokersRequestObject>().Body.boundary, "xy");
  EXPECT_EQ(server_.Last<ImportBrokersRequestObject>().Body.Data(), "--xy--");

  auto raw = Serve({"POST", "/core/api/grpc/proto", "syntax = \"proto3\";", {{"Content-Type", "text/weird"}}});
  ASSERT_EQ(server_.last_operation, "CreateGrpcProto");
  EXPECT_EQ(server_.Last<CreateGrpcProtoRequestObject>().Body.Data(), "syntax = \"proto3\";");

  // Text nested deeper than any reader may recurse never reaches the
  // operation, in a multipart part or a raw body; binary parts are not
  // looked at as text.
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  const std::string binary = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1001, '{') + "\xff";
  struct Deep {
    std::string target, content_type, body;
    int status;
  };
  const Deep deeps[] = {
      {"/core/brokers/management/import", "multipart/form-data; boundary=xy",
       "--xy\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" + deep + "\r\n--xy--\r\n", 400},
      {"/core/api/grpc/proto", "text/plain", "message M " + std::string(1001, '{') + std::string(1001, '}'), 400},
      {"/core/brokers/management/import", "multipart/form-data; boundary=xy",
       "--xy\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" + binary + "\r\n--xy--\r\n", 0},
  };
  for (const Deep& d : deeps) {
    server_.calls = 0;
    auto x = Serve({"POST", d.target, d.body, {{"Content-Type", d.content_type}}});
    if (d.status == 0) {
      EXPECT_EQ(server_.calls, 1) << d.target;
      continue;
    }
    EXPECT_EQ(x->response().status(), d.status) << d.target;
    EXPECT_EQ(x->response().body(), Err("request body is nested deeper than 1000 levels")) << d.target;
    EXPECT_EQ(server_.calls, 0) << d.target;
  }
}

TEST_F(InterfaceTest, JsonResponses) {
  GetActions200JSONResponse actions;
  actions.actions.emplace();
  actions.actions->push_back(ActionDto{.login = std::string("<a&b>")});
  actions.pageCount = 2;
  server_.script["GetActions"] = GetActionsResponseObject(actions);
  auto x = Get("/core/actions");
  EXPECT_EQ(x->response().status(), 200);
  EXPECT_EQ(x->response().headers().Get("Content-Type"), "application/json");
  EXPECT_EQ(x->response().body(), "{\"actions\":[{\"login\":\"\\u003ca\\u0026b\\u003e\"}],\"pageCount\":2}\n");

  server_.script["GetUserParameters"] = GetUserParametersResponseObject(GetUserParameters200JSONResponse{});
  x = Get("/core/parameters");
  // A list answer never made is written as null, an empty one as [].
  EXPECT_EQ(x->response().body(), "null\n");
  GetUserParameters200JSONResponse none;
  none.body.emplace();
  server_.script["GetUserParameters"] = GetUserParametersResponseObject(none);
  EXPECT_EQ(Get("/core/parameters")->response().body(), "[]\n");

  server_.script["CompleteOnboarding"] = CompleteOnboardingResponseObject(CompleteOnboarding204Response{});
  x = Json("POST", "/core/onboarding/complete", "{}");
  EXPECT_EQ(x->response().status(), 204);
  EXPECT_EQ(x->response().body(), "");
  EXPECT_FALSE(x->response().headers().Has("Content-Type"));

  server_.script["GetQuery"] = GetQueryResponseObject(GetQuery500Response{});
  x = Get("/core/ksqldb/queries/b/q");
  EXPECT_EQ(x->response().status(), 500);
  EXPECT_EQ(x->response().body(), "");
}

TEST_F(InterfaceTest, NoResponseValueAnswers500) {
  server_.script["GetApplicationInfo"] = GetApplicationInfoResponseObject();
  auto x = Get("/core/info");
  EXPECT_EQ(x->response().status(), 500);
  EXPECT_EQ(x->response().body(), Err("operation GetApplicationInfo returned no response"));
}

TEST_F(InterfaceTest, OperationErrorsReachTheErrorHandler) {
  server_.script["GetBrokers"] = HttpError(404, "broker not found");
  auto x = Get("/core/brokers");
  EXPECT_EQ(x->response().status(), 404);
  EXPECT_EQ(x->response().body(), Err("broker not found"));
}


TEST_F(InterfaceTest, DownloadsCarryTheirHeaders) {
  int closed = 0;
  ExportBrokers200ApplicationoctetStreamResponse dl;
  dl.Body = std::make_shared<CountingSource>("sealed", &closed);
  dl.ContentLength = 6;
  dl.Headers.ContentDisposition = "attachment; filename=\"zevu-brokers-2026-01-02.zevuexp\"";
  dl.Headers.XZevuExportedCount = 3;
  server_.script["ExportBrokers"] = ExportBrokersResponseObject(dl);
  auto x = Json("POST", "/core/brokers/management/export", R"({"ids":[1,2]})");
  EXPECT_EQ(x->response().status(), 200);
  EXPECT_EQ(x->response().body(), "sealed");
  const auto& h = x->response().headers();
  EXPECT_EQ(h.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(h.Get("Content-Length"), "6");
  EXPECT_EQ(h.Get("Content-Disposition"), "attachment; filename=\"zevu-brokers-2026-01-02.zevuexp\"");
  EXPECT_EQ(h.Get("X-Zevu-Exported-Count"), "3");
  EXPECT_EQ(closed, 1);

  ExportCollection200ApplicationoctetStreamResponse plain;
  plain.Body = std::make_shared<CountingSource>("abc", &closed);
  server_.script["ExportCollection"] = ExportCollectionResponseObject(plain);
  x = Get("/core/api/collections/5/export?type=ZEVU");
  EXPECT_EQ(x->response().body(), "abc");
  EXPECT_FALSE(x->response().headers().Has("Content-Length"));
  EXPECT_FALSE(x->response().headers().Has("Content-Disposition"));
  EXPECT_EQ(closed, 2);
}

// An own writer encodes the whole body before it writes the status, so an
// encoding failure is still answered as an error.
TEST_F(InterfaceTest, EncodingFailureAnswersErrorBeforeStatus) {
  ConnectorWireResponse wire;
  wire.name = "c";
  server_.script["CreateActiveConnector"] = CreateActiveConnectorResponseObject(wire);
  auto x = Json("POST", "/core/kafka/connect/b/connectors/c", R"({"k":"v"})");
  EXPECT_EQ(x->response().status(), 200);
  EXPECT_EQ(x->response().body(), "{\"name\":\"c\"}\n");
  // The configuration as sent: the path values stay out of it.
  EXPECT_EQ(*server_.Last<CreateActiveConnectorRequestObject>().Body, (std::map<std::string, std::string>{{"k", "v"}}));

  EXPECT_FALSE(::zevu::json::Encode(std::nan("")).has_value());
}

}  // namespace
}  // namespace zevu::api
