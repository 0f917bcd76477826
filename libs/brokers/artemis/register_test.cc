// The family's registration through the Wiring, and the whole application
// serving our fake Jolokia agent through the HTTP interface: addresses and
// queues through their life cycles, paging, connections, messages sent,
// browsed and read, the broker overview and TLS.
#include "libs/brokers/artemis/register.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/fakes/jolokia.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace zevu::artemis {
namespace {

// Register writes through the Wiring into registries that belong to the fixture, so the checks
// read f and not w. The fixture has to outlive the Wiring made from it.
TEST(ArtemisRegistration, FilesAdapterStatisticBuilderAndHandler) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(Register(w));
  auto adapter = f.adapters.Get(core::BrokerType::kArtemis);
  // The lookup can fail, and the next line dereferences its result, so this stops the test instead
  // of going on.
  ASSERT_TRUE(adapter);
  EXPECT_EQ((*adapter)->GetBrokerType(), core::BrokerType::kArtemis);
  // The size is asserted before element 0 is read; a second builder filed by the family would fail
  // here too.
  ASSERT_EQ(f.statistic_builders.size(), 1u);
  EXPECT_EQ(f.statistic_builders[0]->GetBrokerType(), core::BrokerType::kArtemis);
  EXPECT_NE(f.operations.artemis(), nullptr);
}

using test::Answer;

// One HTTP/1.1 request on loopback; the status and the body.
Answer Http(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  return test::Call(static_cast<uint16_t>(port), method, path, body);
}

// Makes a broker row that points at the given fake agent and carries the fake's own user and
// password. The TLS test adds its security properties on top of this row.
store::model::Broker Row(const std::string& name, const fakes::JolokiaFake& fake) {
  store::model::Broker b;
  b.Name = name;
  b.Type = "ARTEMIS";
  b.Properties.map.emplace();
  b.Properties.Set("url", fake.BrokerUrl());
  b.Properties.Set("artemis.username", fake.user);
  b.Properties.Set("artemis.password", fake.password);
  b.Properties.Set("artemis.management.address", "activemq.management");
  b.Enabled = true;
  return b;
}

// The operations the agent was asked to run that change the broker, in
// order.
std::vector<std::string> Writes(const fakes::JolokiaFake& fake) {
  // Each log entry holds a list of writes, and the lists are joined flat: an entry with two writes
  // followed by one with a single write gives three elements. The entries are read as const, so
  // every one of them must have the "writes" key, because a const lookup in nlohmann::json does
  // not add a missing one.
  std::vector<std::string> out;
  for (const auto& e : nlohmann::json::parse(fake.Log())) {
    for (const auto& w : e["writes"]) out.push_back(w);
  }
  return out;
}

// Keeps the order of the list, so comparing the result also checks the sorting or paging of a
// listing. Every element must have a "name" that is a string, otherwise the conversion throws.
std::vector<std::string> Names(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["name"]);
  return out;
}

// Gives each test its own fake agent and its own running application with the single broker "a1".
// GoogleTest builds a new fixture object for every test, so addresses, queues and faults set in
// one test do not reach the next.
class ArtemisApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed start ends SetUp with a fatal failure, and GoogleTest then skips the test body, so
    // no test calls port 0.
    Status up = app_.Start({.brokers = {Row("a1", fake_)}});
    ASSERT_TRUE(up) << up.error().message();
    port_ = app_.port();
  }
  Answer Do(const std::string& method, const std::string& path, const std::string& body = "") {
    return Http(port_, method, path, body);
  }

  // Declared before app_, so it is destroyed after it: the agent is still there while the
  // application is being torn down.
  fakes::JolokiaFake fake_ = fakes::StartJolokiaFake();
  test::RunningApp app_{"zevu-artemis"};
  int port_ = 0;
};

