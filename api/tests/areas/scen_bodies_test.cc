// Scenario operations, request side: every route reaches its operation with
// path and query values bound, JSON bodies decode into their records (plain
// records drop unknown members, step-properties and start-variable unions keep
// every member), and malformed bodies are refused before the operation runs.
#include <functional>
#include <string>
#include <vector>

#include "api/gen/scenario_schedules/types.h"
#include "api/gen/scenarios/types.h"
#include "api/tests/harness.h"
#include "libs/common/model/gen/PausePropertiesDto.h"
#include "libs/common/model/gen/ReadMessagePropertiesDto.h"
#include "libs/common/model/gen/SendMessagePropertiesDto.h"
#include "libs/common/model/gen/SendMessagePropertiesV1Dto.h"
#include "libs/common/model/gen/StartVariableBoolean.h"
#include "libs/common/model/gen/StartVariableDto.h"
#include "libs/common/model/gen/StartVariableNumber.h"
#include "libs/common/model/gen/StartVariableObject.h"
#include "libs/common/model/gen/StartVariableString.h"
#include "libs/common/model/gen/SubScenarioPropertiesDto.h"
#include "libs/common/model/gen/TaskConditionsDto.h"
#include "libs/common/model/gen/TaskPropertiesDto.h"
#include "libs/common/model/gen/TaskPropertiesV1Dto.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::Err;
using testing::FromJson;
using testing::kNoOperation;
using testing::SeenIs;
using testing::ToJson;

// The class adds nothing to the harness. Deriving it gives the request tests a suite name of their
// own, while RunTable and Run come from ApiHarness.
class ScenarioRequests : public ApiHarness {};

// The decoded body of the last call, written back by the interface writer.
template <class RO>
std::string LastBody(const ScriptedStrictServer& s) {
  // RO is the request record of one operation, so the same helper serves every operation that has
  // a body. The test uses EXPECT because ASSERT returns void and cannot be used in a function that
  // returns a string. After a missing body is reported, the "<absent>" text is returned, which
  // avoids reading an empty optional and cannot equal any JSON the tables expect.
  const auto& body = s.Last<RO>().Body;
  EXPECT_TRUE(body.has_value());
  return body ? ToJson(*body) : std::string("<absent>");
}

// ---------------------------------------------------------------------------
// Operations without a body: the route, the path values and the query record.

