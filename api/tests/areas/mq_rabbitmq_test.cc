// RabbitMQ operations of the interface: request bodies reach the operation
// decoded, path and query values are bound, every response is written by
// its writer with the body the clients read, and malformed bodies are
// refused before the operation runs.
#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/gen/rabbitmq/types.h"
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
struct RabbitBadBody {
  std::string target, body, content_type;
  int status;
  std::string message;
};

// A response value and the body its writer must send.
struct RabbitAnswer {
  std::string name, op, target;
  std::any response;
  std::string body;
};

class RabbitMqTest : public ApiHarness {
 protected:
  void ExpectRefused(const std::vector<RabbitBadBody>& cases) {
    RunTable(cases, [](const RabbitBadBody& c) {
      return testing::Case{.call = BodyCall("POST", c.target, c.body, c.content_type),
                           .op = std::string(kNoOperation),
                           .status = c.status,
                           .body = Err(c.message)};
    });
  }
  void ExpectWritten(const std::vector<RabbitAnswer>& cases) {
    RunTable(cases, [](const RabbitAnswer& c) {
      return testing::Case{
          .call = {"GET", c.target},
          .op = c.op,
          .status = 200,
          .content_type = "application/json",
          .body = c.body,
          .script = [op = c.op, response = c.response](ScriptedStrictServer& s) { s.script[op] = response; },
          .trace = c.name};
    });
  }
};

const char kSendTarget[] = "/core/rabbitmq/messages/b1/EXCHANGE?routingKey=order.created&exchangeName=amq.topic";
const char kCreateQueueTarget[] = "/core/rabbitmq/queues/b1/orders.q?routingKey=orders.%23&exchange=orders&exchangeType=topic";

TEST_F(RabbitMqTest, RequestBodiesReachTheOperationDecoded) {
  struct Case {
    std::string name;
    Call call;
    std::string op;
    std::function<std::string(const ScriptedStrictServer&)> body;
    std::string want;
    Check check;
  };
  const std::vector<Case> cases = {
      {"publish with every member, unknown members dropped",
       {"POST", kSendTarget,
        R"({"type":"RABBITMQ","payload":"{\"id\":7,\"note\":\"a<b & c>d\"}","payloadEncoding":"STRING",)"
        R"("deliveryMode":"PERSISTENT","properties":{"priority":"5","contentType":"application/json","correlationId":"c-1"},)"
        R"("headers":{"x-tenant":"t1","trace-id":"abc"},"iteration":3,"interval":"PT2S",)"
        R"("params":[{"key":"id","value":{"type":"RANDOM_LONG","to":99,"from":1}}],"unknownMember":[1,2]})",
        {{"Content-Type", "application/json"}}},
       "SendRabbitMessage",
       BodyOf<SendRabbitMessageRequestObject>(),
       R"({"deliveryMode":"PERSISTENT","headers":{"trace-id":"abc","x-tenant":"t1"},"interval":"PT2S","iteration":3,)"
       R"("params":[{"key":"id","value":{"from":1,"to":99,"type":"RANDOM_LONG"}}],)"
       R"("payload":"{\"id\":7,\"note\":\"a\u003cb \u0026 c\u003ed\"}","payloadEncoding":"STRING",)"
       R"("properties":{"contentType":"application/json","correlationId":"c-1","priority":"5"},"type":"RABBITMQ"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendRabbitMessageRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.PublishType, "EXCHANGE");
         EXPECT_EQ(r.Params.RoutingKey, "order.created");
         EXPECT_EQ(r.Params.ExchangeName, "amq.topic");
         EXPECT_EQ(r.Body->iteration, 3);
         EXPECT_EQ(r.Body->deliveryMode, "PERSISTENT");
         EXPECT_EQ(r.Body->headers->at("x-tenant"), "t1");
         EXPECT_EQ(r.Body->properties->at("priority"), "5");
         ASSERT_EQ(r.Body->params->size(), 1u);
         EXPECT_EQ(r.Body->params->at(0).key, "id");
       }},
      {"publish without the type member: the type stays empty and is still written",
       {"POST", "/core/rabbitmq/messages/b1/ROUTING_KEY", R"({"payload":"ping"})", {{"Content-Type", "application/json"}}},
       "SendRabbitMessage",
       BodyOf<SendRabbitMessageRequestObject>(),
       R"({"payload":"ping","type":""})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendRabbitMessageRequestObject>();
         EXPECT_EQ(r.PublishType, "ROUTING_KEY");
         EXPECT_FALSE(r.Params.RoutingKey.has_value());
         EXPECT_FALSE(r.Body->headers.has_value());
       }},
      {"publish with declared length 0 and no Content-Type: an empty message",
       {"POST", "/core/rabbitmq/messages/b1/ALL", "", {{"Content-Length", "0"}}},
       "SendRabbitMessage",
       BodyOf<SendRabbitMessageRequestObject>(),
       R"({"type":""})",
       nullptr},
      {"create a queue with its settings and the binding query",
       {"POST", kCreateQueueTarget,
        R"({"type":"QUORUM","durable":true,"exclusive":false,"autoDelete":false,)"
        R"("properties":{"x-arguments":{"x-overflow":"reject-publish","x-max-length":1000},"a":{}},"name":"ignored"})",
        {{"Content-Type", "application/json; charset=utf-8"}}},
       "CreateRabbitQueue",
       BodyOf<CreateRabbitQueueRequestObject>(),
       R"({"autoDelete":false,"durable":true,"exclusive":false,)"
       R"("properties":{"a":{},"x-arguments":{"x-max-length":1000,"x-overflow":"reject-publish"}},"type":"QUORUM"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateRabbitQueueRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.QueueName, "orders.q");
         EXPECT_EQ(r.Params.RoutingKey, "orders.#");
         EXPECT_EQ(r.Params.Exchange, "orders");
         EXPECT_EQ(r.Params.ExchangeType, "topic");
         EXPECT_EQ(r.Body->type, "QUORUM");
         EXPECT_EQ(r.Body->durable, true);
         EXPECT_EQ(r.Body->properties->at("x-arguments").size(), 2u);
       }},
      {"a queue type outside the enumeration is kept as sent",
       {"POST", "/core/rabbitmq/queues/b1/s1", R"({"type":"stream"})", {{"Content-Type", "application/json"}}},
       "CreateRabbitQueue",
       BodyOf<CreateRabbitQueueRequestObject>(),
       R"({"type":"stream"})",
       nullptr},
      {"create a queue with declared length 0",
       {"POST", "/core/rabbitmq/queues/b1/q0", "", {{"Content-Length", "0"}, {"Content-Type", "application/json"}}},
       "CreateRabbitQueue",
       BodyOf<CreateRabbitQueueRequestObject>(),
       R"({"type":""})",
       nullptr},
      {"only the first of two JSON values is read",
       {"POST", "/core/rabbitmq/queues/b1/q2", R"({"type":"CLASSIC"} {"type":"QUORUM"})",
        {{"Content-Type", "application/json"}}},
       "CreateRabbitQueue",
       BodyOf<CreateRabbitQueueRequestObject>(),
       R"({"type":"CLASSIC"})",
       nullptr},
  };
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = c.call, .op = c.op, .check = SeenIs(c.body, c.want, c.check), .trace = c.name};
  });
}

