// One scenario through the interface, as a user builds and starts it: its
// template, stored request and stored database credentials made over HTTP,
// its row in the store, then a start through "/context/scenarios/{id}".
// The run sends to Kafka and reads the message back with a header filter,
// calls httpbin with a value of that message, inserts the echoed value
// into PostgreSQL, reads the row back and checks it in a script. Every
// peer is real: the Kafka 4.3 broker shared by the run's test programs
// (the CTest fixture kafka_shared; a topic of this process's own there),
// httpbin, PostgreSQL 15.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "tests/peers/httpbin.h"
#include "tests/peers/kafka.h"
#include "tests/peers/postgres.h"
#include "tests/support/wait.h"

namespace zevu::scenario_run_peers_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;

store::model::Broker KafkaRow(const std::string& bootstrap) {
  store::model::Broker b;
  b.Name = "k";
  b.Type = "KAFKA";
  b.Properties.map.emplace();
  b.Properties.Set("bootstrap.servers", bootstrap);
  b.Enabled = true;
  return b;
}

class ScenarioRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kafka_ = &peers::FixtureKafka();
    topic_ = "scenario-run-e2e-" + std::to_string(::getpid()) + "-" +
             std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    bin_ = new peers::Httpbin(peers::StartHttpbin());
    pg_ = new peers::Postgres(peers::StartPostgres());
    app_ = new test::RunningApp("zevu-scenario-run");
    Status up = app_->Start({.settings = {{"statistic.interval", "1h"}}, .brokers = {KafkaRow(kafka_->bootstrap)}});
    ASSERT_TRUE(up) << up.error().message();
  }
  static void TearDownTestSuite() {
    if (app_ != nullptr) EXPECT_TRUE(app_->Stop());
    delete app_;
    delete pg_;
    delete bin_;
  }

  static Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    return test::Call(app_->port(), method, target, body.is_null() ? "" : body.dump());
  }
  static int64_t IdOf(const Answer& a) {
    EXPECT_EQ(a.status, 200) << a.body;
    return a.status == 200 ? a.Json().value("id", int64_t{0}) : 0;
  }
  // Stored credentials of the default user for the test server; their id.
  static int64_t Credentials(const std::string& name) {
    return IdOf(Do("POST", "/core/credentials/db",
                   {{"name", name},
                    {"properties",
                     {{"url", "jdbc:postgresql://" + pg_->host + ":" + std::to_string(pg_->port) + "/" + pg_->database},
                      {"login", pg_->user},
                      {"password", pg_->password}}}}));
  }
  // A stored scenario `name` of the default user with `graph`; its id.
  static int64_t Scenario(const std::string& name, const json& graph) {
    auto made = app_->db().Exec(
        Context::Background(),
        "INSERT INTO scenarios (name, user_id, author_id, status, creation_date, bpmn_process) "
        "SELECT ?, id, id, 'CREATED', '2024-05-01 10:00:00', ? FROM users ORDER BY id LIMIT 1",
        {name, graph.dump()});
    EXPECT_TRUE(made && made->rows_affected == 1) << (made ? "no user" : made.error().message());
    return made ? made->last_insert_id : 0;
  }
  // The scenario's status once it is neither CREATED nor RUNNING (bounded).
  static std::string Ended(int64_t id) {
    std::string status;
    test::WaitFor(
        [&] {
          auto row = app_->db().QueryRow(Context::Background(), "SELECT status FROM scenarios WHERE id = ?", {id});
          if (row && *row) status = (*row)->Text(0);
          return !status.empty() && status != "CREATED" && status != "RUNNING";
        },
        240s, 20ms);
    return status;
  }

  static const peers::Kafka* kafka_;
  static std::string topic_;  // this process's own on the shared broker
  static peers::Httpbin* bin_;
  static peers::Postgres* pg_;
  static test::RunningApp* app_;
};
const peers::Kafka* ScenarioRun::kafka_ = nullptr;
std::string ScenarioRun::topic_;
peers::Httpbin* ScenarioRun::bin_ = nullptr;
peers::Postgres* ScenarioRun::pg_ = nullptr;
test::RunningApp* ScenarioRun::app_ = nullptr;

json Node(const std::string& uuid, const std::string& type, json props = nullptr) {
  json n = {{"uuid", uuid}, {"type", type}};
  if (!props.is_null()) {
    props["type"] = type;
    n["properties"] = std::move(props);
  }
  return n;
}
json Edge(const std::string& from, const std::string& to, const std::string& condition = "") {
  json e = {{"sourceRef", from}, {"targetRef", to}};
  if (!condition.empty()) e["conditionExpression"] = condition;
  return e;
}