// The steps build on each other: the address made first is paused, changed, given a queue and
// finally removed, so their order matters.
TEST_F(ArtemisApp, AddressLifeCycle) {
  EXPECT_EQ(Do("POST", "/core/artemis/addresses/a1/orders", R"(["ANYCAST","MULTICAST"])").status, 200);
  // The name alone decides that it is a duplicate: the routing types differ from those of the
  // first request, and the answer is still 409.
  Answer dup = Do("POST", "/core/artemis/addresses/a1/orders", R"(["ANYCAST"])");
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(dup.Json()["code"], "ADDRESS_ALREADY_EXIST");
  // No body reaches the broker as no routing types.
  EXPECT_EQ(Do("POST", "/core/artemis/addresses/a1/bare").status, 200);

  // The search ignores case and matches part of a name: "ORD" finds "orders" but not "bare", which
  // leaves exactly one entry.
  Answer list = Do("GET", "/core/artemis/addresses/a1?search=ORD");
  ASSERT_EQ(list.status, 200) << list.body;
  auto j = list.Json();
  ASSERT_EQ(j["addresses"].size(), 1u) << list.body;
  EXPECT_EQ(j["addresses"][0]["name"], "orders");
  EXPECT_EQ(j["addresses"][0]["routingTypes"], nlohmann::json::parse(R"(["ANYCAST","MULTICAST"])"));
  EXPECT_EQ(j["addresses"][0]["queueCount"], 0);
  EXPECT_EQ(j["addresses"][0]["paused"], false);
  EXPECT_EQ(j["pageCount"], 1);

  EXPECT_EQ(Do("PATCH", "/core/artemis/addresses/a1/orders/pause").status, 200);
  // The pause request itself returns no state to check, so the flag is read back through the
  // listing.
  EXPECT_EQ(Do("GET", "/core/artemis/addresses/a1?search=orders").Json()["addresses"][0]["paused"], true);
  EXPECT_EQ(Do("PATCH", "/core/artemis/addresses/a1/orders/resume").status, 200);
  EXPECT_EQ(Do("PUT", "/core/artemis/addresses/a1/orders", R"(["MULTICAST"])").status, 200);
  // Shows that the PUT kept "orders" reachable under MULTICAST. Both filters apply together, and
  // the address still has no queues, which is reported as an empty array and not as null.
  auto one = Do("GET", "/core/artemis/addresses/a1?routingTypes=MULTICAST&search=o").Json();
  EXPECT_EQ(Names(one["addresses"]), std::vector<std::string>{"orders"});
  EXPECT_EQ(one["addresses"][0]["queueNames"], nlohmann::json::array());

  // Binds a queue with four messages to the address directly in the fake. The purge below then
  // answers with the bare number 4, the count of messages removed.
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1", "MessageCount": 4}]})");
  Answer purged = Do("DELETE", "/core/artemis/addresses/a1/orders/purge");
  EXPECT_EQ(purged.status, 200);
  EXPECT_EQ(purged.Json(), 4);
  // Purging empties the queue but leaves it bound, and an address with a bound queue is not
  // deleted unless forceDelete is given.
  Answer bound = Do("DELETE", "/core/artemis/addresses/a1/orders");
  EXPECT_EQ(bound.status, 400) << bound.body;
  EXPECT_EQ(bound.Json()["code"], "ADDRESS_OPERATION_ERROR");
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/orders?forceDelete=true").status, 200);

  // The address is gone after the forced delete, so an operation on it answers 404 and names the
  // address in the details. An unknown broker has a code of its own.
  Answer gone = Do("PATCH", "/core/artemis/addresses/a1/orders/pause");
  EXPECT_EQ(gone.status, 404) << gone.body;
  EXPECT_EQ(gone.Json()["code"], "ADDRESS_NOT_FOUND");
  EXPECT_EQ(gone.Json()["details"]["addressName"], "orders");
  EXPECT_EQ(Do("GET", "/core/artemis/addresses/nobody").Json()["code"], "BROKER_NOT_FOUND");

  // The agent rejects the primitive-boolean signature as overloaded: the
  // delete goes through the boxed one.
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/tmp", R"(["ANYCAST"])").status, 200);
  // The fault matches the primitive signature only and is used up after one hit, so the second
  // attempt with the boxed type gets through.
  fake_.Faults(R"J([{"match": {"operation": "deleteAddress(java.lang.String,boolean)"}, "status": 400,
                    "error": "java.lang.IllegalArgumentException : Operation deleteAddress is overloaded",
                    "times": 1}])J");
  // Clears away the create call above; otherwise it would be listed among the writes compared
  // below.
  fake_.ClearLog();
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/tmp").status, 200);
  // Only the boxed call is listed, so the refused attempt does not count as a write.
  EXPECT_EQ(Writes(fake_), std::vector<std::string>{"deleteAddress(java.lang.String,java.lang.Boolean)"});
}

