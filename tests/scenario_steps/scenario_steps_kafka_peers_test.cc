// The scenario step executors' Kafka cases (scenario_steps_peers_test.cc,
// on librdkafka's mock cluster there) on a real Kafka 4.3 broker, the one
// the run's programs share (the CTest fixture kafka_shared; topics of this
// process's own there): a template send with the run's variables, sent once; a read
// of one that passes others by, binds values of its body and leaves no
// group behind; a read of all that stores the topic's JSON objects and
// leaves the topic as it was; a stopped run's read ending; and a whole
// scenario started through the interface that reads on one branch what its
// other branch sends (scenario_run_peers_test.cc's end-to-end run, its
// Kafka part). What the steps did is checked with kcat and the broker's
// own tools.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/json/writer.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/wiring.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "tests/peers/kafka.h"
#include "tests/support/wait.h"

namespace zevu::scenario_steps_kafka_peers_test {
namespace {

using namespace std::chrono_literals;
using workflow::steps::testing::Call;
namespace vars = workflow::vars;

// Gives the text as a JSON string literal, so that one JSON document can be a value inside
// another: {"a":1} becomes "{\"a\":1}". The bindingRules property is such a string.
std::string Quoted(std::string_view text) {
  std::string out;
  json::AppendQuoted(out, text);
  return out;
}

// Joins the stem, the process id and a counter that the stems share: in process 77 a first
// Unique("sent") gives sent-77-1, and a following Unique("orders") gives orders-77-2. The process
// id keeps programs on the shared broker apart, the counter keeps the cases of one process apart.
std::string Unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// Pastes raw text: selector must be a whole JSON object, and rest a list of "key":value members
// without outer braces or a leading comma. The comma before rest is left out when rest is empty,
// which keeps the JSON valid.
std::string ReadNode(std::string_view uuid, std::string_view selector, std::string_view rest) {
  return std::string(R"({"uuid":")") + std::string(uuid) + R"(","type":"READ_MESSAGE","properties":{"queueSelector":)" +
         std::string(selector) + (rest.empty() ? "" : ",") + std::string(rest) + "}}";
}

// Holds one running application and one set of executors for the whole suite. The cases share one
// variable store, so those that call an executor use scenario numbers of their own (11, 21, 40,
// 50), and each case makes its own topic.
class KafkaScenarioSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The broker is borrowed from the fixture: only its address is kept, and TearDownTestSuite
    // does not delete it.
    kafka_ = &peers::FixtureKafka();
    app_ = new test::RunningApp("zevu-scenario-kafka");
    compose::Extensions ext;
    // Runs while the application starts and keeps the address of the step registry it has wired,
    // so the executors below work on the application's own families. The check after Start makes
    // sure that it ran.
    ext.families.push_back([](core::Wiring& w) -> Status {
      families_ = &w.steps;
      return {};
    });
    store::model::Broker b;
    b.Name = "k";
    b.Type = "KAFKA";
    b.Properties.map.emplace();
    b.Properties.Set("bootstrap.servers", kafka_->bootstrap);
    b.Enabled = true;
    Status up = app_->Start({.settings = {{"statistic.interval", "1h"}}, .brokers = {b}, .ext = std::move(ext)});
    ASSERT_TRUE(up) << up.error().message();
    ASSERT_NE(families_, nullptr);
    // The executors get the same store that Var() reads, which is how a case sees what a step has
    // bound.
    store_ = new std::shared_ptr<workflow::context::Store>(std::make_shared<workflow::context::Store>());
    // The send looks its templates up in the suite's map rather than in the application's
    // database. The lookup holds the lock and returns the template by value, so the caller keeps
    // no reference into the map.
    send_ = new workflow::steps::SendMessageExecutor(
        {.templates = [](const Context&, int64_t id) -> Result<core::templates::TemplateDtoRaw> {
           std::lock_guard lock(templates_mu_);
           auto it = templates_.find(id);
           if (it == templates_.end()) return Fail("template not found");
           return it->second;
         },
         .families = families_,
         .context_store = *store_});
    read_ = new workflow::steps::ReadMessageExecutor({.families = families_, .context_store = *store_});
    read_all_ = new workflow::steps::ReadAllExecutor({.families = families_, .context_store = *store_});
  }
  static void TearDownTestSuite() {
    // The executors hold a pointer to the application's registry, so they go before the
    // application does.
    delete read_all_;
    delete read_;
    delete send_;
    delete store_;
    delete app_;
  }

