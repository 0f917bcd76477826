// GraphQL subscriptions against a GraphQL server of our own
// (tests/fakes/graphql_ws_fake.js, both sub-protocols), directly through
// the service and end to end over STOMP through a real hub.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/hub/hub_testing.h"
#include "libs/requests/live/graphql_route.h"
#include "libs/requests/live/graphql_subscriptions.h"
#include "tests/fakes/graphql_ws.h"
#include "tests/support/wait.h"

namespace zevu::live {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The two values of subscriptionProtocol.
const std::vector<std::string> kGqlPeerProtocols = {"graphql-ws", "subscriptions-transport-ws"};

// Shared options for the tests here: a short pause between tries, so a dropped connection comes
// back quickly, and a long enough total that a slow machine does not run out of tries. Tests that
// need other limits copy this and change one field.
GqlClientOptions GqlFastRetries() {
  GqlClientOptions o;
  o.retry_pause = 100ms;
  o.retry_for = 30s;
  return o;
}

// `extra` is merged at the top level only, so a key in it replaces the whole default value. A test
// that passes its own "subscription" must repeat the query inside it, and loses the default
// operationType.
std::string GqlInitText(const std::string& url, const std::string& query, const std::string& protocol,
                     const Json& extra = Json::object()) {
  Json j = {{"url", url},
            {"subscriptionProtocol", protocol},
            {"subscription", {{"query", query}, {"operationType", "SUBSCRIPTION"}}}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j.dump();
}

// A function that returns a value cannot use ASSERT, so a failed decode is recorded with
// ADD_FAILURE and an empty init goes back. The calling test is marked failed but runs on.
GraphQlSubscriptionInitDto GqlInit(const std::string& url, const std::string& query, const std::string& protocol,
                                const Json& extra = Json::object()) {
  auto init = DecodeSubscriptionInit(GqlInitText(url, query, protocol, extra));
  if (!init) ADD_FAILURE() << init.error().message();
  return init ? *init : GraphQlSubscriptionInitDto{};
}

// The next event as the window would read it, or "" after a minute.
std::string GqlNextEvent(GraphQLSubscriptions::Events& events) {
  // Next hands out queued events even after the queue is closed, so "" means that a minute passed
  // with nothing queued, or that the queue is closed and fully read.
  auto ev = events.Next(Context::Background().WithTimeout(60s));
  return ev ? GqlEncodeEvent(*ev) : std::string();
}

// Events until one that contains `part` (at most 50), or "".
std::string GqlEventWith(GraphQLSubscriptions::Events& events, const std::string& part) {
  // The bound keeps an endless counter from looping here forever. Events passed over are consumed,
  // so a later call cannot find them again.
  for (int i = 0; i < 50; ++i) {
    std::string e = GqlNextEvent(events);
    // This is a plain substring match, so a number also matches longer ones that begin with it. An
    // empty event ends the search at once, since waiting again could take another minute.
    if (e.empty() || e.find(part) != std::string::npos) return e;
  }
  return {};
}

// Base of all tests here. gtest builds a new fixture for each test, but the loops over both
// protocols share one fake, which is why they compare Total() with a value taken at the start of
// the pass.
class GraphQLPeersTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_ = fakes::StartGraphQLWsFake(); }

  // Asks the fake again on every call, so two calls in a row may describe different moments.
  // Values that change after an action at the client are therefore polled with WaitFor.
  Json State() { return Json::parse(fake_.State()); }
  // The number of connections open now, which falls back to 0. Total() counts connections ever
  // made, so it also reveals one that has already closed, and Active() counts the subscriptions
  // running at the server.
  int Open() { return State()["open"].get<int>(); }
  int Total() { return State()["total"].get<int>(); }
  int Active() { return State()["active"].get<int>(); }

  fakes::GraphQLWsFake fake_;
};

