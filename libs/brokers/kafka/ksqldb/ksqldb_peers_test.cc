// The ksqlDB service against our fake ksqlDB server (no ksqlDB package
// exists), which runs every statement of a request as ksqlDB does: streams,
// tables and queries listed, described, paused and dropped; statements and
// queries run; names from a request never run a second statement; answers
// read within their bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/ksqldb/ksqldb_service.h"
#include "tests/fakes/kafka_companions.h"
#include "tests/peers/kafka_mock.h"

namespace zevu::kafka::ksqldb_peers_test {
namespace {

using fakes::CompanionKind;
using nlohmann::json;

// One fake server, a storage with the single broker "k" that points at it, and a service over that
// storage. The member order matters: storage must exist before svc is built from it. The 60
// seconds of ctx start at construction and are shared by all calls of a test.
struct Ksql {
  fakes::CompanionFake fake = fakes::StartCompanionFake({.kind = CompanionKind::kKsqlDb});
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  KsqlService svc{storage};
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));

  // The broker is added after svc was built; the service still finds it because both hold the same
  // storage object.
  Ksql() {
    store::model::KafkaBroker b;
    b.Name = "k";
    b.KsqlDbProperties = KsqlDbProperties{.url = fake.Url(), .security = KafkaComponentSecurityConfig{}, .headers = {}};
    storage->AddBroker(b);
  }
  // Runs statements through the service and expects the call itself to succeed; errors of single
  // statements stay in the entries for the caller to check. EXPECT is used because a fatal ASSERT
  // cannot stand in a function that returns a value.
  std::vector<api::KsqlStatementResultDto> Run(const std::string& text) {
    auto r = svc.ExecuteStatement(ctx, "k", text);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<api::KsqlStatementResultDto>{};
  }
  // Leaves the sources ORDERS, BIG_ORDERS and STOCK, two rows in ORDERS and one running query that
  // reads ORDERS and writes BIG_ORDERS. A failed ASSERT leaves only this function, not the test
  // that called it.
  void Seed() {
    auto results =
        Run("CREATE STREAM orders (id INT, note STRING) WITH (KAFKA_TOPIC='orders', VALUE_FORMAT='JSON');\n"
            "CREATE STREAM big_orders AS SELECT * FROM orders;\n"
            "CREATE TABLE stock (sku STRING PRIMARY KEY, n INT) WITH (KAFKA_TOPIC='stock', VALUE_FORMAT='JSON');\n"
            "INSERT INTO orders (id, note) VALUES (1, 'a;b');\n"
            "INSERT INTO orders (id, note) VALUES (2, 'it''s');");
    // Five entries show that the semicolon inside 'a;b' did not split its INSERT; a split there
    // would give six.
    ASSERT_EQ(results.size(), 5u);
    for (const auto& r : results) EXPECT_FALSE(r.error) << r.error.value_or("");
  }
  // Asks the fake for its own state instead of listing through the service, so the check does not
  // depend on the code under test.
  std::set<std::string> Sources() const {
    std::set<std::string> out;
    // The parsed document needs a name: items() refers into it, and it has to live for the whole
    // loop.
    const json state = json::parse(fake.State());
    for (const auto& [name, _] : state["sources"].items()) out.insert(name);
    return out;
  }
};

// Gives a fixed text for a success, so a call that should have failed shows up as a plain mismatch
// in EXPECT_EQ and error() is never read on a value.
std::string Msg(const auto& r) { return r ? "(no error)" : r.error().message(); }