  static Context RunContext(std::chrono::seconds limit = 180s) {
    return auth::WithCallContext(Context::Background().WithTimeout(limit), {.Login = "zevu-user"});
  }
  static std::shared_ptr<const core::StepFamily> Family() {
    auto f = families_->Get("KAFKA");
    EXPECT_TRUE(f) << f.error().message();
    return f ? *f : nullptr;
  }
  // A missing scenario and a missing name both give the text <unset>, so a failed binding shows up
  // as a readable mismatch instead of an exception from at().
  static vars::Value Var(int64_t scenario, const std::string& name) {
    auto v = (*store_)->GetContextMap(scenario);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }
  static std::string Selector(const std::string& topic) {
    return R"({"brokerType":"KAFKA","brokerName":"k","topicName":")" + topic + R"("})";
  }
  // kcat writes one record with the header kind=<kind>.
  static void Put(const std::string& topic, const std::string& body, const std::string& kind) {
    // kcat takes each line of its input as one record, so the newline ends this one; a body with a
    // newline inside would arrive as two records.
    peers::RunResult r = kafka_->Kcat({"-P", "-t", topic, "-H", "kind=" + kind}, body + "\n");
    // A failed assertion leaves Put alone: the failure is recorded and the calling case goes on.
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  static std::string Groups() {
    return kafka_
        ->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
               {"--bootstrap-server", kafka_->bootstrap, "--list"})
        .out;
  }
  // The groups that read `topic` now, as the broker describes every group
  // (other programs' groups share the broker: only these are this case's).
  static std::set<std::string> GroupsOn(const std::string& topic) {
    peers::RunResult r = kafka_->Tool("org.apache.kafka.tools.consumer.group.ConsumerGroupCommand",
                                      {"--bootstrap-server", kafka_->bootstrap, "--describe", "--all-groups"});
    std::set<std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // The first two words of a row are the group and the topic. The heading row and blank lines
      // drop out because their second word is not the topic, and a group with a row for each of
      // two partitions lands in the set once.
      std::istringstream fields(line);
      std::string group, on;
      if (fields >> group >> on && on == topic) out.insert(group);
    }
    return out;
  }
  // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  static size_t Count(const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // Static because gtest builds a new fixture object for each case, while these live from
  // SetUpTestSuite to TearDownTestSuite.
  static const peers::Kafka* kafka_;
  static test::RunningApp* app_;
  static const core::StepRegistry* families_;
  static std::shared_ptr<workflow::context::Store>* store_;
  static workflow::steps::SendMessageExecutor* send_;
  static workflow::steps::ReadMessageExecutor* read_;
  static workflow::steps::ReadAllExecutor* read_all_;
  static std::mutex templates_mu_;
  static std::map<int64_t, core::templates::TemplateDtoRaw> templates_;
};
const peers::Kafka* KafkaScenarioSteps::kafka_ = nullptr;
test::RunningApp* KafkaScenarioSteps::app_ = nullptr;
const core::StepRegistry* KafkaScenarioSteps::families_ = nullptr;
std::shared_ptr<workflow::context::Store>* KafkaScenarioSteps::store_ = nullptr;
workflow::steps::SendMessageExecutor* KafkaScenarioSteps::send_ = nullptr;
workflow::steps::ReadMessageExecutor* KafkaScenarioSteps::read_ = nullptr;
workflow::steps::ReadAllExecutor* KafkaScenarioSteps::read_all_ = nullptr;
std::mutex KafkaScenarioSteps::templates_mu_;
std::map<int64_t, core::templates::TemplateDtoRaw> KafkaScenarioSteps::templates_;

TEST_F(KafkaScenarioSteps, SendWritesRunVariablesIntoTheTemplateAndSendsItOnce) {
  const std::string topic = Unique("sent");
  kafka_->CreateTopic(topic, 2);
  // The number n merged below is 2^53 + 1, which a double cannot hold: it would come out as
  // 9007199254740992. The exact digits in the record show that the variable stayed an integer on
  // its way.
  const int64_t scenario = 11;
  (*store_)->MergeVariables(scenario, {{"who", vars::Value("alice")}, {"n", vars::Value(int64_t{9007199254740993})}});
  {
    std::lock_guard lock(templates_mu_);
    // The node carries nothing but the template's id, so the broker and the topic of the send come
    // from this queue.
    api::Queue queue{.brokerName = "k", .brokerType = "KAFKA", .name = topic};
    // The content is JSON written inside a JSON string. %{who} stands between escaped quotes and
    // comes out as text, %{n} stands bare and comes out as a number.
    std::string text = R"({"type":"KAFKA","content":"{\"who\":\"%{who}\",\"n\":%{n}}","headers":{"by":"%{who}"}})";
    templates_[101] = {.Queue = std::move(queue), .Template = std::move(text)};
  }
  auto sent = Call(R"({"uuid":"send-1","type":"SEND_MESSAGE","properties":{"type":"SEND_MESSAGE","templateHeaderId":101}})",
                   scenario, RunContext())
                  .Run(*send_);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, 1);
  // Exactly one record, as kcat reads the topic.
  peers::RunResult read = kafka_->Kcat({"-C", "-t", topic, "-o", "beginning", "-e", "-q", "-f", "%s|%h\n"});
  ASSERT_EQ(read.exit_code, 0) << read.Describe();
  // The whole output is compared, so a second record in either of the two partitions would add a
  // line and fail here.
  EXPECT_EQ(read.out, "{\"who\":\"alice\",\"n\":9007199254740993}|by=alice\n");
}