TEST_F(GraphQLPeersTest, SubscriptionsToOneServerShareOneConnection) {
  for (const std::string& protocol : kGqlPeerProtocols) {
    SCOPED_TRACE(protocol);
    // The fake outlives the pass: if the first protocol made its one connection, the second starts
    // with Total() at 1 and must end at 2.
    const int before = Total();
    GraphQLSubscriptions subs(GqlFastRetries());
    auto a = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { counter }", protocol));
    auto b = subs.Subscribe(Context::Background(),
                            GqlInit(fake_.Url(), "subscription { counter(from: 100) }", protocol));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->id.size(), 36u);
    // The whole text is compared, so the order of the keys (payload before type) is checked along
    // with the values.
    EXPECT_EQ(GqlNextEvent(*a->events), R"({"payload":{"counter":0},"type":"NEXT"})");
    EXPECT_EQ(GqlNextEvent(*b->events), R"({"payload":{"counter":100},"type":"NEXT"})");
    // clients() is our side's count and Total() the server's. Both are needed to show that one
    // client did not quietly connect twice.
    EXPECT_EQ(subs.clients(), 1u);
    EXPECT_EQ(Total() - before, 1);
    // No wait is needed: both subscriptions have delivered an event, so the server already runs
    // them.
    EXPECT_EQ(Active(), 2);

    // Ending the first stops it at the server and leaves the second.
    subs.Unsubscribe(a->id);
    // The queue is closed by the time Unsubscribe returns, so this is checked directly. The server
    // learns of it over the network, so its count is polled.
    EXPECT_TRUE(a->events->closed());
    EXPECT_TRUE(test::WaitFor([&] { return Active() == 1; }, 60s));
    // b counts from 100 and its first event was read above, so the next one, 101, already matches
    // the prefix "counter":10. It shows that b still receives after a has ended.
    EXPECT_NE(GqlEventWith(*b->events, "\"counter\":10"), "");
    EXPECT_EQ(Open(), 1);

    // Ending the second closes the connection.
    subs.Unsubscribe(b->id);
    EXPECT_EQ(subs.clients(), 0u);
    EXPECT_TRUE(test::WaitFor([&] { return Open() == 0 && Active() == 0; }, 60s));
    subs.Unsubscribe(b->id);  // an unknown id is ignored
  }
}

TEST_F(GraphQLPeersTest, TheFirstSubscriptionsProtocolHoldsForItsUrl) {
  // Two passes with the roles swapped: first = 0 opens with graphql-ws and adds
  // subscriptions-transport-ws, first = 1 does the reverse.
  for (size_t first = 0; first < 2; ++first) {
    const std::string& mine = kGqlPeerProtocols[first];
    const std::string& other = kGqlPeerProtocols[1 - first];
    SCOPED_TRACE(mine);
    const int before = Total();
    GraphQLSubscriptions subs(GqlFastRetries());
    auto a = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { counter }", mine));
    ASSERT_TRUE(a) << a.error().message();
    // Waiting for a result here makes sure the connection is up in the first protocol before the
    // second subscription asks for another one.
    EXPECT_EQ(GqlNextEvent(*a->events), R"({"payload":{"counter":0},"type":"NEXT"})");
    // Another protocol, the same URL: the same connection, in the first
    // one's protocol, and its results arrive.
    auto b = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { counter(from: 100) }", other,
                                                           {{"settings", {{"requestTimeout", 5000}}}}));
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(GqlNextEvent(*b->events), R"({"payload":{"counter":100},"type":"NEXT"})");
    // The second init also differs in requestTimeout, so this shows that neither the protocol nor
    // that timeout splits a client.
    EXPECT_EQ(subs.clients(), 1u);
    EXPECT_EQ(Total() - before, 1);
    const Json handshakes = State()["handshakes"];
    // back() on an empty array is undefined behaviour in nlohmann::json, so this must stop the
    // test rather than just record a failure.
    ASSERT_FALSE(handshakes.empty());
    // The setting's names and the names on the wire cross over: the setting "graphql-ws" is
    // negotiated as "graphql-transport-ws", while "subscriptions-transport-ws" is negotiated as
    // "graphql-ws". Comparing the setting with the handshake directly would be wrong for both.
    EXPECT_EQ(handshakes.back()["protocol"], mine == "graphql-ws" ? "graphql-transport-ws" : "graphql-ws");
    subs.Unsubscribe(a->id);
    subs.Unsubscribe(b->id);
    EXPECT_TRUE(test::WaitFor([&] { return Open() == 0; }, 30s));
  }
}

