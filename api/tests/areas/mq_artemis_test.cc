// ActiveMQ Artemis operations of the interface: request bodies (routing-type
// lists, messages, the queue-update map that takes the path values) reach
// the operation decoded, path and query values are bound, every response is
// written by its writer, and malformed bodies are refused before the
// operation runs.
#include <any>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/gen/artemis/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyOf;
using testing::BodyResponse;
using testing::RecordResponse;
using testing::Call;
using testing::Err;
using testing::FromJson;
using testing::ToJson;

using testing::BodyCall;
using testing::Check;
using testing::kNoOperation;
using testing::SeenIs;

// A body the binder refuses: status and message, and the operation not run.
struct ArtemisBadBody {
  std::string method, target, body, content_type;
  int status;
  std::string message;
};

class ArtemisTest : public ApiHarness {
 protected:
  void ExpectRefused(const std::vector<ArtemisBadBody>& cases) {
    RunTable(cases, [](const ArtemisBadBody& c) {
      return testing::Case{.call = BodyCall(c.method, c.target, c.body, c.content_type),
                           .op = std::string(kNoOperation),
                           .status = c.status,
                           .body = Err(c.message)};
    });
  }
};

const std::map<std::string, std::string> kArtemisJson = {{"Content-Type", "application/json"}};

TEST_F(ArtemisTest, RequestBodiesReachTheOperationDecoded) {
  struct Case {
    std::string name;
    Call call;
    std::string op;
    std::function<std::string(const ScriptedStrictServer&)> body;
    std::string want;
    Check check;
  };
  const std::vector<Case> cases = {
      {"routing types of a new address are passed unchecked",
       {"POST", "/core/artemis/addresses/b1/orders", R"(["ANYCAST","anycast","MULTICAST"])", kArtemisJson},
       "CreateAddresses",
       BodyOf<CreateAddressesRequestObject>(),
       R"(["ANYCAST","anycast","MULTICAST"])",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateAddressesRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.AddressName, "orders");
         ASSERT_EQ(r.Body->size(), 3u);
         EXPECT_EQ((*r.Body)[1], "anycast");
       }},
      {"a new address with declared length 0 gets an empty list",
       {"POST", "/core/artemis/addresses/b1/empty", "", {{"Content-Length", "0"}}},
       "CreateAddresses",
       BodyOf<CreateAddressesRequestObject>(),
       "[]",
       nullptr},
      {"routing types of an address update",
       {"PUT", "/core/artemis/addresses/b1/orders", R"(["MULTICAST"])", kArtemisJson},
       "UpdateAddress",
       BodyOf<UpdateAddressRequestObject>(),
       R"(["MULTICAST"])",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<UpdateAddressRequestObject>().AddressName, "orders"); }},
      {"a message with every member; headers sorted, text escaped, unknown members dropped",
       {"POST", "/core/artemis/messages/b1/orders/orders.q",
        R"({"type":"ARTEMIS","body":"<order id=\"7\"/> & more","durable":true,"createMessageId":false,)"
        R"("headers":{"z-last":"1","JMSXGroupID":"g1"},"iteration":2,"interval":"PT0.5S",)"
        R"("params":[{"key":"id","value":{"type":"RANDOM_UUID"}}],"priority":4})",
        kArtemisJson},
       "SendMessage",
       BodyOf<SendMessageRequestObject>(),
       R"({"body":"\u003corder id=\"7\"/\u003e \u0026 more","createMessageId":false,"durable":true,)"
       R"("headers":{"JMSXGroupID":"g1","z-last":"1"},"interval":"PT0.5S","iteration":2,)"
       R"("params":[{"key":"id","value":{"type":"RANDOM_UUID"}}],"type":"ARTEMIS"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendMessageRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.AddressName, "orders");
         EXPECT_EQ(r.QueueName, "orders.q");
         EXPECT_EQ(r.Body->type, "ARTEMIS");
         EXPECT_EQ(r.Body->iteration, 2);
         EXPECT_EQ(r.Body->createMessageId, false);
         EXPECT_EQ(r.Body->headers->at("JMSXGroupID"), "g1");
       }},
      {"a message without type is decoded; the type stays empty",
       {"POST", "/core/artemis/messages/b1/a1/q1", R"({"body":"hello"})", kArtemisJson},
       "SendMessage",
       BodyOf<SendMessageRequestObject>(),
       R"({"body":"hello","type":""})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendMessageRequestObject>();
         EXPECT_FALSE(r.Body->durable.has_value());
         EXPECT_FALSE(r.Body->createMessageId.has_value());
       }},
      {"queue update: the map holds the three path values besides the body's members",
       {"PUT", "/core/artemis/queues/b1/a1/q1", R"({"maxConsumers":"5"})", kArtemisJson},
       "UpdateQueue",
       BodyOf<UpdateQueueRequestObject>(),
       R"({"addressName":"a1","brokerName":"b1","maxConsumers":"5","queueName":"q1"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<UpdateQueueRequestObject>();
         EXPECT_EQ(r.QueueName, "q1");
         EXPECT_EQ(r.Body->size(), 4u);
       }},
      {"queue update: a body member replaces the path value in the map only",
       {"PUT", "/core/artemis/queues/b1/a1/q1", R"({"queueName":"q2","filter":"color = 'red'"})", kArtemisJson},
       "UpdateQueue",
       BodyOf<UpdateQueueRequestObject>(),
       R"({"addressName":"a1","brokerName":"b1","filter":"color = 'red'","queueName":"q2"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<UpdateQueueRequestObject>();
         EXPECT_EQ(r.QueueName, "q1");
         EXPECT_EQ(r.Body->at("queueName"), "q2");
       }},
      {"queue update with declared length 0 still carries the path values",
       {"PUT", "/core/artemis/queues/b1/a1/q1", "", {{"Content-Length", "0"}}},
       "UpdateQueue",
       BodyOf<UpdateQueueRequestObject>(),
       R"({"addressName":"a1","brokerName":"b1","queueName":"q1"})",
       nullptr},
      {"queue update by PUT takes no query values into the map",
       {"PUT", "/core/artemis/queues/b1/a1/q1?maxConsumers=9&x=1", R"({"exclusive":"true"})", kArtemisJson},
       "UpdateQueue",
       BodyOf<UpdateQueueRequestObject>(),
       R"({"addressName":"a1","brokerName":"b1","exclusive":"true","queueName":"q1"})",
       nullptr},
  };
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = c.call, .op = c.op, .check = SeenIs(c.body, c.want, c.check), .trace = c.name};
  });
}