TEST_F(ArtemisApp, QueueLifeCycle) {
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/orders", R"(["ANYCAST"])").status, 200);
  fake_.ClearLog();
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/orders/q1").status, 200);
  auto state = nlohmann::json::parse(fake_.State());
  // Stays null when the fake has no queue "q1", and the comparison below then fails instead of
  // passing by accident.
  nlohmann::json args;
  for (const auto& q : state["queues"]) {
    if (q["Name"] == "q1") args = q["_createArguments"];
  }
  // No query parameters were sent, so these are the defaults. The arguments are positional, and
  // comparing the whole array also catches one that is missing or has moved.
  EXPECT_EQ(
      args,
      nlohmann::json::parse(
          R"(["orders","ANYCAST","q1","",true,-1,false,false,false,-1,"",false,"",false,0,-1,false,-1,-1,false])"));
  Answer dup = Do("POST", "/core/artemis/queues/a1/orders/q1");
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(dup.Json()["code"], "QUEUE_ALREADY_EXIST");
  // Overrides two of the defaults, so the listing below has one queue of each kind to tell apart.
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/orders/q2?durable=false&routingType=MULTICAST").status, 200);

  auto page = Do("GET", "/core/artemis/queues/a1/orders").Json();
  ASSERT_EQ(page["queues"].size(), 2u);
  EXPECT_EQ(page["queues"][0]["name"], "q1");
  EXPECT_EQ(page["queues"][0]["routingType"], "ANYCAST");
  EXPECT_EQ(page["queues"][0]["durable"], true);
  EXPECT_EQ(page["queues"][1]["durable"], false);
  EXPECT_EQ(page["queues"][1]["routingType"], "MULTICAST");
  EXPECT_TRUE(page["queues"][0].contains("id"));
  // Only q1 is left, because q2 was created with durable=false.
  auto durable = Do("GET", "/core/artemis/queues/a1/orders?onlyDurable=true").Json();
  EXPECT_EQ(Names(durable["queues"]), std::vector<std::string>{"q1"});

  // The configuration is read without a write on the broker.
  fake_.ClearLog();
  Answer config = Do("GET", "/core/artemis/queues/a1/orders/q1/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.Json()["name"], "q1");
  // Configuration values are JSON strings, numbers and booleans included, so "-1" is compared as
  // text.
  EXPECT_EQ(config.Json()["max-consumers"], "-1");
  EXPECT_EQ(config.Json()["durable"], "true");
  EXPECT_TRUE(Writes(fake_).empty());
  // The body names a single setting. The answer holds the changed configuration, and the GET that
  // follows shows that the change reached the broker and was not merely echoed.
  Answer updated = Do("PUT", "/core/artemis/queues/a1/orders/q1", R"({"max-consumers":"5"})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.Json()["max-consumers"], "5");
  EXPECT_EQ(Do("GET", "/core/artemis/queues/a1/orders/q1/config").Json()["max-consumers"], "5");

  // An empty queue has no first message.
  auto empty = Do("GET", "/core/artemis/queues/a1/orders/q1/review").Json();
  EXPECT_EQ(empty["messageCount"], 0);
  EXPECT_FALSE(empty.contains("firstMessageSent")) << empty.dump();
  // Names q1 only and leaves q2 as it is; the last listing of this test relies on that. With
  // messages and an age for the first one, the review now has a firstMessageSent.
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1", "MessageCount": 3, "FirstMessageAge": 60000}]})");
  auto full = Do("GET", "/core/artemis/queues/a1/orders/q1/review").Json();
  EXPECT_EQ(full["messageCount"], 3);
  EXPECT_TRUE(full.contains("firstMessageSent")) << full.dump();

  // The operations come in pairs that undo each other, so q1 ends up enabled and running again
  // before it is purged.
  for (const char* op : {"disable", "enable", "pause", "resume"}) {
    EXPECT_EQ(Do("PATCH", std::string("/core/artemis/queues/a1/orders/q1/") + op).status, 200) << op;
  }
  Answer purged = Do("DELETE", "/core/artemis/queues/a1/orders/q1/purge");
  EXPECT_EQ(purged.Json(), 3);
  // q1 exists, but under "orders". Pausing needs the address and the queue to belong together, so
  // this is 404.
  Answer wrong = Do("PATCH", "/core/artemis/queues/a1/DLQ/q1/pause");
  EXPECT_EQ(wrong.status, 404) << wrong.body;
  EXPECT_EQ(wrong.Json()["code"], "QUEUE_NOT_FOUND");
  // Deleting, unlike pausing, goes by the queue name: the address in the path does not exist, and
  // q1 is removed all the same.
  EXPECT_EQ(Do("DELETE", "/core/artemis/queues/a1/anything/q1").status, 200);
  EXPECT_EQ(Names(Do("GET", "/core/artemis/queues/a1/orders").Json()["queues"]), std::vector<std::string>{"q2"});
  // A second delete is reported as a failed operation with 400, not as a queue that was not found.
  Answer again = Do("DELETE", "/core/artemis/queues/a1/orders/q1");
  EXPECT_EQ(again.status, 400) << again.body;
  EXPECT_EQ(again.Json()["code"], "QUEUE_OPERATION_ERROR");
}

TEST_F(ArtemisApp, Paging) {
  std::string queues = R"({"queues": [)";
  for (int i = 0; i < 30; ++i) {
    char name[8];
    // Two digits with a leading zero make the order by name equal to the order by number, which
    // the page checks rely on. The longest name, "a29", takes four bytes with its terminator.
    std::snprintf(name, sizeof name, "a%02d", i);
    if (i > 0) queues += ",";
    // The queues bear the same names as the addresses but all belong to "paged", so the addresses
    // a00 to a29 have no queues of their own.
    queues += R"({"Address": "paged", "Name": ")" + std::string(name) + R"("})";
    ASSERT_EQ(Do("POST", std::string("/core/artemis/addresses/a1/") + name, R"(["ANYCAST"])").status, 200);
  }
  queues += "]}";
  fake_.SetState(queues);
  // 30 addresses of ours, "paged", DLQ and ExpiryQueue.
  auto p1 = Do("GET", "/core/artemis/addresses/a1").Json();
  // Without parameters a page holds 25 entries. The 33 addresses therefore make two pages, and the
  // second has 33 - 25 = 8.
  EXPECT_EQ(p1["addresses"].size(), 25u);
  EXPECT_EQ(p1["pageCount"], 2);
  EXPECT_EQ(p1["addresses"][0]["name"], "DLQ");
  auto p2 = Do("GET", "/core/artemis/addresses/a1?page=2&perPage=25").Json();
  EXPECT_EQ(p2["addresses"].size(), 8u);
  // A page past the end is no error: the list is an empty array, and pageCount still tells the
  // real number of pages.
  auto p9 = Do("GET", "/core/artemis/addresses/a1?page=9").Json();
  EXPECT_EQ(p9["addresses"], nlohmann::json::array());
  EXPECT_EQ(p9["pageCount"], 2);
  // A zero perPage and a negative page are replaced by usable values instead of being refused.
  // Only addresses with at least one queue remain, so a00 to a29 drop out.
  auto not_empty = Do("GET", "/core/artemis/addresses/a1?notEmpty=true&perPage=0&page=-1").Json();
  EXPECT_EQ(Names(not_empty["addresses"]), (std::vector<std::string>{"DLQ", "ExpiryQueue", "paged"}));

  // Page 3 of 12 starts at index (3 - 1) * 12 = 24, so it holds a24 to a29. Thirty queues at 12 a
  // page round up to three pages.
  auto q = Do("GET", "/core/artemis/queues/a1/paged?page=3&perPage=12").Json();
  EXPECT_EQ(Names(q["queues"]), (std::vector<std::string>{"a24", "a25", "a26", "a27", "a28", "a29"}));
  EXPECT_EQ(q["pageCount"], 3);
  // Listing the queues of an unknown address gives an empty result with no pages, not a 404.
  auto none = Do("GET", "/core/artemis/queues/a1/nowhere").Json();
  EXPECT_EQ(none["queues"], nlohmann::json::array());
  EXPECT_EQ(none["pageCount"], 0);
}

TEST_F(ArtemisApp, ConnectionsSessionsConsumersProducers) {
  std::string conns = R"({"connections": [)";
  std::string sessions = R"("sessions": [)";
  for (int i = 1; i <= 12; ++i) {
    // Connection ids are padded, c01 to c12, so that they sort by number. The client metadata
    // below is not padded and runs from k1 to k12.
    std::string id = "c" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    if (i > 1) {
      conns += ",";
      sessions += ",";
    }
    conns += R"({"connectionID": ")" + id + R"(", "clientAddress": "/127.0.0.1:5)" + std::to_string(i) +
             R"(", "creationTime": 1700000000000, "implementation": "RemotingConnectionImpl", "sessionCount": 1})";
    sessions += R"({"connectionID": ")" + id + R"(", "sessionID": "s-)" + id + R"(", "principal": "app",
                   "consumerCount": 1, "creationTime": 1700000000001, "metadata": {"client": "k)" +
                std::to_string(i) + R"("}})";
  }
  fake_.SetState(conns + "], " + sessions + R"(],
      "consumers": [{"consumerID": 7, "connectionID": "c01", "sessionID": "s-c01", "queueName": "DLQ",
                     "browseOnly": false, "creationTime": 1700000000002, "deliveringCount": 2},
                    {"consumerID": "m1", "connectionID": "c02", "sessionID": "s-c02",
                     "queueName": "activemq.management.x"}],
      "producers": [{"connectionID": "c01", "sessionID": "s-c01", "destination": "orders::q1", "msgSent": 9007199254740993},
                    {"connectionID": "c02", "sessionID": "s-c02", "destination": "orders"}]})");

  fake_.ClearLog();
  // Page 2 of 10 out of twelve connections leaves c11 and c12, so exactly two session lookups are
  // expected below.
  auto page = Do("GET", "/core/artemis/connections/a1?page=2&perPage=10").Json();
  ASSERT_EQ(page["connections"].size(), 2u) << page.dump();
  EXPECT_EQ(page["pageCount"], 2);
  EXPECT_EQ(page["connections"][0]["id"], "c11");
  EXPECT_EQ(page["connections"][0]["sessionIds"], nlohmann::json::parse(R"(["s-c11"])"));
  EXPECT_TRUE(page["connections"][0].contains("creation"));
  // The session ids of the page's connections only, in one batch.
  auto log = nlohmann::json::parse(fake_.Log());
  size_t session_calls = 0;
  for (const auto& e : log) {
    // A batch is sent as a JSON array, and anything else is a single request, which is skipped.
    // The comparison adds 1 or 0, and the empty default covers entries without an operation.
    if (!e["body"].is_array()) continue;
    for (const auto& r : e["body"]) session_calls += r.value("operation", "") == "listSessions(java.lang.String)";
  }
  EXPECT_EQ(session_calls, 2u);

  auto mine = Do("GET", "/core/artemis/sessions/a1/c03").Json();
  ASSERT_EQ(mine["sessions"].size(), 1u);
  EXPECT_EQ(mine["sessions"][0]["connectionId"], "c03");
  EXPECT_EQ(mine["sessions"][0]["user"], "app");
  // The term occurs only in the metadata "k12" of the last session, so this shows that metadata is
  // searched, and without regard to case.
  auto by_meta = Do("GET", "/core/artemis/sessions/a1?search=K12").Json();
  ASSERT_EQ(by_meta["sessions"].size(), 1u);
  EXPECT_EQ(by_meta["sessions"][0]["id"], "s-c12");

  auto consumers = Do("GET", "/core/artemis/consumers/a1").Json();
  ASSERT_EQ(consumers["consumers"].size(), 1u) << consumers.dump();  // the management consumer is hidden
  // The agent holds this id as the number 7, and the API gives it out as a string. Ids such as
  // "m1" are not numeric at all.
  EXPECT_EQ(consumers["consumers"][0]["id"], "7");
  EXPECT_EQ(consumers["consumers"][0]["addressName"], "DLQ");
  // The queue name in the path is matched exactly, so "dlq" does not find the consumer on "DLQ",
  // unlike a search term.
  EXPECT_EQ(Do("GET", "/core/artemis/consumers/a1/DLQ/dlq").Json()["consumers"], nlohmann::json::array());
  Answer not_closed = Do("DELETE", "/core/artemis/consumers/a1/s-c09/404");
  EXPECT_EQ(not_closed.status, 404) << not_closed.body;
  EXPECT_EQ(not_closed.Json()["code"], "CONSUMER_NOT_FOUND");
  EXPECT_EQ(Do("DELETE", "/core/artemis/consumers/a1/s-c01/7").status, 200);

  // A destination "orders::q1" is split into the address "orders" and the queue "q1". The other
  // producer sends to the plain address, so it has no queueName.
  auto producers = Do("GET", "/core/artemis/producers/a1/orders").Json();
  ASSERT_EQ(producers["producers"].size(), 2u);
  EXPECT_EQ(producers["producers"][0]["queueName"], "q1");
  // The value is 2^53 + 1, which a double cannot hold. It would come out one lower if the count
  // passed through floating point on its way.
  EXPECT_EQ(producers["producers"][0]["msgSent"].get<int64_t>(), 9007199254740993);
  EXPECT_FALSE(producers["producers"][1].contains("queueName"));

  // Closing a connection that does not exist is an error; one that does
  // goes away.
  Answer unknown = Do("DELETE", "/core/artemis/connections/a1/c99");
  EXPECT_EQ(unknown.status, 404) << unknown.body;
  EXPECT_EQ(unknown.Json()["code"], "CONNECTION_NOT_FOUND");
  EXPECT_EQ(Do("DELETE", "/core/artemis/connections/a1/c01").status, 200);
  // Twelve connections were set up and c01 has just been closed, which leaves eleven.
  EXPECT_EQ(Do("GET", "/core/artemis/connections/a1").Json()["connections"].size(), 11u);
  EXPECT_EQ(Do("DELETE", "/core/artemis/sessions/a1/c02/s-c02").status, 200);
}