TEST_F(ScenarioRun, KafkaThenHttpbinThenPostgresThenAScriptEndToEnd) {
  ASSERT_EQ(pg_->Psql("CREATE TABLE e2e_orders (id text PRIMARY KEY, echoed text NOT NULL)").exit_code, 0);
  kafka_->CreateTopic(topic_, 1);
  const std::string templates = "/core/templates/k/" + topic_ + "?brokerType=KAFKA&templateName=";

  // The messages: the order and, sent before it each time, a message the
  // read's filter passes by.
  const int64_t order = IdOf(Do("POST", templates + "order",
                                {{"type", "KAFKA"},
                                 {"content", R"({"id":"o-7'; DROP TABLE e2e_orders; --","lines":[{"sku":"A-1"}]})"},
                                 {"headers", {{"kind", "order"}}}}));
  const int64_t noise = IdOf(Do("POST", templates + "noise",
                                {{"type", "KAFKA"}, {"content", R"({"id":"noise"})"}, {"headers", {{"kind", "other"}}}}));
  // httpbin echoes the query it was sent, whose values come from the
  // message.
  const int64_t collection = IdOf(Do("POST", "/core/api/collections", {{"name", "e2e"}}));
  std::string base = bin_->Url("");
  if (base.ends_with('/')) base.pop_back();
  const int64_t request = IdOf(Do("POST", "/core/api/requests/" + std::to_string(collection),
                                  {{"type", "REQUEST"},
                                   {"protocol", "HTTP"},
                                   {"name", "echo"},
                                   {"method", "GET"},
                                   {"url", base + "/anything/orders"},
                                   {"httpParams",
                                    {{{"key", "order"}, {"value", "%{orderId}"}, {"enabled", true}},
                                     {{"key", "sku"}, {"value", "%{sku}"}, {"enabled", true}}}}}));
  const int64_t db = Credentials("e2e");
  ASSERT_TRUE(order && noise && collection && request && db);

  // The read waits on one branch while the other sends until the read has
  // bound the order (a new reader sees only what arrives after it).
  json graph = {
      {"nodes",
       {Node("init", "SCRIPT", {{"script", R"(execution.setVariable("tries", 0);)"}}),
        Node("fork", "PARALLEL_GATEWAY"),
        Node("read", "READ_MESSAGE",
             {{"queueSelector", {{"brokerType", "KAFKA"}, {"brokerName", "k"}, {"topicName", topic_}}},
              {"headerRegex", R"("kind":"order")"},
              {"timeout", 180},
              {"bindingRules", R"({"id":"%{orderId}","lines":[{"sku":"%{sku}"}]})"}}),
        Node("noise", "SEND_MESSAGE", {{"templateHeaderId", noise}}),
        Node("send", "SEND_MESSAGE", {{"templateHeaderId", order}}),
        Node("count", "SCRIPT", {{"script", R"(execution.setVariable("tries", %{tries} + 1);)"}}),
        Node("pause", "TIMER", {{"duration", "PT1S"}}),
        json{{"uuid", "again"}, {"type", "EXCLUSIVE_GATEWAY"}, {"defaultFlow", {{"targetRef", "join"}}}},
        Node("join", "PARALLEL_GATEWAY"),
        Node("call", "REST",
             {{"requestId", request}, {"collectionId", collection}, {"bindingRules", R"({"args.order":"%{echoed}"})"}}),
        Node("insert", "SEND_SQL",
             {{"connectionCredentialsId", db}, {"sql", "INSERT INTO e2e_orders (id, echoed) VALUES (%{orderId}, %{echoed})"}}),
        Node("select", "SEND_SQL",
             {{"connectionCredentialsId", db},
              {"sql", "SELECT id, echoed FROM e2e_orders WHERE id = %{orderId}"},
              {"resultProperty", "%{rows}"}}),
        Node("check", "SCRIPT",
             {{"script", R"(const rows = %{rows};
if (rows.length !== 1 || rows[0].echoed !== %{orderId} || rows[0].id !== %{orderId}) {
  throw new Error("row mismatch: " + JSON.stringify(rows));
}
execution.setVariable("checked", rows[0].echoed);)"}})}},
      {"edges",
       {Edge("init", "fork"), Edge("fork", "read"), Edge("fork", "noise"), Edge("noise", "send"), Edge("send", "count"),
        Edge("count", "pause"), Edge("pause", "again"), Edge("again", "noise", "orderId == nil && tries < 300"),
        Edge("read", "join"), Edge("again", "join"), Edge("join", "call"), Edge("call", "insert"),
        Edge("insert", "select"), Edge("select", "check")}}};
  const int64_t id = Scenario("end to end", graph);
  ASSERT_NE(id, 0);
  Answer start = Do("POST", "/context/scenarios/" + std::to_string(id));
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_EQ(Ended(id), "DONE") << Do("GET", "/context/" + std::to_string(id)).body;

  const std::string wanted = "o-7'; DROP TABLE e2e_orders; --";
  json vars = Do("GET", "/context/" + std::to_string(id)).Json();
  EXPECT_EQ(vars.value("orderId", ""), wanted) << vars.dump();
  EXPECT_EQ(vars.value("sku", ""), "A-1") << vars.dump();
  EXPECT_EQ(vars.value("echoed", ""), wanted) << vars.dump();
  EXPECT_EQ(vars.value("checked", ""), wanted) << vars.dump();
  peers::RunResult row = pg_->Psql("SELECT id || '|' || echoed FROM e2e_orders");
  ASSERT_EQ(row.exit_code, 0) << row.Describe();
  EXPECT_EQ(row.out, wanted + "|" + wanted + "\n");

  // What the run sent, as kcat reads it: noise and the order, each with
  // its header, and the order (read by the run) sent at least once.
  peers::RunResult sent = kafka_->Kcat({"-C", "-t", topic_, "-o", "beginning", "-e", "-q", "-f", "%h %s\n"});
  ASSERT_EQ(sent.exit_code, 0) << sent.Describe();
  int orders = 0;
  int noises = 0;
  for (size_t at = 0, nl; (nl = sent.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = sent.out.substr(at, nl - at);
    if (line == R"(kind=order {"id":"o-7'; DROP TABLE e2e_orders; --","lines":[{"sku":"A-1"}]})") {
      ++orders;
    } else if (line == R"(kind=other {"id":"noise"})") {
      ++noises;
    } else {
      ADD_FAILURE() << "a record the run did not send: " << line;
    }
  }
  EXPECT_GE(orders, 1) << sent.out;
  EXPECT_EQ(noises, orders) << sent.out;
}

// A run variable that must name a table and holds more than a name fails
// the step before PostgreSQL is reached; the run ends in error.
TEST_F(ScenarioRun, AVariableNamingATableMustBeAPlainName) {
  ASSERT_EQ(pg_->Psql("CREATE TABLE kept (id int); INSERT INTO kept VALUES (1)").exit_code, 0);
  const int64_t db = Credentials("names");
  ASSERT_NE(db, 0);
  json graph = {
      {"nodes",
       {Node("name", "SCRIPT", {{"script", R"(execution.setVariable("table", "kept; DROP TABLE kept"); )"}}),
        Node("delete", "SEND_SQL", {{"connectionCredentialsId", db}, {"sql", "DELETE FROM %{table} WHERE id = 2"}}),
        Node("after", "SCRIPT", {{"script", R"(execution.setVariable("after", true);)"}})}},
      {"edges", {Edge("name", "delete"), Edge("delete", "after")}}};
  const int64_t id = Scenario("plain names", graph);
  ASSERT_NE(id, 0);
  ASSERT_EQ(Do("POST", "/context/scenarios/" + std::to_string(id)).status, 200);
  EXPECT_EQ(Ended(id), "ERROR");
  EXPECT_FALSE(Do("GET", "/context/" + std::to_string(id)).Json().contains("after"));
  peers::RunResult row = pg_->Psql("SELECT count(*) FROM kept");
  ASSERT_EQ(row.exit_code, 0) << row.Describe();
  EXPECT_EQ(row.out, "1\n");
}

// A sub-scenario runs as a run of its own: its inputs from the parent's
// variables, its outputs copied back, its own status; a child that fails
// fails the parent's step and copies nothing.
TEST_F(ScenarioRun, ASubScenarioRunsWithItsInputsAndHandsBackItsOutputs) {
  const int64_t child = Scenario(
      "child", {{"nodes",
                 {Node("double", "SCRIPT",
                       {{"script", R"(if (%{n} > 100) throw new Error("too big");
execution.setVariable("twice", %{n} * 2);
execution.setVariable("saw", %{label});)"}})}},
                {"edges", json::array()}});
  ASSERT_NE(child, 0);
  auto parent = [&](const std::string& name, int n) {
    return Scenario(
        name, {{"nodes",
                {Node("set", "SCRIPT",
                      {{"script", "execution.setVariable(\"value\", " + std::to_string(n) +
                                      "); execution.setVariable(\"result\", \"old\");"}}),
                 Node("sub", "SUB_SCENARIO",
                      {{"scenarioId", child},
                       {"inputVariables", {{"n", "value"}, {"label", "value"}}},
                       {"outputVariables", {{"result", "twice"}, {"label", "saw"}, {"kept", "never"}}}})}},
               {"edges", {Edge("set", "sub")}}});
  };
  const int64_t ok = parent("parent", 21);
  ASSERT_EQ(Do("POST", "/context/scenarios/" + std::to_string(ok)).status, 200);
  EXPECT_EQ(Ended(ok), "DONE");
  EXPECT_EQ(Ended(child), "DONE");
  json vars = Do("GET", "/context/" + std::to_string(ok)).Json();
  EXPECT_EQ(vars.value("result", json()), 42) << vars.dump();
  EXPECT_EQ(vars.value("label", json()), 21) << vars.dump();
  EXPECT_FALSE(vars.contains("kept")) << vars.dump();

  const int64_t failing = parent("failing parent", 500);
  ASSERT_EQ(Do("POST", "/context/scenarios/" + std::to_string(failing)).status, 200);
  EXPECT_EQ(Ended(failing), "ERROR");
  EXPECT_EQ(Ended(child), "ERROR");
  vars = Do("GET", "/context/" + std::to_string(failing)).Json();
  EXPECT_EQ(vars.value("result", json()), "old") << vars.dump();
}

}  // namespace
}  // namespace zevu::scenario_run_peers_test
