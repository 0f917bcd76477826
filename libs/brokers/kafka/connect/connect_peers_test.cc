// The Kafka Connect service against our fake Kafka Connect cluster (no
// Kafka Connect package exists): connectors created, listed, searched,
// paged, read, changed, paused, resumed, restarted and deleted, task
// restarts, offsets resets, plugins and their definitions; configuration
// values keep their text; answers are read within their bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/connect/connect.h"
#include "tests/fakes/kafka_companions.h"

namespace zevu::kafka::connect_peers_test {
namespace {

using fakes::CompanionKind;
using nlohmann::json;
using Config = std::map<std::string, std::string>;

// Members are built in the order they are declared, so the storage must stand above the service
// that takes it. The constructor body then runs with the fake already started, which fake.Url()
// needs.
struct Connect {
  fakes::CompanionFake fake = fakes::StartCompanionFake({.kind = CompanionKind::kConnect});
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  // The service shares this storage pointer, so the broker that the constructor body adds
  // afterwards is still found by every call.
  ConnectService svc{storage};
  // One deadline of 60 seconds, counted from construction, covers all calls of a test together
  // rather than each call alone.
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));

  Connect() {
    store::model::KafkaBroker b;
    b.Name = "k";
    b.KafkaConnectProperties =
        KafkaConnectProperties{.url = fake.Url(), .security = KafkaComponentSecurityConfig{}, .headers = {}};
    storage->AddBroker(b);
  }
  // ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed create
  // the calling test still runs on.
  void Create(const std::string& name, Config config) {
    auto r = svc.CreateConnector(ctx, "k", name, config);
    ASSERT_TRUE(r) << r.error().message();
  }
  // Each call parses a new snapshot of the fake's state, so a value read before a change does not
  // show that change.
  json State() const { return json::parse(fake.State()); }
};

// Works for anything with a truth value and an error(). A success gives "(no error)", so comparing
// it with an expected message fails readably instead of asking a success for its error.
std::string Msg(const auto& r) { return r ? "(no error)" : r.error().message(); }

constexpr const char* kSink = "org.apache.kafka.connect.file.FileStreamSinkConnector";
constexpr const char* kSource = "org.apache.kafka.connect.file.FileStreamSourceConnector";

// Keeps the order of the page, so comparing the names checks sorting as well as membership. The
// connectors and each name must be present, as they are dereferenced unchecked.
std::vector<std::string> Names(const api::ActiveConnectorsResponseDto& page) {
  std::vector<std::string> out;
  for (const auto& c : *page.connectors) out.push_back(*c.name);
  return out;
}

