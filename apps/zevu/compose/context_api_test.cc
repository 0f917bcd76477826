// The "/context/" interface end to end over HTTP against the backend as the
// program wires it: a scenario's variables, found messages, request drafts,
// tasks, deploys and runs, the binding of its parameters, and the same
// Host and origin rules as "/core/".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"

namespace zevu::compose {
namespace {

using nlohmann::json;
using test::Answer;
using test::Call;
using test::CallWithHeaders;

// The backend is started once for the suite and shared through a static pointer, so what one test
// stores is still there for the next. The tests therefore write under scenario ids of their own,
// such as 101, 102 and 103, and a new test needs an id that is not in use yet.
class ContextApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new test::RunningApp("zevu-context");
    Status s = app_->Start();
    // ASSERT_TRUE leaves just this function on a failure. app_ is already set by then, so
    // TearDownTestSuite still stops and deletes the backend.
    ASSERT_TRUE(s.has_value()) << s.error().message();
  }
  static void TearDownTestSuite() {
    if (app_ != nullptr) EXPECT_TRUE(app_->Stop().has_value());
    delete app_;
    app_ = nullptr;
  }
  static uint16_t port() { return app_->port(); }
  // A missing "error" member gives a null json, which equals no expected text. json::value throws
  // on a body that is no object.
  static json Error(const Answer& a) { return a.Json().value("error", json()); }

  static test::RunningApp* app_;
};
test::RunningApp* ContextApiTest::app_ = nullptr;

TEST_F(ContextApiTest, VariablesOfAScenario) {
  Answer a = Call(port(), "GET", "/context/101");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{}\n");  // never started: an empty object

  a = Call(port(), "POST", "/context/101", R"({"order":{"id":"A-1","n":2,"lines":[1,2]},"empty":{}})");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "");
  a = Call(port(), "GET", "/context/101");
  EXPECT_EQ(a.status, 200);
  // Each group is flattened into "group.name" keys, sorted by name. The list [1,2] stays one
  // value, and the empty group leaves no key behind.
  EXPECT_EQ(a.body, R"({"order.id":"A-1","order.lines":[1,2],"order.n":2})"
                    "\n");

  a = Call(port(), "POST", "/context/101", "");  // an empty body changes nothing
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(Call(port(), "GET", "/context/101").Json().size(), 3u);

  a = Call(port(), "POST", "/context/101", R"({"order":5})");  // a group must be an object
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(Error(a).is_string()) << a.body;

  a = Call(port(), "POST", "/context/message?scenarioUuid=101", "");
  EXPECT_EQ(a.status, 200);
  // Indexing a missing key would give null, so the comparison with {} tells a stored empty message
  // from none at all.
  EXPECT_EQ(Call(port(), "GET", "/context/101").Json()["__lastContextMessage"], json::object());
  a = Call(port(), "POST", "/context/message?scenarioUuid=101",
           R"({"bindingRules":"r","message":{"brokerType":"KAFKA","params":[{"key":"k","value":{"type":"STRING"}}]}})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(Call(port(), "GET", "/context/101").Json()["__lastContextMessage"]["bindingRules"], "r");

  EXPECT_EQ(Call(port(), "DELETE", "/context/scenarios/101").status, 200);
  // After the delete the scenario answers like one that never started.
  EXPECT_EQ(Call(port(), "GET", "/context/101").body, "{}\n");
}

TEST_F(ContextApiTest, RequestDraftsAndTasks) {
  Answer a = Call(port(), "POST", "/context/rest/request/102/t1", R"({"url":"http://h/x","method":"POST","extra":1})");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, R"({"status":200})"
                    "\n");
  a = Call(port(), "GET", "/context/rest/request/102/t1");
  EXPECT_EQ(a.status, 200);
  // The field "extra" does not come back, and the other two are written in key order.
  EXPECT_EQ(a.body, R"({"method":"POST","url":"http://h/x"})"
                    "\n");
  // The same scenario has a draft for t1, so this 404 shows that the task is part of what a draft
  // is found by.
  a = Call(port(), "GET", "/context/rest/request/102/t2");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(Error(a), "request draft not found");
  a = Call(port(), "GET", "/context/scenarios/102/task/t1");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(Error(a), "task not found");
}

TEST_F(ContextApiTest, DeploysAndRuns) {
  Answer a = Call(port(), "POST", "/context/scenarios/deploy", "");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Error(a), "deploy: scenarioId required");
  a = Call(port(), "POST", "/context/scenarios/deploy", R"({"scenarioId":103,"scenarioName":"n"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{}\n");

  // A start empties the context, then the engine takes the run (one of a
  // scenario the main store does not hold ends at once, with an error).
  ASSERT_EQ(Call(port(), "POST", "/context/103", R"({"g":{"x":1}})").status, 200);
  a = Call(port(), "POST", "/context/scenarios/103?scheduled=true");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Call(port(), "GET", "/context/103").body, "{}\n");

  // The start above emptied the context, so a variable is stored again; without it the check after
  // the stop would have nothing to look for.
  ASSERT_EQ(Call(port(), "POST", "/context/103", R"({"g":{"x":1}})").status, 200);
  EXPECT_EQ(Call(port(), "POST", "/context/scenarios/stop/103").status, 200);
  EXPECT_EQ(Call(port(), "GET", "/context/103").body, R"({"g.x":1})"
                                                      "\n");  // a stop keeps the variables

  a = Call(port(), "POST", "/context/sql?sql=select%201&credentialsId=4");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Error(a), "Header parameter token is required, but not found");
  // CallWithHeaders is given the header lines themselves, Host included and each ended by CRLF.
  // The token line is what turns the 400 into a 200.
  a = CallWithHeaders(port(), "POST", "/context/sql?sql=select%201&credentialsId=4", "Host: 127.0.0.1\r\ntoken: t\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{}\n");
}