TEST_F(ScenarioRequests, RoutesBindPathAndQueryValues) {
  // A row pairs one request line with the operation it must reach. The check then reads the typed
  // request the scripted server recorded. Rows whose route carries no values, such as the groups
  // list and chart3, pass nullptr because there is nothing to read.
  struct Case {
    std::string method, target, operation;
    std::function<void(const ScriptedStrictServer&)> check;
  };
  // Several rows exist because their paths overlap. GET /core/scenarios/groups must reach
  // GetGroups instead of being taken as a scenario id, and monitoring/chart3 must win over
  // monitoring/42 in the same way. When a route with a fixed segment is added, put it here next to
  // the parameter route it overlaps, so that a wrong match shows up as a different operation name.
  const Case cases[] = {
      {"GET", "/core/scenarios?groupId=7&page=2&perPage=50&search=ord&onlyFavorites=true&state=DONE&state=ERROR",
       "GetScenarios",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetScenariosRequestObject>().Params;
         // GroupId is an optional compared directly with a plain value. An unset optional is
         // unequal to 7, so this one line checks both that the parameter was bound and that it has
         // the right value.
         EXPECT_EQ(p.GroupId, 7);
         EXPECT_EQ(p.Page, 2);
         EXPECT_EQ(p.PerPage, 50);
         EXPECT_EQ(p.Search, "ord");
         EXPECT_EQ(p.OnlyFavorites, true);
         // State is a list built from the repeated key: state=DONE&state=ERROR gives two entries
         // in query order. The two ASSERT lines leave the lambda before the indexing below could
         // touch an unset or shorter list.
         ASSERT_TRUE(p.State.has_value());
         ASSERT_EQ(p.State->size(), 2u);
         EXPECT_EQ((*p.State)[0], "DONE");
         EXPECT_EQ((*p.State)[1], "ERROR");
       }},
      {"GET", "/core/scenarios", "GetScenarios",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetScenariosRequestObject>().Params;
         // Without a query string the optionals stay unset. A missing groupId must remain
         // distinguishable from groupId=0, and a missing state from an empty list.
         EXPECT_FALSE(p.GroupId.has_value());
         EXPECT_FALSE(p.State.has_value());
       }},
      {"POST", "/core/scenarios/copy/42?force=false", "CopyScenario",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CopyScenarioRequestObject>();
         EXPECT_EQ(r.Id, 42);
         EXPECT_EQ(r.Params.Force, false);
       }},
      {"GET", "/core/scenarios/groups", "GetGroups", nullptr},
      {"POST", "/core/scenarios/groups/team-a", "CreateGroup",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<CreateGroupRequestObject>().GroupName, "team-a"); }},
      {"DELETE", "/core/scenarios/groups/9?force=true", "DeleteGroup",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteGroupRequestObject>();
         EXPECT_EQ(r.Id, 9);
         EXPECT_EQ(r.Params.Force, true);
       }},
      {"PUT", "/core/scenarios/groups/9?groupName=ops", "RenameGroup",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<RenameGroupRequestObject>();
         EXPECT_EQ(r.Id, 9);
         EXPECT_EQ(r.Params.GroupName, "ops");
       }},
      {"GET",
       "/core/scenarios/history/42?page=1&perPage=20&state=DONE&launchType=SCHEDULE&dateSearchType=PERIOD"
       "&startDate=2026-01-01&endDate=2026-01-31T23:59:59Z&sortBy=END_TIME&sortOrder=DESC",
       "GetScenarioHistory",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetScenarioHistoryRequestObject>();
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.Params.Page, 1);
         // Here state is a single value, unlike the list that GetScenarios takes from the same
         // parameter name.
         EXPECT_EQ(r.Params.State, "DONE");
         EXPECT_EQ(r.Params.LaunchType, "SCHEDULE");
         EXPECT_EQ(r.Params.DateSearchType, "PERIOD");
         // The two dates are written in different forms, a bare date (2026-01-01) and a full time
         // with a zone (2026-01-31T23:59:59Z). The test requires both to bind but checks only that
         // they are present, not which instant they became.
         EXPECT_TRUE(r.Params.StartDate.has_value());
         EXPECT_TRUE(r.Params.EndDate.has_value());
         EXPECT_EQ(r.Params.SortBy, "END_TIME");
         EXPECT_EQ(r.Params.SortOrder, "DESC");
       }},
      {"GET", "/core/scenarios/monitoring?page=3&perPage=5&sortBy=NAME&sortOrder=ASC", "GetScenariosMonitoring",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetScenariosMonitoringRequestObject>().Params;
         EXPECT_EQ(p.Page, 3);
         EXPECT_EQ(p.SortBy, "NAME");
         EXPECT_EQ(p.SortOrder, "ASC");
       }},
      {"GET", "/core/scenarios/monitoring/chart3", "GetScenariosChart3", nullptr},
      {"GET", "/core/scenarios/monitoring/42", "GetScenarioMonitoring",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetScenarioMonitoringRequestObject>().ScenarioId, 42); }},
      {"POST", "/core/scenarios/runs/42?fresh=true&runId=7", "RunScenario",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<RunScenarioRequestObject>();
         // The path id and the runId query value are both numbers, so the row uses 42 and 7 to
         // make a mix-up between them fail.
         EXPECT_EQ(r.Id, 42);
         EXPECT_EQ(r.Params.Fresh, true);
         EXPECT_EQ(r.Params.RunId, 7);
       }},
      {"POST", "/core/scenarios/schedule/launch/5", "LaunchScenarioSchedule",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<LaunchScenarioScheduleRequestObject>().ScheduleId, 5); }},
      {"POST", "/core/scenarios/schedule/stop/6", "StopScenarioSchedule",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<StopScenarioScheduleRequestObject>().ScheduleId, 6); }},
      {"DELETE", "/core/scenarios/schedule/7", "DeleteScenarioSchedule",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteScenarioScheduleRequestObject>().ScheduleId, 7); }},
      {"GET", "/core/scenarios/schedule/8", "GetScenarioSchedule",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetScenarioScheduleRequestObject>().ScheduleId, 8); }},
      {"GET", "/core/scenarios/schedules/42", "GetAllScenarioSchedules",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetAllScenarioSchedulesRequestObject>().ScenarioId, 42); }},
      {"POST", "/core/scenarios/stop/42", "StopScenario",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<StopScenarioRequestObject>().Id, 42); }},
      {"GET", "/core/scenarios/versions/42?page=2&perPage=10", "GetScenarioVersions",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetScenarioVersionsRequestObject>();
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.Params.Page, 2);
         EXPECT_EQ(r.Params.PerPage, 10);
       }},
      {"POST", "/core/scenarios/versions/42?versionName=v2&versionTimeout=PT5M", "CreateVersion",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateVersionRequestObject>();
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.Params.VersionName, "v2");
         // The timeout is compared with the same text the query carried, so PT5M must arrive
         // unchanged.
         EXPECT_EQ(r.Params.VersionTimeout, "PT5M");
       }},
      {"DELETE", "/core/scenarios/versions/42/3", "DeleteVersion",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteVersionRequestObject>();
         // Two numbers follow each other in the path, scenario first and version second. With 42
         // and 3 a swapped binding fails, which equal values would hide. The GET and POST rows on
         // the same path repeat the pair because each method has its own request record.
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.VersionId, 3);
       }},
      {"GET", "/core/scenarios/versions/42/3", "GetScenarioVersion",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetScenarioVersionRequestObject>();
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.VersionId, 3);
       }},
      {"POST", "/core/scenarios/versions/42/3", "ChangeVersion",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ChangeVersionRequestObject>();
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.VersionId, 3);
       }},
      {"DELETE", "/core/scenarios/42", "DeleteScenario",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteScenarioRequestObject>().Id, 42); }},
      {"GET", "/core/scenarios/42", "GetScenario",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetScenarioRequestObject>().Id, 42); }},
      {"PATCH", "/core/scenarios/42?scenarioName=renamed&timeout=PT1M&groupId=7&maxVersions=5&force=true",
       "RenameScenario",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<RenameScenarioRequestObject>();
         EXPECT_EQ(r.Id, 42);
         // Five query values are set at once, and the two numeric ones differ (7 and 5), so a
         // value stored under the wrong name is noticed.
         EXPECT_EQ(r.Params.ScenarioName, "renamed");
         EXPECT_EQ(r.Params.Timeout, "PT1M");
         EXPECT_EQ(r.Params.GroupId, 7);
         EXPECT_EQ(r.Params.MaxVersions, 5);
         EXPECT_EQ(r.Params.Force, true);
       }},
      {"PATCH", "/core/scenarios/42/7", "MoveScenario",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<MoveScenarioRequestObject>();
         // The PATCH path with a second segment moves the scenario: 42 is the scenario and 7 the
         // target group. The extra segment is what separates this route from the PATCH on
         // /core/scenarios/42 above.
         EXPECT_EQ(r.ScenarioId, 42);
         EXPECT_EQ(r.GroupId, 7);
       }},
      // The same path shape as GET/DELETE/PATCH "/core/scenarios/:id", with a
      // text parameter of its own.
      {"POST", "/core/scenarios/new-flow?groupId=7&timeout=PT1M&maxVersions=3", "AddScenario",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<AddScenarioRequestObject>();
         // The last segment is text here, so "new-flow" binds. The same position under GET, DELETE
         // and PATCH holds an integer, and text there ends in a binding error, as the "abc" row of
         // the next test shows.
         EXPECT_EQ(r.ScenarioName, "new-flow");
         EXPECT_EQ(r.Params.GroupId, 7);
         EXPECT_EQ(r.Params.Timeout, "PT1M");
         EXPECT_EQ(r.Params.MaxVersions, 3);
       }},
  };
  // RunTable turns a local row into the harness's own Case through this lambda. The local struct
  // hides that name, hence the qualified testing::Case. Status and body are not set, so the rows
  // look only at the operation called and the values it received.
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = {c.method, c.target}, .op = c.operation, .check = c.check};
  });
}