TEST(KafkaConnectPeer, ConnectorsAreListedSearchedAndPaged) {
  Connect c;
  auto empty = c.svc.ListConnectors(c.ctx, "k", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(empty) << Msg(empty);
  EXPECT_TRUE(empty->connectors->empty());
  // With nothing to show there is still one page, not zero.
  EXPECT_EQ(empty->pageCount, 1);

  c.Create("beta-files", {{"connector.class", kSource}, {"topic", "lines"}, {"file", "/tmp/in"}});
  // The topics text carries stray spaces and t2 twice; the listing below must give t1 and t2 once
  // each, trimmed and sorted.
  c.Create("Alpha-sink", {{"connector.class", kSink}, {"tasks.max", "3"}, {"topics", "t2, t1 ,t2"}});
  c.Create("a/b", {{"connector.class", "FileStreamSinkConnector"}, {"topics", "x"}});

  auto all = c.svc.ListConnectors(c.ctx, "k", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << Msg(all);
  // Names sort without regard to case. By bytes "Alpha-sink" would come first, since 'A' is 65 and
  // 'a' is 97; they were also created in another order.
  EXPECT_EQ(Names(*all), (std::vector<std::string>{"a/b", "Alpha-sink", "beta-files"}));
  const auto& alpha = (*all->connectors)[1];
  EXPECT_EQ(alpha.className, kSink);
  EXPECT_EQ(alpha.status->str(), "RUNNING");
  EXPECT_EQ(alpha.tasksCount, 3);
  EXPECT_EQ(alpha.topics, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(alpha.type->str(), "SINK");
  EXPECT_EQ((*all->connectors)[2].type->str(), "SOURCE");

  // The search text is trimmed first: with its spaces kept it would match nothing here.
  auto sinks = c.svc.ListConnectors(c.ctx, "k", "  SINK ", std::nullopt, std::nullopt);
  ASSERT_TRUE(sinks);
  EXPECT_EQ(Names(*sinks), (std::vector<std::string>{"a/b", "Alpha-sink"}));
  // Page 2 with 2 per page skips (2 - 1) * 2 = 2 of the three connectors and leaves one; three
  // connectors at 2 per page round up to 2 pages.
  auto second = c.svc.ListConnectors(c.ctx, "k", "", 2, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(Names(*second), std::vector<std::string>{"beta-files"});
  EXPECT_EQ(second->pageCount, 2);
  // A page past the end is an empty success that still reports the true page count, so a caller
  // can find its way back.
  auto beyond = c.svc.ListConnectors(c.ctx, "k", "", 5, 2);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->connectors->empty());
  EXPECT_EQ(beyond->pageCount, 2);

  // A connector whose topics cannot be read is listed without them.
  c.fake.Faults(R"([{"method": "GET", "path": "/connectors/Alpha-sink/topics", "status": 500}])");
  auto holed = c.svc.ListConnectors(c.ctx, "k", "alpha", std::nullopt, std::nullopt);
  ASSERT_TRUE(holed) << Msg(holed);
  ASSERT_EQ(holed->connectors->size(), 1u);
  // Absent, not an empty list: unread topics stay distinct from a connector that has none.
  EXPECT_FALSE((*holed->connectors)[0].topics);
  // Its status failing fails the list.
  c.fake.Faults(R"([{"method": "GET", "path": "/connectors/beta-files/status", "status": 503}])");
  // Unlike topics, a state that cannot be read is not left out: one failing connector fails the
  // whole list. The fault names no body, and the message carries the HTTP status.
  EXPECT_EQ(Msg(c.svc.ListConnectors(c.ctx, "k", "", std::nullopt, std::nullopt)), "kafka connect: status 503");
}

TEST(KafkaConnectPeer, ConfigurationValuesKeepTheirText) {
  Connect c;
  c.Create("s", {{"connector.class", kSink}, {"topics", "t"}});
  // Numbers as some Connect distributions store them.
  c.fake.SetState(R"({"connectors": {"s": {"config": {"connector.class": "FileStreamSinkConnector", "tasks.max": 3,
      "poll.ratio": 2.5, "offset": 12345678901234567890, "flag": true, "none": null}, "state": "STOPPED",
      "type": "sink", "tasks": [{"id": 0, "state": "", "worker_id": "w"}]}}})");
  auto config = c.svc.GetConnectorConfig(c.ctx, "k", "s");
  ASSERT_TRUE(config) << Msg(config);
  // The offset is above the largest signed 64-bit integer, 9223372036854775807, and a double would
  // turn it into 12345678901234567168. The null value keeps its key with an empty text.
  EXPECT_EQ(*config, (Config{{"connector.class", "FileStreamSinkConnector"},
                             {"tasks.max", "3"},
                             {"poll.ratio", "2.5"},
                             {"offset", "12345678901234567890"},
                             {"flag", "true"},
                             {"none", ""}}));
  auto mini = c.svc.GetConnectorMini(c.ctx, "k", "s");
  ASSERT_TRUE(mini) << Msg(mini);
  EXPECT_EQ(mini->status->str(), "STOPPED");  // as the worker reports it
  EXPECT_EQ(mini->className, "FileStreamSinkConnector");
  auto tasks = c.svc.GetConnectorTasks(c.ctx, "k", "s", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(tasks) << Msg(tasks);
  // The stored task state is an empty text, which is read as UNASSIGNED rather than left absent.
  EXPECT_EQ(tasks->tasks->at(0).state->str(), "UNASSIGNED");

  // A change answers with the stored configuration, its values as texts.
  auto changed = c.svc.PutConnectorConfig(c.ctx, "k", "s",
                                          Config{{"connector.class", kSink}, {"topics", "t"}, {"tasks.max", "2"}});
  ASSERT_TRUE(changed) << Msg(changed);
  auto wire = connect::ParseConnectorWire(*changed);
  ASSERT_TRUE(wire) << Msg(wire);
  EXPECT_EQ(wire->config->at("tasks.max"), "2");
  // The state set above held one task; with tasks.max changed to 2 the answer lists two.
  EXPECT_EQ(wire->tasks->size(), 2u);
  EXPECT_EQ(Msg(c.svc.PutConnectorConfig(c.ctx, "k", "s", std::nullopt)), "request body is required");
}