// A scenario of the main store started through the interface runs to its
// end in the engine: its status, its row in the run history.
TEST_F(ContextApiTest, AStartedScenarioRunsToItsEnd) {
  using namespace std::chrono_literals;
  const Context bg = Context::Background();
  // The row is written straight into the main store. INSERT ... SELECT takes owner and author from
  // the first user; with no user it would insert nothing, which the rows_affected check catches.
  auto made = app_->db().Exec(
      bg,
      "INSERT INTO scenarios (name, user_id, author_id, status, creation_date, bpmn_process) "
      "SELECT 'waits', id, id, 'CREATED', '2024-05-01 10:00:00', ? FROM users ORDER BY id LIMIT 1",
      {R"({"nodes":[{"uuid":"t","type":"TIMER","properties":{"type":"TIMER","duration":"PT1S"}}],"edges":[]})"});
  ASSERT_TRUE(made && made->rows_affected == 1);
  const std::int64_t id = made->last_insert_id;
  Answer a = Call(port(), "POST", "/context/scenarios/" + std::to_string(id));
  ASSERT_EQ(a.status, 200) << a.body;

  std::string status;
  // Sleeps for about a minute at most (6000 rounds of 10 ms) and ends as soon as the status is
  // neither CREATED nor RUNNING. A failed or empty read keeps the last status and costs one more
  // round.
  for (int i = 0; i < 6000 && (status.empty() || status == "CREATED" || status == "RUNNING"); ++i) {
    std::this_thread::sleep_for(10ms);
    auto row = app_->db().QueryRow(bg, "SELECT status FROM scenarios WHERE id = ?", {id});
    if (row && *row) status = (*row)->Text(0);
  }
  EXPECT_EQ(status, "DONE");
  // The run history is a database file of its own, opened here a second time while the backend
  // still runs. It is read once, without waiting, so the row must have its final state by the time
  // the scenario's status is DONE.
  auto history = store::DB::Open("sqlite", (app_->dir() / "db" / "workflow.db").string());
  ASSERT_TRUE(history);
  auto run = history->QueryRow(bg, "SELECT state FROM scenario_runs_history WHERE scenario_id = ?", {id});
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->Text(0), "DONE");
  (void)history->Close();
}

TEST_F(ContextApiTest, ParametersAreBound) {
  Answer a = Call(port(), "GET", "/context/abc");
  EXPECT_EQ(a.status, 400);
  // rfind(text, 0) == 0 is a starts-with check; the reason after the colon is left open.
  EXPECT_EQ(Error(a).get<std::string>().rfind("Invalid format for parameter scenarioId: ", 0), 0u) << a.body;
  a = Call(port(), "POST", "/context/scenarios/abc");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Error(a).get<std::string>().rfind("Invalid format for parameter uuid: ", 0), 0u) << a.body;

  const std::string messages = "/context/messages/b1/q1?brokerType=ETCD";
  a = CallWithHeaders(port(), "GET", messages, "Host: 127.0.0.1\r\nAuthorization: x\r\n");
  EXPECT_EQ(a.status, 400);
  // Authorization is sent here, so the missing page is what the 400 is about; the next call turns
  // the two around.
  EXPECT_NE(Error(a).get<std::string>().find("page"), std::string::npos) << a.body;
  a = Call(port(), "GET", messages + "&page=1");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Error(a), "Header parameter Authorization is required, but not found");
  a = CallWithHeaders(port(), "GET", messages + "&page=1",
                      "Host: 127.0.0.1\r\nAuthorization: x\r\nAuthorization: y\r\n");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Error(a), "Expected one value for Authorization, got 2");
  a = CallWithHeaders(port(), "GET", messages + "&page=1", "Host: 127.0.0.1\r\nAuthorization: x\r\n");
  EXPECT_EQ(a.status, 200);  // any broker type passes
  EXPECT_EQ(a.body, "[]\n");

  // Literal segments win over parameters at the same place.
  a = Call(port(), "POST", "/context/message?scenarioUuid=104", "");
  // Taken as a scenario id, "message" would be refused with a 400, as "abc" was above.
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(Call(port(), "GET", "/context/104").Json().count("__lastContextMessage"), 1u);
}

// The Host and origin rules of "/core/" hold here too: a rebound name or a
// foreign page cannot reach a scenario's context.
TEST_F(ContextApiTest, SameHostAndOriginRulesAsTheCoreInterface) {
  ASSERT_EQ(Call(port(), "POST", "/context/105", R"({"secret":{"k":"v"}})").status, 200);
  for (const char* target : {"/context/105", "/core/notifications"}) {
    SCOPED_TRACE(target);
    Answer a = CallWithHeaders(port(), "GET", target, "Host: attacker.example\r\n");
    EXPECT_EQ(a.status, 403);
    // The refusal must not carry the stored variable in its body either.
    EXPECT_EQ(a.body.find("secret"), std::string::npos);
    a = CallWithHeaders(port(), "GET", target, "Host: 127.0.0.1\r\nOrigin: http://attacker.example\r\n");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body.find("secret"), std::string::npos);
  }
  Answer a =
      CallWithHeaders(port(), "GET", "/context/105", "Host: localhost:21820\r\nOrigin: http://localhost:5173\r\n");
  EXPECT_EQ(a.status, 200);
  // The allowed origin is echoed by name, not answered with a wildcard.
  EXPECT_EQ(a.headers["access-control-allow-origin"], "http://localhost:5173");
  EXPECT_EQ(a.body, R"({"secret.k":"v"})"
                    "\n");
}

}  // namespace
}  // namespace zevu::compose