// The read runs on a thread of its own while this one looks for its consumer group, then sends
// until the read returns. The group's name is caught during the read, since afterwards there is
// nothing left to find it by.
TEST_F(KafkaScenarioSteps, ReadOneBindsTheFirstMatchingMessageAndLeavesNoGroup) {
  const std::string topic = Unique("orders");
  kafka_->CreateTopic(topic, 1);
  // The binding rules below have the shape of this body, with %{name} where a value is to be
  // picked up: id gives orderId, total gives the number 12.5, and the sku of the first line gives
  // firstSku. The blanks in %{ total } are not part of the name.
  const std::string wanted = R"({"id":"o-kafka","total":12.5,"lines":[{"sku":"A-1"}]})";
  // Time for the broker's group tool (a JVM) to find the read's group first.
  const std::string rest = R"("timeout":240,"headerRegex":"\"kind\":\"order\"","bindingRules":)" +
                           Quoted(R"({"id":"%{orderId}","total":"%{ total }","lines":[{"sku":"%{firstSku}"}]})");
  const Context ctx = RunContext();
  std::atomic<bool> done = false;
  // Written by the reader thread and looked at here after the join, so it needs no lock; done is
  // what the two threads share meanwhile.
  Result<int> read = 0;
  std::thread reader([&] {
    read = Call(ReadNode("read-1", Selector(topic), rest), 21, ctx).Run(*read_);
    done = true;
  });
  // The read's own group, once it has joined and been given the topic.
  std::set<std::string> mine;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        mine = GroupsOn(topic);
        // A read that fails before it joins a group sets done, which ends this wait early instead
        // of after 180 s.
        return !mine.empty() || done;
      },
      180s, 500ms))
      << "no group on " << topic << " within 180 s";
  // Records keep coming until the read has returned (it sees only what
  // arrives after it joined).
  for (int i = 0; i < 300 && !done; ++i) {
    // The noise goes first in each round, so a read that ignored headerRegex would bind "noise"
    // and fail the orderId check.
    Put(topic, R"({"id":"noise"})", "other");
    Put(topic, wanted, "order");
    test::WaitFor([&] { return done.load(); }, 200ms, 10ms);
  }
  // The join comes before the first ASSERT of this body: an early return with the thread still
  // joinable would end the whole program.
  reader.join();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(Var(21, "orderId"), vars::Value("o-kafka"));
  EXPECT_EQ(Var(21, "total"), vars::Value(12.5));
  EXPECT_EQ(Var(21, "firstSku"), vars::Value("A-1"));
  // The read's own group went with it.
  ASSERT_EQ(mine.size(), 1u) << "the groups on " << topic << " while the read ran: " << mine.size();
  EXPECT_TRUE(mine.begin()->starts_with("zevu-")) << *mine.begin();
  std::string now;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        now = Groups();
        // The newline pins the end of the name: without it zevu-1 would also be found in a line
        // zevu-12.
        return Count(now, *mine.begin() + "\n") == 0;
      },
      60s, 500ms))
      << "the read's group " << *mine.begin() << " is still listed:\n" << now;
}