const char kSend[] = "/core/rabbitmq/messages/b1/ALL";
const char kCreate[] = "/core/rabbitmq/queues/b1/q1";

TEST_F(RabbitMqTest, MalformedBodiesAreRefusedBeforeTheOperation) {
  const std::string send = kSend;
  const std::string create = kCreate;
  ExpectRefused({
      {send, R"({"payload":x})", "application/json", 400,
       "Syntax error: offset=12, error=invalid character 'x' looking for beginning of value"},
      {send, R"({"type":"RABBITMQ","iteration":"3"})", "application/json", 400,
       "Unmarshal type error: expected=int64, got=string, field=iteration, offset=34"},
      {send, R"({"payload":"ping"})", "text/plain", 415, "Unsupported Media Type"},
      {send, R"({"payload":"ping"})", "", 415, "Unsupported Media Type"},
      {send, R"({"payload":"ping")", "application/json", 400, "unexpected EOF"},
      {send, "  ", "application/json", 400, "EOF"},
      {create, R"({"type":QUORUM})", "application/json", 400,
       "Syntax error: offset=9, error=invalid character 'Q' looking for beginning of value"},
      {create, R"({"durable":"yes"})", "application/json", 400,
       "Unmarshal type error: expected=bool, got=string, field=durable, offset=16"},
      {create, R"({"type":"CLASSIC"})", "Application/JSON", 415, "Unsupported Media Type"},
  });
}

// A type error inside a record of a list names the whole member path and
// counts the offset from the start of the body.
TEST_F(RabbitMqTest, TypeErrorsInsideParamsNameTheWholePath) {
  ExpectRefused({
      {kSend, R"({"type":"RABBITMQ","params":[{"key":5}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=params.key, offset=37"},
  });
}

