// Scenario operations, response side: every response type's status,
// Content-Type and body bytes as the writers put them on the wire.
#include <any>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "api/gen/scenario_schedules/types.h"
#include "api/gen/scenarios/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::Err;
using testing::FromJson;

// Puts a typed response into the server's script map under an operation name, sends a request for
// that operation and compares what comes back on the wire. Two tests are tables: each row becomes
// a `testing::Case` whose script step installs the answer, and `RunTable` does the rest. The other
// two tests fill `server_.script` themselves and check the reply from `Get`. JSON answers are
// mostly made by parsing text into the generated records, so those rows exercise reading as well
// as writing. The script entry must be in place before the request goes out, and its key must
// match the operation that the method and target reach.
class ScenarioResponses : public ApiHarness {};

// The response object of an operation holding a value read from `text`.
template <class RO, class R>
std::any ScenarioResponseAnswer(std::string_view text) {
  // The record is wrapped in `RO` before it becomes a `std::any`, because `std::any` remembers the
  // exact type stored in it. An `any` holding a bare `R` could not be cast back to `RO`, even
  // though `RO` can be built from `R`.
  return RO(FromJson<R>(text));
}

// A list body (the response holds it as `body`).
template <class RO, class R>
std::any ScenarioResponseListAnswer(std::string_view text) {
  // The JSON text here is an array, so it cannot be parsed into `R` itself, which is a struct
  // around the list. Taking the element type from `decltype(r.body)` lets one template serve lists
  // of groups and lists of schedules alike. Input `[]` gives an empty list, which must come out as
  // `[]` and not as `null`.
  R r;
  r.body = FromJson<decltype(r.body)>(text);
  return RO(r);
}

// The request that should reach a row's operation. It is an aggregate, so rows spell it as a
// braced list in the order method, target, body.
struct Request {
  std::string method, target;
  // The default lets rows without a request body stop after the target. Emptiness also carries
  // meaning: the JSON table sends a request Content-Type only when this is non-empty, so a row
  // that needs one must give at least `{}`.
  std::string body = {};
};