TEST(KafkaConnectPeer, StatesTasksAndOffsets) {
  Connect c;
  c.Create("s", {{"connector.class", kSink}, {"topics", "t"}, {"tasks.max", "14"}});
  // Fetches the state anew at each call, so it can be used after every change below.
  auto state = [&] { return c.State()["connectors"]["s"]["state"].get<std::string>(); };
  ASSERT_TRUE(c.svc.SetConnectorState(c.ctx, "k", "s", "PAUSE"));
  EXPECT_EQ(state(), "PAUSED");
  ASSERT_TRUE(c.svc.SetConnectorState(c.ctx, "k", "s", "RESUME"));
  EXPECT_EQ(state(), "RUNNING");
  // Empties the request log so that entry 0 below is the restart itself and not an earlier
  // request.
  c.fake.ClearLog();
  ASSERT_TRUE(c.svc.SetConnectorState(c.ctx, "k", "s", "RESTART"));
  json restart = json::parse(c.fake.Log())[0];
  EXPECT_EQ(restart["path"], "/connectors/s/restart");
  // By default Kafka Connect restarts only the connector instance. includeTasks=true brings in its
  // tasks, and onlyFailed=false includes those that are still running.
  EXPECT_EQ(restart["query"], "includeTasks=true&onlyFailed=false");
  // Actions must match exactly, in upper case, although states read from the worker are accepted
  // in any case.
  EXPECT_EQ(Msg(c.svc.SetConnectorState(c.ctx, "k", "s", "pause")), "unsupported connector state");
  // The broker does not exist either, yet the missing state is what gets reported: the argument is
  // checked before the broker is looked up.
  EXPECT_EQ(Msg(c.svc.SetConnectorState(c.ctx, "nowhere", "s", std::nullopt)), "connector state is required");

  auto tasks = c.svc.GetConnectorTasks(c.ctx, "k", "s", "3", std::nullopt, std::nullopt);
  ASSERT_TRUE(tasks) << Msg(tasks);
  std::vector<int64_t> ids;
  for (const auto& t : *tasks->tasks) ids.push_back(*t.id);
  // The search looks for the text inside the task id: of ids 0 to 13, "3" is found in 3 and 13.
  // The order is numeric, as text order would put 13 first.
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 13}));
  EXPECT_EQ(tasks->tasks->at(0).worker_id, "127.0.0.1:8083");
  EXPECT_FALSE(tasks->tasks->at(0).trace);
  ASSERT_TRUE(c.svc.RestartTask(c.ctx, "k", "s", 13));
  EXPECT_EQ(Msg(c.svc.RestartTask(c.ctx, "k", "s", 99)), "kafka connect: Task s-99 not found");

  // Kafka Connect resets offsets of a stopped connector only.
  auto running = c.svc.ResetOffsets(c.ctx, "k", "s");
  ASSERT_FALSE(running);
  EXPECT_TRUE(running.error().message().starts_with("kafka connect: Connectors must be in the STOPPED state"));
  // Sent straight to the fake, so this step does not depend on the service's own stop.
  c.fake.Call("PUT", "/connectors/s/stop");
  ASSERT_TRUE(c.svc.ResetOffsets(c.ctx, "k", "s"));
  // One refused and one accepted reset leave a count of 1, so the refused one changed nothing.
  EXPECT_EQ(c.State()["connectors"]["s"]["offsets_reset"], 1);

  EXPECT_EQ(Msg(c.svc.CreateConnector(c.ctx, "k", "s", Config{{"connector.class", kSink}})),
            "kafka connect: Connector s already exists");
  ASSERT_TRUE(c.svc.DeleteConnector(c.ctx, "k", "s"));
  EXPECT_EQ(Msg(c.svc.GetConnectorMini(c.ctx, "k", "s")), "kafka connect: Connector s not found");
}