TEST_F(KafkaScenarioSteps, ReadAllStoresWhatTheTopicHoldsAndLeavesIt) {
  const std::string topic = Unique("held");
  // One partition, because Kafka keeps records in order within a partition and the expected rows
  // depend on that order.
  kafka_->CreateTopic(topic, 1);
  Put(topic, R"({"n":1})", "a");
  Put(topic, "plain text", "a");
  Put(topic, R"({"n":2})", "b");
  const std::string node = R"({"uuid":"all-1","type":"READ_ALL_MESSAGES","properties":{"queueSelector":)" +
                           Selector(topic) + R"(,"resultProperty":"%{rows}"}})";
  const Context ctx = RunContext();
  auto r = Call(node, 40, ctx).Run(*read_all_);
  ASSERT_TRUE(r) << r.error().message();
  // Oldest first, the family's default order; the text is passed over.
  const std::string first = vars::ToJson(Var(40, "rows")).value_or("");
  EXPECT_EQ(first, R"([{"n":1},{"n":2}])");
  // The second read writes to the same variable and must give the same two rows, so the result is
  // replaced, not appended to.
  auto again = Call(node, 40, ctx).Run(*read_all_);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(vars::ToJson(Var(40, "rows")).value_or(""), first) << "the read took nothing";
  peers::RunResult kept = kafka_->Kcat({"-C", "-t", topic, "-o", "beginning", "-e", "-q"});
  EXPECT_EQ(kept.out, "{\"n\":1}\nplain text\n{\"n\":2}\n") << kept.Describe();
}

TEST_F(KafkaScenarioSteps, AStoppedRunsReadEnds) {
  const std::string topic = Unique("quiet");
  kafka_->CreateTopic(topic, 1);
  const Context run = RunContext().WithCancel();
  std::atomic<bool> done = false;
  Result<int> read = 0;
  std::thread reader([&] {
    read = Call(ReadNode("read-3", Selector(topic), R"("headerRegex":"\"kind\":\"never\"")"), 50, run).Run(*read_);
    done = true;
  });
  // Checks that the read is really waiting before the run is stopped; otherwise a read that failed
  // at once could pass for one that was stopped.
  EXPECT_FALSE(test::WaitFor([&] { return done.load(); }, 700ms, 10ms))
      << (read ? std::string("read") : read.error().message());
  run.Cancel();
  // The bound of 60 s is well under the run's own 180 s, so an end seen here does not come from
  // the run's deadline.
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 60s, 2ms)) << "the read did not end";
  reader.join();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(kErrCanceled)) << read.error().message();
}

// Without props the node gets no "properties" key at all; with them, the type is repeated inside,
// as the executors' nodes above that send a template have it.
nlohmann::json Node(const std::string& uuid, const std::string& type, nlohmann::json props = nullptr) {
  nlohmann::json n = {{"uuid", uuid}, {"type", type}};
  if (!props.is_null()) {
    props["type"] = type;
    n["properties"] = std::move(props);
  }
  return n;
}
nlohmann::json Edge(const std::string& from, const std::string& to, const std::string& condition = "") {
  nlohmann::json e = {{"sourceRef", from}, {"targetRef", to}};
  if (!condition.empty()) e["conditionExpression"] = condition;
  return e;
}