// For each row, `in` is parsed into the response record, the record is scripted as the answer, and
// the reply must equal `want` plus a newline. Most inputs list their members out of order on
// purpose: the records write them sorted by name, so a writer that merely echoed its input would
// fail.
TEST_F(ScenarioResponses, JsonBodiesAreWrittenByTheirRecords) {
  // `name` is empty and `enable` is false, yet both must survive into the output. Presence decides
  // whether an optional member is written, not its value; a member that is absent here, such as
  // `cron`, stays absent.
  const std::string schedule_in = R"({"scenarioId":42,"name":"","id":5,"enable":false,"fireTime":"2026-03-01T02:00:00Z"})";
  const std::string schedule_out = R"({"enable":false,"fireTime":"2026-03-01T02:00:00Z","id":5,"name":"","scenarioId":42})";
  // Inside this test the plain name `Case` means this row type, which is why the lambda below
  // spells out `testing::Case` for the harness type.
  struct Case {
    std::string operation;
    Request rq;
    // Rows use different response types, so the builder is stored type-erased: it takes the input
    // text and returns the finished response object in a `std::any`. Each row names the template
    // instance that matches its operation.
    std::function<std::any(std::string_view)> answer;
    // `in` is the text the answer is built from, and `want` holds the exact body bytes without the
    // final newline, which is added when the case is built.
    std::string in, want;
  };
  // Numbers in typed float fields are reformatted, so 1e21 becomes 1e+21 while 1e-7 and 123456789
  // stay as they are; a variable's value keeps its spelling, so 1.50 does not become 1.5. Sorting
  // also has a limit: the members of `properties` are sorted, but an object nested inside, such as
  // `x` with `b` before `a`, keeps its order. Run `variables` are sorted by key. Operations listed
  // twice cover a filled answer and an empty or minimal one.
  const Case cases[] = {
      {"GetScenarios", {"GET", "/core/scenarios"}, ScenarioResponseAnswer<GetScenariosResponseObject, GetScenarios200JSONResponse>,
       R"({"pageCount":3,"items":[{"name":"a","id":1}]})", R"({"items":[{"id":1,"name":"a"}],"pageCount":3})"},
      // Text escaped for HTML, also inside the members a union keeps as it
      // read them; float64 positions in their shortest form.
      {"GetScenario",
       {"GET", "/core/scenarios/42"},
       ScenarioResponseAnswer<GetScenarioResponseObject, GetScenario200JSONResponse>,
       "{\"id\":42,\"name\":\"<a & b>\xE2\x80\xA8\",\"schema\":{\"nodes\":[{\"uuid\":\"n1\",\"type\":\"SCRIPT\","
       "\"position\":{\"x\":0.1,\"y\":1e21},\"properties\":{\"type\":\"SCRIPT\",\"script\":\"if (a) {}\"}},"
       "{\"uuid\":\"n2\",\"position\":{\"x\":1e-7,\"y\":123456789}}]},"
       "\"startVariables\":[{\"name\":\"n\",\"type\":\"NUMBER\",\"value\":1.50}],\"version\":{\"id\":3}}",
       R"({"id":42,"name":"\u003ca \u0026 b\u003e\u2028","schema":{"nodes":[{"position":{"x":0.1,"y":1e+21},)"
       R"("properties":{"script":"if (a) {}","type":"SCRIPT"},"type":"SCRIPT","uuid":"n1"},)"
       R"({"position":{"x":1e-7,"y":123456789},"uuid":"n2"}]},)"
       R"("startVariables":[{"name":"n","type":"NUMBER","value":1.50}],"version":{"actual":false,"id":3,"timeout":""}})"},
      {"UpdateScenario", {"PUT", "/core/scenarios", "{}"}, ScenarioResponseAnswer<UpdateScenarioResponseObject, UpdateScenario200JSONResponse>,
       R"({"validated":false,"startVariables":[],"id":42})", R"({"id":42,"startVariables":[],"validated":false})"},
      {"ShareScenario", {"POST", "/core/scenarios/share/42?shareResources=true", "{}"},
       ScenarioResponseAnswer<ShareScenarioResponseObject, ShareScenario200JSONResponse>, R"({"isShared":true,"id":42})",
       R"({"id":42,"isShared":true})"},
      {"RenameScenario", {"PATCH", "/core/scenarios/42?scenarioName=b"},
       ScenarioResponseAnswer<RenameScenarioResponseObject, RenameScenario200JSONResponse>, R"({"name":"b","id":42})",
       R"({"id":42,"name":"b"})"},
      {"MoveScenario", {"PATCH", "/core/scenarios/42/7"}, ScenarioResponseAnswer<MoveScenarioResponseObject, MoveScenario200JSONResponse>,
       R"({"groupId":7,"id":42})", R"({"groupId":7,"id":42})"},
      {"AddScenario", {"POST", "/core/scenarios/new"}, ScenarioResponseAnswer<AddScenarioResponseObject, AddScenario200JSONResponse>,
       R"({"status":"CREATED","name":"new","maxVersions":10})", R"({"maxVersions":10,"name":"new","status":"CREATED"})"},
      {"ImportScenario", {"POST", "/core/scenarios/x/import", "{}"},
       ScenarioResponseAnswer<ImportScenarioResponseObject, ImportScenario200JSONResponse>, R"({"validated":true,"name":"x"})",
       R"({"name":"x","validated":true})"},
      {"GetGroups", {"GET", "/core/scenarios/groups"}, ScenarioResponseListAnswer<GetGroupsResponseObject, GetGroups200JSONResponse>,
       R"([{"updated":"2026-01-02T03:04:05.123+02:00","name":"g","id":1,"created":"2026-01-01T00:00:00Z"},{}])",
       R"([{"created":"2026-01-01T00:00:00Z","id":1,"name":"g","updated":"2026-01-02T03:04:05.123+02:00"},{}])"},
      {"GetGroups", {"GET", "/core/scenarios/groups"}, ScenarioResponseListAnswer<GetGroupsResponseObject, GetGroups200JSONResponse>,
       "[]", "[]"},
      {"CreateGroup", {"POST", "/core/scenarios/groups/g2"}, ScenarioResponseAnswer<CreateGroupResponseObject, CreateGroup200JSONResponse>,
       R"({"name":"g2","id":2})", R"({"id":2,"name":"g2"})"},
      {"RenameGroup", {"PUT", "/core/scenarios/groups/2?groupName=g3"},
       ScenarioResponseAnswer<RenameGroupResponseObject, RenameGroup200JSONResponse>, "{}", "{}"},
      {"GetScenarioHistory", {"GET", "/core/scenarios/history/42"},
       ScenarioResponseAnswer<GetScenarioHistoryResponseObject, GetScenarioHistory200JSONResponse>,
       R"({"pageCount":1,"items":[{"state":"DONE","startTime":"2026-01-01T10:00:00Z","id":5,"duration":1200,)"
       R"("initiator":"USER","creationTime":"2026-01-01T09:59:59Z","endTime":"2026-01-01T10:00:01Z","name":"orders"}]})",
       R"({"items":[{"creationTime":"2026-01-01T09:59:59Z","duration":1200,"endTime":"2026-01-01T10:00:01Z","id":5,)"
       R"("initiator":"USER","name":"orders","startTime":"2026-01-01T10:00:00Z","state":"DONE"}],"pageCount":1})"},
      {"GetScenariosMonitoring", {"GET", "/core/scenarios/monitoring"},
       ScenarioResponseAnswer<GetScenariosMonitoringResponseObject, GetScenariosMonitoring200JSONResponse>,
       R"({"items":[{"state":"RUNNING","id":42,"duration":5,"name":"orders","initiator":"USER",)"
       R"("startTime":"2026-01-01T10:00:00Z","creationTime":"2025-12-01T00:00:00Z"}],"pageCount":1})",
       R"({"items":[{"creationTime":"2025-12-01T00:00:00Z","duration":5,"id":42,"initiator":"USER","name":"orders",)"
       R"("startTime":"2026-01-01T10:00:00Z","state":"RUNNING"}],"pageCount":1})"},
      {"GetScenariosMonitoring", {"GET", "/core/scenarios/monitoring"},
       ScenarioResponseAnswer<GetScenariosMonitoringResponseObject, GetScenariosMonitoring200JSONResponse>, R"({"items":[],"pageCount":0})",
       R"({"items":[],"pageCount":0})"},
      {"GetScenariosChart1", {"POST", "/core/scenarios/monitoring/chart1", "{}"},
       ScenarioResponseAnswer<GetScenariosChart1ResponseObject, GetScenariosChart1200JSONResponse>,
       R"({"items":[{"unsuccessfulLaunch":1,"totalLaunch":4,"date":"2026-01-01"}]})",
       R"({"items":[{"date":"2026-01-01","totalLaunch":4,"unsuccessfulLaunch":1}]})"},
      {"GetScenariosChart1", {"POST", "/core/scenarios/monitoring/chart1", "{}"},
       ScenarioResponseAnswer<GetScenariosChart1ResponseObject, GetScenariosChart1200JSONResponse>, "{}", "{}"},
      {"GetScenariosChart2", {"POST", "/core/scenarios/monitoring/chart2", "{}"},
       ScenarioResponseAnswer<GetScenariosChart2ResponseObject, GetScenariosChart2200JSONResponse>,
       R"({"items":[{"totalLaunch":4,"date":"2026-01"}]})", R"({"items":[{"date":"2026-01","totalLaunch":4}]})"},
      {"GetScenariosChart3", {"GET", "/core/scenarios/monitoring/chart3"},
       ScenarioResponseAnswer<GetScenariosChart3ResponseObject, GetScenariosChart3200JSONResponse>,
       R"({"items":[{"total":10,"run":1,"error":2}]})", R"({"items":[{"error":2,"run":1,"total":10}]})"},
      {"GetScenariosChart3", {"GET", "/core/scenarios/monitoring/chart3"},
       ScenarioResponseAnswer<GetScenariosChart3ResponseObject, GetScenariosChart3200JSONResponse>, "{}", "{}"},
      {"GetScenarioMonitoring", {"GET", "/core/scenarios/monitoring/42"},
       ScenarioResponseAnswer<GetScenarioMonitoringResponseObject, GetScenarioMonitoring200JSONResponse>,
       R"({"id":42,"state":"ERROR","version":2,"tasks":[{"uuid":"n1","status":"ERROR",)"
       R"("incident":{"time":"t","errorMessage":"boom","incidentType":"FAILED"},)"
       R"("properties":{"type":"REST","requestId":1,"x":{"b":2,"a":1}},"position":{"x":1.5,"y":2}}],"bpmnProcess":{"nodes":[]}})",
       R"({"bpmnProcess":{"nodes":[]},"id":42,"state":"ERROR","tasks":[{"incident":{"errorMessage":"boom",)"
       R"("incidentType":"FAILED","time":"t"},"position":{"x":1.5,"y":2},"properties":{"requestId":1,"type":"REST",)"
       R"("x":{"b":2,"a":1}},"status":"ERROR","uuid":"n1"}],"version":2})"},
      {"RunScenario", {"POST", "/core/scenarios/runs/42"}, ScenarioResponseAnswer<RunScenarioResponseObject, RunScenario200JSONResponse>,
       R"({"scenarioId":42,"recoveredRunId":7,"runState":{"runId":7,"scenarioId":42,"state":"TERMINATED",)"
       R"("resumeNodes":["n2"],"variables":{"b":1,"a":[true,null,"x"]},)"
       R"("stateGraph":{"nodes":[{"uuid":"n1","state":"DONE","type":"REST"}],)"
       R"("edges":[{"sourceUuid":"n1","targetUuid":"n2","state":"PASSED"}]},)"
       R"("startTime":"s","initialGraph":{"nodes":[{"uuid":"n1"}]}}})",
       R"({"recoveredRunId":7,"runState":{"initialGraph":{"nodes":[{"uuid":"n1"}]},"resumeNodes":["n2"],"runId":7,)"
       R"("scenarioId":42,"startTime":"s","state":"TERMINATED","stateGraph":{"edges":[{"sourceUuid":"n1",)"
       R"("state":"PASSED","targetUuid":"n2"}],"nodes":[{"state":"DONE","type":"REST","uuid":"n1"}]},)"
       R"("variables":{"a":[true,null,"x"],"b":1}},"scenarioId":42})"},
      {"RunScenario", {"POST", "/core/scenarios/runs/42"}, ScenarioResponseAnswer<RunScenarioResponseObject, RunScenario200JSONResponse>,
       R"({"scenarioId":42})", R"({"scenarioId":42})"},
      // The six single-schedule operations all answer with the schedule.
      {"AddScenarioSchedule", {"POST", "/core/scenarios/schedule", "{}"},
       ScenarioResponseAnswer<AddScenarioScheduleResponseObject, AddScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"UpdateScenarioSchedule", {"PUT", "/core/scenarios/schedule", "{}"},
       ScenarioResponseAnswer<UpdateScenarioScheduleResponseObject, UpdateScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"LaunchScenarioSchedule", {"POST", "/core/scenarios/schedule/launch/5"},
       ScenarioResponseAnswer<LaunchScenarioScheduleResponseObject, LaunchScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"StopScenarioSchedule", {"POST", "/core/scenarios/schedule/stop/5"},
       ScenarioResponseAnswer<StopScenarioScheduleResponseObject, StopScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"DeleteScenarioSchedule", {"DELETE", "/core/scenarios/schedule/5"},
       ScenarioResponseAnswer<DeleteScenarioScheduleResponseObject, DeleteScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"GetScenarioSchedule", {"GET", "/core/scenarios/schedule/5"},
       ScenarioResponseAnswer<GetScenarioScheduleResponseObject, GetScenarioSchedule200JSONResponse>, schedule_in, schedule_out},
      {"GetAllScenarioSchedules", {"GET", "/core/scenarios/schedules/42"},
       ScenarioResponseListAnswer<GetAllScenarioSchedulesResponseObject, GetAllScenarioSchedules200JSONResponse>,
       R"([{"iterations":3,"id":1,"cron":"0 * * * * *"},{"id":2}])", R"([{"cron":"0 * * * * *","id":1,"iterations":3},{"id":2}])"},
      {"GetAllScenarioSchedules", {"GET", "/core/scenarios/schedules/42"},
       ScenarioResponseListAnswer<GetAllScenarioSchedulesResponseObject, GetAllScenarioSchedules200JSONResponse>, "[]", "[]"},
      // "actual" and "timeout" of a version entry are always written.
      {"GetScenarioVersions", {"GET", "/core/scenarios/versions/42"},
       ScenarioResponseAnswer<GetScenarioVersionsResponseObject, GetScenarioVersions200JSONResponse>,
       R"({"versions":[{"version":"h1","actual":true,"id":1,"name":"orders","created":"2026-01-01T00:00:00.5Z",)"
       R"("timeout":"PT1M"},{"id":2}],"pageCount":1,"name":"orders"})",
       R"({"name":"orders","pageCount":1,"versions":[{"actual":true,"created":"2026-01-01T00:00:00.5Z","id":1,)"
       R"("name":"orders","timeout":"PT1M","version":"h1"},{"actual":false,"id":2,"timeout":""}]})"},
      {"GetScenarioVersion", {"GET", "/core/scenarios/versions/42/1"},
       ScenarioResponseAnswer<GetScenarioVersionResponseObject, GetScenarioVersion200JSONResponse>,
       R"({"version":"h1","scenarioTimeout":"PT1M","scenarioName":"orders","scenarioId":42,)"
       R"("schema":{"nodes":[{"uuid":"n1","type":"START","position":{"x":0,"y":0}}]},"name":"v1","id":1,"actual":false})",
       R"({"actual":false,"id":1,"name":"v1","scenarioId":42,"scenarioName":"orders","scenarioTimeout":"PT1M",)"
       R"("schema":{"nodes":[{"position":{"x":0,"y":0},"type":"START","uuid":"n1"}]},"version":"h1"})"},
  };
  // `c.answer(c.in)` runs in the lambda's capture list, so the text is parsed while the case is
  // being built and not when the script step runs. The operation name and answer are captured by
  // value, so the step does not depend on the row reference. The JSON writer ends each body with
  // one newline, hence the added "\n". The trace includes the input because some operations appear
  // in two rows and the name alone would not tell them apart.
  RunTable(cases, [](const auto& c) {
    return testing::Case{
        .call = BodyCall(c.rq.method, c.rq.target, c.rq.body, c.rq.body.empty() ? "" : "application/json"),
        .op = c.operation,
        .status = 200,
        .content_type = "application/json",
        .body = c.want + "\n",
        .script =
            [op = c.operation, answer = c.answer(c.in)](ScriptedStrictServer& s) {
              // Clearing first leaves exactly one entry in the map. If a target were routed to a
              // different operation, it could not be answered by something an earlier row left
              // behind.
              s.script.clear();
              s.script[op] = answer;
            },
        .trace = c.operation + " " + c.in};
  });
}