// Values that do not bind end the request in the binder: the operation is
// not called and the message names the parameter.
TEST_F(ScenarioRequests, UnboundValuesNeverReachTheOperation) {
  // An empty body field means the request is sent without any body; the mapping below decides this
  // per row. The message is the plain error text, before it is wrapped into a response body.
  struct Case {
    std::string method, target, body, message;
  };
  // Two kinds of failure are covered: a value that is present but is not an integer, and a
  // required query parameter that is missing. In the groups/9 and versions/42 rows the path id is
  // valid, so the missing query value is the only reason for the refusal. The message texts are
  // compared in full, so their wording is part of the contract.
  const Case cases[] = {
      {"GET", "/core/scenarios/abc", "",
       "Invalid format for parameter id: error binding string parameter: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      // The last path value takes the rest of the path.
      {"GET", "/core/scenarios/schedule/5/6", "",
       "Invalid format for parameter scheduleId: error binding string parameter: strconv.ParseInt: parsing "
       "\"5/6\": invalid syntax"},
      {"PUT", "/core/scenarios/groups/9", "", "Invalid format for parameter groupName: query parameter 'groupName' is required"},
      {"POST", "/core/scenarios/versions/42", "",
       "Invalid format for parameter versionName: query parameter 'versionName' is required"},
      // The required flag fails before the body is looked at, even a malformed one.
      {"POST", "/core/scenarios/share/42", "{x",
       "Invalid format for parameter shareResources: query parameter 'shareResources' is required"},
  };
  RunTable(cases, [](const Case& c) {
    // kNoOperation is the expected operation name when the handler must not run, so a request that
    // is answered with 400 but still reaches the operation fails the row. Err wraps the message in
    // the error body the server sends.
    return testing::Case{.call = c.body.empty() ? Call{c.method, c.target} : BodyCall(c.method, c.target, c.body),
                         .op = std::string(kNoOperation),
                         .status = 400,
                         .body = Err(c.message)};
  });
}

// ---------------------------------------------------------------------------
// JSON bodies.

// A scenario as the editor saves it: members out of order, an unknown member,
// a graph whose step properties carry members of their step kind, and start
// variables of several kinds.
constexpr const char* kScenarioIn = R"({"name":"orders flow","id":42,"extra":"dropped","groupId":7,
 "maxVersions":5,"timeout":"PT1M","validated":true,"status":"CREATED","lastRunState":"DONE",
 "schema":{"nodes":[
   {"uuid":"n1","type":"SCRIPT","position":{"y":20.25,"x":10.5},"dimension":{"width":100,"height":80},
    "properties":{"type":"SCRIPT","script":"setVariable(\"a\", 1);","zz":{"b":1,"a":[1,2]},"hasErrorEvent":false}},
   {"uuid":"n2","type":"TIMER","position":{"x":1,"y":-2},"properties":{"type":"TIMER","duration":"PT10S","hasErrorEvent":null}},
   {"uuid":"n3","properties":{"duration":"PT5S"},"children":[{"uuid":"c1","type":"REST",
    "properties":{"type":"REST","requestId":9007199254740993,"collectionId":2,"headersBindingRules":[]}}]}],
  "edges":[{"sourceRef":"n1","targetRef":"n2","id":"e1","type":"DEFAULT","conditionExpression":"a == 1"}]},
 "startVariables":[
   {"type":"NUMBER","name":"limit","value":0.1000000001,"note":"kept"},
   {"name":"cfg","type":"OBJECT","value":[{"value":"x","name":"inner","type":"STRING"}]},
   {"type":"number","name":" spaced ","value":1e39},
   {"value":true},
   null],
 "version":{"version":"abc123","actual":true,"id":3,"timeout":"","created":"2026-01-02T03:04:05.5Z","name":"orders flow"}})";

// Members in declared order, the unknown member dropped, union members sorted
// with every member kept (the null "hasErrorEvent" written back as read), the
// always-written members of the unions present.
constexpr const char* kScenarioOut =
    R"({"groupId":7,"id":42,"lastRunState":"DONE","maxVersions":5,"name":"orders flow","schema":{)"
    R"("edges":[{"conditionExpression":"a == 1","id":"e1","sourceRef":"n1","targetRef":"n2","type":"DEFAULT"}],)"
    R"("nodes":[)"
    R"({"dimension":{"height":80,"width":100},"position":{"x":10.5,"y":20.25},)"
    R"("properties":{"hasErrorEvent":false,"script":"setVariable(\"a\", 1);","type":"SCRIPT","zz":{"b":1,"a":[1,2]}},)"
    R"("type":"SCRIPT","uuid":"n1"},)"
    R"({"position":{"x":1,"y":-2},"properties":{"duration":"PT10S","hasErrorEvent":null,"type":"TIMER"},)"
    R"("type":"TIMER","uuid":"n2"},)"
    R"({"children":[{"properties":{"collectionId":2,"headersBindingRules":[],"requestId":9007199254740993,"type":"REST"},)"
    R"("type":"REST","uuid":"c1"}],"properties":{"duration":"PT5S","type":""},"uuid":"n3"}]},)"
    R"("startVariables":[)"
    R"({"name":"limit","note":"kept","type":"NUMBER","value":0.1000000001},)"
    R"({"name":"cfg","type":"OBJECT","value":[{"value":"x","name":"inner","type":"STRING"}]},)"
    R"({"name":" spaced ","type":"number","value":1e39},)"
    R"({"name":"","type":"","value":true},)"
    R"({"name":"","type":""}],)"
    R"("status":"CREATED","timeout":"PT1M","validated":true,)"
    R"("version":{"actual":true,"created":"2026-01-02T03:04:05.5Z","id":3,"name":"orders flow","timeout":"","version":"abc123"}})";

// An exported scenario being imported: the second-schema document and steps,
// the stored requests and templates it needs.
constexpr const char* kImportIn = R"({"scenario":{"name":"orders","id":42,"groupId":7,"maxVersions":3,
 "status":"CREATED","validated":true,"isShared":false,"authorLogin":"ann","timeout":"PT5M","unknown":[1],
 "bpmnProcess":{"nodes":[{"id":"t1","type":"REST","name":"call","position":{"x":0,"y":-1.5},"properties":{"dropped":true},
   "children":[{"uuid":"c1","type":"SCRIPT","properties":{"type":"SCRIPT","script":"x","zz":0}}]}],
   "errors":[{"id":"err1","errorCode":"E1"}]},
 "tasks":[
   {"type":"REST","uuid":"t1","id":1,"position":{"x":1,"y":2},
    "properties":{"type":"REST","requestId":10,"collectionId":2,"conditions":{"numberOfRepetition":3,"every":"PT1S"},
                  "headersBindingRules":[{"header":"X-Id","propertyName":"id"}],"extra":[1,{"k":"v"}]}},
   {"type":"PAUSE","properties":{"type":"PAUSE","duration":"PT1S","conditions":{}}},
   {"uuid":"t3","properties":{"conditions":null,"hasErrorEvent":true}}],
 "schema":{"nodes":[{"uuid":"n1","type":"START"}]}},
 "resources":{"requests":[{"url":"http://127.0.0.1:8080/orders","type":"REST","protocol":"HTTP","name":"get order",
   "method":"GET","id":10}],
  "templates":{"7":{"name":"order created"},"3":{"name":"order paid","unknown":1}}}})";

