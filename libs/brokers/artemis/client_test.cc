// The Jolokia client, the broker core and the value conversions of the
// Artemis family: tables for the conversions, and the client against our
// fake Jolokia agent (tests/fakes) for searches, reads, operation calls,
// batches, failures and TLS.
#include "libs/brokers/artemis/client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "libs/brokers/artemis/errors.h"
#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/value.h"
#include "tests/fakes/jolokia.h"

namespace zevu::artemis {
namespace {

// ---- values and conversions ----

TEST(ArtemisValues, IntegersKeepEveryDigit) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double can't hold: a trip through
  // double would give ...992. The second number is the lowest int64_t, and the text after the
  // closing brace shows that parsing stops at the end of the first value.
  auto v = ParseFirstValue(R"({"a": 9007199254740993, "b": -9223372036854775808, "c": 5, "d": 5.0} trailing)");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_NE(v->Find("a")->AsInt(), nullptr);
  EXPECT_EQ(*v->Find("a")->AsInt(), 9007199254740993);
  EXPECT_EQ(*v->Find("b")->AsInt(), INT64_MIN);
  EXPECT_EQ(*v->Find("c")->AsInt(), 5);
  // The spelling of the literal picks the kind: 5 is an integer, 5.0 stays a double although it
  // has no fraction.
  EXPECT_NE(v->Find("d")->AsDouble(), nullptr);
  EXPECT_EQ(AsInt64Ptr(*v->Find("a")), 9007199254740993);
  EXPECT_EQ(TextForm(*v->Find("a")), "9007199254740993");
  // Empty text holds no first value, so it is an error and not a null. ParseValue is the strict
  // form: "1 2" fails because something follows the first value.
  EXPECT_FALSE(ParseFirstValue(""));
  EXPECT_FALSE(ParseValue("1 2"));
}

// Doubles change to an exponent between 123456 and 1e+06, and on the small side between 0.001 and
// 1e-05. An int64_t keeps all its digits at any size, so the same number can read differently by
// kind. Lists are joined by spaces without quotes, with null as <nil>.
TEST(ArtemisValues, TextForms) {
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {Value(3.0), "3"},
      {Value(1.5), "1.5"},
      {Value(123456.0), "123456"},
      {Value(0.001), "0.001"},
      {Value(1e6), "1e+06"},
      {Value(1.7e12), "1.7e+12"},
      {Value(1e-05), "1e-05"},
      {Value(true), "true"},
      {Value(int64_t{1700000000000}), "1700000000000"},
      {Value(Value::Array{Value("a"), Value(int64_t{7}), Value()}), "[a 7 <nil>]"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextForm(c.v), c.want);
}

// Commas inside quotes don't separate keys, and a backslash keeps the quote that follows it. A key
// ends at the first '=', so a=1=2 gives "1=2". In "d:=v,a=1=2,a=3" the pair with the empty key is
// dropped and the last a wins. A name without a colon or without keys gives an empty map, not an
// error.
TEST(ArtemisValues, ObjectNames) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"no-colon", {}},
      {"d:", {}},
      {R"(org.apache.activemq.artemis:broker="b1",component=addresses,address="orders",subcomponent=queues,routing-type="anycast",queue="orders.q1")",
       {{"broker", "b1"},
        {"component", "addresses"},
        {"address", "orders"},
        {"subcomponent", "queues"},
        {"routing-type", "anycast"},
        {"queue", "orders.q1"}}},
      {R"(d:a="x,y",b=1)", {{"a", "x,y"}, {"b", "1"}}},
      {R"(d:a="q\"z")", {{"a", "q\"z"}}},
      {"d:=v,a=1=2,a=3", {{"a", "3"}}},
      {"d:a=1=2", {{"a", "1=2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseObjectName(c.name), c.want) << c.name;
}

TEST(ArtemisValues, Conversions) {
  // Fractions are cut toward zero, so -12.9 gives -12 and not -13.
  EXPECT_EQ(AsInt64Ptr(Value(12.9)), 12);
  EXPECT_EQ(AsInt64Ptr(Value(-12.9)), -12);
  EXPECT_EQ(AsInt64Ptr(Value("42")), 42);
  // Text has to be a whole integer: "4.2" gives nothing, although the double 12.9 above is
  // accepted and cut.
  EXPECT_EQ(AsInt64Ptr(Value("4.2")), std::nullopt);
  EXPECT_EQ(AsInt64Ptr(Value(true)), std::nullopt);
  // Int64FromAny has no empty result. What can't be read becomes 0 and a number too large stops at
  // INT64_MAX, so a caller that must tell 0 from unreadable needs AsInt64Ptr.
  EXPECT_EQ(Int64FromAny(Value("abc")), 0);
  EXPECT_EQ(Int64FromAny(Value("99999999999999999999")), INT64_MAX);
  EXPECT_EQ(Int64FromAny(Value(true)), 0);
  // A negative age means no time, while 0 is a real age and gives one.
  EXPECT_FALSE(ToTimePtrAgeMillis(-1));
  EXPECT_TRUE(ToTimePtrAgeMillis(0));
  // Null becomes "" and keeps its place, so positions in the result still match those in the
  // input. A bare string is not taken as a list of one.
  EXPECT_EQ(NormalizeStringList(Value(Value::Array{Value("a"), Value(), Value(int64_t{7})})),
            (std::vector<std::string>{"a", "", "7"}));
  EXPECT_FALSE(NormalizeStringList(Value("a")));
  // Both a comma-separated text and a JSON list are accepted. Parts are trimmed and put in upper
  // case, and empty parts are dropped.
  EXPECT_EQ(ParseRoutingTypesFromAny(Value(" anycast , ,multicast ")),
            (std::vector<std::string>{"ANYCAST", "MULTICAST"}));
  EXPECT_EQ(ParseRoutingTypesFromAny(Value(Value::Array{Value("anycast"), Value("")})),
            (std::vector<std::string>{"ANYCAST"}));
  EXPECT_FALSE(ParseRoutingTypesFromAny(Value(int64_t{1})));
  // Text with only empty parts gives an empty list, which is a result; the number above gives no
  // result at all.
  EXPECT_EQ(ParseRoutingTypesFromAny(Value(",,")), std::vector<std::string>{});
  // The split is at the first "::", so a later one stays in the second part.
  EXPECT_EQ(SplitDestination("a::b::c"), (std::pair<std::string, std::string>{"a", "b::c"}));
  EXPECT_EQ(SplitDestination("a"), (std::pair<std::string, std::string>{"a", ""}));
  AttributeMap m{{"iD", Value(int64_t{1})}, {"Id", Value(int64_t{2})}};
  // Both keys match "ID" when case is ignored; the value comes from "Id", which is spelled exactly
  // like one of the candidates. The next check has no exact spelling and falls back to ignoring
  // case.
  EXPECT_EQ(GetMapValue(m, {"ID", "Id", "id"}), Value(int64_t{2}));
  EXPECT_EQ(GetMapValue(AttributeMap{{"iD", Value(int64_t{1})}}, {"ID", "Id", "id"}), Value(int64_t{1}));
  EXPECT_TRUE(ContainsFold("Orders.Q1", "ORDERS"));
  // Case is also ignored outside ASCII, which a bytewise lower-casing of UTF-8 would not manage.
  EXPECT_TRUE(ContainsFold("Заказы", "заказ"));
  EXPECT_EQ(*UnmarshalStringLike("17"), "17");
  EXPECT_EQ(*UnmarshalStringLike(R"("c-1")"), "c-1");
  EXPECT_EQ(*UnmarshalStringLike(" null "), "");

  std::vector<int> sixty(60);
  for (int i = 0; i < 60; ++i) sixty[i] = i + 1;
  // Page 3 of 25 skips 2 * 25 = 50 items and leaves 51 to 60, ten of them; 60 / 25 rounds up to 3
  // pages.
  auto p3 = Paginate(sixty, 3, 25);
  EXPECT_EQ(p3.items.size(), 10u);
  EXPECT_EQ(p3.items.front(), 51);
  EXPECT_EQ(p3.page_count, 3);
  // A page past the end is empty and not an error. Page 0 with size 0 still returns 25 items, and
  // an empty input has 0 pages.
  EXPECT_TRUE(Paginate(sixty, 4, 25).items.empty());
  EXPECT_EQ(Paginate(sixty, 0, 0).items.size(), 25u);
  EXPECT_EQ(Paginate(std::vector<int>{}, 1, 25).page_count, 0);
}

TEST(ArtemisEndpoint, UrlFromTheBrokerSettings) {
  struct Case {
    std::string url;
    std::optional<std::string> protocol;
    std::string want;
  } cases[] = {
      {"tcp://host1:61616", std::nullopt, "http://host1:8161/console/jolokia"},
      {"host1:61617", std::nullopt, "http://host1:8161/console/jolokia"},
      {"tcp://user:pw@host1:61616?retry=1", std::nullopt, "http://host1:8161/console/jolokia"},
      {"tcp://[::1]:61616", std::nullopt, "http://[::1]:8161/console/jolokia"},
      {"", std::nullopt, "http://localhost:8161/console/jolokia"},
      {"ssl://host1:61617", std::nullopt, "https://host1:8161/console/jolokia"},
      {"tcp://host1:61617", "ssl", "https://host1:8161/console/jolokia"},
      {"tcp://host1:61617", "TLS", "http://host1:8161/console/jolokia"},
  };
  for (const auto& c : cases) {
    ArtemisBroker b;
    b.Url = c.url;
    // Left unset for cases without a protocol, so that the URL's scheme alone decides there.
    if (c.protocol) b.SecurityProperties = store::model::SecurityProperties{.protocol = *c.protocol};
    EXPECT_EQ(JolokiaURL(b), c.want) << c.url;
  }
  ArtemisBroker b;
  b.Name = "b";
  b.Url = "u";
  b.Password = "p1";
  // The password is part of the key, so a client built for the old credentials is not picked up
  // after a change. VerificationAndClientCache checks the effect on the cache.
  std::string k1 = HttpClientConfigKey(b);
  b.Password = "p2";
  EXPECT_NE(HttpClientConfigKey(b), k1);
}

TEST(ArtemisEndpoint, RequestsAreWrittenAsTheAgentReadsThem) {
  // The J delimiter is needed because the expected text contains pause()" and a plain raw string
  // would end at that parenthesis and quote.
  EXPECT_EQ(EncodeRequest({.Type = "exec", .MBean = "m", .Operation = "pause()"}),
            R"J({"type":"exec","mbean":"m","operation":"pause()"})J");
  // An empty mbean is still written, whereas empty operation, path, signature and arguments leave
  // no key behind.
  EXPECT_EQ(EncodeRequest({.Type = "read", .MBean = "", .Attribute = "A"}),
            R"({"type":"read","mbean":"","attribute":"A"})");
  // Arguments keep their JSON kinds: true and -1 are written bare, not as strings.
  EXPECT_EQ(
      EncodeRequest(
          {.Type = "exec", .MBean = "m", .Operation = "o", .Arguments = {Value("a"), Value(true), Value(int64_t{-1})}}),
      R"({"type":"exec","mbean":"m","operation":"o","arguments":["a",true,-1]})");
  EXPECT_EQ(RequestOrigin("https://h:8161/console/jolokia"), "https://h:8161");
  EXPECT_EQ(RequestOrigin("http://h/x"), "http://h");
  struct Case {
    long status;
    std::string body, want;
  } cases[] = {
      {401, "Unauthorized\n",
       "unexpected status: 401, response: Unauthorized. Verify Username/Password for the Artemis web "
       "console/Jolokia endpoint"},
      {403, "", "unexpected status: 403. Verify Username/Password for the Artemis web console/Jolokia endpoint"},
      {500, "", "unexpected status: 500"},
      {502, " bad ", "unexpected status: 502, response: bad"},
  };
  // Only 401 and 403 add the advice about credentials. The body is trimmed first, and an empty one
  // leaves out the whole "response:" part.
  for (const auto& c : cases) EXPECT_EQ(JolokiaHttpError(c.status, c.body).message(), c.want);
}

// ---- the error frame ----

TEST(ArtemisErrors, CodesByWhatFailedAndTheDetails) {
  using D = apierror::Details;
  // The detail keys choose the family of the code. The same "unexpected status: 500" becomes
  // ADDRESS_OPERATION_ERROR with an addressName and BROKER_OPERATION_ERROR with the broker's name
  // alone, so callers have to pass the details that fit the operation.
  const D address{{"brokerName", std::string("b1")}, {"addressName", std::string("a1")}};
  const D queue{{"brokerName", std::string("b1")}, {"queueName", std::string("q1")}};
  const D broker{{"brokerName", std::string("b1")}};
  struct Case {
    Error err;
    D details;
    std::string code;
    int status;
    std::string message;
  } cases[] = {
      {Error("artemis broker not found: b1"), broker, "BROKER_NOT_FOUND", 404, "Broker not found"},
      {Error("queue mbean not found for a1/q1", Error(kErrQueueMBeanNotFound)), address, "QUEUE_NOT_FOUND", 404, ""},
      {Wrap("queue management lookup failed for a1/q1 using attrs [ID] and op getID", Error("boom")), queue,
       "QUEUE_OPERATION_ERROR", 400,
       "Error due to queue management: queue management lookup failed for a1/q1 using attrs [ID] and op getID: boom"},
      {Error("failed to access jolokia management: request failed: refused"), broker, "ARTEMIS_CONNECTION_ERROR", 500,
       "Connection error: failed to access jolokia management: request failed: refused"},
      {Error("jolokia request failed: AlreadyExists"), queue, "QUEUE_ALREADY_EXIST", 409, ""},
      {Error("jolokia request failed: AlreadyExists"), address, "ADDRESS_ALREADY_EXIST", 409, ""},
      {Error("jolokia request failed: Already Exists"), address, "ADDRESS_OPERATION_ERROR", 400, ""},
      {Error("unexpected status: 500"), address, "ADDRESS_OPERATION_ERROR", 400,
       "Error due to address management: unexpected status: 500"},
      {Error("unexpected status: 500"), broker, "BROKER_OPERATION_ERROR", 400,
       "Error due to broker management: unexpected status: 500"},
      {Error("connection not found: c9", Error(kErrConnectionNotFound)), broker, "CONNECTION_NOT_FOUND", 404, ""},
  };
  // Specific causes go before the general code of a family: "AlreadyExists" gives 409, but
  // "Already Exists" with a space is not recognised and falls back to 400.
  for (const auto& c : cases) {
    Error mapped = MapError(nullptr, c.err, c.details);
    const apierror::APIError* api = apierror::FromError(mapped);
    ASSERT_NE(api, nullptr) << c.err.message();
    EXPECT_EQ(std::string(api->code), c.code) << c.err.message();
    EXPECT_EQ(api->status, c.status) << c.err.message();
    // An empty message in the table means that the text is not checked for that case.
    if (!c.message.empty()) {
      EXPECT_EQ(api->message, c.message);
    }
    // Details have to come through the mapping without keys lost or added.
    EXPECT_EQ(api->details.size(), c.details.size());
    EXPECT_TRUE(api->details.contains("brokerName"));
  }
  const apierror::APIError* v = apierror::FromError(ValidationError("invalid fromSize", ""));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->details.empty());
}

// ---- against the fake agent ----

struct Against {
  // Declared first because the constructor's body reads its address and credentials. Members are
  // destroyed in reverse order, so the service is released while the agent still exists.
  fakes::JolokiaFake fake;
  std::shared_ptr<BrokerService> service =
      std::make_shared<BrokerService>(NewArtemisBrokerStorage(), log::Logger());
  ArtemisBroker broker;

  // The broker starts out matching the agent exactly; a test provokes a failure by changing one
  // field of it or of a copy.
  explicit Against(fakes::JolokiaFakeOptions o = {}) : fake(fakes::StartJolokiaFake(o)) {
    broker.Name = "b1";
    broker.Url = fake.BrokerUrl();
    broker.Username = fake.user;
    broker.Password = fake.password;
  }
  // Hands the service its own copy of the broker, so later changes to the broker member don't
  // reach a runtime already made. EXPECT is used because ASSERT_* returns without a value, which a
  // function with a result can't do.
  JolokiaRuntime Runtime() {
    auto rt = service->Runtime(std::make_shared<const ArtemisBroker>(broker));
    EXPECT_TRUE(rt) << rt.error().message();
    return std::move(*rt);
  }
  // Parses a fresh snapshot on each call, so take it after the requests it should show.
  nlohmann::json Log() { return nlohmann::json::parse(fake.Log()); }
};

constexpr std::string_view kBroker = R"(org.apache.activemq.artemis:broker="0.0.0.0")";

TEST(ArtemisClient, SearchReadExecAndBatch) {
  Against a;
  // The given queue joins the DLQ and ExpiryQueue the agent already has. Its count is 2^53 + 1
  // again, to prove that no step from the wire to the attribute map goes through a double.
  a.fake.SetState(R"({"queues": [{"Address": "orders", "Name": "q1", "MessageCount": 9007199254740993}]})");
  JolokiaRuntime rt = a.Runtime();
  Context ctx = Context::Background();
  const ApiClient& c = rt.api;

  // The URL and credentials go with every call because ApiClient keeps only the HTTP client.
  auto brokers = c.SearchMBeans(ctx, rt.url, a.broker.Username, a.broker.Password, std::string(kBrokerPattern));
  ASSERT_TRUE(brokers) << brokers.error().message();
  EXPECT_EQ(*brokers, std::vector<std::string>{std::string(kBroker)});
  auto queues = a.service->ListQueueMBeans(ctx, rt);
  ASSERT_TRUE(queues) << queues.error().message();
  EXPECT_EQ(queues->size(), 3u);  // DLQ, ExpiryQueue, orders/q1; the acceptor bean is not one
  ASSERT_TRUE(queues->contains({"orders", "q1"}));

  // operator[] would insert an empty name for a missing key; the ASSERT above rules that out.
  auto attrs = c.ReadAttributes(ctx, rt.url, a.broker.Username, a.broker.Password, (*queues)[{"orders", "q1"}],
                                {"MessageCount", "Durable", "RoutingType"});
  ASSERT_TRUE(attrs) << attrs.error().message();
  EXPECT_EQ(Get(*attrs, "MessageCount"), Value(int64_t{9007199254740993}));
  EXPECT_EQ(Get(*attrs, "Durable"), Value(true));
  EXPECT_EQ(Get(*attrs, "RoutingType"), Value("ANYCAST"));

  // Here the queue comes first and its address second, the reverse of the keys from
  // ListQueueMBeans. The result is keyed by the queue name alone.
  auto batch = a.service->ReadQueuesAttributes(ctx, rt, {{"q1", "orders"}, {"DLQ", "DLQ"}}, {"ID", "MessageCount"});
  ASSERT_TRUE(batch) << batch.error().message();
  EXPECT_EQ(batch->size(), 2u);
  EXPECT_EQ(Get(batch->at("q1"), "MessageCount"), Value(int64_t{9007199254740993}));

  auto made = a.service->ExecBroker(ctx, rt, "createAddress", {Value("news"), Value("MULTICAST")});
  ASSERT_TRUE(made) << made.error().message();
  auto names = a.service->ListAddressNames(ctx, rt);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"DLQ", "ExpiryQueue", "news", "orders"}));
  // The exchange succeeds with HTTP 200 and the refusal is inside the JSON answer, hence the
  // "jolokia request failed" prefix and not "unexpected status".
  auto twice = a.service->ExecBroker(ctx, rt, "createAddress", {Value("news"), Value("MULTICAST")});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message().starts_with("jolokia request failed: ")) << twice.error().message();
  EXPECT_NE(twice.error().message().find("already exist"), std::string::npos);

  a.fake.SetState(R"({"connections": [{"connectionID": "c1"}, {"connectionID": "c2"}],
                      "sessions": [{"connectionID": "c1", "sessionID": "s1"}, {"connectionID": "c1", "sessionID": "s2"}]})");
  auto sessions = a.service->ListConnectionSessions(ctx, rt, {"c1", "c2"});
  ASSERT_TRUE(sessions) << sessions.error().message();
  EXPECT_EQ(sessions->at("c1"), (std::vector<std::string>{"s1", "s2"}));
  // A connection without sessions still gets an entry with an empty list, so at() doesn't throw
  // for an ID that was asked for.
  EXPECT_EQ(sessions->at("c2"), std::vector<std::string>{});

  // Every request carried the agent's headers; an exec without arguments
  // has no "arguments" key, and nothing went out for empty inputs.
  a.fake.ClearLog();
  // Blank credentials and a made-up MBean do no harm here, because an empty input returns before
  // anything is sent.
  EXPECT_TRUE(c.ReadAttributes(ctx, rt.url, "", "", "m", {})->empty());
  EXPECT_TRUE(a.service->ListConnectionSessions(ctx, rt, {})->empty());
  EXPECT_TRUE(c.ExecBatch(ctx, rt.url, "", "", {})->empty());
  EXPECT_TRUE(a.Log().empty());
  ASSERT_TRUE(a.service->ExecBroker(ctx, rt, "listConnectionsAsJSON", {}));
  auto log = a.Log();
  // One ExecBroker call leaves two entries with the exec second, which is why the checks below
  // read log[1].
  ASSERT_EQ(log.size(), 2u);
  const auto& h = log[1]["headers"];
  EXPECT_EQ(h["Accept"], "application/json");
  EXPECT_EQ(h["Content-Type"], "application/json");
  EXPECT_EQ(h["X-Requested-By"], "zevu");
  // This is the form RequestOrigin returns: scheme, host and port, without the path.
  EXPECT_EQ(h["Origin"], "http://" + a.fake.host + ":8161");
  EXPECT_TRUE(std::string(h["Authorization"]).starts_with("Basic "));
  EXPECT_FALSE(log[1]["body"].contains("arguments"));
  EXPECT_EQ(log[1]["body"]["type"], "exec");
}

