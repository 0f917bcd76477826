// The "/context/" interface as generated from api/context.yaml into
// zevu::api::context: its route table, the binding of its path and header
// values, its writers and its empty area, over its scripted implementation;
// and the header binding of the runtime, which any description may use.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/context/gen/context/types.h"
#include "api/context/gen/model/BpmTaskDto.h"
#include "api/context/gen/operations.h"
#include "api/context/gen/routes.h"
#include "api/context/gen/testing_server.h"
#include "api/runtime/bind.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/common/json/codec.h"

namespace zevu::api::context {
namespace {

// The parts of an answer that the tests compare. Get copies them out of the exchange, which is
// gone once Get returns; the answer's headers are not kept.
struct Served {
  int status = 0;
  std::string body;
};

// One GET through the routes of `ops` and the central error handler.
Served Get(const Operations& ops, const std::string& target,
           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  // Router, pipeline and exchange are built anew for each call, so one test can serve different
  // Operations in turn without their routes mixing.
  http::Router router;
  RegisterRoutes(router, ops);
  http::Pipeline pipeline(router, {}, http::CentralErrorHandler);
  http::ExchangeBuilder b;
  b.request().set_method("GET");
  b.request().set_target(target);
  // Add keeps a repeated name as a further value, where a map or a replacing setter would drop the
  // first. The rows that send Authorization twice depend on it.
  for (const auto& [name, value] : headers) b.request().mutable_headers().Add(name, value);
  http::Dispatch(pipeline, b);
  auto x = b.Release();
  return {x->response().status(), x->response().body()};
}

// A failed decode marks the test as failed but does not stop it, since a gtest ASSERT cannot be
// used in a function that returns a value. The caller then goes on with whatever `v` holds.
template <class T>
T FromJson(std::string_view text) {
  T v{};
  auto st = json::Decode(text, v);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message()) << " in " << text;
  return v;
}

TEST(ContextInterfaceTest, RoutesAreTheDescriptionsInItsOrder) {
  auto table = RouteTable();
  // Rows are compared by index, so a moved route fails as surely as a missing one. Fixed paths
  // come before the parameter paths that would also fit them: POST "/context/sql" before POST
  // "/context/:scenarioId", and "/context/scenarios/deploy" before "/context/scenarios/:uuid".
  const std::vector<std::pair<std::string, std::string>> want = {
      {"POST", "/context/message"},
      {"GET", "/context/messages/:brokerName/:queueName"},
      {"POST", "/context/messages/:brokerName/:queueName"},
      {"GET", "/context/rest/request/:scenarioId/:taskId"},
      {"POST", "/context/rest/request/:scenarioId/:taskId"},
      {"POST", "/context/scenarios/deploy"},
      {"POST", "/context/scenarios/stop/:uuid"},
      {"GET", "/context/scenarios/:scenarioUuid/task/:taskUuid"},
      {"DELETE", "/context/scenarios/:uuid"},
      {"POST", "/context/scenarios/:uuid"},
      {"POST", "/context/sql"},
      {"GET", "/context/:scenarioId"},
      {"POST", "/context/:scenarioId"},
  };
  // This has to stop the test: with a shorter table the loop and the fixed indexes below would
  // read past its end.
  ASSERT_EQ(table.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table[i].method, want[i].first) << i;
    EXPECT_EQ(table[i].path, want[i].second) << i;
  }
  // Index 7 is the GET of a scenario's task and 11 the GET of "/context/:scenarioId"; a route
  // added before them shifts both numbers. `operation` is the spelling that also keys the scripted
  // answers, while `operation_id` begins in lower case.
  EXPECT_EQ(table[7].operation_id, "getTask");
  EXPECT_EQ(table[11].operation, "GetContext");
  for (const auto& r : table) EXPECT_EQ(r.area, "context");
}

// Answers are scripted under the operation's name and stay in place between requests, so the one
// for GetContext serves both "/context/7" and "/context/8".
TEST(ContextInterfaceTest, AnswersAreWrittenByTheDescription) {
  ScriptedStrictServer server;
  // A free-form object is written as the area made it (integers past 2^53
  // stay exact).
  GetContext200JSONResponse variables;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through one would give
  // ...992 in the answer.
  variables.body = RawJson(R"({"Z":[true],"a":"x","big":9007199254740993,"c":{"y":2,"z":null}})");
  server.script["GetContext"] = GetContextResponseObject(variables);
  // A record in its declared order; an enumeration's unknown value as read.
  GetTask200JSONResponse task;
  // The cast picks the record part of the response, so only that is assigned. The text names uuid
  // first and iterations last, while the expected answer has them the other way round, which shows
  // that the input's order does not carry over.
  static_cast<BpmTaskDto&>(task) =
      FromJson<BpmTaskDto>(R"({"uuid":"t1","type":"PAUSE","properties":{"type":"REST"},"iterations":2})");
  server.script["GetTask"] = GetTaskResponseObject(task);

  Served got = Get(server.operations(), "/context/7", {{"Authorization", "Bearer t"}});
  EXPECT_EQ(got.status, 200);
  // The written body ends in a newline that the scripted text does not have.
  EXPECT_EQ(got.body, "{\"Z\":[true],\"a\":\"x\",\"big\":9007199254740993,\"c\":{\"y\":2,\"z\":null}}\n");
  EXPECT_EQ(server.Last<GetContextRequestObject>().ScenarioId, 7);
  EXPECT_EQ(server.Last<GetContextRequestObject>().Params.Authorization, "Bearer t");

  // One request covers three binding rules: a negative id is a valid number, "%20" in a path value
  // arrives as a blank, and the header is found under a lower-case name.
  got = Get(server.operations(), "/context/scenarios/-3/task/a%20b", {{"authorization", "lower"}});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "{\"iterations\":2,\"properties\":{\"type\":\"REST\"},\"type\":\"PAUSE\",\"uuid\":\"t1\"}\n");
  EXPECT_EQ(server.Last<GetTaskRequestObject>().ScenarioUuid, -3);
  EXPECT_EQ(server.Last<GetTaskRequestObject>().TaskUuid, "a b");
  EXPECT_EQ(server.Last<GetTaskRequestObject>().Params.Authorization, "lower");

  // Without the header the parameter is nullopt, not an empty text, and nothing remains of the
  // "Bearer t" sent earlier.
  got = Get(server.operations(), "/context/8");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(server.Last<GetContextRequestObject>().Params.Authorization, std::nullopt);
}