TEST_F(ArtemisApp, BrokerOverview) {
  fake_.SetState(R"({"broker": {"TotalMessagesAdded": 9007199254740993, "AddressMemoryUsagePercentage": 12.7,
                                "DiskStoreUsage": 0.25, "SecurityEnabled": "true"}})");
  auto brokers = Do("GET", "/core/artemis/brokers").Json();
  // The whole answer is compared, so an extra broker or an extra key in the list would fail as
  // well.
  EXPECT_EQ(brokers, nlohmann::json::parse(R"([{"name":"a1","status":"online"}])"));
  Answer review = Do("GET", "/core/artemis/brokers/a1/review");
  ASSERT_EQ(review.status, 200) << review.body;
  auto r = review.Json();
  // This count too is 2^53 + 1, so it has to stay an integer from the agent to the response.
  EXPECT_EQ(r["totalMessageCount"].get<int64_t>(), 9007199254740993);
  // The fraction is cut off, not rounded: 12.7 becomes 12 and not 13. The disk store usage below
  // keeps its fraction.
  EXPECT_EQ(r["addressMemoryUsagePercentage"], 12);
  EXPECT_EQ(r["diskStoreUsagePercentage"], 0.25);
  EXPECT_EQ(r["started"], true);
  EXPECT_EQ(r["version"], "2.31.2");
  auto config = Do("GET", "/core/artemis/brokers/a1/config").Json();
  EXPECT_EQ(config["journalType"], "NIO");
  EXPECT_EQ(config["globalMaxSize"], 1073741824);
  EXPECT_EQ(config["haPolicy"], "Primary Only");
  // The state above sets SecurityEnabled to the string "true", and the configuration leaves the
  // key out.
  EXPECT_FALSE(config.contains("securityEnabled"));
  Answer unknown = Do("GET", "/core/artemis/brokers/zz/config");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Json()["code"], "BROKER_NOT_FOUND");
  EXPECT_EQ(unknown.Json()["details"]["brokerName"], "zz");

  // A failing agent becomes a 400 from this API, not a 500. The agent's own status and body are
  // passed on in the error text.
  fake_.Faults(R"([{"http_status": 500, "body": "down"}])");
  Answer down = Do("GET", "/core/artemis/brokers/a1/review");
  EXPECT_EQ(down.status, 400);
  EXPECT_EQ(down.Json()["code"], "BROKER_OPERATION_ERROR");
  EXPECT_EQ(down.Json()["error"], "Error due to broker management: unexpected status: 500, response: down");
}