TEST(ArtemisClient, FailuresKeepTheirTexts) {
  Against a;
  JolokiaRuntime rt = a.Runtime();
  Context ctx = Context::Background();
  const ApiClient& c = rt.api;
  const std::string& u = a.broker.Username;
  const std::string& p = a.broker.Password;
  struct Case {
    std::string faults;
    std::string want;
  } cases[] = {
      {R"([{"http_status": 500, "times": 1}])", "unexpected status: 500"},
      {R"([{"http_status": 204, "times": 1}])", "unexpected status: 204"},
      {R"([{"http_status": 403, "times": 1}])",
       "unexpected status: 403. Verify Username/Password for the Artemis web console/Jolokia endpoint"},
      {R"([{"http_status": 200, "body": "", "times": 1}])", "decode jolokia response: "},
      {R"([{"match": {"type": "search"}, "status": 404, "times": 1}])", "jolokia request failed with status 404"},
      {R"([{"match": {"type": "search"}, "value": null, "times": 1}])", "unexpected jolokia search response type: "},
  };
  // In the faults, http_status changes the status of the HTTP answer, while status and value
  // change the JSON inside a 200 answer. The two layers fail with different texts. 204 fails too,
  // since only 200 is accepted.
  for (const auto& k : cases) {
    a.fake.Faults(k.faults);
    auto r = c.SearchMBeans(ctx, rt.url, u, p, "d:k=*");
    ASSERT_FALSE(r) << k.faults;
    EXPECT_TRUE(r.error().message().starts_with(k.want)) << r.error().message();
    // Removes a fault that was not used up, so it can't spill into the next case.
    a.fake.ClearFaults();
  }
  auto wrong = c.SearchMBeans(ctx, rt.url, u, "not-the-password", "d:k=*");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "unexpected status: 401, response: Unauthorized. Verify Username/Password for the Artemis web "
            "console/Jolokia endpoint");

  // A batch fails as a whole at its first failed item.
  a.fake.Faults(R"([{"match": {"type": "read", "attribute": "Active"}, "status": 404, "error": "boom"}])");
  // Version and Started would succeed, yet their values are not returned: the error names Active,
  // the one that failed.
  auto read = a.service->ReadBrokerAttributes(ctx, rt, {"Version", "Active", "Started"});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "jolokia read Active failed: boom");
  a.fake.ClearFaults();
  // No fault is set here; the agent itself refuses the unknown attribute, so only the start of the
  // text is fixed.
  auto missing = a.service->ReadBrokerAttributes(ctx, rt, {"Version", "NoSuchAttribute"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("jolokia read NoSuchAttribute failed: "))
      << missing.error().message();

  a.fake.Faults(R"([{"match": {"type": "exec"}, "status": 500, "error": "no sessions"}])");
  auto sessions = a.service->ListConnectionSessions(ctx, rt, {"c1"});
  ASSERT_FALSE(sessions);
  // The operation appears with its parameter types, as it was sent.
  EXPECT_EQ(sessions.error().message(), "jolokia exec listSessions(java.lang.String) failed: no sessions");
  a.fake.ClearFaults();

  // Lookups name what is missing.
  auto queue = a.service->LookupQueueMBean(ctx, rt, "ExpiryQueue", "DLQ");
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().message(), "queue mbean not found for DLQ");
  // The address comes first. ExpiryQueue and DLQ both exist, but the queue DLQ is not under that
  // address, so the lookup above fails; an empty address accepts the queue under whichever address
  // it has.
  EXPECT_TRUE(a.service->LookupQueueMBean(ctx, rt, "", "DLQ"));
  // One unknown address fails the whole call, although DLQ could have been read.
  auto address = a.service->ReadAddressesAttributes(ctx, rt, {"DLQ", "nowhere"}, {"Paused"});
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().message(), "address mbean not found for nowhere");

  // Nothing listens: the exchange itself fails.
  ArtemisBroker gone = a.broker;
  gone.Name = "gone";
  gone.Url = "tcp://127.0.0.1:1";
  auto rt2 = a.service->Runtime(std::make_shared<const ArtemisBroker>(gone));
  ASSERT_TRUE(rt2);
  auto refused = rt2->api.SearchMBeans(ctx, rt2->url, u, p, "d:k=*");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("request failed: ")) << refused.error().message();
}