const char kAddress[] = "/core/artemis/addresses/b1/a1";
const char kMessage[] = "/core/artemis/messages/b1/a1/q1";
const char kQueue[] = "/core/artemis/queues/b1/a1/q1";

TEST_F(ArtemisTest, MalformedBodiesAreRefusedBeforeTheOperation) {
  const std::string address = kAddress, message = kMessage, queue = kQueue;
  ExpectRefused({
      {"POST", address, R"(["ANYCAST",])", "application/json", 400,
       "Syntax error: offset=12, error=invalid character ']' looking for beginning of value"},
      {"POST", address, R"(["ANYCAST",5])", "application/json", 400,
       "Unmarshal type error: expected=RoutingType, got=number, field=, offset=12"},
      {"POST", address, R"(["ANYCAST"])", "text/plain", 415, "Unsupported Media Type"},
      {"POST", address, R"(["ANYCAST")", "application/json", 400, "unexpected EOF"},
      {"PUT", address, R"(["ANYCAST",])", "application/json", 400,
       "Syntax error: offset=12, error=invalid character ']' looking for beginning of value"},
      {"PUT", address, R"(["ANYCAST",5])", "application/json", 400,
       "Unmarshal type error: expected=RoutingType, got=number, field=, offset=12"},
      {"PUT", address, R"(["ANYCAST"])", "", 415, "Unsupported Media Type"},
      {"POST", message, R"({"body":hello})", "application/json", 400,
       "Syntax error: offset=9, error=invalid character 'h' looking for beginning of value"},
      {"POST", message, R"({"body":"x","durable":"true"})", "application/json", 400,
       "Unmarshal type error: expected=bool, got=string, field=durable, offset=28"},
      {"POST", message, R"({"body":"x"})", "text/json", 415, "Unsupported Media Type"},
      {"POST", message, " \n ", "application/json", 400, "EOF"},
      {"PUT", queue, R"({"maxConsumers":"5",})", "application/json", 400,
       "Syntax error: offset=21, error=invalid character '}' looking for beginning of object key string"},
      {"PUT", queue, R"({"maxConsumers":"5"})", "text/plain", 415, "Unsupported Media Type"},
  });
}