// The members a union keeps as it read them are written escaped and
// compacted like the rest of the body.
TEST_F(ScenarioResponses, UnionMembersAreEscapedInTheBody) {
  // The input has `type` before `script` and a space in `[1, 2]`, so the check covers sorting and
  // compacting as well as escaping. The special characters sit in two places, a node's
  // `properties` and a start variable's `value`.
  server_.script["GetScenario"] = GetScenarioResponseObject(FromJson<GetScenario200JSONResponse>(
      R"({"schema":{"nodes":[{"properties":{"type":"SCRIPT","script":"if (a < b && c > d) {}","x":[1, 2]}}]},)"
      R"("startVariables":[{"name":"s","type":"STRING","value":"<b>&"}]})"));
  auto x = Get("/core/scenarios/42");
  EXPECT_EQ(x->response().body(),
            R"({"schema":{"nodes":[{"properties":{"script":"if (a \u003c b \u0026\u0026 c \u003e d) {}",)"
            R"("type":"SCRIPT","x":[1,2]}}]},"startVariables":[{"name":"s","type":"STRING","value":"\u003cb\u003e\u0026"}]})"
            "\n");
}

// Covers the operations whose 200 answer carries no data. An empty expected `content_type` stands
// for no such header, and the body must be zero bytes long, without even the newline that JSON
// answers end with.
TEST_F(ScenarioResponses, EmptyAnswersHaveNoBodyAndNoContentType) {
  struct Case {
    std::string operation;
    Request rq;
    // Stored ready-made instead of through a builder function, since these response types have no
    // content to parse. It must still hold the operation's response object and not the bare 200
    // struct.
    std::any answer;
  };
  const Case cases[] = {
      {"CopyScenario", {"POST", "/core/scenarios/copy/42"}, CopyScenarioResponseObject(CopyScenario200Response{})},
      {"DeleteGroup", {"DELETE", "/core/scenarios/groups/9"}, DeleteGroupResponseObject(DeleteGroup200Response{})},
      {"StopScenario", {"POST", "/core/scenarios/stop/42"}, StopScenarioResponseObject(StopScenario200Response{})},
      {"CreateVersion", {"POST", "/core/scenarios/versions/42?versionName=v"},
       CreateVersionResponseObject(CreateVersion200Response{})},
      {"DeleteVersion", {"DELETE", "/core/scenarios/versions/42/3"}, DeleteVersionResponseObject(DeleteVersion200Response{})},
      {"ChangeVersion", {"POST", "/core/scenarios/versions/42/3"}, ChangeVersionResponseObject(ChangeVersion200Response{})},
      {"DeleteScenario", {"DELETE", "/core/scenarios/42"}, DeleteScenarioResponseObject(DeleteScenario200Response{})},
  };
  // The call is given just a method and a target, as no row here has a request body. The answer is
  // copied out of the row into the script step.
  RunTable(cases, [](const auto& c) {
    return testing::Case{.call = {c.rq.method, c.rq.target},
                         .op = c.operation,
                         .status = 200,
                         .content_type = "",
                         .body = "",
                         .script =
                             [op = c.operation, answer = c.answer](ScriptedStrictServer& s) {
                               s.script.clear();
                               s.script[op] = answer;
                             },
                         .trace = c.operation};
  });
}