TEST(ArtemisClient, VerificationAndClientCache) {
  Against a;
  Context ctx = Context::Background();
  EXPECT_TRUE(a.service->Verify(ctx, a.broker));
  EXPECT_EQ(a.service->CachedBrokers(), std::vector<std::string>{"b1"});
  auto first = a.service->HttpClientForBroker(a.broker);
  auto again = a.service->HttpClientForBroker(a.broker);
  // An unchanged configuration gives the same client, and with it the same pool of connections.
  EXPECT_EQ(first->get(), again->get());
  ArtemisBroker changed = a.broker;
  changed.Password = "other";
  auto fresh = a.service->HttpClientForBroker(changed);
  // The name is still b1, but the new password changes the configuration key. Comparing pointers
  // is sound because first keeps the old client alive, so its address can't be reused.
  EXPECT_NE(first->get(), fresh->get());
  auto denied = a.service->Verify(ctx, changed);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().message().starts_with("failed to access jolokia management: unexpected status: 401"))
      << denied.error().message();
  // The argument lists what to keep, so an empty one clears the cache.
  a.service->PruneHTTPClientCache({});
  EXPECT_TRUE(a.service->CachedBrokers().empty());

  // Without "times" the fault stays in force. An empty list is a valid search answer, so it is the
  // broker lookup that fails and not the decoding.
  a.fake.Faults(R"([{"match": {"type": "search"}, "value": []}])");
  auto none = a.service->Verify(ctx, a.broker);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "failed to access jolokia management: broker mbean not found");
}