// A type error names the path of record members from the outermost record
// (a map key is not part of it) and the offset from the start of the body.
TEST_F(ArtemisTest, TypeErrorsNameTheRecordPathOnly) {
  ExpectRefused({
      {"POST", kMessage, R"({"type":"ARTEMIS","params":[{"key":5}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=params.key, offset=36"},
      {"PUT", kQueue, R"({"maxConsumers":5})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=, offset=17"},
  });
}

TEST_F(ArtemisTest, PathAndQueryValuesAreBound) {
  struct Case {
    std::string name;
    Call call;
    std::string op;
    Check check;
  };
  const std::vector<Case> cases = {
      {"address page with repeated routing types",
       {"GET", "/core/artemis/addresses/b1?page=2&perPage=25&search=ord&routingTypes=ANYCAST&routingTypes=MULTICAST", "", {}},
       "GetAllBrokerAddresses",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetAllBrokerAddressesRequestObject>().Params;
         EXPECT_EQ(p.Page, 2);
         EXPECT_EQ(p.PerPage, 25);
         EXPECT_EQ(p.Search, "ord");
         ASSERT_TRUE(p.RoutingTypes.has_value());
         ASSERT_EQ(p.RoutingTypes->size(), 2u);
         EXPECT_EQ((*p.RoutingTypes)[1], "MULTICAST");
         EXPECT_FALSE(p.OnlyFavorites.has_value());
       }},
      {"address deletion with force",
       {"DELETE", "/core/artemis/addresses/b1/orders?forceDelete=true", "", {}},
       "DeleteAddress",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteAddressRequestObject>();
         EXPECT_EQ(r.AddressName, "orders");
         EXPECT_EQ(r.Params.ForceDelete, true);
       }},
      {"the broker list has no values and still reaches the operation",
       {"GET", "/core/artemis/brokers", "", {}},
       "GetAllBrokers",
       nullptr},
      {"GET on the three-segment consumer shape names address and queue",
       {"GET", "/core/artemis/consumers/b1/orders/orders.q?search=c", "", {}},
       "GetBrokerAddressQueueConsumers",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetBrokerAddressQueueConsumersRequestObject>();
         EXPECT_EQ(r.AddressName, "orders");
         EXPECT_EQ(r.QueueName, "orders.q");
         EXPECT_EQ(r.Params.Search, "c");
       }},
      {"DELETE on the same shape names session and consumer",
       {"DELETE", "/core/artemis/consumers/b1/s-17/c-4", "", {}},
       "CloseConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CloseConsumerRequestObject>();
         EXPECT_EQ(r.SessionId, "s-17");
         EXPECT_EQ(r.ConsumerId, "c-4");
       }},
      {"message page with every query value",
       {"GET",
        "/core/artemis/messages/b1/orders/orders.q?search=id%3D7&orderBy=OLDEST_FIRST&page=1&perPage=50&searchDepth=500"
        "&toDate=2026-03-01T10:00:00%2B02:00&fromSize=1KB&toSize=2MB&durable=false",
        "", {}},
       "GetMessages",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetMessagesRequestObject>().Params;
         EXPECT_EQ(p.Search, "id=7");
         EXPECT_EQ(p.OrderBy, "OLDEST_FIRST");
         EXPECT_EQ(p.SearchDepth, 500);
         EXPECT_TRUE(p.ToDate.has_value());
         EXPECT_EQ(p.FromSize, "1KB");
         EXPECT_EQ(p.ToSize, "2MB");
         EXPECT_EQ(p.Durable, false);
       }},
      {"the route that ends in all",
       {"GET", "/core/artemis/messages/b1/orders/orders.q/all?durable=true", "", {}},
       "GetAllMessages",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetAllMessagesRequestObject>().Params.Durable, true); }},
      {"a message id is a 64-bit integer",
       {"GET", "/core/artemis/messages/b1/orders/orders.q/-9007199254740993", "", {}},
       "GetMessage",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetMessageRequestObject>();
         EXPECT_EQ(r.QueueName, "orders.q");
         EXPECT_EQ(r.Id, int64_t{-9007199254740993});
       }},
      {"queue creation reads its settings from the query",
       {"POST",
        "/core/artemis/queues/b1/orders/orders.q?routingType=ANYCAST&filter=color%3D%27red%27&durable=false"
        "&maxConsumers=-1&exclusive=true&groupBuckets=8&lastValueKey=k&consumersBeforeDispatch=2"
        "&delayBeforeDispatch=5000&autoDelete=true&autoDeleteDelay=60000&autoDeleteMessageCount=-1",
        "", {}},
       "CreateQueue",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateQueueRequestObject>();
         EXPECT_EQ(r.AddressName, "orders");
         EXPECT_EQ(r.QueueName, "orders.q");
         const auto& p = r.Params;
         EXPECT_EQ(p.RoutingType, "ANYCAST");
         EXPECT_EQ(p.Filter, "color='red'");
         EXPECT_EQ(p.Durable, false);
         EXPECT_EQ(p.MaxConsumers, -1);
         EXPECT_EQ(p.Exclusive, true);
         EXPECT_EQ(p.GroupBuckets, 8);
         EXPECT_FALSE(p.GroupFirstKey.has_value());
         EXPECT_EQ(p.LastValueKey, "k");
         EXPECT_EQ(p.ConsumersBeforeDispatch, 2);
         EXPECT_EQ(p.DelayBeforeDispatch, 5000);
         EXPECT_EQ(p.AutoDelete, true);
         EXPECT_EQ(p.AutoDeleteDelay, 60000);
         EXPECT_EQ(p.AutoDeleteMessageCount, -1);
       }},
      {"queue deletion removing consumers",
       {"DELETE", "/core/artemis/queues/b1/orders/orders.q?removeConsumers=true", "", {}},
       "DeleteQueue",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteQueueRequestObject>().Params.RemoveConsumers, true); }},
      {"a body sent with a DELETE of an operation without body is not read",
       {"DELETE", "/core/artemis/queues/b1/orders/orders.q/purge", R"({"count":1})", kArtemisJson},
       "PurgeQueue",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<PurgeQueueRequestObject>().QueueName, "orders.q"); }},
      {"queue page of an address with its filters",
       {"GET", "/core/artemis/queues/b1/orders?onlyEnabled=true&hasConsumers=false", "", {}},
       "GetAllBrokerAddressQueues",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetAllBrokerAddressQueuesRequestObject>().Params;
         EXPECT_EQ(p.OnlyEnabled, true);
         EXPECT_EQ(p.HasConsumers, false);
         EXPECT_FALSE(p.OnlyDurable.has_value());
       }},
      {"sessions of one connection",
       {"GET", "/core/artemis/sessions/b1/conn-1?perPage=5", "", {}},
       "GetConnectionSessions",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetConnectionSessionsRequestObject>();
         EXPECT_EQ(r.ConnectionId, "conn-1");
         EXPECT_EQ(r.Params.PerPage, 5);
       }},
      {"closing a session",
       {"DELETE", "/core/artemis/sessions/b1/conn-1/sess-2", "", {}},
       "CloseSession",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CloseSessionRequestObject>();
         EXPECT_EQ(r.ConnectionId, "conn-1");
         EXPECT_EQ(r.SessionId, "sess-2");
       }},
  };
  RunTable(cases,
           [](const Case& c) { return testing::Case{.call = c.call, .op = c.op, .check = c.check, .trace = c.name}; });

  auto x = Run({.call = {"GET", "/core/artemis/messages/b1/orders/orders.q/latest"},
                .op = std::string(kNoOperation),
                .status = 400});
  EXPECT_NE(x->response().body().find("Invalid format for parameter id: "), std::string::npos) << x->response().body();
}