// Absent members differ by record: a task without a type is written with "type":"" (t3), while a
// missing uuid is simply left out (the PAUSE task). The "properties" of the bpmnProcess node t1
// are dropped as unknown, yet its child c1 keeps them, because the two are different records. The
// templates map comes out in key order, "3" before "7", whatever the input order was.
constexpr const char* kImportOut =
    R"({"resources":{"requests":[{"id":10,"method":"GET","name":"get order","protocol":"HTTP","type":"REST",)"
    R"("url":"http://127.0.0.1:8080/orders"}],"templates":{"3":{"name":"order paid"},"7":{"name":"order created"}}},)"
    R"("scenario":{"authorLogin":"ann","bpmnProcess":{"errors":[{"errorCode":"E1","id":"err1"}],"nodes":[)"
    R"({"children":[{"properties":{"script":"x","type":"SCRIPT","zz":0},"type":"SCRIPT","uuid":"c1"}],)"
    R"("id":"t1","name":"call","position":{"x":0,"y":-1.5},"type":"REST"}]},)"
    R"("groupId":7,"id":42,"isShared":false,"maxVersions":3,"name":"orders",)"
    R"("schema":{"nodes":[{"type":"START","uuid":"n1"}]},"status":"CREATED","tasks":[)"
    // "conditions" is an own member of the second schema: written from its
    // record, which knows only "numberOfRepetition".
    R"({"id":1,"position":{"x":1,"y":2},"properties":{"collectionId":2,"conditions":{"numberOfRepetition":3},)"
    R"("extra":[1,{"k":"v"}],"headersBindingRules":[{"header":"X-Id","propertyName":"id"}],"requestId":10,"type":"REST"},)"
    R"("type":"REST","uuid":"t1"},)"
    R"({"properties":{"conditions":{},"duration":"PT1S","type":"PAUSE"},"type":"PAUSE"},)"
    R"({"properties":{"conditions":null,"hasErrorEvent":true,"type":""},"type":"","uuid":"t3"}],)"
    R"("timeout":"PT5M","validated":true}})";