TEST(KsqlDbPeer, StreamsTablesAndQueries) {
  Ksql k;
  k.Seed();
  auto streams = k.svc.ListStreams(k.ctx, "k", "ORD", "DESC");
  ASSERT_TRUE(streams) << Msg(streams);
  ASSERT_EQ(streams->items.size(), 2u);
  EXPECT_EQ(streams->items[0].name, "ORDERS");
  EXPECT_EQ(streams->items[1].name, "BIG_ORDERS");
  EXPECT_EQ(streams->items[0].reads, 1);  // the persistent query reads it
  EXPECT_EQ(streams->items[1].writes, 1);
  EXPECT_EQ(streams->items[0].windowedType->str(), "NONE");
  // Lower-case "desc" does not reverse the list: BIG_ORDERS comes first, as in ascending order.
  auto asc = k.svc.ListStreams(k.ctx, "k", "", "desc");
  ASSERT_TRUE(asc);
  EXPECT_EQ(asc->items[0].name, "BIG_ORDERS");
  auto tables = k.svc.ListTables(k.ctx, "k", "", std::nullopt);
  ASSERT_TRUE(tables) << Msg(tables);
  ASSERT_EQ(tables->items.size(), 1u);
  EXPECT_EQ(tables->items[0].name, "STOCK");

  // Either describe works for both kinds.
  auto d = k.svc.Describe(k.ctx, "k", "orders");
  ASSERT_TRUE(d) << Msg(d);
  EXPECT_EQ(d->type, "STREAM");
  // The topic keeps the lower case of its KAFKA_TOPIC literal, while the unquoted stream name was
  // folded to ORDERS.
  EXPECT_EQ(d->topic->name, "orders");
  ASSERT_EQ(d->fields->size(), 2u);
  EXPECT_EQ((*d->fields)[0].type, "INT");
  EXPECT_EQ(d->metrics->size(), 2u);

  auto queries = k.svc.ListQueries(k.ctx, "k", "csas", std::nullopt);
  ASSERT_TRUE(queries) << Msg(queries);
  ASSERT_EQ(queries->items.size(), 1u);
  const std::string id = *queries->items[0].id;
  EXPECT_EQ(queries->items[0].state->str(), "RUNNING");
  EXPECT_EQ(queries->items[0].sinks, std::vector<std::string>{"BIG_ORDERS"});
  auto explained = k.svc.GetQuery(k.ctx, "k", id);
  ASSERT_TRUE(explained) << Msg(explained);
  EXPECT_EQ(explained->sources, std::vector<std::string>{"ORDERS"});
  ASSERT_TRUE(k.svc.PauseQuery(k.ctx, "k", id));
  // PauseQuery returns only a Status, so the new state is read back through a fresh list.
  EXPECT_EQ(k.svc.ListQueries(k.ctx, "k", "", std::nullopt)->items[0].state->str(), "PAUSED");
  ASSERT_TRUE(k.svc.ResumeQuery(k.ctx, "k", id));
  // A stream a query reads cannot go; after its query it can.
  auto refused = k.svc.DropStream(k.ctx, "k", "ORDERS");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("ksqldb: Cannot drop ORDERS.")) << refused.error().message();
  ASSERT_TRUE(k.svc.TerminateQuery(k.ctx, "k", id));
  ASSERT_TRUE(k.svc.DropStream(k.ctx, "k", "BIG_ORDERS"));
  ASSERT_TRUE(k.svc.DropTable(k.ctx, "k", "STOCK"));
  // ORDERS remains because its only drop was the refused one.
  EXPECT_EQ(k.Sources(), std::set<std::string>{"ORDERS"});
}