TEST_F(GraphQLPeersTest, ACheckedCertificateOrOtherCredentialsGetAClientOfTheirOwn) {
  GraphQLSubscriptions subs(GqlFastRetries());
  const std::string q = "subscription { counter(intervalMs: 200) }";
  std::vector<GraphQLSubscriptions::Started> started;
  // ASSERT inside the lambda leaves only the lambda, not the test. After a failed Subscribe the
  // client counts below may then fail too.
  auto add = [&](const std::string& protocol, const Json& extra) {
    auto s = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), q, protocol, extra));
    ASSERT_TRUE(s) << s.error().message();
    // Reading one event proves that the subscription runs at the server, so Open() can be checked
    // below without waiting.
    EXPECT_NE(GqlNextEvent(*s->events), "");
    started.push_back(std::move(*s));
  };
  // {} becomes a null Json here, not an empty object. Iterating over null yields nothing, so the
  // init text keeps its defaults.
  add("graphql-ws", {});
  add("graphql-ws", {{"settings", {{"requestTimeout", 0}}}});  // no limit, as without settings
  add("subscriptions-transport-ws", {});
  add("graphql-ws", {{"settings", {{"requestTimeout", 5000}}}});
  // Four subscriptions, with two protocols and differing request timeouts, still make one client.
  // From here each added init changes something that must not be shared, and the count goes to 2
  // and then 3.
  EXPECT_EQ(subs.clients(), 1u);
  add("graphql-ws", {{"settings", {{"ssl", {{"SSLEnabled", false}}}}}});
  EXPECT_EQ(subs.clients(), 2u);
  add("graphql-ws", {{"authorization", {{"type", "BEARER"}, {"token", "someone-else"}}}});
  EXPECT_EQ(subs.clients(), 3u);
  EXPECT_EQ(Open(), 3);
  for (auto& s : started) subs.Unsubscribe(s.id);
  EXPECT_EQ(subs.clients(), 0u);
  EXPECT_TRUE(test::WaitFor([&] { return Open() == 0; }, 30s));
}

