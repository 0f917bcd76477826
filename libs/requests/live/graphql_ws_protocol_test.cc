// The GraphQL-over-WebSocket messages of both sub-protocols, the events a
// subscription's results become, and how a start request is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/requests/live/graphql_subscriptions.h"
#include "libs/requests/live/graphql_ws_protocol.h"

namespace zevu::live {
namespace {

using P = GqlProtocol;
using K = GqlServerMessage::Kind;

// Pins the crossed naming: the request's "graphql-ws" offers "graphql-transport-ws", while the
// older library's name, an empty one or none offers "graphql-ws". The wire name
// "graphql-transport-ws" is not accepted as a request name, nor is another letter case.
TEST(GqlProtocolTest, NamesPickTheSubprotocol) {
  struct Case {
    std::optional<std::string> name;
    std::string subprotocol;  // "" = refused
  };
  const std::vector<Case> cases = {
      {std::nullopt, "graphql-ws"},
      {"", "graphql-ws"},
      {"subscriptions-transport-ws", "graphql-ws"},
      {"graphql-ws", "graphql-transport-ws"},
      {"graphql-transport-ws", ""},
      {"GRAPHQL-WS", ""},
  };
  for (const Case& c : cases) {
    auto p = GqlProtocolFromName(c.name);
    if (c.subprotocol.empty()) {
      ASSERT_FALSE(p) << c.name.value_or("(none)");
      // Dereferencing the name is fine here, as each refused row has one; a refused row with
      // std::nullopt would break this line.
      EXPECT_EQ(p.error().message(), "unsupported subscription protocol: " + *c.name);
    } else {
      ASSERT_TRUE(p) << c.name.value_or("(none)");
      EXPECT_EQ(GqlSubprotocol(*p), c.subprotocol);
    }
  }
}

// Compares whole texts, so member order and spacing count as well as content. The payload and
// variables rows are given with extra spaces and expected without them, while 1.50 must not turn
// into 1.5.
TEST(GqlProtocolTest, ClientMessages) {
  struct Case {
    std::string got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {GqlEncodeInit(P::kTransportWs), R"({"type":"connection_init"})"},
      {GqlEncodeInit(P::kLegacyWs, R"({ "token": "t" })"), R"({"payload":{"token":"t"},"type":"connection_init"})"},
      {GqlEncodeSubscribe(P::kTransportWs, "a1", "subscription { n }", ""),
       R"({"id":"a1","payload":{"query":"subscription { n }"},"type":"subscribe"})"},
      {GqlEncodeSubscribe(P::kLegacyWs, "a1", "subscription($x: Int) { n(x: $x) }", R"({"x": 1.50})"),
       R"({"id":"a1","payload":{"query":"subscription($x: Int) { n(x: $x) }","variables":{"x":1.50}},"type":"start"})"},
      {GqlEncodeStop(P::kTransportWs, "a1"), R"({"id":"a1","type":"complete"})"},
      {GqlEncodeStop(P::kLegacyWs, "a1"), R"({"id":"a1","type":"stop"})"},
      {GqlEncodePing(), R"({"type":"ping"})"},
      {GqlEncodePong(), R"({"type":"pong"})"},
      {GqlEncodeTerminate(), R"({"type":"connection_terminate"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Runs the decoder on each protocol's words, on words that belong to the other protocol and on
// texts that are no message. Rows without a payload expect "null", the default of
// GqlServerMessage.
TEST(GqlProtocolTest, ServerMessagesOfEachProtocol) {
  struct Case {
    P protocol;
    std::string text;
    // When false, the three fields after it are fillers and are not compared.
    bool ok;
    K kind;
    std::string id;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {P::kTransportWs, R"({"type":"connection_ack"})", true, K::kAck, "", "null"},
      {P::kLegacyWs, R"({"type":"connection_ack","payload":{}})", true, K::kAck, "", "{}"},
      {P::kLegacyWs, R"({"type":"ka"})", true, K::kKeepAlive, "", "null"},
      {P::kTransportWs, R"({"type":"ping"})", true, K::kPing, "", "null"},
      {P::kTransportWs, R"({"type":"pong"})", true, K::kKeepAlive, "", "null"},
      {P::kTransportWs, R"({"id":"7","type":"next","payload":{"data":{"n":1}}})", true, K::kResult, "7",
       R"({"data":{"n":1}})"},
      {P::kLegacyWs, R"({"id":"7","type":"data","payload":{"data":null}})", true, K::kResult, "7",
       R"({"data":null})"},
      {P::kTransportWs, R"({"id":"7","type":"error","payload":[{"message":"x"}]})", true, K::kError, "7",
       R"([{"message":"x"}])"},
      {P::kLegacyWs, R"({"id":"7","type":"complete"})", true, K::kComplete, "7", "null"},
      {P::kLegacyWs, R"({"type":"connection_error","payload":{"message":"no"}})", true, K::kConnectionError, "",
       R"({"message":"no"})"},
      // Each protocol's own words only.
      {P::kTransportWs, R"({"id":"7","type":"data"})", false, K::kAck, "", ""},
      {P::kLegacyWs, R"({"id":"7","type":"next"})", false, K::kAck, "", ""},
      {P::kLegacyWs, R"({"type":"ping"})", false, K::kAck, "", ""},
      // Not messages at all.
      {P::kTransportWs, R"(["connection_ack"])", false, K::kAck, "", ""},
      {P::kTransportWs, R"({"type":1})", false, K::kAck, "", ""},
      {P::kTransportWs, R"({"id":"7"})", false, K::kAck, "", ""},
      {P::kTransportWs, R"({"type":"next")", false, K::kAck, "", ""},
  };
  for (const Case& c : cases) {
    auto m = GqlDecodeServerMessage(c.protocol, c.text);
    // Must be an ASSERT: the lines below dereference the result, which is only there on success.
    ASSERT_EQ(m.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(m->kind, c.kind) << c.text;
    EXPECT_EQ(m->id, c.id) << c.text;
    EXPECT_EQ(m->payload, c.payload) << c.text;
  }
}

// Follows a result payload through GqlEventOfResult and GqlEncodeEvent in one go. The rows cover
// the order of the checks: an empty "errors" list still yields NEXT, while a filled one yields
// ERROR even though data is present.
TEST(GqlProtocolTest, ResultsBecomeEvents) {
  struct Case {
    std::string payload;
    std::string event;
  };
  const std::vector<Case> cases = {
      {R"({"data":{"n":1,"b":[true]}})", R"({"payload":{"n":1,"b":[true]},"type":"NEXT"})"},
      {R"({"data":null})", R"({"payload":null,"type":"NEXT"})"},
      {R"({"data":{"n":2},"errors":[]})", R"({"payload":{"n":2},"type":"NEXT"})"},
      {R"({"data":{"n":null},"errors":[{"message":"boom","locations":[{"line":1,"column":16}],"path":["n"]}]})",
       R"({"error":[{"message":"boom","extensions":null,"locations":[{"line":1,"column":16}],"path":["n"]}],"type":"ERROR"})"},
      {R"({"data":[1]})",
       R"({"error":[{"message":"invalid subscription result: data is no object","extensions":null,"locations":null,"path":null}],"type":"ERROR"})"},
      {R"("text")",
       R"({"error":[{"message":"invalid subscription result: not an object","extensions":null,"locations":null,"path":null}],"type":"ERROR"})"},
  };
  // The payload is streamed as well, since the table has no case names and a mismatch would
  // otherwise show only the output.
  for (const Case& c : cases) EXPECT_EQ(GqlEncodeEvent(GqlEventOfResult(c.payload)), c.event) << c.payload;
}

// Whatever form the error payload has, the result must be a list whose items carry all four
// members, with null for those the server left out. The bare text "plain" takes the branch of
// GqlWriteError for items that are no objects.
TEST(GqlProtocolTest, ErrorMessagesBecomeLists) {
  struct Case {
    std::string payload;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"([{"message":"a","extensions":{"code":"X"}},{"message":"b","path":["f",0]}])",
       R"([{"message":"a","extensions":{"code":"X"},"locations":null,"path":null},)"
       R"({"message":"b","extensions":null,"locations":null,"path":["f",0]}])"},
      // The older protocol sends one error object.
      {R"({"message":"bad query"})", R"([{"message":"bad query","extensions":null,"locations":null,"path":null}])"},
      {R"("plain")", R"([{"message":"plain","extensions":null,"locations":null,"path":null}])"},
  };
  for (const Case& c : cases) {
    GqlEvent e = GqlEventOfErrors(c.payload);
    // The type is checked apart because the table compares only the JSON text, which does not show
    // it.
    EXPECT_EQ(e.type, GqlEvent::Type::kError);
    EXPECT_EQ(e.json, c.error) << c.payload;
  }
}

// Checks the finished records for the receiver: a made-up error, a completion, which carries
// neither payload nor error, and an acknowledgement with its topic.
TEST(GqlProtocolTest, WindowRecords) {
  EXPECT_EQ(GqlEncodeEvent(GqlEventOfMessage(kGqlDisconnected)),
            R"({"error":[{"message":"Disconnected from GraphQL server","extensions":null,"locations":null,"path":null}],"type":"ERROR"})");
  EXPECT_EQ(GqlEncodeEvent({GqlEvent::Type::kComplete, ""}), R"({"type":"COMPLETE"})");
  EXPECT_EQ(GqlEncodeAck("/user/queue/graphql/abc"),
            R"({"subscriptionTopic":"/user/queue/graphql/abc","type":"CONNECTION_ACK"})");
}

// One request with every section filled in must decode, and two broken ones must fail. The
// operation's variables, the id and the authorization are part of the input but are not compared
// here.
TEST(GqlSubscriptionInitTest, DecodesTheStartRequest) {
  auto init = DecodeSubscriptionInit(R"({
    "url": "ws://h/graphql", "id": 12, "subscriptionProtocol": "graphql-ws",
    "subscription": {"operationName": "N", "operationType": "SUBSCRIPTION", "query": "subscription { n }",
                     "variables": {"a": 1}},
    "settings": {"requestTimeout": 2500, "ssl": {"SSLEnabled": false}},
    "headers": [{"key": "X-A", "value": "1", "enabled": true}],
    "authorization": {"type": "BEARER", "token": "tok"}})");
  ASSERT_TRUE(init) << init.error().message();
  EXPECT_EQ(init->url, "ws://h/graphql");
  EXPECT_EQ(init->subscriptionProtocol, "graphql-ws");
  // The nested sections are optional, so each is asserted before it is dereferenced; the same goes
  // for settings and ssl below.
  ASSERT_TRUE(init->subscription);
  EXPECT_EQ(init->subscription->query, "subscription { n }");
  ASSERT_TRUE(init->settings && init->settings->ssl);
  EXPECT_EQ(init->settings->requestTimeout, 2500);
  EXPECT_EQ(init->settings->ssl->SSLEnabled, false);
  ASSERT_TRUE(init->headers);
  EXPECT_EQ(init->headers->size(), 1u);

  // Two ways to fail: a text that is no JSON, and valid JSON whose url has the wrong type.
  EXPECT_FALSE(DecodeSubscriptionInit("not json"));
  EXPECT_FALSE(DecodeSubscriptionInit(R"({"url": 5})"));
}

// Checks which header list a start request yields for the handshake, order included, since whole
// vectors are compared.
TEST(GqlSubscriptionInitTest, HandshakeHeadersCarryRowsAndAuthorization) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::string init;
    Headers want;
  };
  // In the "rows in order" case, x-a with 1 and X-A with 3 are one header regardless of letter
  // case, and the later row gives both spelling and value; X-B is disabled and the empty key is
  // skipped, which leaves only X-A: 3. A row without "enabled" counts as enabled, as X-Ok in the
  // last case shows. That case also drops a value with a line break, which would start a header
  // line of its own, and a name with a space, which is no valid header name.
  const std::vector<Case> cases = {
      {"nothing", R"({"url":"ws://h/g"})", {}},
      {"bearer", R"({"url":"ws://h/g","authorization":{"type":"BEARER","token":"tok"}})",
       {{"Authorization", "Bearer tok"}}},
      {"basic", R"({"url":"wss://h/g","authorization":{"type":"BASIC","username":"u","password":"p"}})",
       {{"Authorization", "Basic dTpw"}}},
      {"no auth", R"({"url":"ws://h/g","authorization":{"type":"NO_AUTH"}})", {}},
      {"rows in order, disabled left out, later wins",
       R"({"url":"ws://h/g","headers":[{"key":"x-a","value":"1"},{"key":"X-B","value":"2","enabled":false},
          {"key":"X-A","value":"3","enabled":true},{"key":"","value":"4"}]})",
       {{"X-A", "3"}}},
      {"authorization over a row of the same name",
       R"({"url":"ws://h/g","headers":[{"key":"Authorization","value":"Token x"}],
          "authorization":{"type":"BEARER","token":"tok"}})",
       {{"Authorization", "Bearer tok"}}},
      {"what the handshake sets, or could break the request, is left out",
       R"({"url":"ws://h/g","headers":[{"key":"Sec-WebSocket-Protocol","value":"x"},{"key":"Host","value":"e"},
          {"key":"X-Evil","value":"a\r\nX-Injected: 1"},{"key":"Bad Name","value":"v"},{"key":"X-Ok","value":"v"}]})",
       {{"X-Ok", "v"}}},
  };
  for (const Case& c : cases) {
    auto init = DecodeSubscriptionInit(c.init);
    ASSERT_TRUE(init) << c.name << ": " << init.error().message();
    // The case name is streamed so that a mismatch points to its row.
    EXPECT_EQ(SubscriptionHandshakeHeaders(*init), c.want) << c.name;
  }
}