TEST_F(ArtemisTest, EveryOperationAnswersWithItsResponseKind) {
  struct Case {
    std::string method, target, op, body;  // body "" = empty response
  };
  const Case cases[] = {
      {"GET", "/core/artemis/addresses/b", "GetAllBrokerAddresses", "{}\n"},
      {"DELETE", "/core/artemis/addresses/b/a", "DeleteAddress", ""},
      {"POST", "/core/artemis/addresses/b/a", "CreateAddresses", ""},
      {"PUT", "/core/artemis/addresses/b/a", "UpdateAddress", ""},
      {"PATCH", "/core/artemis/addresses/b/a/pause", "PauseAddress", ""},
      {"DELETE", "/core/artemis/addresses/b/a/purge", "PurgeAddress", "0\n"},
      {"PATCH", "/core/artemis/addresses/b/a/resume", "ResumeAddress", ""},
      {"GET", "/core/artemis/brokers", "GetAllBrokers", "null\n"},
      {"GET", "/core/artemis/brokers/b/config", "GetBrokerConfig", "{}\n"},
      {"GET", "/core/artemis/brokers/b/review", "GetBrokerConfigReview", "{}\n"},
      {"GET", "/core/artemis/connections/b", "GetConnections", "{}\n"},
      {"DELETE", "/core/artemis/connections/b/c", "CloseConnection", ""},
      {"GET", "/core/artemis/consumers/b", "GetBrokerConsumers", "{}\n"},
      {"GET", "/core/artemis/consumers/b/a", "GetBrokerAddressConsumers", "{}\n"},
      {"GET", "/core/artemis/consumers/b/a/q", "GetBrokerAddressQueueConsumers", "{}\n"},
      {"DELETE", "/core/artemis/consumers/b/s/c", "CloseConsumer", ""},
      {"GET", "/core/artemis/messages/b/a/q", "GetMessages", "{}\n"},
      {"POST", "/core/artemis/messages/b/a/q", "SendMessage", ""},
      {"GET", "/core/artemis/messages/b/a/q/all", "GetAllMessages", "{}\n"},
      {"GET", "/core/artemis/messages/b/a/q/1", "GetMessage", "{}\n"},
      {"GET", "/core/artemis/producers/b", "GetBrokerProducers", "{}\n"},
      {"GET", "/core/artemis/producers/b/a", "GetBrokerAddressProducers", "{}\n"},
      {"GET", "/core/artemis/queues/b/a", "GetAllBrokerAddressQueues", "{}\n"},
      {"DELETE", "/core/artemis/queues/b/a/q", "DeleteQueue", ""},
      {"POST", "/core/artemis/queues/b/a/q", "CreateQueue", ""},
      {"PUT", "/core/artemis/queues/b/a/q", "UpdateQueue", "null\n"},
      {"GET", "/core/artemis/queues/b/a/q/config", "GetQueueConfiguration", "null\n"},
      {"PATCH", "/core/artemis/queues/b/a/q/disable", "DisableQueue", ""},
      {"PATCH", "/core/artemis/queues/b/a/q/enable", "EnableQueue", ""},
      {"PATCH", "/core/artemis/queues/b/a/q/pause", "PauseQueue", ""},
      {"DELETE", "/core/artemis/queues/b/a/q/purge", "PurgeQueue", "0\n"},
      {"PATCH", "/core/artemis/queues/b/a/q/resume", "ResumeQueue", ""},
      {"GET", "/core/artemis/queues/b/a/q/review", "GetQueueConfigurationReview", "{}\n"},
      {"GET", "/core/artemis/sessions/b", "GetSessions", "{}\n"},
      {"GET", "/core/artemis/sessions/b/c", "GetConnectionSessions", "{}\n"},
      {"DELETE", "/core/artemis/sessions/b/c/s", "CloseSession", ""},
  };
  server_.answer_first_response = true;
  RunTable(cases, [](const Case& c) {
    Call call{c.method, c.target};
    if (c.op == "CreateAddresses" || c.op == "UpdateAddress") call = {c.method, c.target, "[]", kArtemisJson};
    if (c.op == "SendMessage") call = {c.method, c.target, R"({"type":"ARTEMIS"})", kArtemisJson};
    if (c.op == "UpdateQueue") call = {c.method, c.target, "{}", kArtemisJson};
    return testing::Case{.call = call,
                         .op = c.op,
                         .status = 200,
                         .content_type = c.body.empty() ? "" : "application/json",
                         .body = c.body};
  });
}