TEST_F(ArtemisApp, MessagesSentBrowsedAndRead) {
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
  Answer sent = Do("POST", "/core/artemis/messages/a1/orders/q1",
                   R"({"type":"ARTEMIS","body":"hello","headers":{"k":"v"},"durable":true})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  // A successful send answers with an empty body, so the id of the message has to be taken from
  // the listing below.
  EXPECT_EQ(sent.body, "");

  Answer page = Do("GET", "/core/artemis/messages/a1/orders/q1");
  ASSERT_EQ(page.status, 200) << page.body;
  auto list = page.Json();
  ASSERT_EQ(list["messages"].size(), 1u) << page.body;
  const auto& m = list["messages"][0];
  EXPECT_EQ(m["body"], "hello");
  EXPECT_EQ(m["headers"], nlohmann::json::parse(R"({"k":"v"})"));
  EXPECT_EQ(m["durable"], true);
  EXPECT_EQ(m["address"], "orders");
  // The request gave no priority, and 4 is the JMS default.
  EXPECT_EQ(m["priority"], 4);
  EXPECT_TRUE(m.contains("timestamp") && m.contains("userId") && m.contains("size")) << m.dump();
  // No expiration was asked for, and the key is then left out instead of being shown as zero.
  EXPECT_FALSE(m.contains("expiration")) << m.dump();
  EXPECT_EQ(list["pageCount"], 1);

  // The broker assigned this id. It is kept as a 64-bit integer and used below both in the path
  // and in the expected error.
  const int64_t id = m["id"];
  Answer one = Do("GET", "/core/artemis/messages/a1/orders/q1/" + std::to_string(id));
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.Json()["body"], "hello");
  EXPECT_EQ(one.Json()["id"], id);
  // The message is only browsed: it is still there.
  EXPECT_EQ(Do("GET", "/core/artemis/messages/a1/orders/q1/all").Json()["messages"].size(), 1u);

  // Taken off the queue by someone else, it is not found.
  fake_.Post(R"J({"type":"exec","mbean":"org.apache.activemq.artemis:address=\"orders\",broker=\"0.0.0.0\",)J"
             R"J(component=addresses,queue=\"q1\",routing-type=\"anycast\",subcomponent=queues",)J"
             R"J("operation":"removeMessage(long)","arguments":[)J" + std::to_string(id) + "]}");
  Answer missing = Do("GET", "/core/artemis/messages/a1/orders/q1/" + std::to_string(id));
  // A missing message is a failed queue operation with 400, whereas a missing queue is 404. The
  // details carry the id as a number, not as text.
  EXPECT_EQ(missing.status, 400) << missing.body;
  EXPECT_EQ(missing.Json()["code"], "QUEUE_OPERATION_ERROR");
  EXPECT_EQ(missing.Json()["error"], "Error due to queue management: message not found: " + std::to_string(id));
  EXPECT_EQ(missing.Json()["details"]["messageId"], id);
  EXPECT_EQ(missing.Json()["details"]["queueName"], "q1");
}