TEST_F(RabbitMqTest, PathAndQueryValuesAreBound) {
  struct Case {
    std::string name;
    Call call;
    std::string op;
    Check check;
  };
  const std::vector<Case> cases = {
      {"bind a queue with its routing key",
       {"POST", "/core/rabbitmq/bindings/b1/orders/amq.direct/bindQueue?routingKey=order.%2A", "", {}},
       "BindQueue",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<BindQueueRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.QueueName, "orders");
         EXPECT_EQ(r.ExchangeName, "amq.direct");
         EXPECT_EQ(r.Params.RoutingKey, "order.*");
       }},
      {"unbind two exchanges",
       {"POST", "/core/rabbitmq/bindings/b1/src/dst/unbindExchange", "", {}},
       "UnbindExchange",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<UnbindExchangeRequestObject>();
         EXPECT_EQ(r.Source, "src");
         EXPECT_EQ(r.Destination, "dst");
         EXPECT_FALSE(r.Params.RoutingKey.has_value());
       }},
      {"the hyphenated query key lands in AlternateExchange",
       {"POST", "/core/rabbitmq/exchanges/b1/events/topic?durable=true&internal=false&alternate-exchange=ae", "", {}},
       "CreateRabbitExchange",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateRabbitExchangeRequestObject>();
         EXPECT_EQ(r.ExchangeName, "events");
         EXPECT_EQ(r.ExchangeType, "topic");
         EXPECT_EQ(r.Params.Durable, true);
         EXPECT_EQ(r.Params.Internal, false);
         EXPECT_FALSE(r.Params.AutoDelete.has_value());
         EXPECT_EQ(r.Params.AlternateExchange, "ae");
       }},
      {"two segments after channels reach the channels of one connection",
       {"GET", "/core/rabbitmq/channels/b1/c1?page=2&perPage=10", "", {}},
       "GetAllRabbitChannelsByConnection",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetAllRabbitChannelsByConnectionRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.ConnectionName, "c1");
         EXPECT_EQ(r.Params.Page, 2);
         EXPECT_EQ(r.Params.PerPage, 10);
       }},
      {"a connection name with slashes takes the rest of the path",
       {"GET", "/core/rabbitmq/channels/b1/10.0.0.5:51860 -> 10.0.0.9:5672/x", "", {}},
       "GetAllRabbitChannelsByConnection",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetAllRabbitChannelsByConnectionRequestObject>().ConnectionName,
                   "10.0.0.5:51860 -> 10.0.0.9:5672/x");
       }},
      {"GET on the publish shape reads the messages of a queue",
       {"GET",
        "/core/rabbitmq/messages/b1/orders?maxCount=50&orderBy=NEWEST_FIRST&fromDate=2026-03-01T10:00:00Z&fromSize=10&toSize=2048",
        "", {}},
       "GetRabbitMessages",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetRabbitMessagesRequestObject>();
         EXPECT_EQ(r.QueueName, "orders");
         EXPECT_EQ(r.Params.MaxCount, 50);
         EXPECT_EQ(r.Params.OrderBy, "NEWEST_FIRST");
         EXPECT_TRUE(r.Params.FromDate.has_value());
         EXPECT_FALSE(r.Params.ToDate.has_value());
         EXPECT_EQ(r.Params.FromSize, 10);
         EXPECT_EQ(r.Params.ToSize, 2048);
       }},
      {"the route that ends in all reads every message",
       {"GET", "/core/rabbitmq/messages/b1/orders/all?search=ok", "", {}},
       "GetAllRabbitMessages",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetAllRabbitMessagesRequestObject>().Params.Search, "ok");
       }},
      {"a message id is a 64-bit integer",
       {"GET", "/core/rabbitmq/messages/b1/orders/9007199254740993", "", {}},
       "GetRabbitMessage",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetRabbitMessageRequestObject>().Id, int64_t{9007199254740993});
       }},
      {"the binding type of exchange bindings is passed unchecked",
       {"GET", "/core/rabbitmq/exchanges/b1/amq.topic/both/bindings", "", {}},
       "GetRabbitExchangeBindings",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetRabbitExchangeBindingsRequestObject>();
         EXPECT_EQ(r.ExchangeName, "amq.topic");
         EXPECT_EQ(r.BindingType, "both");
       }},
      {"a body sent with a DELETE of an operation without body is not read",
       {"DELETE", "/core/rabbitmq/queues/b1/orders", "{not json", {{"Content-Type", "text/plain"}}},
       "DeleteRabbitQueue",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRabbitQueueRequestObject>().QueueName, "orders"); }},
      {"purge is a DELETE of its own route",
       {"DELETE", "/core/rabbitmq/queues/b1/orders/purge", "", {}},
       "ClearRabbitQueue",
       nullptr},
      {"exchange deletion with its flag",
       {"DELETE", "/core/rabbitmq/exchanges/b1/events?ifUnused=true", "", {}},
       "DeleteRabbitExchange",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRabbitExchangeRequestObject>().Params.IfUnused, true); }},
      {"consumers of a queue, stub flag",
       {"GET", "/core/rabbitmq/consumers/b1/orders?stub=true", "", {}},
       "GetAllRabbitConsumersByQueueName",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetAllRabbitConsumersByQueueNameRequestObject>().Params.Stub, true);
       }},
  };
  RunTable(cases,
           [](const Case& c) { return testing::Case{.call = c.call, .op = c.op, .check = c.check, .trace = c.name}; });

  // A message id that is not an integer never reaches the operation.
  auto x =
      Run({.call = {"GET", "/core/rabbitmq/messages/b1/orders/abc"}, .op = std::string(kNoOperation), .status = 400});
  EXPECT_NE(x->response().body().find("Invalid format for parameter id: "), std::string::npos) << x->response().body();
}