TEST_F(ScenarioRequests, JsonBodiesReachTheOperation) {
  // The body is checked in two ways. "written" turns the decoded record back into JSON, which must
  // equal "want" and so covers every member at once. "check" then reads typed fields, which
  // catches a value that survives in the text without having reached its field.
  struct Case {
    std::string method, target, body, operation, want;
    std::function<std::string(const ScriptedStrictServer&)> written;
    std::function<void(const ScriptedStrictServer&)> check;
  };
  // LastBody is named with the request record of the operation in the same row. A mismatch between
  // the two would look for a request that was never made, so change both together. The chart2 row
  // with "{}" shows that a body with no members is accepted and written back without any.
  const Case cases[] = {
      {"PUT", "/core/scenarios?force=true", kScenarioIn, "UpdateScenario", kScenarioOut,
       LastBody<UpdateScenarioRequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<UpdateScenarioRequestObject>();
         EXPECT_EQ(r.Params.Force, true);
         // The reference points into the recorded request, and the lines below read through it
         // without copying the scenario.
         const ScenarioDto& b = *r.Body;
         EXPECT_EQ(b.id, 42);
         EXPECT_EQ(b.status, "CREATED");
         // Schema and nodes are optionals, so the chain tests each one before looking inside it
         // and the size last. ASSERT then leaves the lambda on failure, which keeps the indexing
         // below from reading past the list.
         ASSERT_TRUE(b.schema && b.schema->nodes && b.schema->nodes->size() == 3);
         const BpmnNodeDto& n1 = (*b.schema->nodes)[0];
         ASSERT_TRUE(n1.position.has_value());
         // The body gives y before x for this node, so the differing values show that coordinates
         // are matched by name and not by position. Both 10.5 and 20.25 have exact binary forms,
         // which makes a plain equality test on doubles valid.
         EXPECT_EQ(n1.position->x, 10.5);
         EXPECT_EQ(n1.position->y, 20.25);
         ASSERT_TRUE(n1.properties.has_value());
         EXPECT_EQ(n1.properties->type, "SCRIPT");
         // An explicit false must arrive as set and false. The second node sends null for the same
         // member; its typed field is unset, although the written form still shows the null.
         EXPECT_EQ(n1.properties->hasErrorEvent, false);
         // null reads as not set.
         EXPECT_FALSE((*b.schema->nodes)[1].properties->hasErrorEvent.has_value());
         // The list holds five entries because the literal null at its end counts. It becomes an
         // empty start variable and is written as {"name":"","type":""} instead of being skipped,
         // so the positions of the other entries do not shift.
         ASSERT_TRUE(b.startVariables && b.startVariables->size() == 5);
         EXPECT_EQ((*b.startVariables)[0].name, "limit");
         EXPECT_EQ((*b.startVariables)[0].type, "NUMBER");
         // Names are not trimmed; kinds are not checked.
         EXPECT_EQ((*b.startVariables)[2].name, " spaced ");
         // The type "number" in lower case is accepted and stays as it was sent. No variable is
         // refused or changed here for having an unlisted kind; the fourth entry has no type at
         // all and is still read.
         EXPECT_EQ((*b.startVariables)[2].type, "number");
         ASSERT_TRUE(b.version.has_value());
         EXPECT_TRUE(b.version->actual);
         EXPECT_EQ(b.version->id, 3);
       }},
      {"POST", "/core/scenarios/monitoring/chart1",
       R"({"state":"ERROR","startTime":"2026-01-01","initiator":9007199254740993,"endTime":"2026-01-31","unknown":1})",
       "GetScenariosChart1", R"({"endTime":"2026-01-31","initiator":9007199254740993,"startTime":"2026-01-01","state":"ERROR"})",
       LastBody<GetScenariosChart1RequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<GetScenariosChart1RequestObject>().Body;
         // This number is 2^53 + 1, the first integer a double cannot hold. If the decoder went
         // through a double, 9007199254740993 would turn into 9007199254740992, so the row proves
         // that ids are read as 64-bit integers.
         EXPECT_EQ(b.initiator, 9007199254740993LL);
         EXPECT_EQ(b.state, "ERROR");
       }},
      {"POST", "/core/scenarios/monitoring/chart2", R"({"initiator":3,"state":"RUNNING"})", "GetScenariosChart2",
       R"({"initiator":3,"state":"RUNNING"})", LastBody<GetScenariosChart2RequestObject>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetScenariosChart2RequestObject>().Body->initiator, 3); }},
      {"POST", "/core/scenarios/monitoring/chart2", "{}", "GetScenariosChart2", "{}",
       LastBody<GetScenariosChart2RequestObject>, nullptr},
      {"POST", "/core/scenarios/schedule",
       R"({"scenarioId":42,"name":"nightly","cron":"0 0 2 * * *","enable":true,"iterations":0,"kind":"CRON"})",
       "AddScenarioSchedule", R"({"cron":"0 0 2 * * *","enable":true,"iterations":0,"name":"nightly","scenarioId":42})",
       LastBody<AddScenarioScheduleRequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<AddScenarioScheduleRequestObject>().Body;
         EXPECT_EQ(b.scenarioId, 42);
         // Zero is a value, not a missing member: "iterations":0 is read as set and appears again
         // in the written body.
         EXPECT_EQ(b.iterations, 0);
         // The row sends no fireTime, so the field is unset and the written body has no such
         // member. The unknown "kind" is gone as well, as for other plain records.
         EXPECT_FALSE(b.fireTime.has_value());
       }},
      // A time keeps its offset and its fraction.
      {"PUT", "/core/scenarios/schedule",
       R"({"id":5,"enable":false,"fireTime":"2026-03-01T02:00:00.123456789+03:00","name":""})",
       "UpdateScenarioSchedule", R"({"enable":false,"fireTime":"2026-03-01T02:00:00.123456789+03:00","id":5,"name":""})",
       LastBody<UpdateScenarioScheduleRequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<UpdateScenarioScheduleRequestObject>().Body;
         EXPECT_EQ(b.id, 5);
         // False and the empty name must both survive. The expected text contains "enable":false
         // and "name":"", so a writer that left out default values would fail this row.
         EXPECT_EQ(b.enable, false);
         // Only presence is tested on the typed time. The nine fraction digits and the +03:00
         // offset are held by the comparison with the written text, which would fail if the time
         // were converted to UTC or cut to microseconds.
         EXPECT_TRUE(b.fireTime.has_value());
       }},
      {"POST", "/core/scenarios/share/42?shareResources=true",
       R"({"userDtos":[{"login":"ann","id":2,"name":"Ann","surname":"Lee","smallImageLink":"/img/a.png","role":"x"},{"id":3}],"comment":"for review"})",
       "ShareScenario",
       R"({"comment":"for review","userDtos":[{"id":2,"login":"ann","name":"Ann","smallImageLink":"/img/a.png","surname":"Lee"},{"id":3}]})",
       LastBody<ShareScenarioRequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ShareScenarioRequestObject>();
         EXPECT_EQ(r.Id, 42);
         // This route requires the flag in the query, so it is set in the target even though the
         // row is about the body.
         EXPECT_TRUE(r.Params.ShareResources);
         ASSERT_TRUE(r.Body->userDtos && r.Body->userDtos->size() == 2);
         // The second user carries only an id. Its other members stay unset and are not written,
         // so it comes back as {"id":3}, while the unknown "role" of the first user disappears.
         EXPECT_EQ((*r.Body->userDtos)[1].id, 3);
       }},
      {"POST", "/core/scenarios/orders-copy/import", kImportIn, "ImportScenario", kImportOut,
       LastBody<ImportScenarioRequestObject>,
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ImportScenarioRequestObject>();
         // The name in the path and the name in the document are separate values: the path says
         // "orders-copy" and the body's scenario is still called "orders". Binding must not
         // overwrite one with the other.
         EXPECT_EQ(r.ScenarioName, "orders-copy");
         ASSERT_TRUE(r.Body->scenario && r.Body->scenario->tasks && r.Body->scenario->tasks->size() == 3);
         const TaskDto& t1 = (*r.Body->scenario->tasks)[0];
         EXPECT_EQ(t1.type, "REST");
         // Conditions are read twice over in effect: as a typed record, tested here, and as part
         // of the written properties. The optional must be tested before numberOfRepetition is
         // read through it.
         ASSERT_TRUE(t1.properties && t1.properties->conditions);
         EXPECT_EQ(t1.properties->conditions->numberOfRepetition, 3);
         // The third task sends "conditions":null. The typed field is unset, but the expected text
         // still has the null, so reading a member as absent does not erase it from what the union
         // writes.
         EXPECT_FALSE((*r.Body->scenario->tasks)[2].properties->conditions.has_value());
         ASSERT_TRUE(r.Body->resources && r.Body->resources->templates);
         // The templates are a map with the text keys "7" and "3", so two distinct keys give two
         // entries.
         EXPECT_EQ(r.Body->resources->templates->size(), 2u);
       }},
  };
  RunTable(cases, [](const Case& c) {
    // SeenIs joins the two views: it gets the function that writes the recorded body, the text it
    // must equal, and the row's own check, which may be nullptr.
    return testing::Case{
        .call = BodyCall(c.method, c.target, c.body), .op = c.operation, .check = SeenIs(c.written, c.want, c.check)};
  });
}

// A declared length of 0 hands the operation a present, empty body record.
TEST_F(ScenarioRequests, EmptyBodyIsPresentAndEmpty) {
  // No expected text is needed per row, since an empty record of any of these operations is
  // written as "{}".
  struct Case {
    std::string method, target, operation;
    std::function<std::string(const ScriptedStrictServer&)> written;
  };
  const Case cases[] = {
      {"PUT", "/core/scenarios", "UpdateScenario", LastBody<UpdateScenarioRequestObject>},
      {"POST", "/core/scenarios/schedule", "AddScenarioSchedule", LastBody<AddScenarioScheduleRequestObject>},
      {"PUT", "/core/scenarios/schedule", "UpdateScenarioSchedule", LastBody<UpdateScenarioScheduleRequestObject>},
      {"POST", "/core/scenarios/x/import", "ImportScenario", LastBody<ImportScenarioRequestObject>},
      {"POST", "/core/scenarios/monitoring/chart1", "GetScenariosChart1", LastBody<GetScenariosChart1RequestObject>},
  };
  RunTable(cases, [](const Case& c) {
    // The length is declared outright, and the headers given here name no content type. That
    // differs from the next test, where a body of white space fails with EOF and a non-empty body
    // with an empty content type gets 415.
    return testing::Case{.call = {c.method, c.target, "", {{"Content-Length", "0"}}},
                         .op = c.operation,
                         .check = SeenIs(c.written, "{}")};
  });
}