TEST(KsqlDbPeer, ANameFromARequestNeverRunsASecondStatement) {
  Ksql k;
  k.Seed();
  auto queries = k.svc.ListQueries(k.ctx, "k", "", std::nullopt);
  ASSERT_TRUE(queries);
  // The seeded query has to end first. While it runs, the server refuses to drop ORDERS, and a
  // second statement that got through would leave no trace in the sources.
  ASSERT_TRUE(k.svc.TerminateQuery(k.ctx, "k", *queries->items[0].id));
  k.Run("CREATE STREAM `odd-name` (id INT) WITH (KAFKA_TOPIC='odd');");
  // Taken after odd-name was created, so it holds four sources that must all survive the loop.
  const std::set<std::string> before = k.Sources();

  // The names try different ways out of the statement: a semicolon after a valid name, an own
  // EXTENDED with "--" to hide the rest, a backtick to close the quoting, and a semicolon without
  // spaces. Identifier puts each between backticks and doubles the one inside, so the server sees
  // a single unknown name.
  for (const char* name : {"ORDERS; DROP STREAM BIG_ORDERS", "x EXTENDED; DROP TABLE STOCK; --",
                           "` ; DROP STREAM ORDERS; --", "BIG_ORDERS;DROP STREAM ORDERS"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(k.svc.DropStream(k.ctx, "k", name));
    EXPECT_FALSE(k.svc.Describe(k.ctx, "k", name));
    // The refusals alone would not be enough: an error could also come from one statement after
    // another had already run. The unchanged sources show that nothing did.
    EXPECT_EQ(k.Sources(), before);
  }
  // Starts a new query, as the seeded one was terminated above; without a running query the count
  // below could not show that "ALL" ended nothing.
  k.Run("CREATE STREAM src (id INT) WITH (KAFKA_TOPIC='s'); CREATE STREAM sink1 AS SELECT * FROM src;");
  // TERMINATE ALL would end every query: "ALL" is a name here.
  EXPECT_FALSE(k.svc.TerminateQuery(k.ctx, "k", "ALL"));
  EXPECT_EQ(k.svc.ListQueries(k.ctx, "k", "", std::nullopt)->items.size(), 1u);
  // A name that needs quoting still reaches its stream.
  auto odd = k.svc.Describe(k.ctx, "k", "odd-name");
  ASSERT_TRUE(odd) << Msg(odd);
  EXPECT_EQ(odd->topic->name, "odd");
}

TEST(KsqlDbPeer, StatementsAreSentOneByOne) {
  Ksql k;
  k.Seed();
  // Drops the seeding requests, so the log read below holds only what the next Run sends.
  k.fake.ClearLog();
  auto r = k.Run(
      "INSERT INTO orders (id, note) VALUES (3, 'x;y');  SHOW STREAMS;\n"
      "-- a comment; with a semicolon\nDROP STREAM nothing;  ;  ");
  // The semicolons in the string and in the comment do not split, and the blank pieces at the end
  // are left out, which leaves INSERT, SHOW and DROP.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0].error);
  // SplitStatements keeps no semicolon; the entry shows the statement with one put back, as it was
  // sent.
  EXPECT_EQ(r[0].sql, "INSERT INTO orders (id, note) VALUES (3, 'x;y');");
  // The refusal belongs to this entry alone: the DROP after it is still sent.
  EXPECT_EQ(r[1].error, "unsupported command contains SHOW; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN");
  EXPECT_TRUE(r[2].error.value_or("").starts_with("ksqldb: Stream NOTHING does not exist.")) << r[2].error.value_or("");
  std::vector<std::string> sent;
  // The body of a log entry is itself JSON text, hence the second parse.
  for (const auto& e : json::parse(k.fake.Log())) sent.push_back(json::parse(e["body"].get<std::string>())["ksql"]);
  // Two requests for three entries: SHOW was refused before it reached the server. The leading
  // comment travels with its statement.
  EXPECT_EQ(sent, (std::vector<std::string>{"INSERT INTO orders (id, note) VALUES (3, 'x;y');",
                                            "-- a comment; with a semicolon\nDROP STREAM nothing;"}));
  EXPECT_TRUE(k.Run(" ;  ; ").empty());

  // The server stops answering at the second piece: an error, no partial list.
  k.fake.Faults(R"([{"method": "POST", "path": "/ksql", "after": 1, "hang": 5, "times": 1}])");
  // A context of its own with two seconds ends the wait; k.ctx would let the hanging request go on
  // far longer.
  auto cut = k.svc.ExecuteStatement(Context::Background().WithTimeout(std::chrono::seconds(2)), "k",
                                    "INSERT INTO orders (id) VALUES (4); INSERT INTO orders (id) VALUES (5);");
  // The fault lets the first INSERT through, so an error here does not mean that nothing ran.
  EXPECT_FALSE(cut);
}

TEST(KsqlDbPeer, QueriesAndTheirRefusals) {
  Ksql k;
  k.Seed();
  auto rows = k.svc.ExecuteQuery(k.ctx, "k", "SELECT * FROM orders EMIT CHANGES LIMIT 10;");
  ASSERT_TRUE(rows) << Msg(rows);
  EXPECT_FALSE(rows->error);
  ASSERT_TRUE(rows->columns);
  EXPECT_EQ((*rows->columns)[0].columnName, "ID");
  ASSERT_TRUE(rows->rows);
  ASSERT_EQ(rows->rows->size(), 2u);
  // Values arrive as text whatever the column type, so the INT 1 reads "1". In the next row the
  // doubled quote of the INSERT has become a single one.
  EXPECT_EQ((*rows->rows)[0].values, (std::vector<std::string>{"1", "a;b"}));
  EXPECT_EQ((*rows->rows)[1].values, (std::vector<std::string>{"2", "it's"}));

  auto refused = k.svc.ExecuteQuery(k.ctx, "k", "SELECT * FROM nowhere;");
  // A refusal by the server is a successful call whose result carries the error and no rows; blank
  // text below fails the call itself.
  ASSERT_TRUE(refused) << Msg(refused);
  EXPECT_NE(refused->error.value_or("").find("Source NOWHERE does not exist."), std::string::npos);
  EXPECT_FALSE(refused->rows);
  EXPECT_EQ(Msg(k.svc.ExecuteQuery(k.ctx, "k", "   ")), "empty ksql");
}

TEST(KsqlDbPeer, AnswersAreReadWithinTheirBound) {
  Ksql k;
  // Valid JSON for an empty array, but two brackets and 67108874 spaces make 67108876 bytes, 12
  // over the limit. Read in full it would fail as an empty response, so the message tells which
  // check stopped it.
  std::string huge = "[" + std::string(kKsqlAnswerLimit + 10, ' ') + "]";
  k.fake.Faults(json::array({{{"method", "POST"}, {"path", "/ksql"}, {"status", 200}, {"body", huge}}}).dump());
  auto r = k.svc.ListStreams(k.ctx, "k", "", std::nullopt);
  ASSERT_FALSE(r);
  // The cut keeps the test output short should the error ever quote the huge body.
  EXPECT_NE(r.error().message().find("ksqldb answer is larger than 67108864 bytes"), std::string::npos)
      << r.error().message().substr(0, 200);
}

TEST(KsqlDbPeer, ABrokerWithoutKsqlDb) {
  auto storage = NewKafkaBrokerStorage();
  store::model::KafkaBroker none, blank;
  none.Name = "none";
  blank.Name = "blank";
  // A URL of only spaces counts as not configured and gives the same message as a broker without
  // the properties.
  blank.KsqlDbProperties = KsqlDbProperties{.url = "   ", .security = std::nullopt, .headers = {}};
  storage->AddBroker(none);
  storage->AddBroker(blank);
  KsqlService svc(storage);
  Context ctx = Context::Background();
  EXPECT_EQ(Msg(svc.ListStreams(ctx, "none", "", std::nullopt)), "ksqldb is not configured for broker none");
  EXPECT_EQ(Msg(svc.ExecuteStatement(ctx, "blank", "DROP STREAM X;")), "ksqldb is not configured for broker blank");
  // An unknown broker has its own message, so the caller can tell it from one that merely lacks
  // ksqlDB.
  EXPECT_EQ(Msg(svc.ListQueries(ctx, "missing", "", std::nullopt)), "kafka cluster not found: missing");
}

// The whole backend with a cluster that names all three services: the
// operations reach them over HTTP, and a name in a path cannot run a
// statement of its own.
TEST(KafkaCompanionsApp, TheOperationsReachTheServicesAndAPathNameStaysAName) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders"}});
  // Serves here as the seeded server only: the app reaches it through the address in its own
  // broker row, not through k.svc.
  Ksql k;
  k.Seed();
  fakes::CompanionFake sr = fakes::StartCompanionFake({.kind = CompanionKind::kSchemaRegistry});
  fakes::CompanionFake connect = fakes::StartCompanionFake({.kind = CompanionKind::kConnect});
  sr.Call("POST", "/subjects/orders-value/versions", R"({"schema": "{\"type\": \"string\"}"})");

  store::model::Broker row;
  row.ID = 1;
  row.Name = "cluster";
  row.Type = "KAFKA";
  row.Properties.map.emplace();
  row.Properties.Set("bootstrap.servers", mock.bootstrap);
  row.Properties.Set("ksqldb.address", k.fake.Url());
  row.Properties.Set("schemaregistry.address", sr.Url());
  row.Properties.Set("kafkaconnect.address", connect.Url());
  row.Enabled = true;
  // Declared after the mock and the fakes, so it is destroyed before them and does not outlive the
  // servers it talks to.
  test::RunningApp app("zevu-kafka-companions");
  Status up = app.Start({.brokers = {row}});
  ASSERT_TRUE(up) << up.error().message();
  const uint16_t port = app.port();

  test::Answer streams = test::Call(port, "GET", "/core/ksqldb/streams/cluster?search=ord&sortOrder=ASC");
  ASSERT_EQ(streams.status, 200) << streams.body;
  // Lower-case "ord" finds ORDERS and BIG_ORDERS, so the search ignores case. Without paging
  // parameters the size is 10, and two items make one page.
  EXPECT_EQ(streams.Json()["items"].size(), 2u);
  EXPECT_EQ(streams.Json()["pageCount"], 1);

  const std::set<std::string> before = k.Sources();
  test::Answer injected =
      test::Call(port, "DELETE", "/core/ksqldb/streams/cluster/BIG_ORDERS%3B%20DROP%20STREAM%20ORDERS");
  EXPECT_EQ(injected.status, 500) << injected.body;
  EXPECT_TRUE(injected.Json()["code"].get<std::string>().starts_with("KSQLDB_")) << injected.body;
  EXPECT_EQ(k.Sources(), before);

  test::Answer statement =
      test::Call(port, "POST", "/core/ksqldb/cluster/statement",
                 R"({"ksql": "INSERT INTO orders (id, note) VALUES (9, 'semi;colon'); SHOW TABLES;"})");
  ASSERT_EQ(statement.status, 200) << statement.body;
  ASSERT_EQ(statement.Json().size(), 2u);
  // A statement that worked has no error key at all, rather than an empty or null one.
  EXPECT_FALSE(statement.Json()[0].contains("error")) << statement.body;
  EXPECT_TRUE(statement.Json()[1]["error"].get<std::string>().starts_with("unsupported command contains SHOW"));
  // The handler itself refuses the empty text with 400 before any service call.
  test::Answer blank = test::Call(port, "POST", "/core/ksqldb/cluster/query", R"({"ksql": ""})");
  EXPECT_EQ(blank.status, 400) << blank.body;

  test::Answer subjects = test::Call(port, "GET", "/core/kafka/sr/cluster/subjects");
  ASSERT_EQ(subjects.status, 200) << subjects.body;
  EXPECT_EQ(subjects.Json()["subjects"][0]["subject"], "orders-value");
  test::Answer serdes = test::Call(port, "GET", "/core/kafka/messages/cluster/orders/serdes?use=DESERIALIZE");
  ASSERT_EQ(serdes.status, 200) << serdes.body;
  EXPECT_EQ(serdes.Json()["value"].size(), 6u);
  EXPECT_EQ(serdes.Json()["key"].size(), 5u);

  const std::string body = R"({"connector.class": "FileStreamSinkConnector", "topics": "orders"})";
  // The encoded slash keeps the connector name one path segment; it is decoded to "sink/1" only
  // afterwards.
  test::Answer created = test::Call(port, "POST", "/core/kafka/connect/cluster/connectors/sink%2F1", body);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.Json()["name"], "sink/1");
  EXPECT_EQ(created.Json()["type"], "SINK");
  // The same create again must be refused as a conflict and not overwrite the connector.
  test::Answer again = test::Call(port, "POST", "/core/kafka/connect/cluster/connectors/sink%2F1", body);
  EXPECT_EQ(again.status, 500) << again.body;
  EXPECT_EQ(again.Json()["code"], "KAFKA_CONNECT_CONFLICT") << again.body;
  test::Answer list = test::Call(port, "GET", "/core/kafka/connect/cluster/connectors");
  ASSERT_EQ(list.status, 200) << list.body;
  // The config gives topics as one string; the list shows them as an array.
  EXPECT_EQ(list.Json()["connectors"][0]["topics"], json::array({"orders"}));
  test::Answer config = test::Call(port, "GET", "/core/kafka/connect/cluster/connectors/sink%2F1/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.Json()["topics"], "orders");
  ASSERT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::ksqldb_peers_test