// A request without a usable operation or with an unknown protocol must be turned down by
// Subscribe itself, with the exact error text, instead of later through an event.
TEST(GqlSubscriptionInitTest, RefusedBeforeAnythingStarts) {
  GraphQLSubscriptions subs;
  struct Case {
    std::string init;
    std::string error;
  };
  // An absent subscription and one with an empty query give the same error. The last row has a
  // valid query, so that the protocol name is the only reason left to refuse it.
  const std::vector<Case> cases = {
      {R"({"url":"ws://127.0.0.1:1/g"})", "graphql subscription: the request has no subscription operation"},
      {R"({"url":"ws://127.0.0.1:1/g","subscription":{"query":""}})",
       "graphql subscription: the request has no subscription operation"},
      {R"({"url":"ws://127.0.0.1:1/g","subscription":{"query":"subscription { n }"},"subscriptionProtocol":"mqtt"})",
       "unsupported subscription protocol: mqtt"},
  };
  for (const Case& c : cases) {
    auto init = DecodeSubscriptionInit(c.init);
    // Decoding succeeds for every row: these requests are well formed, and it is Subscribe that
    // refuses them.
    ASSERT_TRUE(init);
    auto started = subs.Subscribe(Context::Background(), *init);
    ASSERT_FALSE(started) << c.init;
    EXPECT_EQ(started.error().message(), c.error);
  }
  // Counted after all rows on the one shared object, so a client or subscription left behind by
  // any refused request would show up here.
  EXPECT_EQ(subs.clients(), 0u);
  EXPECT_EQ(subs.subscriptions(), 0u);
}

}  // namespace
}  // namespace zevu::live