// Every JSON-body operation refuses a syntax error, a member of the wrong
// type deep in the record, a body of white space and a foreign media type,
// without calling the operation.
TEST_F(ScenarioRequests, MalformedBodiesAreRefused) {
  // The wrong-typed member depends on the operation's record, so its body and exact message are
  // kept with the target. The other malformed bodies are the same for all targets and are built in
  // the loop below.
  struct Target {
    std::string method, target;
    std::string nested_body, nested_message;
  };
  // The offset counts the bytes read up to the end of the bad value. In {"initiator":"u1"} the key
  // and colon end at byte 13 and "u1" takes four more, giving 17. The field path leaves out list
  // indexes, hence schema.nodes.uuid for the first node. The share target includes shareResources,
  // because a missing flag would be refused before the body was read.
  const Target targets[] = {
      {"PUT", "/core/scenarios", R"({"schema":{"nodes":[{"uuid":7}]}})",
       "Unmarshal type error: expected=string, got=number, field=schema.nodes.uuid, offset=29"},
      {"POST", "/core/scenarios/monitoring/chart1", R"({"initiator":"u1"})",
       "Unmarshal type error: expected=int64, got=string, field=initiator, offset=17"},
      {"POST", "/core/scenarios/monitoring/chart2", R"({"state":"DONE","initiator":true})",
       "Unmarshal type error: expected=int64, got=bool, field=initiator, offset=32"},
      {"POST", "/core/scenarios/schedule", R"({"name":"n","iterations":"5"})",
       "Unmarshal type error: expected=int64, got=string, field=iterations, offset=28"},
      {"PUT", "/core/scenarios/schedule", R"({"enable":"yes"})",
       "Unmarshal type error: expected=bool, got=string, field=enable, offset=15"},
      {"POST", "/core/scenarios/share/42?shareResources=false", R"({"userDtos":[{"id":"2"}]})",
       "Unmarshal type error: expected=int64, got=string, field=userDtos.id, offset=22"},
      {"POST", "/core/scenarios/orders/import", R"({"scenario":{"tasks":[{"position":{"x":"1"}}]}})",
       "Unmarshal type error: expected=float64, got=string, field=scenario.tasks.position.x, offset=42"},
  };
  // The content type varies here as well as the body, and so does the status: 400 for JSON that
  // cannot be read, 415 for a media type that is not accepted.
  struct Bad {
    std::string body, content_type;
    int status;
    std::string message;
  };
  // Seven targets with seven bad requests each make 49 calls, so an operation that handles its
  // body differently from the others stands out.
  for (const auto& t : targets) {
    // The table is rebuilt for each target because one row takes its body and message from it. In
    // {"name":"a",} the closing brace is byte 13, the reported offset. The 415 rows use
    // well-formed JSON, so the media type alone causes the refusal. "Application/JSON" is among
    // them, which fixes that the comparison respects letter case.
    const Bad bad[] = {
        {R"({"name":"a",})", "application/json", 400,
         "Syntax error: offset=13, error=invalid character '}' looking for beginning of object key string"},
        {R"({"name":"a")", "application/json", 400, "unexpected EOF"},
        {"  \n", "application/json", 400, "EOF"},
        {t.nested_body, "application/json", 400, t.nested_message},
        {R"({"name":"a"})", "text/plain", 415, "Unsupported Media Type"},
        {R"({"name":"a"})", "Application/JSON", 415, "Unsupported Media Type"},
        {R"({"name":"a"})", "", 415, "Unsupported Media Type"},
    };
    // The trace names the method, target, media type and body, since the same bad rows repeat for
    // every target and a row alone would not tell which call failed. The angle brackets make an
    // empty media type visible as <>.
    RunTable(bad, [&t](const Bad& b) {
      return testing::Case{.call = BodyCall(t.method, t.target, b.body, b.content_type),
                           .op = std::string(kNoOperation),
                           .status = b.status,
                           .body = Err(b.message),
                           .trace = t.method + " " + t.target + " <" + b.content_type + "> " + b.body};
    });
  }
}

// A start variable that is no object at all is the reader's own error.
TEST_F(ScenarioRequests, StartVariableThatIsNoObjectIsRefused) {
  // The list itself is valid, but its only element is the array [1,2]. Just the status and the
  // missing operation call are fixed here; the message text is left open.
  Run({.call = BodyCall("PUT", "/core/scenarios", R"({"startVariables":[[1,2]]})"),
       .op = std::string(kNoOperation),
       .status = 400});
}

// A member of a union that does not read ends the body with the union's own
// message, naming the member: the error's whole text, not the type error
// inside it.
TEST_F(ScenarioRequests, UnionMembersOfTheWrongTypeAreRefused) {
  // Only the start of the message is listed. What follows is the detail of the inner error, which
  // these rows do not fix.
  struct Case {
    std::string method, target, body, prefix;
  };
  // The name in the message is the union's own member, even when the fault lies deeper: a text
  // value for numberOfRepetition inside conditions is reported as 'conditions'. This differs from
  // plain records, whose errors give the full dotted path to the member.
  const Case cases[] = {
      {"PUT", "/core/scenarios", R"({"schema":{"nodes":[{"properties":{"hasErrorEvent":"yes"}}]}})",
       "error reading 'hasErrorEvent': "},
      {"PUT", "/core/scenarios", R"({"schema":{"nodes":[{"properties":{"type":5}}]}})", "error reading 'type': "},
      {"PUT", "/core/scenarios", R"({"startVariables":[{"name":5,"type":"STRING"}]})", "error reading 'name': "},
      {"PUT", "/core/scenarios", R"({"startVariables":[{"name":"a","type":true}]})", "error reading 'type': "},
      {"POST", "/core/scenarios/orders/import", R"({"scenario":{"tasks":[{"properties":{"conditions":"x"}}]}})",
       "error reading 'conditions': "},
      {"POST", "/core/scenarios/orders/import",
       R"({"scenario":{"tasks":[{"properties":{"conditions":{"numberOfRepetition":"3"}}}]}})",
       "error reading 'conditions': "},
  };
  RunTable(cases, [](const Case& c) {
    // Err builds a complete error body around the prefix, so its closing part has to be cut off
    // before it can serve as a beginning. The resize keeps the text up to the end of the prefix:
    // for "error reading 'type': " that is where it starts plus 22 characters. The prefix must
    // appear in the body unchanged, so it may not contain characters that JSON text escapes, such
    // as a double quote.
    std::string head = Err(c.prefix);
    head.resize(head.find(c.prefix) + c.prefix.size());
    return testing::Case{.call = BodyCall(c.method, c.target, c.body),
                         .op = std::string(kNoOperation),
                         .status = 400,
                         .body_prefix = head,
                         .trace = c.body};
  });
}