TEST_F(ArtemisApp, MessagePagesAndRefusedRequests) {
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
  auto empty = Do("GET", "/core/artemis/messages/a1/orders/q1").Json();
  EXPECT_EQ(empty["messages"], nlohmann::json::array());
  EXPECT_EQ(empty["pageCount"], 0);
  // The full listing always counts as one page, even for an empty queue, while the paged listing
  // above reports none.
  EXPECT_EQ(Do("GET", "/core/artemis/messages/a1/orders/q1/all").Json()["pageCount"], 1);

  fake_.AddMessages(R"({"address": "orders", "queue": "q1", "count": 60, "body": "m{n}",
                        "timestamp": 1700000000000})");
  // Sixty messages at 25 a page are split into 25, 25 and 10, so page 3 is the last one and page 4
  // below is empty.
  auto p3 = Do("GET", "/core/artemis/messages/a1/orders/q1?page=3&perPage=25").Json();
  EXPECT_EQ(p3["messages"].size(), 10u);
  EXPECT_EQ(p3["pageCount"], 3);
  auto p4 = Do("GET", "/core/artemis/messages/a1/orders/q1?page=4&perPage=25").Json();
  EXPECT_EQ(p4["messages"], nlohmann::json::array());
  EXPECT_EQ(p4["pageCount"], 3);
  // searchDepth limits how many messages are looked at, so ten come back although a page could
  // hold 100.
  auto deep = Do("GET", "/core/artemis/messages/a1/orders/q1?searchDepth=10&perPage=100").Json();
  EXPECT_EQ(deep["messages"].size(), 10u);
  // The full listing does not apply searchDepth: all 60 messages are returned in spite of the
  // limit of 10.
  auto all = Do("GET", "/core/artemis/messages/a1/orders/q1/all?searchDepth=10").Json();
  EXPECT_EQ(all["messages"].size(), 60u);
  EXPECT_EQ(all["pageCount"], 1);
  auto sized = Do("GET", "/core/artemis/messages/a1/orders/q1/all?search=m7&fromSize=1").Json();
  EXPECT_GE(sized["messages"].size(), 1u);

  // One row for each request that must be refused. In the first row both sizes are malformed and
  // the error names fromSize, so that one is checked first.
  struct Refused {
    std::string what, method, path, body;
    int status;
    std::string code;
    std::string error;  // a part of the error text
  } cases[] = {
      {"bad fromSize", "GET", "/core/artemis/messages/a1/orders/q1?fromSize=3x&toSize=y", "", 400, "VALIDATION_ERROR",
       "invalid fromSize"},
      {"bad toSize", "GET", "/core/artemis/messages/a1/orders/q1/all?toSize=y", "", 400, "VALIDATION_ERROR",
       "invalid toSize"},
      {"no body", "POST", "/core/artemis/messages/a1/orders/q1", "", 400, "VALIDATION_ERROR", "invalid request body"},
      {"too many copies", "POST", "/core/artemis/messages/a1/orders/q1",
       R"({"type":"ARTEMIS","body":"x","iteration":10001})", 400, "VALIDATION_ERROR", "iteration"},
      {"unknown queue", "POST", "/core/artemis/messages/a1/orders/nope", R"({"type":"ARTEMIS","body":"x"})", 404,
       "QUEUE_NOT_FOUND", ""},
      {"unknown broker", "GET", "/core/artemis/messages/nobody/orders/q1", "", 404, "BROKER_NOT_FOUND", ""},
      {"unknown queue read", "GET", "/core/artemis/messages/a1/orders/nope/5", "", 404, "QUEUE_NOT_FOUND", ""},
  };
  // Empties the log so that the check after the loop covers only the refused requests.
  fake_.ClearLog();
  for (const auto& c : cases) {
    Answer a = Do(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_EQ(a.Json()["code"], c.code) << c.what << ": " << a.body;
    EXPECT_NE(a.body.find(c.error), std::string::npos) << c.what << ": " << a.body;
  }
  // Searches the dumped text of each request, which finds a send whether it went out alone or
  // inside a batch.
  for (const auto& e : nlohmann::json::parse(fake_.Log())) {
    EXPECT_EQ(e["body"].dump().find("sendMessage("), std::string::npos) << "a refused send reached the broker";
  }
}