TEST(KafkaConnectPeer, PluginsAndTheirDefinitions) {
  Connect c;
  auto plugins = c.svc.ListPlugins(c.ctx, "k");
  ASSERT_TRUE(plugins) << Msg(plugins);
  ASSERT_EQ(plugins->size(), 3u);
  EXPECT_EQ((*plugins)[0].className, kSink);
  EXPECT_EQ((*plugins)[0].type->str(), "SINK");
  auto defs = c.svc.GetPluginConfigDefinitions(c.ctx, "k", kSink);
  ASSERT_TRUE(defs) << Msg(defs);
  ASSERT_EQ(defs->size(), 3u);
  EXPECT_EQ((*defs)[0].group, "Common");
  EXPECT_EQ((*defs)[0].fields->size(), 3u);
  EXPECT_EQ((*defs)[1].group, "Error Handling");
  // Fields that name no group form an entry whose group is absent, not an empty text.
  EXPECT_FALSE((*defs)[2].group);
  EXPECT_EQ((*defs)[2].fields->at(0).display_name, "Topics");
  EXPECT_EQ((*defs)[2].fields->at(0).importance->str(), "HIGH");
}

TEST(KafkaConnectPeer, NamesStayInTheirSegmentAndAnswersInTheirBound) {
  Connect c;
  // Put into a path unencoded, this name would climb out of /connectors and address the plugin
  // list instead.
  c.Create("../connector-plugins", {{"connector.class", kSink}, {"topics", "t"}});
  c.fake.ClearLog();
  auto mini = c.svc.GetConnectorMini(c.ctx, "k", "../connector-plugins");
  ASSERT_TRUE(mini) << Msg(mini);
  // Encoding the slash is enough here. The dots stay as they are because they are only part of the
  // name.
  EXPECT_EQ(json::parse(c.fake.Log())[0]["path"], "/connectors/..%2Fconnector-plugins/status");

  // Brackets and quotes make the body 4 bytes longer than the limit. It is valid JSON, so the
  // failure comes from its size and not from parsing.
  std::string huge = "[\"" + std::string(kKafkaConnectAnswerLimit, 'x') + "\"]";
  c.fake.Faults(
      json::array({{{"method", "GET"}, {"path", "/connector-plugins"}, {"status", 200}, {"body", huge}}}).dump());
  auto r = c.svc.ListPlugins(c.ctx, "k");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("kafka connect answer is larger than 67108864 bytes"), std::string::npos);
}

// Neither error needs a worker to answer, so no fake is started. A known broker without Connect
// properties and an unknown broker give different messages.
TEST(KafkaConnectPeer, ABrokerWithoutKafkaConnect) {
  auto storage = NewKafkaBrokerStorage();
  store::model::KafkaBroker b;
  b.Name = "plain";
  storage->AddBroker(b);
  ConnectService svc(storage);
  EXPECT_EQ(Msg(svc.ListPlugins(Context::Background(), "plain")), "kafka connect is not configured for broker plain");
  EXPECT_EQ(Msg(svc.ListPlugins(Context::Background(), "missing")), "kafka cluster not found: missing");
}

}  // namespace
}  // namespace zevu::kafka::connect_peers_test