TEST_F(KafkaScenarioSteps, AScenarioReadsWhatItsOtherBranchSends) {
  const std::string topic = Unique("e2e");
  kafka_->CreateTopic(topic, 2);
  // A lambda that returns a value cannot use ASSERT, so a failed call gives 0 and the ASSERT_TRUE
  // on both ids stops the case.
  auto id_of = [](const test::Answer& a) {
    EXPECT_EQ(a.status, 200) << a.body;
    return a.status == 200 ? a.Json().value("id", int64_t{0}) : 0;
  };
  // A null body is sent as an empty one; dump() would turn it into the text null.
  auto call = [&](const std::string& method, const std::string& target, const nlohmann::json& body = nullptr) {
    return test::Call(app_->port(), method, target, body.is_null() ? "" : body.dump());
  };
  const int64_t order = id_of(call("POST", "/core/templates/k/" + topic + "?brokerType=KAFKA&templateName=order",
                                   {{"type", "KAFKA"},
                                    {"content", R"({"id":"o-7","lines":[{"sku":"A-1"}]})"},
                                    {"headers", {{"kind", "order"}}}}));
  const int64_t noise = id_of(call("POST", "/core/templates/k/" + topic + "?brokerType=KAFKA&templateName=noise",
                                   {{"type", "KAFKA"}, {"content", R"({"id":"noise"})"}, {"headers", {{"kind", "other"}}}}));
  // In the graph below, one branch runs noise, send, count and pause, and "again" leads back to
  // noise while orderId is unset and tries is below 300; otherwise its default flow goes to join.
  // With a pause of 1 s a round, 300 rounds outlast the read's 180 s. The join lets "check" run
  // after both branches are through.
  ASSERT_TRUE(order && noise);
  // The read waits on one branch while the other sends until the read has
  // bound the order (a new reader sees only what arrives after it joined).
  nlohmann::json graph = {
      {"nodes",
       {Node("init", "SCRIPT", {{"script", R"(execution.setVariable("tries", 0);)"}}),
        Node("fork", "PARALLEL_GATEWAY"),
        Node("read", "READ_MESSAGE",
             {{"queueSelector", {{"brokerType", "KAFKA"}, {"brokerName", "k"}, {"topicName", topic}}},
              {"headerRegex", R"("kind":"order")"},
              {"timeout", 180},
              {"bindingRules", R"({"id":"%{orderId}","lines":[{"sku":"%{sku}"}]})"}}),
        Node("noise", "SEND_MESSAGE", {{"templateHeaderId", noise}}),
        Node("send", "SEND_MESSAGE", {{"templateHeaderId", order}}),
        Node("count", "SCRIPT", {{"script", R"(execution.setVariable("tries", %{tries} + 1);)"}}),
        Node("pause", "TIMER", {{"duration", "PT1S"}}),
        nlohmann::json{{"uuid", "again"}, {"type", "EXCLUSIVE_GATEWAY"}, {"defaultFlow", {{"targetRef", "join"}}}},
        Node("join", "PARALLEL_GATEWAY"),
        Node("check", "SCRIPT",
             {{"script", R"(if (%{orderId} !== "o-7" || %{sku} !== "A-1") throw new Error("bound: " + %{orderId});
execution.setVariable("checked", %{orderId});)"}})}},
      {"edges",
       {Edge("init", "fork"), Edge("fork", "read"), Edge("fork", "noise"), Edge("noise", "send"), Edge("send", "count"),
        Edge("count", "pause"), Edge("pause", "again"), Edge("again", "noise", "orderId == nil && tries < 300"),
        Edge("read", "join"), Edge("again", "join"), Edge("join", "check")}}};
  // The scenario goes straight into the table, owned by the user with the lowest id. With no users
  // the SELECT yields no row, nothing is inserted, and rows_affected is 0.
  auto made = app_->db().Exec(
      Context::Background(),
      "INSERT INTO scenarios (name, user_id, author_id, status, creation_date, bpmn_process) "
      "SELECT ?, id, id, 'CREATED', '2024-05-01 10:00:00', ? FROM users ORDER BY id LIMIT 1",
      {std::string("kafka end to end"), graph.dump()});
  ASSERT_TRUE(made && made->rows_affected == 1) << (made ? "no user" : made.error().message());
  const int64_t id = made->last_insert_id;
  test::Answer start = call("POST", "/context/scenarios/" + std::to_string(id));
  ASSERT_EQ(start.status, 200) << start.body;
  std::string status;
  test::WaitFor(
      [&] {
        auto row = app_->db().QueryRow(Context::Background(), "SELECT status FROM scenarios WHERE id = ?", {id});
        // A failed query leaves the last status in place, and an empty status counts as not
        // finished. The wait of 240 s outlasts the read's 180 s, so a read that times out is still
        // seen through the scenario's final status.
        if (row && *row) status = (*row)->Text(0);
        return !status.empty() && status != "CREATED" && status != "RUNNING";
      },
      240s, 20ms);
  EXPECT_EQ(status, "DONE") << call("GET", "/context/" + std::to_string(id)).body;
  const nlohmann::json got = call("GET", "/context/" + std::to_string(id)).Json();
  EXPECT_EQ(got.value("orderId", ""), "o-7") << got.dump();
  EXPECT_EQ(got.value("sku", ""), "A-1") << got.dump();
  // Set by the script after the join, so it shows that both branches met and that the script saw
  // the bound values.
  EXPECT_EQ(got.value("checked", ""), "o-7") << got.dump();
  // The sends as kcat reads them: as many orders as noises, each with its header.
  peers::RunResult read = kafka_->Kcat({"-C", "-t", topic, "-o", "beginning", "-e", "-q", "-f", "%h %s\n"});
  ASSERT_EQ(read.exit_code, 0) << read.Describe();
  // The format puts the headers before the body, so each pattern spans both and counts a record
  // only when the right header came with the right body.
  const size_t orders = Count(read.out, "kind=order {\"id\":\"o-7\""), noises = Count(read.out, "kind=other {\"id\":\"noise\"}");
  EXPECT_GE(orders, 1u) << read.out;
  // The loop's condition is tested after a full round, so a read that binds in mid-round still
  // lets that round send its order, and the two counts stay equal.
  EXPECT_EQ(orders, noises) << read.out;
}

}  // namespace
}  // namespace zevu::scenario_steps_kafka_peers_test