// The rows over `empty` fix the order of the steps: a good id gives 500 "unimplemented", but a bad
// id or a doubled header still gives 400, so values are bound before the lack of an implementation
// is noticed.
TEST(ContextInterfaceTest, BadValuesAreRefusedBeforeTheAreaAndAnEmptyAreaIsUnimplemented) {
  ScriptedStrictServer server;
  const Operations empty;
  struct Case {
    const char* name;
    const Operations* ops;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"id that is no number",
       &server.operations(),
       "/context/x1",
       {},
       400,
       http::ErrorBody("Invalid format for parameter scenarioId: error binding string parameter: strconv.ParseInt: "
                       "parsing \"x1\": invalid syntax")},
      {"Authorization twice",
       &server.operations(),
       "/context/1",
       {{"Authorization", "a"}, {"AUTHORIZATION", "b"}},
       400,
       http::ErrorBody("Expected one value for Authorization, got 2")},
      {"no area", &empty, "/context/1", {}, 500, http::ErrorBody("unimplemented")},
      {"no area, bad id",
       &empty,
       "/context/x1",
       {},
       400,
       http::ErrorBody("Invalid format for parameter scenarioId: error binding string parameter: strconv.ParseInt: "
                       "parsing \"x1\": invalid syntax")},
      {"no area, Authorization twice",
       &empty,
       "/context/scenarios/1/task/t",
       {{"Authorization", "a"}, {"Authorization", "b"}},
       400,
       http::ErrorBody("Expected one value for Authorization, got 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by the rows, so the count is reset for the check at the end to speak of
    // this row alone.
    server.calls = 0;
    Served got = Get(*c.ops, c.target, c.headers);
    EXPECT_EQ(got.status, c.status) << got.body;
    // A row with an empty body leaves the body unchecked.
    if (!c.body.empty()) {
      EXPECT_EQ(got.body, c.body);
    }
    EXPECT_EQ(server.calls, 0);
  }
}

// Header values of every kind, required and optional.
TEST(HeaderBindingTest, ValuesAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> values;  // of the header "X-Count"
    std::string required_error;       // "" : bound
    std::string optional_error;
  };
  // Each row is bound twice, as a required and as an optional value. The two differ only when the
  // header is absent; a doubled or malformed value is an error for the optional one too. "1 2"
  // shows that the whole text must be a number, not just its start.
  const Case cases[] = {
      {"absent", {}, "Header parameter X-Count is required, but not found", ""},
      {"one", {"12"}, "", ""},
      {"twice", {"1", "2"}, "Expected one value for X-Count, got 2", "Expected one value for X-Count, got 2"},
      {"no number",
       {"1 2"},
       "Invalid format for parameter X-Count: error binding string parameter: strconv.ParseInt: parsing \"1 2\": "
       "invalid syntax",
       "Invalid format for parameter X-Count: error binding string parameter: strconv.ParseInt: parsing \"1 2\": "
       "invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Headers h;
    // An unrelated header is present in every row, so "absent" means that the name is missing, not
    // that there are no headers at all.
    h.Add("Other", "x");
    // Sent as "x-count" but asked for as "X-Count": the lookup ignores case, and the messages use
    // the name asked for.
    for (const auto& v : c.values) h.Add("x-count", v);
    int64_t required = 0;
    auto err = bind::Header(h, "X-Count", required);
    EXPECT_EQ(err ? err->message() : "", c.required_error);
    if (err) {
      EXPECT_EQ(StatusOf(*err), 400);
    }
    std::optional<int64_t> optional;
    err = bind::Header(h, "X-Count", optional);
    EXPECT_EQ(err ? err->message() : "", c.optional_error);
    // 12 is the value of the one row that binds; a further row without an error would have to send
    // 12 as well or bring its own expected number.
    if (c.required_error.empty()) {
      EXPECT_EQ(required, 12);
      EXPECT_EQ(optional, 12);
    }
    if (c.values.empty()) {
      EXPECT_EQ(optional, std::nullopt);
    }
  }
  // Texts are taken whole: no decoding, blanks kept.
  http::Headers h;
  h.Add("Authorization", " Bearer a%20b ");
  std::string text;
  // False means that no error came back. The "%20" stays as it is here, unlike in a path value.
  EXPECT_FALSE(bind::Header(h, "authorization", text));
  EXPECT_EQ(text, " Bearer a%20b ");
}

}  // namespace
}  // namespace zevu::api::context