// ---- TLS ----

std::string Concat(const std::string& dir, const std::string& a, const std::string& b) {
  // Joins certificate and key into one PEM file, since the keystore setting takes a single path.
  // The name is fixed, so a second call with the same directory overwrites the first pair. If the
  // first file can't be read, the stream enters a failed state and nothing of the second is
  // written either. The output is flushed when the stream is destroyed on return, before the
  // caller uses the path.
  std::ifstream x(a), y(b);
  std::string path = dir + "/client-pair.pem";
  std::ofstream out(path);
  out << x.rdbuf() << y.rdbuf();
  return path;
}

TEST(ArtemisTls, TheEndpointIsHttpsWithTheBrokersStores) {
  Against a({.tls = true, .client_auth = true});
  const auto& t = a.fake.tls_files;
  // The protocol is given in upper case here and still selects https.
  a.broker.SecurityProperties = store::model::SecurityProperties{
      .protocol = "SSL",
      .keystore = store::model::CertsProperties{Concat(a.fake.data_dir(), t.client_cert_file, t.client_key_file), ""},
      .truststore = store::model::CertsProperties{t.ca_file, ""}};
  Context ctx = Context::Background();
  EXPECT_EQ(JolokiaURL(a.broker), "https://" + a.fake.host + ":8161/console/jolokia");
  Status ok = a.service->Verify(ctx, a.broker);
  ASSERT_TRUE(ok) << ok.error().message();
  auto log = a.Log();
  ASSERT_FALSE(log.empty());
  for (const auto& e : log) EXPECT_EQ(e["scheme"], "https");

  // Without the client certificate the agent refuses the handshake.
  ArtemisBroker no_key = a.broker;
  // Clients are cached by broker name, so each variant gets a name of its own. The stores are
  // changed in a copy, and a.broker stays complete for the cases below.
  no_key.Name = "no-key";
  no_key.SecurityProperties->keystore.reset();
  auto refused = a.service->Verify(ctx, no_key);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("request failed: "), std::string::npos) << refused.error().message();

  // Without the trust store the test CA is not trusted.
  ArtemisBroker system_roots = a.broker;
  system_roots.Name = "system";
  system_roots.SecurityProperties->truststore.reset();
  // The client certificate is still offered; what fails is the client's own check of the agent's
  // certificate.
  EXPECT_FALSE(a.service->Verify(ctx, system_roots));

  // A store that cannot be read fails the client before any request.
  ArtemisBroker bad = a.broker;
  bad.Name = "bad";
  bad.SecurityProperties->truststore = store::model::CertsProperties{"/nowhere/ca.p7b", ""};
  auto unread = a.service->Verify(ctx, bad);
  ASSERT_FALSE(unread);
  // The complaint is about the format, taken from the file's extension, and the prefix tells a
  // client that could not be set up from a management endpoint that could not be reached.
  EXPECT_EQ(unread.error().message(),
            "failed to configure jolokia client: load truststore /nowhere/ca.p7b: unsupported truststore format "
            "\".p7b\"");
}

TEST(ArtemisTls, CredentialsNeverTravelInClear) {
  // The broker asks for TLS, the agent speaks plain HTTP: the request
  // fails in the handshake and the agent never sees the credentials.
  Against a;
  // The port given here is replaced by 8161, so the TLS client does reach the agent's plain HTTP
  // port.
  a.broker.Url = "ssl://" + a.fake.host + ":61617";
  Context ctx = Context::Background();
  EXPECT_TRUE(JolokiaURL(a.broker).starts_with("https://"));
  EXPECT_FALSE(a.service->Verify(ctx, a.broker));
  // The failed Verify alone would not prove the point; the empty log shows that the agent received
  // no readable request, and so no Authorization header.
  EXPECT_TRUE(a.Log().empty()) << a.fake.Log();
}

}  // namespace
}  // namespace zevu::artemis