TEST_F(ArtemisApp, ARepeatedSendEndsWithOneNotice) {
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
  // Asks for three copies 0.2 seconds apart. The test then waits for the notice, as the copies are
  // sent by a background task.
  Answer sent = Do("POST", "/core/artemis/messages/a1/orders/q1",
                   R"({"type":"ARTEMIS","body":"tick","iteration":3,"interval":"PT0.2S"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  std::string notices;
  // Polls up to 600 times with a pause of 100 ms, so it gives up after a minute or somewhat more
  // and leaves the loop as soon as the notice shows up.
  for (int i = 0; i < 600 && notices.find("MESSAGES_SENT") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    notices = Do("GET", "/core/notifications").body;
  }
  EXPECT_NE(notices.find("MESSAGES_SENT"), std::string::npos) << notices;
  EXPECT_NE(notices.find("orders/q1"), std::string::npos) << notices;
  // By the time of the notice all three copies are on the queue, so no further waiting is needed.
  EXPECT_EQ(Do("GET", "/core/artemis/messages/a1/orders/q1/all").Json()["messages"].size(), 3u);
}

// A message's parameters: drawn afresh for every copy of a repeat, the
// caller's global parameter taking over the message's own, in the body and
// the header values; one that cannot be resolved refuses the send before
// anything reaches the broker.
TEST_F(ArtemisApp, ParametersAreResolvedForEveryCopy) {
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
  // The global "env" has to be stored before the send, because it must win over the default "dev"
  // in the message.
  ASSERT_EQ(Do("POST", "/core/parameters", R"([{"key":"env","value":{"type":"STRING","value":"prod"}}])").status, 200);
  // A RANDOM_LONG from 7 to 7 can only be 7, which makes the result predictable. The body uses
  // both placeholder forms, {{n}} and ${env}, and {{other}} has no parameter, so it must stay as
  // written.
  Answer sent = Do("POST", "/core/artemis/messages/a1/orders/q1",
                   R"({"type":"ARTEMIS","body":"n={{n}} env=${env} id={{id}} keep={{other}}",)"
                   R"("headers":{"h":"{{n}}","{{n}}":"named"},"iteration":3,"interval":"PT0S","params":[)"
                   R"({"key":"n","value":{"type":"RANDOM_LONG","from":7,"to":7}},)"
                   R"({"key":"env","value":{"type":"DEFAULT","value":"dev"}},)"
                   R"({"key":"id","value":{"type":"RANDOM_UUID"}}]})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  nlohmann::json all;
  // The copies arrive after the response, so the queue is polled. The condition accepts three or
  // more, and the exact check below then catches a copy too many. The last listing read stays in
  // "all" for the checks that follow.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        all = Do("GET", "/core/artemis/messages/a1/orders/q1/all").Json()["messages"];
        return all.size() >= 3;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(50)));
  ASSERT_EQ(all.size(), 3u) << all.dump();
  // A UUID in text form has 32 hex digits and 4 dashes, hence 36 characters.
  const std::regex form(R"(n=7 env=prod id=([0-9a-f-]{36}) keep=\{\{other\}\})");
  std::set<std::string> ids;
  for (const auto& m : all) {
    std::smatch match;
    // The body needs a named string: std::smatch keeps iterators into it, so it has to live until
    // match[1] has been copied into the set.
    const std::string body = m["body"];
    ASSERT_TRUE(std::regex_match(body, match, form)) << body;
    ids.insert(match[1]);
    // Header values are resolved, but a header name is left alone, even when it looks like a
    // placeholder.
    EXPECT_EQ(m["headers"], nlohmann::json::parse(R"({"h":"7","{{n}}":"named"})")) << m.dump();
  }
  // A set drops duplicates, so three entries mean that no two copies share a UUID.
  EXPECT_EQ(ids.size(), 3u) << "each copy draws its own values: " << all.dump();

  fake_.ClearLog();
  // The expression has an unclosed group and cannot be compiled. It is rejected in the response
  // itself, not later in the background task.
  Answer bad = Do("POST", "/core/artemis/messages/a1/orders/q1",
                  R"({"type":"ARTEMIS","body":"{{bad}}","iteration":2,"params":[)"
                  R"({"key":"bad","value":{"type":"RANDOM_REGEXP","value":"(x"}}]})");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.Json()["code"], "VALIDATION_ERROR") << bad.body;
  EXPECT_NE(
      bad.Json()["error"].get<std::string>().find(R"(parameter "bad": RANDOM_REGEXP: invalid regular expression)"),
      std::string::npos)
      << bad.body;
  for (const auto& e : nlohmann::json::parse(fake_.Log())) {
    EXPECT_EQ(e["body"].dump().find("sendMessage("), std::string::npos) << "a refused send reached the broker";
  }
  // The three messages of the first send are still the only ones on the queue.
  EXPECT_EQ(Do("GET", "/core/artemis/messages/a1/orders/q1/all").Json()["messages"].size(), 3u);
}