// Every operation answers through its own writer: an empty 200 without a
// Content-Type, or a JSON body of its kind (default-made here).
TEST_F(RabbitMqTest, EveryOperationAnswersWithItsResponseKind) {
  struct Case {
    std::string method, target, op, body;  // body "" = empty response
  };
  const Case cases[] = {
      {"POST", "/core/rabbitmq/bindings/b/q/e/bindQueue", "BindQueue", ""},
      {"POST", "/core/rabbitmq/bindings/b/q/e/unbindQueue", "UnbindQueue", ""},
      {"POST", "/core/rabbitmq/bindings/b/s/d/bindExchange", "BindExchange", ""},
      {"POST", "/core/rabbitmq/bindings/b/s/d/unbindExchange", "UnbindExchange", ""},
      {"GET", "/core/rabbitmq/brokers/b/config", "GetRabbitBrokerConfig", "{}\n"},
      {"GET", "/core/rabbitmq/brokers/b/review", "GetRabbitBrokerReview", "{}\n"},
      {"GET", "/core/rabbitmq/channels/b", "GetAllRabbitChannels", "{}\n"},
      {"GET", "/core/rabbitmq/channels/b/c", "GetAllRabbitChannelsByConnection", "{}\n"},
      {"GET", "/core/rabbitmq/connections/b", "GetRabbitAllConnections", "{}\n"},
      {"DELETE", "/core/rabbitmq/connections/b/c", "CloseRabbitConnection", ""},
      {"GET", "/core/rabbitmq/consumers/b", "GetAllRabbitConsumers", "{}\n"},
      {"GET", "/core/rabbitmq/consumers/b/q", "GetAllRabbitConsumersByQueueName", "null\n"},
      {"GET", "/core/rabbitmq/exchanges/b", "GetAllRabbitExchanges", "{}\n"},
      {"DELETE", "/core/rabbitmq/exchanges/b/e", "DeleteRabbitExchange", ""},
      {"GET", "/core/rabbitmq/exchanges/b/e/bindings", "GetRabbitExchangeAllBindings", "null\n"},
      {"GET", "/core/rabbitmq/exchanges/b/e/config", "GetRabbitExchangeConfig", "null\n"},
      {"GET", "/core/rabbitmq/exchanges/b/e/review", "GetRabbitExchangeReview", "{}\n"},
      {"GET", "/core/rabbitmq/exchanges/b/e/source/bindings", "GetRabbitExchangeBindings", "null\n"},
      {"POST", "/core/rabbitmq/exchanges/b/e/direct", "CreateRabbitExchange", ""},
      {"POST", "/core/rabbitmq/messages/b/ALL", "SendRabbitMessage", ""},
      {"GET", "/core/rabbitmq/messages/b/q", "GetRabbitMessages", "{}\n"},
      {"GET", "/core/rabbitmq/messages/b/q/all", "GetAllRabbitMessages", "{}\n"},
      {"GET", "/core/rabbitmq/messages/b/q/1", "GetRabbitMessage", "{}\n"},
      {"GET", "/core/rabbitmq/queues/b", "GetAllRabbitQueues", "{}\n"},
      {"DELETE", "/core/rabbitmq/queues/b/q", "DeleteRabbitQueue", ""},
      {"POST", "/core/rabbitmq/queues/b/q", "CreateRabbitQueue", ""},
      {"GET", "/core/rabbitmq/queues/b/q/bindings", "GetAllRabbitQueueBindings", "null\n"},
      {"GET", "/core/rabbitmq/queues/b/q/config", "GetRabbitQueueConfig", "null\n"},
      {"DELETE", "/core/rabbitmq/queues/b/q/purge", "ClearRabbitQueue", ""},
      {"GET", "/core/rabbitmq/queues/b/q/review", "GetRabbitQueueOverview", "{}\n"},
  };
  server_.answer_first_response = true;
  RunTable(cases, [](const Case& c) {
    const bool has_body = c.op == "SendRabbitMessage" || c.op == "CreateRabbitQueue";
    return testing::Case{.call = has_body ? BodyCall(c.method, c.target, R"({"type":"X"})") : Call{c.method, c.target},
                         .op = c.op,
                         .status = 200,
                         .content_type = c.body.empty() ? "" : "application/json",
                         .body = c.body};
  });
}