// ---------------------------------------------------------------------------
// The step-properties and start-variable records on their own: what their
// own members do to the JSON form when read and written again.

template <class T>
std::string ScenarioBodyRoundTrip(std::string_view in) {
  // Whatever the record did not keep is missing from the result, and whatever it adds or rounds
  // shows up in it. The same input can therefore give different texts for a base record and for a
  // specific kind.
  return ToJson(FromJson<T>(in));
}

// These tests use TEST without the fixture, as they need only the JSON reader and writer and no
// server.
TEST(ScenarioRecords, UnionRecordsReadAndWriteBack) {
  // The function is bound to one record type per row, so a single table can cover records that
  // share no common interface. "what" is only the label printed on failure.
  struct Case {
    const char* what;
    std::function<std::string(std::string_view)> round_trip;
    std::string in, want;
  };
  // StartVariableNumber holds a float32, while the base StartVariableDto keeps the number's text.
  // 16777217 is 2^24 + 1, which a float32 cannot hold, so it is written as 16777216. 0.3333333333
  // becomes 0.33333334, a short decimal that reads back to the same float32, and 0.1000000001
  // falls on the float32 nearest 0.1. Through the base record that last number comes back digit
  // for digit.
  const Case cases[] = {
      {"empty base", ScenarioBodyRoundTrip<TaskPropertiesDto>, "{}", R"({"type":""})"},
      {"pause keeps unknown keys, sorted", ScenarioBodyRoundTrip<PausePropertiesDto>, R"({"type":"TIMER","x":[1],"duration":"PT10S"})",
       R"({"duration":"PT10S","type":"TIMER","x":[1]})"},
      {"literal null", ScenarioBodyRoundTrip<TaskPropertiesDto>, "null", R"({"type":""})"},
      // A plain record matches a key in any letter case.
      {"plain record key case", ScenarioBodyRoundTrip<TaskConditionsDto>, R"({"NumberOfRepetition":2})",
       R"({"numberOfRepetition":2})"},
      {"duration null written from the union", ScenarioBodyRoundTrip<PausePropertiesDto>, R"({"duration":null})",
       R"({"duration":null,"type":""})"},
      {"send message, big id exact", ScenarioBodyRoundTrip<SendMessagePropertiesDto>,
       R"({"templateHeaderId":9007199254740993,"type":"SEND_MESSAGE"})",
       R"({"templateHeaderId":9007199254740993,"type":"SEND_MESSAGE"})"},
      {"send message id null kept", ScenarioBodyRoundTrip<SendMessagePropertiesDto>, R"({"templateHeaderId":null})",
       R"({"templateHeaderId":null,"type":""})"},
      {"queue selector keeps only brokerType", ScenarioBodyRoundTrip<ReadMessagePropertiesDto>,
       R"({"type":"READ_MESSAGE","queueSelector":{"topic":"orders","brokerType":"KAFKA","brokerName":"k1"},"timeout":30})",
       R"({"queueSelector":{"brokerType":"KAFKA"},"timeout":30,"type":"READ_MESSAGE"})"},
      {"sub-scenario maps sorted", ScenarioBodyRoundTrip<SubScenarioPropertiesDto>,
       R"({"type":"SUB_SCENARIO","scenarioId":12,"inputVariables":{"name":"id"},"outputVariables":{"b":"2","a":"1"}})",
       R"({"inputVariables":{"name":"id"},"outputVariables":{"a":"1","b":"2"},"scenarioId":12,"type":"SUB_SCENARIO"})"},
      {"sub-scenario null map kept", ScenarioBodyRoundTrip<SubScenarioPropertiesDto>, R"({"inputVariables":null,"inputVariables2":{}})",
       R"({"inputVariables":null,"inputVariables2":{},"type":""})"},
      {"sub-scenario empty map", ScenarioBodyRoundTrip<SubScenarioPropertiesDto>, R"({"inputVariables":{}})",
       R"({"inputVariables":{},"type":""})"},
      {"second schema conditions", ScenarioBodyRoundTrip<TaskPropertiesV1Dto>, R"({"conditions":{"numberOfRepetition":3},"type":"REST"})",
       R"({"conditions":{"numberOfRepetition":3},"type":"REST"})"},
      {"second schema empty conditions", ScenarioBodyRoundTrip<SendMessagePropertiesV1Dto>,
       R"({"conditions":{},"templateHeaderId":5,"type":"SEND_MESSAGE"})",
       R"({"conditions":{},"templateHeaderId":5,"type":"SEND_MESSAGE"})"},
      {"number as base keeps its text", ScenarioBodyRoundTrip<StartVariableDto>,
       R"({"type":"NUMBER","value":0.1000000001,"name":"n","zz":1})",
       R"({"name":"n","type":"NUMBER","value":0.1000000001,"zz":1})"},
      {"number as its kind is a float32", ScenarioBodyRoundTrip<StartVariableNumber>,
       R"({"type":"NUMBER","value":0.1000000001,"name":"n","zz":1})", R"({"name":"n","type":"NUMBER","value":0.1,"zz":1})"},
      {"float32 rounding", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"value":16777217})",
       R"({"name":"","type":"","value":16777216})"},
      {"float32 third", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"value":0.3333333333})",
       R"({"name":"","type":"","value":0.33333334})"},
      {"float32 small", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"value":0.000025})", R"({"name":"","type":"","value":0.000025})"},
      {"float32 exponent", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"value":1e-7})", R"({"name":"","type":"","value":1e-7})"},
      {"float32 negative zero", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"value":-0})", R"({"name":"","type":"","value":-0})"},
      {"number never set", ScenarioBodyRoundTrip<StartVariableNumber>, R"({"name":"n"})", R"({"name":"n","type":"","value":0})"},
      {"boolean never set", ScenarioBodyRoundTrip<StartVariableBoolean>, R"({"name":"b"})", R"({"name":"b","type":"","value":false})"},
      {"string never set", ScenarioBodyRoundTrip<StartVariableString>, R"({"name":"s"})", R"({"name":"s","type":"","value":""})"},
      {"object without list", ScenarioBodyRoundTrip<StartVariableObject>, R"({"name":"o","type":"OBJECT"})",
       R"({"name":"o","type":"OBJECT"})"},
      {"object empty list", ScenarioBodyRoundTrip<StartVariableObject>, R"({"name":"o","type":"OBJECT","value":[]})",
       R"({"name":"o","type":"OBJECT","value":[]})"},
      {"object elements as base records", ScenarioBodyRoundTrip<StartVariableObject>,
       R"({"name":"o","type":"OBJECT","value":[{"value":2.50,"type":"NUMBER","name":"x"},null]})",
       R"({"name":"o","type":"OBJECT","value":[{"name":"x","type":"NUMBER","value":2.50},{"name":"","type":""}]})"},
  };
  // Unset values differ by kind: a number is written as 0, a boolean as false and a string as "",
  // but an object without a list has no "value" member. An empty list is written as [], so it
  // stays distinct from a missing one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Texts are compared exactly, so member order counts: own and unknown members of a union are
    // sorted together, which puts "x" after "type" in the pause row.
    EXPECT_EQ(c.round_trip(c.in), c.want);
  }
}