TEST_F(ArtemisTest, JsonResponsesAreWrittenAsClientsReadThem) {
  struct Case {
    std::string name, method, op, target;
    std::any response;
    std::string body;
  };
  PurgeQueue200JSONResponse purged;
  purged.body = 1234567890123;
  const std::vector<Case> cases = {
      {"address page: list before pageCount",
       "GET", "GetAllBrokerAddresses", "/core/artemis/addresses/b1",
       GetAllBrokerAddressesResponseObject(RecordResponse<GetAllBrokerAddresses200JSONResponse, AddressesResponseDto>(
           R"({"pageCount":2,"addresses":[{"size":0,"routingTypes":["ANYCAST"],"queueNames":["a.q1","a.q2"],)"
           R"("queueCount":2,"paused":false,"name":"a","messageCount":5,"isFavorite":true}]})")),
       R"({"addresses":[{"isFavorite":true,"messageCount":5,"name":"a","paused":false,"queueCount":2,)"
       R"("queueNames":["a.q1","a.q2"],"routingTypes":["ANYCAST"],"size":0}],"pageCount":2})"
       "\n"},
      {"purge count of an address is a bare number",
       "DELETE", "PurgeAddress", "/core/artemis/addresses/b1/a/purge",
       PurgeAddressResponseObject(PurgeAddress200JSONResponse{17}),
       "17\n"},
      {"purge count of a queue keeps 64 bits",
       "DELETE", "PurgeQueue", "/core/artemis/queues/b1/a/q/purge",
       PurgeQueueResponseObject(purged),
       "1234567890123\n"},
      {"broker list",
       "GET", "GetAllBrokers", "/core/artemis/brokers",
       GetAllBrokersResponseObject(BodyResponse<GetAllBrokers200JSONResponse>(
           R"([{"status":"ONLINE","name":"artemis-1"},{"name":"artemis-2"}])")),
       R"([{"name":"artemis-1","status":"ONLINE"},{"name":"artemis-2"}])"
       "\n"},
      {"broker configuration in declared order",
       "GET", "GetBrokerConfig", "/core/artemis/brokers/b1/config",
       GetBrokerConfigResponseObject(RecordResponse<GetBrokerConfig200JSONResponse, ArtemisBrokerConfigurationDto>(
           R"({"wildcardRoutingEnabled":true,"nodeId":"2f0c","journalType":"NIO","globalMaxSize":1073741824,)"
           R"("connectionTTLOverride":-1,"backup":false,"activationSequence":0,"journalMaxIO":1})")),
       R"({"activationSequence":0,"backup":false,"connectionTTLOverride":-1,"globalMaxSize":1073741824,"journalMaxIO":1,)"
       R"("journalType":"NIO","nodeId":"2f0c","wildcardRoutingEnabled":true})"
       "\n"},
      {"broker overview with a float percentage",
       "GET", "GetBrokerConfigReview", "/core/artemis/brokers/b1/review",
       GetBrokerConfigReviewResponseObject(RecordResponse<GetBrokerConfigReview200JSONResponse, ArtemisBrokerConfigReviewDto>(
           R"({"version":"2.33.0","uptimeMillis":3600000,"started":true,"diskStoreUsagePercentage":37.25,)"
           R"("addressMemoryUsagePercentage":3,"active":true})")),
       R"({"active":true,"addressMemoryUsagePercentage":3,"diskStoreUsagePercentage":37.25,"started":true,)"
       R"("uptimeMillis":3600000,"version":"2.33.0"})"
       "\n"},
      {"connection page: session ids always written, null when the broker gave no list",
       "GET", "GetConnections", "/core/artemis/connections/b1",
       GetConnectionsResponseObject(RecordResponse<GetConnections200JSONResponse, ConnectionResponseDto>(
           R"({"pageCount":1,"connections":[{"sessionIds":["s1","s2"],"sessionCount":2,"implementation":"RemotingConnectionImpl",)"
           R"("id":"c1","creation":"2026-03-01T10:15:30.123+03:00","address":"/127.0.0.1:61616"},{"id":"c2","sessionCount":0}]})")),
       R"({"connections":[{"address":"/127.0.0.1:61616","creation":"2026-03-01T10:15:30.123+03:00","id":"c1",)"
       R"("implementation":"RemotingConnectionImpl","sessionCount":2,"sessionIds":["s1","s2"]},)"
       R"({"id":"c2","sessionCount":0,"sessionIds":null}],"pageCount":1})"
       "\n"},
      {"consumer page",
       "GET", "GetBrokerAddressQueueConsumers", "/core/artemis/consumers/b1/a/q",
       GetBrokerAddressQueueConsumersResponseObject(
           RecordResponse<GetBrokerAddressQueueConsumers200JSONResponse, ConsumersResponseDto>(
               R"({"pageCount":1,"consumers":[{"sessionId":"s1","queueName":"q","id":"0","deliveringCount":0,)"
               R"("creationTime":"2026-03-01T08:00:00Z","connectionId":"c1","browseOnly":false,"addressName":"a"}]})")),
       R"({"consumers":[{"addressName":"a","browseOnly":false,"connectionId":"c1","creationTime":"2026-03-01T08:00:00Z",)"
       R"("deliveringCount":0,"id":"0","queueName":"q","sessionId":"s1"}],"pageCount":1})"
       "\n"},
      {"consumer page with an empty list",
       "GET", "GetBrokerConsumers", "/core/artemis/consumers/b1",
       GetBrokerConsumersResponseObject(
           RecordResponse<GetBrokerConsumers200JSONResponse, ConsumersResponseDto>(R"({"consumers":[],"pageCount":0})")),
       "{\"consumers\":[],\"pageCount\":0}\n"},
      {"message page: headers sorted, text escaped, times as read",
       "GET", "GetMessages", "/core/artemis/messages/b1/a/q",
       GetMessagesResponseObject(RecordResponse<GetMessages200JSONResponse, ArtemisMessagesResponseDto>(
           R"({"pageCount":1,"messages":[{"userId":"ID:7f","timestamp":"2026-03-01T10:15:30.5+01:00","size":312,)"
           R"("priority":4,"id":101,"headers":{"_AMQ_ROUTING_TYPE":"1","JMSXDeliveryCount":"1","color":"red"},)"
           R"("expiration":"2026-03-02T10:15:30+01:00","durable":true,"body":"<a>&</a>","address":"a"}]})")),
       R"({"messages":[{"address":"a","body":"\u003ca\u003e\u0026\u003c/a\u003e","durable":true,)"
       R"("expiration":"2026-03-02T10:15:30+01:00","headers":{"JMSXDeliveryCount":"1","_AMQ_ROUTING_TYPE":"1","color":"red"},)"
       R"("id":101,"priority":4,"size":312,"timestamp":"2026-03-01T10:15:30.5+01:00","userId":"ID:7f"}],"pageCount":1})"
       "\n"},
      {"a message page without a list leaves it out",
       "GET", "GetAllMessages", "/core/artemis/messages/b1/a/q/all",
       GetAllMessagesResponseObject(
           RecordResponse<GetAllMessages200JSONResponse, ArtemisMessagesResponseDto>(R"({"pageCount":0})")),
       "{\"pageCount\":0}\n"},
      {"one message",
       "GET", "GetMessage", "/core/artemis/messages/b1/a/q/101",
       GetMessageResponseObject(RecordResponse<GetMessage200JSONResponse, ArtemisMessageDto>(
           R"({"size":5,"priority":0,"id":101,"headers":{},"durable":false})")),
       R"({"durable":false,"headers":{},"id":101,"priority":0,"size":5})"
       "\n"},
      {"producer page: pageCount before the list",
       "GET", "GetBrokerProducers", "/core/artemis/producers/b1",
       GetBrokerProducersResponseObject(RecordResponse<GetBrokerProducers200JSONResponse, ProducerResponseDto>(
           R"({"producers":[{"sessionId":"s1","queueName":"q","msgSent":42,"lastUUIDSent":"u-1","connectionId":"c1",)"
           R"("addressName":"a"}],"pageCount":1})")),
       R"({"pageCount":1,"producers":[{"addressName":"a","connectionId":"c1","lastUUIDSent":"u-1","msgSent":42,)"
       R"("queueName":"q","sessionId":"s1"}]})"
       "\n"},
      {"producer page with an empty list",
       "GET", "GetBrokerAddressProducers", "/core/artemis/producers/b1/a",
       GetBrokerAddressProducersResponseObject(
           RecordResponse<GetBrokerAddressProducers200JSONResponse, ProducerResponseDto>(R"({"producers":[],"pageCount":0})")),
       "{\"pageCount\":0,\"producers\":[]}\n"},
      {"queue page: pageCount before the list",
       "GET", "GetAllBrokerAddressQueues", "/core/artemis/queues/b1/a",
       GetAllBrokerAddressQueuesResponseObject(RecordResponse<GetAllBrokerAddressQueues200JSONResponse, QueueResponseDto>(
           R"({"queues":[{"size":1024,"routingType":"ANYCAST","paused":false,"name":"q","messageCount":3,"isFavorite":false,)"
           R"("id":7,"enabled":true,"durable":true,"consumerCount":1,"address":"a"}],"pageCount":1})")),
       R"({"pageCount":1,"queues":[{"address":"a","consumerCount":1,"durable":true,"enabled":true,"id":7,)"
       R"("isFavorite":false,"messageCount":3,"name":"q","paused":false,"routingType":"ANYCAST","size":1024}]})"
       "\n"},
      {"queue update answers the configuration sorted by key",
       "PUT", "UpdateQueue", "/core/artemis/queues/b1/a/q",
       UpdateQueueResponseObject(BodyResponse<UpdateQueue200JSONResponse>(
           R"({"name":"q","maxConsumers":"-1","address":"a","filter":"x > 1 & y < 2"})")),
       R"({"address":"a","filter":"x \u003e 1 \u0026 y \u003c 2","maxConsumers":"-1","name":"q"})"
       "\n"},
      {"queue configuration sorted by key",
       "GET", "GetQueueConfiguration", "/core/artemis/queues/b1/a/q/config",
       GetQueueConfigurationResponseObject(BodyResponse<GetQueueConfiguration200JSONResponse>(
           R"({"routingType":"ANYCAST","durable":"true","Exclusive":"false"})")),
       R"({"Exclusive":"false","durable":"true","routingType":"ANYCAST"})"
       "\n"},
      {"queue overview",
       "GET", "GetQueueConfigurationReview", "/core/artemis/queues/b1/a/q/review",
       GetQueueConfigurationReviewResponseObject(
           RecordResponse<GetQueueConfigurationReview200JSONResponse, QueueConfigReviewDto>(
               R"({"user":"admin","size":1024,"routingType":"MULTICAST","ringSize":-1,"messageCount":3,"id":7,)"
               R"("firstMessageSent":"2026-03-01T10:15:30.000000001Z","exclusive":false,"durable":true,"consumerCount":1})")),
       R"({"consumerCount":1,"durable":true,"exclusive":false,"firstMessageSent":"2026-03-01T10:15:30.000000001Z","id":7,)"
       R"("messageCount":3,"ringSize":-1,"routingType":"MULTICAST","size":1024,"user":"admin"})"
       "\n"},
      {"session page: pageCount first, metadata sorted",
       "GET", "GetSessions", "/core/artemis/sessions/b1",
       GetSessionsResponseObject(RecordResponse<GetSessions200JSONResponse, SessionResponseDto>(
           R"({"sessions":[{"user":"admin","metadata":{"jms-session":"","jms-client-id":"cid"},"id":"s1",)"
           R"("creation":"2026-03-01T10:15:30Z","consumerCount":1,"connectionId":"c1"}],"pageCount":1})")),
       R"({"pageCount":1,"sessions":[{"connectionId":"c1","consumerCount":1,"creation":"2026-03-01T10:15:30Z","id":"s1",)"
       R"("metadata":{"jms-client-id":"cid","jms-session":""},"user":"admin"}]})"
       "\n"},
  };
  RunTable(cases, [](const Case& c) {
    return testing::Case{
        .call = c.op == "UpdateQueue" ? Call{c.method, c.target, "{}", kArtemisJson} : Call{c.method, c.target},
        .op = c.op,
        .status = 200,
        .content_type = "application/json",
        .body = c.body,
        .script = [op = c.op, response = c.response](ScriptedStrictServer& s) { s.script[op] = response; },
        .trace = c.name};
  });
}

// A value the encoder cannot write fails before anything is sent: the
// error handler answers instead, and no partial JSON reaches the client.
TEST_F(ArtemisTest, UnencodableValueAnswers500WithoutPartialBody) {
  GetBrokerConfigReview200JSONResponse review;
  review.active = true;
  review.diskStoreUsagePercentage = std::nan("");
  server_.script["GetBrokerConfigReview"] = GetBrokerConfigReviewResponseObject(review);
  auto x = Get("/core/artemis/brokers/b1/review");
  EXPECT_EQ(x->response().status(), 500);
  EXPECT_EQ(x->response().body().rfind("{\"error\":", 0), 0u) << x->response().body();
  EXPECT_EQ(x->response().body().find("active"), std::string::npos) << x->response().body();
}

TEST_F(ArtemisTest, HandlerErrorsReachTheErrorHandler) {
  server_.script["GetBrokerConfig"] = HttpError(404, "artemis broker not found: b9");
  auto x = Get("/core/artemis/brokers/b9/config");
  EXPECT_EQ(x->response().status(), 404);
  EXPECT_EQ(x->response().body(), Err("artemis broker not found: b9"));
}

}  // namespace
}  // namespace zevu::api