// A position that JSON cannot express: the writer fails before anything is
// written and the error handler answers instead; no partial JSON.
TEST_F(ScenarioResponses, UnencodableFloatAnswersAnError) {
  // The record is filled in by hand because JSON text has no notation for NaN or infinity, so
  // `FromJson` could not produce this value.
  GetScenarioMonitoring200JSONResponse r;
  // `id` sorts before `tasks`, so a writer that streamed its output would already have sent this
  // member by the time it met the bad number. Setting it makes the check for partial output
  // meaningful.
  r.id = 42;
  TaskMonitoringDto task;
  task.uuid = std::string("n1");
  // Optional members start out empty, so each one is created with `emplace` before `->` reaches
  // into it. The same order is needed for `tasks` and `schema` below.
  task.position.emplace();
  task.position->x = std::nan("");
  r.tasks.emplace();
  // `push_back` copies the task, so its position has to be complete by now; later changes to
  // `task` would not reach the response.
  r.tasks->push_back(task);
  server_.script["GetScenarioMonitoring"] = GetScenarioMonitoringResponseObject(r);
  auto x = Get("/core/scenarios/monitoring/42");
  // The scripted answer is a 200 response, yet the client sees 500. That works only if the status
  // is not sent until the whole body has been encoded.
  EXPECT_EQ(x->response().status(), 500);
  // Comparing the whole body, not searching for the message, is what proves that no piece of the
  // record such as `{"id":42` comes before the error.
  EXPECT_EQ(x->response().body(), Err("json: unsupported value: NaN"));

  // The second round uses another response type and a deeper path, schema to nodes to position, to
  // show that a failure in a nested record also reaches the top.
  GetScenarioVersion200JSONResponse v;
  v.schema.emplace();
  v.schema->nodes.emplace();
  BpmnNodeDto node;
  node.position.emplace();
  // This time the bad value is in `y` and is an infinity, so both coordinates and both kinds of
  // unencodable number are covered between the two rounds.
  node.position->y = -INFINITY;
  v.schema->nodes->push_back(node);
  // The entry from the first round stays in the map, which does no harm because this one has a
  // different key.
  server_.script["GetScenarioVersion"] = GetScenarioVersionResponseObject(v);
  x = Get("/core/scenarios/versions/42/1");
  EXPECT_EQ(x->response().status(), 500);
  // The sign is part of the message: negative infinity is reported as `-Inf`.
  EXPECT_EQ(x->response().body(), Err("json: unsupported value: -Inf"));
}

}  // namespace
}  // namespace zevu::api