// Own keys of a union match exactly (letter case matters), and the members a
// union keeps are written compacted and escaped like every other text.
TEST(ScenarioRecords, UnionMembersKeptAsReadAreCompactedAndMatchedExactly) {
  // "TYPE" is not taken for "type". It is kept as an unknown member, and the real type, never set,
  // is added as an empty string. The order is by byte value, so the upper-case key comes before
  // "hasErrorEvent".
  EXPECT_EQ(ScenarioBodyRoundTrip<TaskPropertiesDto>(R"({"TYPE":"REST","hasErrorEvent":true})"),
            R"({"TYPE":"REST","hasErrorEvent":true,"type":""})");
  // Spaces inside a kept member are removed, but its content is not sorted: "b" stays before "a"
  // within "zz". Sorting applies only to the members of the union itself.
  EXPECT_EQ(ScenarioBodyRoundTrip<TaskPropertiesDto>(R"({"type":"SCRIPT","zz":{"b":1, "a":[1, 2]}})"),
            R"({"type":"SCRIPT","zz":{"b":1,"a":[1,2]}})");
  // The base record does not read the list inside "value", so the element stays {"name":"x"}. Read
  // as StartVariableObject, the element would be a record of its own and gain an empty "type".
  EXPECT_EQ(ScenarioBodyRoundTrip<StartVariableDto>(R"({"name":"o","type":"OBJECT","value":[ {"name":"x"} ]})"),
            R"({"name":"o","type":"OBJECT","value":[{"name":"x"}]})");
  EXPECT_EQ(ScenarioBodyRoundTrip<TaskPropertiesDto>(R"({"type":"SCRIPT","script":"a < b && c > d"})"),
            R"({"script":"a \u003c b \u0026\u0026 c \u003e d","type":"SCRIPT"})");
}

// The counterpart of the round trip for input that must fail: it gives back the reader's message
// and discards the record.
template <class T>
std::string ReadError(std::string_view in) {
  T v{};
  auto st = ::zevu::json::Decode(in, v);
  // The status is true on success. A visible marker is returned then, so that a test expecting an
  // error fails with a readable text.
  return st ? std::string("<no error>") : st.error().message();
}

TEST(ScenarioRecords, UnionRecordsRefuseInputThatIsNoObject) {
  // Arrays and strings are refused, while a literal null is accepted as an empty record in the
  // round-trip table above. The wording of the error is not fixed, only that there is one.
  EXPECT_NE(ReadError<StartVariableDto>("[1,2]"), "<no error>");
  EXPECT_NE(ReadError<StartVariableDto>("\"x\""), "<no error>");
  EXPECT_NE(ReadError<TaskPropertiesDto>("\"x\""), "<no error>");
  EXPECT_NE(ReadError<TaskPropertiesV1Dto>("[1]"), "<no error>");
}

// A member of the wrong type names the member after "error reading".
TEST(ScenarioRecords, UnionRecordsRefuseMembersOfTheWrongType) {
  // The function is ReadError for one record type, called directly on the reader, so the prefix is
  // compared with the bare message and not with a response body.
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string in, prefix;
  };
  // Integer members refuse fractions such as 1.5 instead of cutting them. 1e39 is beyond the
  // largest float32, about 3.4e38, so the number kind refuses it although the base record keeps it
  // as text. One row has two bad members, and the error must name inputVariables. The object kind
  // needs a list in "value", whatever its "type" says.
  const Case cases[] = {
      {ReadError<SendMessagePropertiesDto>, R"({"templateHeaderId":"12"})", "error reading 'templateHeaderId': "},
      {ReadError<SendMessagePropertiesDto>, R"({"templateHeaderId":1.5})", "error reading 'templateHeaderId': "},
      {ReadError<PausePropertiesDto>, R"({"duration":5})", "error reading 'duration': "},
      {ReadError<SubScenarioPropertiesDto>, R"({"scenarioId":12.5})", "error reading 'scenarioId': "},
      {ReadError<SubScenarioPropertiesDto>, R"({"inputVariables":{"a":1},"scenarioId":"x"})",
       "error reading 'inputVariables': "},
      {ReadError<StartVariableNumber>, R"({"value":"5"})", "error reading 'value': "},
      {ReadError<StartVariableNumber>, R"({"value":1e39})", "error reading 'value': "},
      {ReadError<StartVariableObject>, R"({"type":"STRING","value":"x"})", "error reading 'value': "},
      {ReadError<TaskPropertiesV1Dto>, R"({"conditions":{"numberOfRepetition":"3"}})", "error reading 'conditions': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string got = c.read(c.in);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // "begins with". The "<no error>" marker fails it too, which covers input that was wrongly
    // accepted.
    EXPECT_EQ(got.rfind(c.prefix, 0), 0u) << got;
    // The message must go on after the prefix, so an error that names the member but gives no
    // reason is not enough.
    EXPECT_GT(got.size(), c.prefix.size()) << got;
  }
}

}  // namespace
}  // namespace zevu::api