TEST(ArtemisAppTls, ABrokerBehindHttpsIsVerifiedAndServed) {
  // Both rows point at this one TLS agent and differ only in the trust store, so a different
  // outcome can come from nothing else.
  fakes::JolokiaFake fake = fakes::StartJolokiaFake({.tls = true});
  store::model::Broker row = Row("secure", fake);
  row.Properties.Set("security.protocol", "SSL");
  row.Properties.Set("ssl.truststore.location", fake.tls_files.ca_file);
  store::model::Broker untrusted = Row("untrusted", fake);
  untrusted.Properties.Set("security.protocol", "SSL");
  test::RunningApp app("zevu-artemis-tls");
  // The start has to succeed although one of the two brokers cannot be verified; a failing broker
  // must not keep the other from being served.
  Status up = app.Start({.brokers = {row, untrusted}});
  ASSERT_TRUE(up) << up.error().message();
  Answer review = Http(app.port(), "GET", "/core/artemis/brokers/secure/review");
  ASSERT_EQ(review.status, 200) << review.body;
  EXPECT_EQ(review.Json()["version"], "2.31.2");
  // Without the trust store the agent's certificate is not trusted: the
  // broker failed its check and is not usable.
  EXPECT_EQ(Http(app.port(), "GET", "/core/artemis/brokers/untrusted/review").Json()["code"], "BROKER_NOT_FOUND");
  // Every request that reached the agent used TLS, so there was no fallback to plain HTTP.
  for (const auto& e : nlohmann::json::parse(fake.Log())) EXPECT_EQ(e["scheme"], "https");
  // The rows are read after the application has stopped, so they show the outcome of the broker
  // checks that outlasts the run.
  ASSERT_TRUE(app.Stop());
  auto rows = app.Brokers();
  ASSERT_TRUE(rows);
  for (const auto& b : *rows) {
    if (b.Name == "secure") {
      EXPECT_TRUE(b.Verified);
    }
    if (b.Name == "untrusted") {
      EXPECT_FALSE(b.Verified);
      // LastError is optional, and has_value() is tested first so that an empty one fails the
      // check without being dereferenced. Only the start of the text is compared, not the TLS
      // error that follows it.
      EXPECT_TRUE(b.LastError.has_value() && b.LastError->starts_with("failed to access jolokia management: "));
    }
  }
}

}  // namespace
}  // namespace zevu::artemis