TEST_F(RabbitMqTest, JsonResponsesAreWrittenAsClientsReadThem) {
  ExpectWritten({
      {"broker configuration: declared order, whatever order it was read in",
       "GetRabbitBrokerConfig", "/core/rabbitmq/brokers/b1/config",
       GetRabbitBrokerConfigResponseObject(RecordResponse<GetRabbitBrokerConfig200JSONResponse, RabbitBrokerConfigurationDto>(
           R"({"statisticsDbEventQueue":0,"rabbitmqVersion":"3.13.1","memAlarm":false,"fdTotal":1048576,)"
           R"("diskFreeLimit":50000000,"dbDir":"/var/lib/rabbitmq/mnesia/rabbit@node1","enabledPlugins":"[rabbitmq_management]"})")),
       R"({"dbDir":"/var/lib/rabbitmq/mnesia/rabbit@node1","diskFreeLimit":50000000,"enabledPlugins":"[rabbitmq_management]",)"
       R"("fdTotal":1048576,"memAlarm":false,"rabbitmqVersion":"3.13.1","statisticsDbEventQueue":0})"
       "\n"},
      {"broker overview keeps 64-bit counts exact",
       "GetRabbitBrokerReview", "/core/rabbitmq/brokers/b1/review",
       GetRabbitBrokerReviewResponseObject(RecordResponse<GetRabbitBrokerReview200JSONResponse, RabbitBrokerReviewDto>(
           R"({"vhost":"/","running":true,"memUsed":9007199254740993,"clusterName":"rabbit@node1","uptimeInMillis":86400000})")),
       R"({"clusterName":"rabbit@node1","memUsed":9007199254740993,"running":true,"uptimeInMillis":86400000,"vhost":"/"})"
       "\n"},
      {"channel page: list before pageCount, details sorted and escaped, idle time with its offset",
       "GetAllRabbitChannels", "/core/rabbitmq/channels/b1",
       GetAllRabbitChannelsResponseObject(RecordResponse<GetAllRabbitChannels200JSONResponse, RabbitChannelsResponseDto>(
           R"({"pageCount":3,"channels":[{"user":"admin","transactional":false,"state":"running","number":1,"node":"rabbit@h",)"
           R"x("name":"10.0.0.5:51860 -> 10.0.0.9:5672 (1)","idleSince":"2026-03-01T10:15:30.500+01:00","consumerCount":0,)x"
           R"("connectionDetails":{"peer_port":51860,"peer_host":"10.0.0.5","name":"10.0.0.5:51860 -> 10.0.0.9:5672"},)"
           R"("confirm":false,"actionUser":"admin"}]})")),
       R"({"channels":[{"actionUser":"admin","confirm":false,)"
       R"("connectionDetails":{"name":"10.0.0.5:51860 -\u003e 10.0.0.9:5672","peer_host":"10.0.0.5","peer_port":51860},)"
       R"x("consumerCount":0,"idleSince":"2026-03-01T10:15:30.5+01:00","name":"10.0.0.5:51860 -\u003e 10.0.0.9:5672 (1)",)x"
       R"("node":"rabbit@h","number":1,"state":"running","transactional":false,"user":"admin"}],"pageCount":3})"
       "\n"},
      {"channel page with an empty list writes []",
       "GetAllRabbitChannels", "/core/rabbitmq/channels/b1",
       GetAllRabbitChannelsResponseObject(
           RecordResponse<GetAllRabbitChannels200JSONResponse, RabbitChannelsResponseDto>(R"({"channels":[],"pageCount":0})")),
       "{\"channels\":[],\"pageCount\":0}\n"},
      {"channel page without a list leaves it out",
       "GetAllRabbitChannelsByConnection", "/core/rabbitmq/channels/b1/c1",
       GetAllRabbitChannelsByConnectionResponseObject(
           RecordResponse<GetAllRabbitChannelsByConnection200JSONResponse, RabbitChannelsResponseDto>(R"({"pageCount":0})")),
       "{\"pageCount\":0}\n"},
      {"connection page with its creation time",
       "GetRabbitAllConnections", "/core/rabbitmq/connections/b1",
       GetRabbitAllConnectionsResponseObject(RecordResponse<GetRabbitAllConnections200JSONResponse, RabbitConnectionsResponseDto>(
           R"({"connections":[{"user":"admin","type":"network","timeout":60,"protocol":"AMQP 0-9-1","peerPort":51860,)"
           R"("peerHost":"10.0.0.5","name":"c1","frameMax":131072,"creation":"2026-03-01T09:00:00Z","channels":1,)"
           R"("channelMax":2047,"authMechanism":"PLAIN"}],"pageCount":1})")),
       R"({"connections":[{"authMechanism":"PLAIN","channelMax":2047,"channels":1,"creation":"2026-03-01T09:00:00Z",)"
       R"("frameMax":131072,"name":"c1","peerHost":"10.0.0.5","peerPort":51860,"protocol":"AMQP 0-9-1","timeout":60,)"
       R"("type":"network","user":"admin"}],"pageCount":1})"
       "\n"},
      {"consumer page with channel and queue details",
       "GetAllRabbitConsumers", "/core/rabbitmq/consumers/b1",
       GetAllRabbitConsumersResponseObject(RecordResponse<GetAllRabbitConsumers200JSONResponse, RabbitConsumersResponseDto>(
           R"({"pageCount":1,"consumers":[{"queueDetails":{"vhost":{"name":"/"},"name":"orders"},"prefetchCount":10,)"
           R"("exclusive":false,"consumerTimeout":1800000,"consumerTag":"amq.ctag-1","channelDetails":{"user":{"name":"admin"},)"
           R"("peerPort":51860,"peerHost":"10.0.0.5","number":1,"node":"rabbit@h","name":"ch","connectionName":"c1"},)"
           R"("activityStatus":"up","active":true,"ackRequired":true}]})")),
       R"({"consumers":[{"ackRequired":true,"active":true,"activityStatus":"up","channelDetails":{"connectionName":"c1",)"
       R"("name":"ch","node":"rabbit@h","number":1,"peerHost":"10.0.0.5","peerPort":51860,"user":{"name":"admin"}},)"
       R"("consumerTag":"amq.ctag-1","consumerTimeout":1800000,"exclusive":false,"prefetchCount":10,)"
       R"("queueDetails":{"name":"orders","vhost":{"name":"/"}}}],"pageCount":1})"
       "\n"},
      {"consumers of one queue are a bare list",
       "GetAllRabbitConsumersByQueueName", "/core/rabbitmq/consumers/b1/orders",
       GetAllRabbitConsumersByQueueNameResponseObject(BodyResponse<GetAllRabbitConsumersByQueueName200JSONResponse>(
           R"([{"consumerTag":"zevu-stub-consumer","active":true},{}])")),
       R"([{"active":true,"consumerTag":"zevu-stub-consumer"},{}])"
       "\n"},
      {"exchange page: list before pageCount",
       "GetAllRabbitExchanges", "/core/rabbitmq/exchanges/b1",
       GetAllRabbitExchangesResponseObject(RecordResponse<GetAllRabbitExchanges200JSONResponse, RabbitExchangesResponseDto>(
           R"({"pageCount":1,"exchanges":[{"user":"rmq-internal","type":"direct","name":"","internal":false,"favorite":false,)"
           R"("durable":true,"defaultExchange":true,"autoDelete":false,"arguments":{}}]})")),
       R"({"exchanges":[{"arguments":{},"autoDelete":false,"defaultExchange":true,"durable":true,"favorite":false,)"
       R"("internal":false,"name":"","type":"direct","user":"rmq-internal"}],"pageCount":1})"
       "\n"},
      {"exchange bindings: every member written, empty ones too",
       "GetRabbitExchangeAllBindings", "/core/rabbitmq/exchanges/b1/amq.topic/bindings",
       GetRabbitExchangeAllBindingsResponseObject(BodyResponse<GetRabbitExchangeAllBindings200JSONResponse>(
           R"([{"source":"amq.topic","routingKey":"","propertiesKey":"~","destinationType":"queue","destination":"orders"}])")),
       R"([{"destination":"orders","destinationType":"queue","propertiesKey":"~","routingKey":"","source":"amq.topic"}])"
       "\n"},
      {"exchange configuration: keys sorted, null kept",
       "GetRabbitExchangeConfig", "/core/rabbitmq/exchanges/b1/orders/config",
       GetRabbitExchangeConfigResponseObject(BodyResponse<GetRabbitExchangeConfig200JSONResponse>(
           R"({"name":"orders","type":"topic","durable":true,"internal":false,"autoDelete":false,"alternate-exchange":null})")),
       R"({"alternate-exchange":null,"autoDelete":false,"durable":true,"internal":false,"name":"orders","type":"topic"})"
       "\n"},
      {"exchange review with its arguments",
       "GetRabbitExchangeReview", "/core/rabbitmq/exchanges/b1/orders/review",
       GetRabbitExchangeReviewResponseObject(RecordResponse<GetRabbitExchangeReview200JSONResponse, RabbitExchangeDto>(
           R"({"name":"orders","arguments":{"alternate-exchange":"ae"},"type":"topic","user":"admin","favorite":true})")),
       R"({"arguments":{"alternate-exchange":"ae"},"favorite":true,"name":"orders","type":"topic","user":"admin"})"
       "\n"},
      {"bindings of one side of an exchange, empty",
       "GetRabbitExchangeBindings", "/core/rabbitmq/exchanges/b1/orders/destination/bindings",
       GetRabbitExchangeBindingsResponseObject([] {
         GetRabbitExchangeBindings200JSONResponse r;
         r.body.emplace();
         return r;
       }()),
       "[]\n"},
      {"bindings of one side of an exchange, never made",
       "GetRabbitExchangeBindings", "/core/rabbitmq/exchanges/b1/orders/destination/bindings",
       GetRabbitExchangeBindingsResponseObject(GetRabbitExchangeBindings200JSONResponse{}),
       "null\n"},
      {"message page with headers and properties sorted",
       "GetRabbitMessages", "/core/rabbitmq/messages/b1/orders",
       GetRabbitMessagesResponseObject(RecordResponse<GetRabbitMessages200JSONResponse, RabbitMessagesResponseDto>(
           R"({"pageCount":1,"messages":[{"routingKey":"order.created","redelivered":false,)"
           R"("properties":{"type":{"value":""},"priority":{"value":"0"},"contentType":{"value":"text/plain"}},)"
           R"("payloadBytes":"11","payload":"<hi & bye>!","id":1,)"
           R"("headers":{"x-retry":{"value":3},"trace":{"value":"t1"}},)"
           R"("exchangeName":"","deliveryMode":"PERSISTENT","createDateTime":"0001-01-01T00:00:00Z"}]})")),
       R"({"messages":[{"createDateTime":"0001-01-01T00:00:00Z","deliveryMode":"PERSISTENT","exchangeName":"",)"
       R"("headers":{"trace":{"value":"t1"},"x-retry":{"value":3}},"id":1,)"
       R"("payload":"\u003chi \u0026 bye\u003e!","payloadBytes":"11",)"
       R"("properties":{"contentType":{"value":"text/plain"},"priority":{"value":"0"},"type":{"value":""}},)"
       R"("redelivered":false,"routingKey":"order.created"}],"pageCount":1})"
       "\n"},
      {"a page beyond the end has an empty list",
       "GetAllRabbitMessages", "/core/rabbitmq/messages/b1/orders/all",
       GetAllRabbitMessagesResponseObject(
           RecordResponse<GetAllRabbitMessages200JSONResponse, RabbitMessagesResponseDto>(R"({"messages":[],"pageCount":0})")),
       "{\"messages\":[],\"pageCount\":0}\n"},
      {"one message, creation time with fraction digits as needed",
       "GetRabbitMessage", "/core/rabbitmq/messages/b1/orders/2",
       GetRabbitMessageResponseObject(RecordResponse<GetRabbitMessage200JSONResponse, RabbitMessageDto>(
           R"({"id":2,"createDateTime":"2026-03-01T10:15:30.120000-05:00","payload":"x","payloadBytes":"1"})")),
       R"({"createDateTime":"2026-03-01T10:15:30.12-05:00","id":2,"payload":"x","payloadBytes":"1"})"
       "\n"},
      {"queue page: pageCount before the list",
       "GetAllRabbitQueues", "/core/rabbitmq/queues/b1",
       GetAllRabbitQueuesResponseObject(RecordResponse<GetAllRabbitQueues200JSONResponse, RabbitQueuesResponseDto>(
           R"({"queues":[{"type":"QUORUM","state":"running","node":"rabbit@h","name":"orders","messagesCount":12,)"
           R"("favorite":false,"durable":true,"consumersCount":2,"consumerUtilization":100,"consumerCapacity":100,)"
           R"("arguments":{"x-queue-type":"quorum","x-max-length":1000}}],"pageCount":4})")),
       R"({"pageCount":4,"queues":[{"arguments":{"x-max-length":1000,"x-queue-type":"quorum"},"consumerCapacity":100,)"
       R"("consumerUtilization":100,"consumersCount":2,"durable":true,"favorite":false,"messagesCount":12,"name":"orders",)"
       R"("node":"rabbit@h","state":"running","type":"QUORUM"}]})"
       "\n"},
      {"queue page with an empty list",
       "GetAllRabbitQueues", "/core/rabbitmq/queues/b1",
       GetAllRabbitQueuesResponseObject(
           RecordResponse<GetAllRabbitQueues200JSONResponse, RabbitQueuesResponseDto>(R"({"queues":[],"pageCount":0})")),
       "{\"pageCount\":0,\"queues\":[]}\n"},
      {"queue bindings",
       "GetAllRabbitQueueBindings", "/core/rabbitmq/queues/b1/orders/bindings",
       GetAllRabbitQueueBindingsResponseObject(BodyResponse<GetAllRabbitQueueBindings200JSONResponse>(
           R"([{"vhost":"/","routingKey":"orders","propertiesKey":"orders","destinationType":"queue","destination":"orders"},)"
           R"({"source":"amq.direct","destination":"orders","boundToDefaultExchange":false}])")),
       R"([{"destination":"orders","destinationType":"queue","propertiesKey":"orders","routingKey":"orders","vhost":"/"},)"
       R"({"boundToDefaultExchange":false,"destination":"orders","source":"amq.direct"}])"
       "\n"},
      {"queue configuration: members sorted, kinds kept",
       "GetRabbitQueueConfig", "/core/rabbitmq/queues/b1/orders/config",
       GetRabbitQueueConfigResponseObject(BodyResponse<GetRabbitQueueConfig200JSONResponse>(
           R"({"x-message-ttl":60000,"name":"orders","durable":true,"exclusive":false,"messagesCount":12,"memory":55872,)"
           R"("type":"quorum","lastMessageSent":"2026-03-01T10:15:30Z","x-dead-letter-exchange":"dlx",)"
           R"("x-single-active-consumer":true,"x-overflow":null,"x-max-length-bytes":0.5})")),
       R"({"durable":true,"exclusive":false,"lastMessageSent":"2026-03-01T10:15:30Z","memory":55872,"messagesCount":12,)"
       R"("name":"orders","type":"quorum","x-dead-letter-exchange":"dlx","x-max-length-bytes":0.5,"x-message-ttl":60000,)"
       R"("x-overflow":null,"x-single-active-consumer":true})"
       "\n"},
      {"queue overview",
       "GetRabbitQueueOverview", "/core/rabbitmq/queues/b1/orders/review",
       GetRabbitQueueOverviewResponseObject(RecordResponse<GetRabbitQueueOverview200JSONResponse, RabbitQueueReviewDto>(
           R"({"type":"classic","name":"orders","messagesUnacknowledged":1,"messagesReady":11,"messagesCount":12,)"
           R"("memory":55872,"lastMessageSent":"2026-03-01T10:15:30.25Z","exclusive":false,"durable":true,"consumersCount":2})")),
       R"({"consumersCount":2,"durable":true,"exclusive":false,"lastMessageSent":"2026-03-01T10:15:30.25Z","memory":55872,)"
       R"("messagesCount":12,"messagesReady":11,"messagesUnacknowledged":1,"name":"orders","type":"classic"})"
       "\n"},
  });
}