TEST_F(GraphQLPeersTest, ResultsErrorsAndCompletion) {
  for (const std::string& protocol : kGqlPeerProtocols) {
    SCOPED_TRACE(protocol);
    GraphQLSubscriptions subs(GqlFastRetries());
    auto finite = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { finite }", protocol));
    ASSERT_TRUE(finite);
    EXPECT_EQ(GqlNextEvent(*finite->events), R"({"payload":{"finite":1},"type":"NEXT"})");
    EXPECT_EQ(GqlNextEvent(*finite->events), R"({"payload":{"finite":2},"type":"NEXT"})");
    EXPECT_EQ(GqlNextEvent(*finite->events), R"({"type":"COMPLETE"})");
    EXPECT_FALSE(finite->events->closed()) << "a completed subscription stays until it is ended";

    auto failing = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { failing }", protocol));
    ASSERT_TRUE(failing);
    EXPECT_EQ(GqlNextEvent(*failing->events), R"({"payload":{"failing":1},"type":"NEXT"})");
    // The location is the server's, counted from 1: in "subscription { failing }" the field name
    // starts at column 16. Extensions are written as null rather than left out.
    EXPECT_EQ(GqlNextEvent(*failing->events),
              R"({"error":[{"message":"the counter broke","extensions":null,)"
              R"("locations":[{"line":1,"column":16}],"path":["failing"]}],"type":"ERROR"})");

    auto invalid = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { nope }", protocol));
    ASSERT_TRUE(invalid);
    std::string e = GqlNextEvent(*invalid->events);
    // A query the server refuses still gives a successful Subscribe; the refusal arrives as an
    // event. Only the start of the message and the type are checked, so the details after them may
    // vary.
    EXPECT_NE(e.find(R"({"error":[{"message":"Cannot query field \"nope\" on type \"Subscription\".")"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find(R"("type":"ERROR")"), std::string::npos) << e;

    // Variables reach the server.
    auto vars = subs.Subscribe(
        Context::Background(),
        GqlInit(fake_.Url(), "subscription($f: Int) { counter(from: $f, count: 1) }", protocol,
             {{"subscription", {{"query", "subscription($f: Int) { counter(from: $f, count: 1) }"},
                                {"variables", {{"f", 41}}}}}}));
    // The init's own "subscription" object replaced the default one, variables included. With f =
    // 41 and count: 1 exactly one result is due, 41, and then the completion.
    ASSERT_TRUE(vars);
    EXPECT_EQ(GqlNextEvent(*vars->events), R"({"payload":{"counter":41},"type":"NEXT"})");
    EXPECT_EQ(GqlNextEvent(*vars->events), R"({"type":"COMPLETE"})");

    // Completed and failed subscriptions are ended as well, because a completed one stays until
    // then and could keep the connection open.
    for (auto* s : {&*finite, &*failing, &*invalid, &*vars}) subs.Unsubscribe(s->id);
    EXPECT_TRUE(test::WaitFor([&] { return Open() == 0 && Active() == 0; }, 60s));
  }
}

TEST_F(GraphQLPeersTest, ALostConnectionIsReportedAndMadeAgain) {
  for (const std::string& protocol : kGqlPeerProtocols) {
    SCOPED_TRACE(protocol);
    GraphQLSubscriptions subs(GqlFastRetries());
    auto a = subs.Subscribe(Context::Background(),
                            GqlInit(fake_.Url(), "subscription { counter(intervalMs: 100) }", protocol));
    auto b = subs.Subscribe(Context::Background(),
                            GqlInit(fake_.Url(), "subscription { counter(from: 7, intervalMs: 100) }", protocol));
    ASSERT_TRUE(a && b);
    // Both must be running before the drop; otherwise one of them might connect for the first time
    // afterwards and have no loss to report.
    EXPECT_NE(GqlNextEvent(*a->events), "");
    EXPECT_NE(GqlNextEvent(*b->events), "");
    // Taken once the first connection is in use, so the difference of 1 below means one new
    // connection for both subscriptions, not one apiece.
    const int before = Total();
    fake_.Drop();
    const std::string lost =
        R"({"error":[{"message":"Disconnected from GraphQL server","extensions":null,"locations":null,"path":null}],"type":"ERROR"})";
    // Results queued before the drop come out first and are skipped. At 100 ms an event, the
    // helper's limit of 50 leaves room for about five seconds of them.
    EXPECT_EQ(GqlEventWith(*a->events, "ERROR"), lost);
    EXPECT_EQ(GqlEventWith(*b->events, "ERROR"), lost);
    // A new connection carries both again.
    EXPECT_EQ(GqlEventWith(*a->events, "\"counter\":0"), R"({"payload":{"counter":0},"type":"NEXT"})");
    // The subscriptions are started anew, not resumed: each counter begins again at its own first
    // value, here 7, whatever it had reached before the drop.
    EXPECT_EQ(GqlEventWith(*b->events, "\"counter\":7"), R"({"payload":{"counter":7},"type":"NEXT"})");
    EXPECT_EQ(Total() - before, 1);
    subs.Unsubscribe(a->id);
    subs.Unsubscribe(b->id);
    EXPECT_TRUE(test::WaitFor([&] { return Open() == 0 && Active() == 0; }, 60s));
  }
}

TEST_F(GraphQLPeersTest, AQuietSubscriptionKeepsItsConnection) {
  // graphql-transport-ws: the client's pings keep a silent server within
  // the read limit.
  GqlClientOptions o = GqlFastRetries();
  o.read_timeout = 2s;
  GraphQLSubscriptions subs(o);
  const int before = Total();
  auto s = subs.Subscribe(Context::Background(), GqlInit(fake_.Url(), "subscription { whoami }", "graphql-ws"));
  ASSERT_TRUE(s);
  // whoami gives the Authorization header of the handshake, empty here as none was set. After this
  // one result the subscription stays silent, which is what the test needs.
  EXPECT_EQ(GqlNextEvent(*s->events), R"({"payload":{"whoami":""},"type":"NEXT"})");
  // 5 s covers two read limits of 2 s with a second to spare. A lost connection would show up as
  // an ERROR event in this time, and a new one in Total() below.
  auto ev = s->events->Next(Context::Background().WithTimeout(5s));  // over two read limits
  // gtest evaluates the streamed text only when the check fails, that is when ev holds an event,
  // so *ev is not read while empty.
  EXPECT_FALSE(ev) << GqlEncodeEvent(*ev);
  EXPECT_EQ(Total() - before, 1);
  subs.Unsubscribe(s->id);
}

TEST_F(GraphQLPeersTest, AnUnreachableServerEndsInAnError) {
  GqlClientOptions o = GqlFastRetries();
  // The final error comes only after the retries are used up, so the time for them is cut from 30
  // s to keep the test short.
  o.retry_for = 500ms;
  GraphQLSubscriptions subs(o);
  // The fake's own port with a path nobody serves is no WebSocket either;
  // a closed port is simpler: take one the kernel just gave back.
  auto s = subs.Subscribe(Context::Background(), GqlInit("ws://127.0.0.1:1/graphql", "subscription { counter }",
                                                      "graphql-ws"));
  // Subscribe succeeds even though nothing can be reached: connecting goes on in the background
  // and its failure is delivered through the event queue.
  ASSERT_TRUE(s);
  std::string e = GqlNextEvent(*s->events);
  // The text after the colon is the cause of the failed connection, which can differ between
  // systems, so it is left out of the comparison.
  EXPECT_NE(e.find(R"({"error":[{"message":"graphql subscription connection failed: )"), std::string::npos) << e;
  EXPECT_NE(e.find(R"("type":"ERROR")"), std::string::npos) << e;
  subs.Unsubscribe(s->id);
  EXPECT_EQ(subs.clients(), 0u);
}

TEST_F(GraphQLPeersTest, HeadersAndAuthorizationArriveWithTheHandshake) {
  for (const std::string& protocol : kGqlPeerProtocols) {
    SCOPED_TRACE(protocol);
    GraphQLSubscriptions subs(GqlFastRetries());
    auto s = subs.Subscribe(
        Context::Background(),
        GqlInit(fake_.Url(), "subscription { whoami }", protocol,
             {{"headers", Json::array({{{"key", "X-Trace"}, {"value", "abc"}},
                                       {{"key", "X-Off"}, {"value", "no"}, {"enabled", false}}})},
              {"authorization", {{"type", "BEARER"}, {"token", "tok-1"}}}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(GqlNextEvent(*s->events), R"({"payload":{"whoami":"Bearer tok-1"},"type":"NEXT"})");
    Json hs = State()["handshakes"].back();
    // value() with a default turns a missing header into "", so the check fails with a readable
    // difference instead of throwing.
    EXPECT_EQ(hs["headers"].value("x-trace", ""), "abc");
    EXPECT_EQ(hs["headers"].value("authorization", ""), "Bearer tok-1");
    EXPECT_FALSE(hs["headers"].contains("x-off"));
    EXPECT_EQ(hs["protocol"], protocol == "graphql-ws" ? "graphql-transport-ws" : "graphql-ws");
    subs.Unsubscribe(s->id);
  }
}

// A STOMP 1.2 header value as sent ("\\c" for ':').
std::string GqlPeerUnescaped(std::string v) {
  // Only the colon escape is undone; the messages compared in these tests contain no other. The
  // search goes on from the ':' just written, which cannot start a new match.
  for (size_t at = v.find("\\c"); at != std::string::npos; at = v.find("\\c", at)) v.replace(at, 2, ":");
  return v;
}

// ---- over STOMP, through the hub -------------------------------------------------------

class GraphQLRoutePeersTest : public GraphQLPeersTest {
 protected:
  // Called by each test instead of SetUp, so that a test can choose join_timeout: how long a
  // started subscription waits for someone to subscribe to its destination before it is ended.
  void Start(std::chrono::milliseconds join_timeout = 60s) {
    subs_ = std::make_shared<GraphQLSubscriptions>(GqlFastRetries());
    auto made = WSGraphQLHandler::New(subs_, join_timeout);
    ASSERT_TRUE(made) << made.error().message();
    handler_ = *made;
    ASSERT_TRUE(hub_.hub().Register({std::string(kGraphQLDestination), handler_->Topic()}));
  }
  void TearDown() override {
    // The hub goes first, so its sessions are shut down while the handler they use still exists.
    // The handler goes next, before the subscriptions it was built on.
    hub_.hub().Shutdown();
    handler_.reset();
    subs_.reset();
  }

  // SENDs an init and reads the acknowledgement: the destination.
  std::string StartOver(hub::testing::WsClient& c, const std::string& query) {
    // The client must already be subscribed to kGraphQLDestination, where the acknowledgement is
    // sent; without that the answer is an ERROR frame.
    c.Send("SEND", {{"destination", std::string(kGraphQLDestination)}, {"content-type", "application/json"}},
           GqlInitText(fake_.Url(), query, "graphql-ws"));
    // Takes the very next frame as the acknowledgement, so no other message may be on its way to
    // this client when StartOver is called.
    hub::testing::Got ack = c.Next();
    EXPECT_EQ(ack.command, "MESSAGE") << ack.Get("message");
    EXPECT_EQ(ack.Get("destination"), kGraphQLDestination);
    EXPECT_EQ(ack.Get("content-type"), "application/json");
    // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
    // the caller gets "" instead of an exception.
    Json body = Json::parse(ack.body, nullptr, false);
    if (!body.is_object()) return {};
    EXPECT_EQ(body.value("type", ""), "CONNECTION_ACK");
    return body.value("subscriptionTopic", "");
  }

  hub::testing::HubServer hub_;
  std::shared_ptr<GraphQLSubscriptions> subs_;
  std::shared_ptr<WSGraphQLHandler> handler_;
};

TEST_F(GraphQLRoutePeersTest, SubscribeReceiveAndUnsubscribeEndToEnd) {
  Start();
  hub::testing::WsClient c(hub_.port());
  c.Connect();
  c.Subscribe(kGraphQLDestination, "g");
  const std::string topic = StartOver(c, "subscription { counter(intervalMs: 30) }");
  ASSERT_TRUE(topic.starts_with("/user/queue/graphql/")) << topic;
  EXPECT_EQ(topic.size(), std::string("/user/queue/graphql/").size() + 36);

  c.Subscribe(topic, "s");
  for (int i = 0; i < 3; ++i) {
    // The subscription starts at the server with the SEND, before this client has joined its
    // destination. That 0 still arrives first shows that early events are kept for the one who
    // joins.
    hub::testing::Got m = c.Next();
    ASSERT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.Get("destination"), topic);
    EXPECT_EQ(m.Get("content-type"), "application/json");
    EXPECT_EQ(m.body, R"({"payload":{"counter":)" + std::to_string(i) + R"(},"type":"NEXT"})");
  }
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(handler_->routes(), 1u);

  c.Send("UNSUBSCRIBE", {{"id", "s"}});
  EXPECT_TRUE(test::WaitFor([&] { return Active() == 0 && Open() == 0; }, 60s)) << fake_.State();
  EXPECT_TRUE(test::WaitFor([&] { return handler_->routes() == 0 && subs_->subscriptions() == 0; }, 60s));
  // The destination is gone with it.
  c.Send("SUBSCRIBE", {{"destination", topic}, {"id", "again"}, {"receipt", "r"}});
  // Events sent before the UNSUBSCRIBE took effect may still be on their way, so they are skipped.
  // Subscribing to the vanished destination is answered with a receipt, not an error.
  hub::testing::Got r = c.NextSkipping("MESSAGE");
  EXPECT_EQ(r.command, "RECEIPT");
}

TEST_F(GraphQLRoutePeersTest, AWindowThatStopsReadingHoldsUpNoOther) {
  // Two windows' subscriptions to one server share its connection; the
  // first window stops reading (a small receive buffer fills fast).
  Start();
  // 2000 events of 8 KiB: more than the buffers between the hub and the
  // stalled window hold.
  const std::string q = "subscription { blob(size: 8192, count: 100000) }";
  // The requested receive buffer is smaller than one 8192-byte event, so what the hub sends to
  // this window backs up almost at once.
  hub::testing::Handshake small;
  small.rcvbuf = 4096;
  hub::testing::WsClient stalled(hub_.port(), small);
  stalled.Connect();
  stalled.Subscribe(kGraphQLDestination, "g");
  // StartOver reads the acknowledgement; after this line nothing reads from `stalled` again,
  // though its connection stays open to the end of the test.
  stalled.Subscribe(StartOver(stalled, q), "s");

  hub::testing::WsClient reading(hub_.port());
  reading.Connect();
  reading.Subscribe(kGraphQLDestination, "g");
  const std::string topic = StartOver(reading, q);
  reading.Subscribe(topic, "s");
  // Without a shared client the test would prove nothing, since two separate connections could not
  // hold each other up.
  EXPECT_EQ(subs_->clients(), 1u);
  int got = 0;
  // 2000 events of 8192 bytes are about 16 MB. The query's count of 100000 is far higher, so the
  // subscription does not complete before the loop is done.
  for (; got < 2000; ++got) {
    hub::testing::Got m = reading.Next();
    // Any other frame ends the loop early, and the short count is then reported by the check
    // below.
    if (m.command != "MESSAGE") break;
    ASSERT_EQ(m.Get("destination"), topic);
  }
  EXPECT_EQ(got, 2000) << "the reading window was held up";
}

TEST_F(GraphQLRoutePeersTest, TheEndOfTheSessionEndsItsSubscriptions) {
  Start();
  {
    hub::testing::WsClient c(hub_.port());
    c.Connect();
    c.Subscribe(kGraphQLDestination, "g");
    const std::string topic = StartOver(c, "subscription { counter(intervalMs: 30) }");
    c.Subscribe(topic, "s");
    // One event received shows that the destination was joined, so what ends the subscription is
    // the end of the session and not the join timeout.
    EXPECT_EQ(c.Next().command, "MESSAGE");
    EXPECT_EQ(Active(), 1);
  }
  // The client left the scope above without an UNSUBSCRIBE, so the hub has only the end of the
  // connection to go by.
  EXPECT_TRUE(test::WaitFor([&] { return Active() == 0 && Open() == 0; }, 60s)) << fake_.State();
  EXPECT_TRUE(test::WaitFor([&] { return handler_->routes() == 0 && subs_->subscriptions() == 0; }, 60s));
}

TEST_F(GraphQLRoutePeersTest, ASessionWithoutTheReplySubscriptionGetsTheError) {
  Start(3s);  // time to see the subscription at the server before it ends
  hub::testing::WsClient c(hub_.port());
  c.Connect();
  c.Send("SEND", {{"destination", std::string(kGraphQLDestination)}},
         GqlInitText(fake_.Url(), "subscription { counter }", "graphql-ws"));
  hub::testing::Got err = c.Next();
  EXPECT_EQ(err.command, "ERROR");
  EXPECT_EQ(GqlPeerUnescaped(err.Get("message")), "no active subscription for destination: /user/queue/graphql");
  // The subscription it started stays until its destination is given up:
  // nobody joins it, so it ends after the join time.
  EXPECT_TRUE(test::WaitFor([&] { return Active() == 1; }, 60s));
  EXPECT_TRUE(test::WaitFor([&] { return handler_->routes() == 0 && subs_->subscriptions() == 0; }, 60s));
  EXPECT_TRUE(test::WaitFor([&] { return Active() == 0 && Open() == 0; }, 60s)) << fake_.State();
}

TEST_F(GraphQLRoutePeersTest, BadStartRequestsFailTheSend) {
  Start();
  hub::testing::WsClient c(hub_.port());
  c.Connect();
  c.Subscribe(kGraphQLDestination, "g");
  struct Case {
    std::string body;
    std::string message;
  };
  // One case for each stage that can refuse a request: JSON that breaks off, an init without a
  // subscription, and a protocol name that is not supported.
  const std::vector<Case> cases = {
      {"{", "unexpected end of JSON input"},
      {R"({"url":"ws://x/g"})", "graphql subscription: the request has no subscription operation"},
      {GqlInitText(fake_.Url(), "subscription { counter }", "stomp"), "unsupported subscription protocol: stomp"},
  };
  for (const Case& k : cases) {
    // All cases use the same client, so the loop relies on the session staying open after an ERROR
    // frame.
    c.Send("SEND", {{"destination", std::string(kGraphQLDestination)}}, k.body);
    hub::testing::Got err = c.Next();
    EXPECT_EQ(err.command, "ERROR") << k.body;
    EXPECT_EQ(GqlPeerUnescaped(err.Get("message")), k.message) << k.body;
  }
  EXPECT_EQ(subs_->subscriptions(), 0u);
  // Total() keeps counting closed connections, so 0 means that none of the refused requests
  // reached the server even briefly.
  EXPECT_EQ(Total(), 0);
}

}  // namespace
}  // namespace zevu::live