// Members of "any JSON value" type are held as decoded values, so the
// members of objects nested in them are written in ascending key order.
TEST_F(RabbitMqTest, AnyValuesAreSortedAtEveryDepth) {
  ExpectWritten({
      {"message page with headers and properties sorted at every depth",
       "GetRabbitMessages", "/core/rabbitmq/messages/b1/orders",
       GetRabbitMessagesResponseObject(RecordResponse<GetRabbitMessages200JSONResponse, RabbitMessagesResponseDto>(
           R"({"pageCount":1,"messages":[{"routingKey":"order.created","redelivered":false,)"
           R"("properties":{"type":{"value":""},"priority":{"value":"0"},"contentType":{"value":"text/plain"}},)"
           R"("payloadBytes":"11","payload":"<hi & bye>!","id":1,)"
           R"("headers":{"x-retry":{"value":3},"trace":{"value":{"span":"s1","id":"t1"}}},)"
           R"("exchangeName":"","deliveryMode":"PERSISTENT","createDateTime":"0001-01-01T00:00:00Z"}]})")),
       R"({"messages":[{"createDateTime":"0001-01-01T00:00:00Z","deliveryMode":"PERSISTENT","exchangeName":"",)"
       R"("headers":{"trace":{"value":{"id":"t1","span":"s1"}},"x-retry":{"value":3}},"id":1,)"
       R"("payload":"\u003chi \u0026 bye\u003e!","payloadBytes":"11",)"
       R"("properties":{"contentType":{"value":"text/plain"},"priority":{"value":"0"},"type":{"value":""}},)"
       R"("redelivered":false,"routingKey":"order.created"}],"pageCount":1})"
       "\n"},
      {"queue configuration: members sorted at every depth, kinds kept",
       "GetRabbitQueueConfig", "/core/rabbitmq/queues/b1/orders/config",
       GetRabbitQueueConfigResponseObject(BodyResponse<GetRabbitQueueConfig200JSONResponse>(
           R"({"x-message-ttl":60000,"name":"orders","durable":true,"exclusive":false,"messagesCount":12,"memory":55872,)"
           R"("type":"quorum","lastMessageSent":"2026-03-01T10:15:30Z","x-dead-letter-exchange":"dlx",)"
           R"("x-single-active-consumer":true,"x-overflow":null,"x-policy":{"z":[1,{"b":2,"a":1}],"a":0.5}})")),
       R"({"durable":true,"exclusive":false,"lastMessageSent":"2026-03-01T10:15:30Z","memory":55872,"messagesCount":12,)"
       R"("name":"orders","type":"quorum","x-dead-letter-exchange":"dlx","x-message-ttl":60000,"x-overflow":null,)"
       R"("x-policy":{"a":0.5,"z":[1,{"a":1,"b":2}]},"x-single-active-consumer":true})"
       "\n"},
  });
}

TEST_F(RabbitMqTest, HandlerErrorsReachTheErrorHandler) {
  server_.script["GetAllRabbitQueues"] = HttpError(404, "rabbitmq broker not found: b9");
  auto x = Get("/core/rabbitmq/queues/b9");
  EXPECT_EQ(x->response().status(), 404);
  EXPECT_EQ(x->response().body(), Err("rabbitmq broker not found: b9"));

  // A body that decodes still reaches the operation; its error answers.
  server_.script["SendRabbitMessage"] = HttpError(400, "invalid publish type");
  x = Json("POST", "/core/rabbitmq/messages/b1/NONE", R"({"type":"RABBITMQ"})");
  EXPECT_EQ(x->response().status(), 400);
  EXPECT_EQ(x->response().body(), Err("invalid publish type"));
}

}  // namespace
}  // namespace zevu::api
