// Request bodies of the request-collection and request-execution operations
// under /core/api/: what reaches the operation for a valid body (path and
// query values bound, the body record as the interface writes it back), and
// the answers to malformed bodies, which never reach the operation.
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "api/gen/collection_exchange/types.h"
#include "api/gen/collections/types.h"
#include "api/gen/folders/types.h"
#include "api/gen/grpc/types.h"
#include "api/gen/requests/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::Err;
using testing::FromJson;
using testing::kNoOperation;
using testing::SeenIs;
using testing::ToJson;

struct MalformedCase {
  std::string method, target, body, content_type;
  int status;
  std::string message;
  bool prefix_only = false;
};

class RequestBodiesTest : public ApiHarness {
 protected:
  // Serves each case and checks the binder's answer; the operation is never
  // called.
  void ExpectRefused(std::span<const MalformedCase> cases) {
    RunTable(cases, [](const MalformedCase& c) {
      testing::Case t{.call = BodyCall(c.method, c.target, c.body, c.content_type),
                      .op = std::string(kNoOperation),
                      .status = c.status,
                      .trace = c.method + " " + c.target + " " + c.body + " [" + c.content_type + "]"};
      const std::string want = Err(c.message);
      if (c.prefix_only) {
        // The body is {"error":"<message>"}; compare up to the end of the prefix.
        t.body_prefix = want.substr(0, want.find(c.message) + c.message.size());
      } else {
        t.body = want;
      }
      return t;
    });
  }
};

// One valid body per JSON-body operation. `seen` checks the values that
// matter on the request object and returns the body as the interface
// writes it.
struct RequestBodyBodyCase {
  std::string operation, method, target, body;
  std::string want;
  std::function<std::string(const ScriptedStrictServer&)> seen;
};

TEST_F(RequestBodiesTest, ValidBodiesReachTheOperation) {
  const RequestBodyBodyCase cases[] = {
      // Plain record: unknown members dropped, declared order, a key that
      // differs only in case still fills its member, nested unions keep all.
      {"CreateCollection", "POST", "/core/api/collections",
       R"({"name":"Payments","description":"All payment calls","favorite":true,"id":3,)"
       R"("users":[{"login":"bob","id":9,"role":"x"}],)"
       R"("content":[{"type":"FOLDER","name":"auth","id":11,"collection":3}],)"
       R"("created":"2026-01-02T03:04:05.5Z","bogus":1})",
       R"({"content":[{"collection":3,"id":11,"name":"auth","type":"FOLDER"}],"created":"2026-01-02T03:04:05.5Z",)"
       R"("description":"All payment calls","favorite":true,"id":3,"name":"Payments","users":[{"id":9,"login":"bob"}]})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<CreateCollectionRequestObject>().Body;
         EXPECT_EQ(b.id, 3);
         EXPECT_EQ(b.favorite, true);
         EXPECT_EQ(b.users->at(0).id, 9);
         EXPECT_EQ(b.content->at(0).type, "FOLDER");
         return ToJson(b);
       }},
      {"UpdateCollection", "PUT", "/core/api/collections",
       R"({"id":3,"Name":"Renamed","shared":false,"empty":true,"updated":"2026-03-01T10:00:00+02:00"})",
       R"({"empty":true,"id":3,"name":"Renamed","shared":false,"updated":"2026-03-01T10:00:00+02:00"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<UpdateCollectionRequestObject>().Body;
         EXPECT_EQ(b.name, "Renamed");
         EXPECT_EQ(b.shared, false);
         return ToJson(b);
       }},
      // The path value comes from the path; an "id" in the body sets nothing.
      {"SendCollection", "POST", "/core/api/collections/send/12",
       R"({"comment":"have a look","id":99,)"
       R"("userDtos":[{"surname":"Y","id":4,"login":"cy","name":"C","smallImageLink":"/img/4.png"}]})",
       R"({"comment":"have a look","userDtos":[{"id":4,"login":"cy","name":"C","smallImageLink":"/img/4.png","surname":"Y"}]})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendCollectionRequestObject>();
         EXPECT_EQ(r.Id, 12);
         EXPECT_EQ(r.Body->userDtos->at(0).login, "cy");
         return ToJson(*r.Body);
       }},
      {"ShareCollection", "POST", "/core/api/collections/share/9007199254740993", R"({"userDtos":[]})",
       R"({"userDtos":[]})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ShareCollectionRequestObject>();
         EXPECT_EQ(r.Id, 9007199254740993);
         EXPECT_TRUE(r.Body->userDtos.has_value());
         return ToJson(*r.Body);
       }},
      {"SendGraphQLRequest", "POST", "/core/api/request/graphql",
       R"({"url":"https://gql.example.com/graphql","name":"users",)"
       R"("operation":{"query":"query Users($n:Int){users(first:$n){id}}","operationType":"QUERY",)"
       R"("operationName":"Users","variables":{"n":5,"after":"c1"}},)"
       R"("headers":[{"key":"X-Trace","value":"1","enabled":true,"generated":false}],)"
       R"("authorization":{"type":"BASIC","username":"u","password":"p","realm":"r"},)"
       R"("settings":{"requestTimeout":2500,"ssl":{"SSLEnabled":false,"protocolsDisabled":["TLS10"]}},)"
       R"("id":77,"protocol":"GRAPHQL","type":"REQUEST"})",
       R"({"authorization":{"password":"p","realm":"r","type":"BASIC","username":"u"},)"
       R"("headers":[{"enabled":true,"generated":false,"key":"X-Trace","value":"1"}],"id":77,"name":"users",)"
       R"("operation":{"operationName":"Users","operationType":"QUERY","query":"query Users($n:Int){users(first:$n){id}}",)"
       R"("variables":{"after":"c1","n":5}},"protocol":"GRAPHQL",)"
       R"("settings":{"requestTimeout":2500,"ssl":{"SSLEnabled":false,"protocolsDisabled":["TLS10"]}},)"
       R"("type":"REQUEST","url":"https://gql.example.com/graphql"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<SendGraphQLRequestRequestObject>().Body;
         EXPECT_EQ(b.id, 77);
         EXPECT_EQ(b.operation.operationType, "QUERY");
         EXPECT_EQ(b.authorization->type, "BASIC");
         EXPECT_EQ(b.settings->requestTimeout, 2500);
         return ToJson(b);
       }},
      // Required members of a plain record are written even when never sent.
      {"SendGraphQLRequest", "POST", "/core/api/request/graphql", "{}",
       R"({"name":"","operation":{"operationType":"","query":""},"protocol":"","type":"","url":""})",
       [](const ScriptedStrictServer& s) { return ToJson(*s.Last<SendGraphQLRequestRequestObject>().Body); }},
      {"GetGraphQLSchema", "POST", "/core/api/request/graphql/schema",
       R"({"url":"https://gql.example.com/graphql","requestId":15,)"
       R"("headers":[{"key":"Authorization","value":"Bearer x"}],"authorization":{"type":"NO_AUTH"},)"
       R"("settings":{"redirect":{"allowAutomaticallyRedirects":false,"maxNumbersOfRedirect":3},"urlEncodingEnabled":true}})",
       R"({"authorization":{"type":"NO_AUTH"},"headers":[{"key":"Authorization","value":"Bearer x"}],"requestId":15,)"
       R"("settings":{"redirect":{"allowAutomaticallyRedirects":false,"maxNumbersOfRedirect":3},"urlEncodingEnabled":true},)"
       R"("url":"https://gql.example.com/graphql"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<GetGraphQLSchemaRequestObject>().Body;
         EXPECT_EQ(b.requestId, 15);
         EXPECT_EQ(b.url, "https://gql.example.com/graphql");
         EXPECT_EQ(b.authorization->type, "NO_AUTH");
         EXPECT_EQ(b.settings->redirect->maxNumbersOfRedirect, 3);
         return ToJson(b);
       }},
      {"SendGrpcRequest", "POST", "/core/api/request/grpc",
       R"({"url":"localhost:50051","name":"SayHello","path":"/greeter","proto":4,)"
       R"("method":{"serviceName":"helloworld.Greeter","name":"SayHello","type":"UNARY"},)"
       R"("messages":[{"payload":"{\"name\":\"w\"}","sequence":2,"enabled":true},{"payload":"{}"}],)"
       R"("metadata":[{"key":"X-Id","value":"9","enabled":false}],)"
       R"("settings":{"tlsEnabled":true,"maxResponseMessageSizeMb":25,"serverNameOverride":"greeter.local"},)"
       R"("authorization":{"type":"BEARER","token":"abc"},)"
       R"("scripts":{"pre":{"enabled":true,"scriptContent":"zv.log(1);"}},"protocol":"GRPC","type":"REQUEST",)"
       R"("params":[{"key":"who","value":{"type":"STRING","value":"w","extra":true}}]})",
       R"({"authorization":{"token":"abc","type":"BEARER"},)"
       R"("messages":[{"enabled":true,"payload":"{\"name\":\"w\"}","sequence":2},{"payload":"{}"}],)"
       R"("metadata":[{"enabled":false,"key":"X-Id","value":"9"}],)"
       R"("method":{"name":"SayHello","serviceName":"helloworld.Greeter","type":"UNARY"},"name":"SayHello",)"
       R"("params":[{"key":"who","value":{"extra":true,"type":"STRING","value":"w"}}],"path":"/greeter","proto":4,)"
       R"("protocol":"GRPC","scripts":{"pre":{"enabled":true,"scriptContent":"zv.log(1);"}},)"
       R"("settings":{"maxResponseMessageSizeMb":25,"serverNameOverride":"greeter.local","tlsEnabled":true},)"
       R"("type":"REQUEST","url":"localhost:50051"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<SendGrpcRequestRequestObject>().Body;
         EXPECT_EQ(b.proto, 4);
         EXPECT_EQ(b.messages->at(0).sequence, 2);
         EXPECT_EQ(b.method->type, "UNARY");
         EXPECT_EQ(b.settings->maxResponseMessageSizeMb, 25);
         EXPECT_EQ(b.params->at(0).value->type, "STRING");
         return ToJson(b);
       }},
      // A union body keeps every member it was sent; its own members are
      // read into their fields and written over them, keys sorted.
      {"UpdateRequest", "PUT", "/core/api/requests",
       R"({"type":"REQUEST","protocol":"HTTP","id":42,"name":"login","path":"/auth",)"
       R"("url":"https://api.example.com/v1/login","method":"POST",)"
       R"("headers":[{"key":"Accept","value":"application/json"}],)"
       R"("httpParams":[{"key":"debug","value":"1","enabled":false}],)"
       R"("body":{"type":"FORM_URLENCODED","params":[{"key":"user","value":"ann"}]},)"
       R"("authorization":{"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK","SessionToken":"ST","region":"eu-west-1"},)"
       R"("settings":{"requestTimeout":5000,"redirect":{"maxNumbersOfRedirect":3}},)"
       R"("params":[{"key":"n","value":{"type":"RANDOM_LONG","from":1,"to":10}}],)"
       R"("author":{"id":7,"login":"ann","bogus":true},"updated":"2026-02-03T04:05:06.123456789Z",)"
       R"("internal":false,"hasSavedResponses":true})",
       R"({"author":{"id":7,"login":"ann"},)"
       R"("authorization":{"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK","SessionToken":"ST","region":"eu-west-1"},)"
       R"("body":{"type":"FORM_URLENCODED","params":[{"key":"user","value":"ann"}]},"hasSavedResponses":true,)"
       R"("headers":[{"key":"Accept","value":"application/json"}],)"
       R"("httpParams":[{"key":"debug","value":"1","enabled":false}],"id":42,"internal":false,"method":"POST",)"
       R"("name":"login","params":[{"key":"n","value":{"type":"RANDOM_LONG","from":1,"to":10}}],"path":"/auth",)"
       R"("protocol":"HTTP","settings":{"requestTimeout":5000,"redirect":{"maxNumbersOfRedirect":3}},)"
       R"("type":"REQUEST","updated":"2026-02-03T04:05:06.123456789Z","url":"https://api.example.com/v1/login"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<UpdateRequestRequestObject>().Body;
         EXPECT_EQ(b.id, 42);
         EXPECT_EQ(b.protocol, "HTTP");
         EXPECT_EQ(b.author->login, "ann");
         EXPECT_EQ(b.internal, false);
         return ToJson(b);
       }},
      // Members that are no own field of the union are not checked: a
      // "method" of the wrong kind reaches the handler as sent.
      {"SendRequest", "POST", "/core/api/requests/send",
       R"({"protocol":"HTTP","url":"http://127.0.0.1:8080/ping","method":5,"body":{"type":"RAW","content":"ping"}})",
       R"({"body":{"type":"RAW","content":"ping"},"method":5,"protocol":"HTTP","type":"","url":"http://127.0.0.1:8080/ping"})",
       [](const ScriptedStrictServer& s) {
         const auto& b = *s.Last<SendRequestRequestObject>().Body;
         EXPECT_EQ(b.url, "http://127.0.0.1:8080/ping");
         return ToJson(b);
       }},
      {"SendRequestMultiple", "POST", "/core/api/requests/send/multiple?iterations=3&delay=250ms",
       R"({"protocol":"HTTP","type":"REQUEST","url":"http://h/x","method":"GET"})",
       R"({"method":"GET","protocol":"HTTP","type":"REQUEST","url":"http://h/x"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendRequestMultipleRequestObject>();
         EXPECT_EQ(r.Params.Iterations, 3);
         EXPECT_EQ(r.Params.Delay, "250ms");
         return ToJson(*r.Body);
       }},
      // A "collectionId" member stays in the body; the path value wins.
      {"AddRequest", "POST", "/core/api/requests/5?parentId=8&internal=true",
       R"({"protocol":"WEBSOCKET","type":"REQUEST","name":"feed","url":"ws://127.0.0.1:9000/feed","collectionId":999,)"
       R"("settings":{"reconnectionAttempts":2},"messageEditor":{"stompMode":true,"stompFrame":{"command":"SEND"}}})",
       R"({"collectionId":999,"messageEditor":{"stompMode":true,"stompFrame":{"command":"SEND"}},"name":"feed",)"
       R"("protocol":"WEBSOCKET","settings":{"reconnectionAttempts":2},"type":"REQUEST","url":"ws://127.0.0.1:9000/feed"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<AddRequestRequestObject>();
         EXPECT_EQ(r.CollectionId, 5);
         EXPECT_EQ(r.Params.ParentId, 8);
         EXPECT_EQ(r.Params.Internal, true);
         EXPECT_EQ(r.Body->protocol, "WEBSOCKET");
         return ToJson(*r.Body);
       }},
      {"ExecuteResponseRequest", "POST", "/core/api/response/31",
       R"({"protocol":"HTTP","id":5,"name":"login","url":"http://h/login","method":"POST",)"
       R"("body":{"type":"RAW","content":"x"},"headers":[],"settings":{"requestTimeout":1}})",
       R"({"body":{"type":"RAW","content":"x"},"headers":[],"id":5,"method":"POST","name":"login","protocol":"HTTP",)"
       R"("settings":{"requestTimeout":1},"url":"http://h/login"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ExecuteResponseRequestRequestObject>();
         EXPECT_EQ(r.ResponseId, 31);
         EXPECT_EQ(r.Body->protocol, "HTTP");
         return ToJson(*r.Body);
       }},
      {"SaveResponse", "POST", "/core/api/17/response",
       R"({"type":"RESPONSE","protocol":"HTTP","name":"200 OK","path":"/auth",)"
       R"("request":{"protocol":"HTTP","url":"http://h/login","method":"POST"},)"
       R"("response":{"protocol":"HTTP","status":200,"body":"eyJvayI6dHJ1ZX0=","headers":{"Content-Type":"application/json"},"duration":12,"size":11},)"
       R"("created":"2026-01-05T06:07:08Z","id":0})",
       R"({"created":"2026-01-05T06:07:08Z","id":0,"name":"200 OK","path":"/auth","protocol":"HTTP",)"
       R"("request":{"protocol":"HTTP","url":"http://h/login","method":"POST"},)"
       R"("response":{"protocol":"HTTP","status":200,"body":"eyJvayI6dHJ1ZX0=","headers":{"Content-Type":"application/json"},"duration":12,"size":11},)"
       R"("type":"RESPONSE"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SaveResponseRequestObject>();
         EXPECT_EQ(r.RequestId, 17);
         EXPECT_EQ(r.Body->id, 0);
         EXPECT_EQ(r.Body->name, "200 OK");
         return ToJson(*r.Body);
       }},
      {"UpdateResponse", "PUT", "/core/api/23",
       R"({"protocol":"GRPC","type":"RESPONSE","id":23,"name":"stream log",)"
       R"("response":{"protocol":"GRPC","duration":40,"methodType":"SERVER_STREAMING","status":{"code":0},)"
       R"("events":[{"type":"MESSAGE","direction":"INBOUND","sequence":1,"payload":"{}"}]}})",
       R"({"id":23,"name":"stream log","protocol":"GRPC",)"
       R"("response":{"protocol":"GRPC","duration":40,"methodType":"SERVER_STREAMING","status":{"code":0},)"
       R"("events":[{"type":"MESSAGE","direction":"INBOUND","sequence":1,"payload":"{}"}]},"type":"RESPONSE"})",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<UpdateResponseRequestObject>();
         EXPECT_EQ(r.ResponseId, 23);
         EXPECT_EQ(r.Body->protocol, "GRPC");
         return ToJson(*r.Body);
       }},
  };
  RunTable(cases, [](const RequestBodyBodyCase& c) {
    return testing::Case{.call = BodyCall(c.method, c.target, c.body),
                         .op = c.operation,
                         .check = SeenIs(c.seen, c.want),
                         .trace = c.operation + " " + c.body};
  });
}

// A declared length of 0 gives a present, empty record whatever the media
// type: no member set and, for a union, nothing held beside the required ones.
// A body that is the JSON literal null gives the same.
TEST_F(RequestBodiesTest, EmptyBodyGivesAnEmptyRecord) {
  struct Case {
    std::string operation, method, target, want;
    std::function<std::string(const ScriptedStrictServer&)> seen;
  };
  const Case cases[] = {
      {"SendRequest", "POST", "/core/api/requests/send", R"({"protocol":"","type":""})",
       [](const ScriptedStrictServer& s) { return ToJson(*s.Last<SendRequestRequestObject>().Body); }},
      {"ExecuteResponseRequest", "POST", "/core/api/response/4", R"({"protocol":""})",
       [](const ScriptedStrictServer& s) { return ToJson(*s.Last<ExecuteResponseRequestRequestObject>().Body); }},
      {"CreateCollection", "POST", "/core/api/collections", "{}",
       [](const ScriptedStrictServer& s) { return ToJson(*s.Last<CreateCollectionRequestObject>().Body); }},
      {"SendGrpcRequest", "POST", "/core/api/request/grpc", R"({"protocol":"","type":""})",
       [](const ScriptedStrictServer& s) { return ToJson(*s.Last<SendGrpcRequestRequestObject>().Body); }},
  };
  for (const auto& c : cases) {
    Run({.call = {c.method, c.target, "", {{"Content-Length", "0"}}},
         .op = c.operation,
         .check = SeenIs(c.seen, c.want)});
    // A JSON null reads as the same empty record.
    Run({.call = BodyCall(c.method, c.target, "null"), .op = c.operation, .check = SeenIs(c.seen, c.want)});
  }
}

// Union members read exactly by key: a member that matches an own key only
// when case is ignored stays in the held text and no own member is made
// from it.
TEST_F(RequestBodiesTest, UnionKeysAreExact) {
  Json("POST", "/core/api/request/graphql",
       R"({"name":"n","url":"u","operation":{"query":"{a}","operationType":"QUERY"},)"
       R"("authorization":{"type":"AWS_SIGNATURE","sessionToken":"st","accessKey":"AK"}})");
  ASSERT_EQ(server_.last_operation, "SendGraphQLRequest");
  const auto& auth = *server_.Last<SendGraphQLRequestRequestObject>().Body->authorization;
  EXPECT_EQ(ToJson(auth), R"({"accessKey":"AK","sessionToken":"st","type":"AWS_SIGNATURE"})");

  Json("PUT", "/core/api/requests", R"({"PROTOCOL":"HTTP","protocol":"GRPC","Url":"x"})");
  ASSERT_EQ(server_.last_operation, "UpdateRequest");
  const auto& rq = *server_.Last<UpdateRequestRequestObject>().Body;
  EXPECT_EQ(rq.protocol, "GRPC");
  EXPECT_FALSE(rq.url.has_value());
  EXPECT_EQ(ToJson(rq), R"({"PROTOCOL":"HTTP","Url":"x","protocol":"GRPC","type":""})");
}

// A JSON null for an optional own member of a union leaves the member
// absent and is written back as null from the held text.
TEST_F(RequestBodiesTest, NullMembersOfAUnionPassThrough) {
  Json("POST", "/core/api/17/response", R"({"protocol":"HTTP","type":"RESPONSE","name":null,"created":null})");
  ASSERT_EQ(server_.last_operation, "SaveResponse");
  const auto& b = *server_.Last<SaveResponseRequestObject>().Body;
  EXPECT_FALSE(b.name.has_value());
  EXPECT_FALSE(b.created.has_value());
  EXPECT_EQ(ToJson(b), R"({"created":null,"name":null,"protocol":"HTTP","type":"RESPONSE"})");
}

// Members kept in a union's held text are written without the white space
// they were sent with, like every other part of the body.
TEST_F(RequestBodiesTest, HeldMembersAreWrittenCompact) {
  Json("POST", "/core/api/requests/send",
       "{ \"protocol\": \"HTTP\", \"url\": \"http://127.0.0.1:8080/ping\",\n"
       "  \"body\": { \"type\": \"RAW\", \"content\": \"ping\" } }");
  ASSERT_EQ(server_.last_operation, "SendRequest");
  EXPECT_EQ(ToJson(*server_.Last<SendRequestRequestObject>().Body),
            R"({"body":{"type":"RAW","content":"ping"},"protocol":"HTTP","type":"","url":"http://127.0.0.1:8080/ping"})");
}

// Malformed JSON bodies are answered by the binder and never reach the
// operation: a syntax error, a member of the wrong type and a media type
// that is not JSON, for every JSON-body operation.
TEST_F(RequestBodiesTest, MalformedBodiesNeverReachTheOperation) {
  const std::string kTypeError = "Unmarshal type error: expected=";
  const MalformedCase cases[] = {
      // CreateCollection
      {"POST", "/core/api/collections", "{x}", "application/json", 400,
       "Syntax error: offset=2, error=invalid character 'x' looking for beginning of object key string"},
      {"POST", "/core/api/collections", R"({"name":"n","id":"3"})", "application/json", 400,
       kTypeError + "int64, got=string, field=id, offset=20"},
      {"POST", "/core/api/collections", R"({"name":"n"})", "text/plain", 415, "Unsupported Media Type"},
      // UpdateCollection
      {"PUT", "/core/api/collections", R"({"id" 1})", "application/json", 400,
       "Syntax error: offset=7, error=invalid character '1' after object key"},
      {"PUT", "/core/api/collections", R"({"favorite":"yes"})", "application/json", 400,
       kTypeError + "bool, got=string, field=favorite, offset=17"},
      {"PUT", "/core/api/collections", R"({"id":1})", "Application/JSON", 415, "Unsupported Media Type"},
      // SendCollection
      {"POST", "/core/api/collections/send/1", R"({"comment":"a",})", "application/json", 400,
       "Syntax error: offset=16, error=invalid character '}' looking for beginning of object key string"},
      {"POST", "/core/api/collections/send/1", R"({"comment":7})", "application/json", 400,
       kTypeError + "string, got=number, field=comment, offset=12"},
      {"POST", "/core/api/collections/send/1", R"({"comment":"a"})", "", 415, "Unsupported Media Type"},
      // ShareCollection
      {"POST", "/core/api/collections/share/1", R"({"comment":"a")", "application/json", 400, "unexpected EOF"},
      {"POST", "/core/api/collections/share/1", R"({"comment":false})", "application/json", 400,
       kTypeError + "string, got=bool, field=comment, offset=16"},
      {"POST", "/core/api/collections/share/1", R"({"comment":"a"})", "text/csv", 415, "Unsupported Media Type"},
      // SendGraphQLRequest
      {"POST", "/core/api/request/graphql", R"({"name":tru})", "application/json", 400,
       "Syntax error: offset=12, error=invalid character '}' in literal true (expecting 'e')"},
      {"POST", "/core/api/request/graphql", R"({"operation":{"variables":{},"query":7}})", "application/json", 400,
       kTypeError + "string, got=number, field=operation.query, offset=38"},
      {"POST", "/core/api/request/graphql", R"({"name":"n"})", "application/graphql", 415, "Unsupported Media Type"},
      // GetGraphQLSchema
      {"POST", "/core/api/request/graphql/schema", R"({"url":"a\q"})", "application/json", 400,
       "Syntax error: offset=11, error=invalid character 'q' in string escape code"},
      {"POST", "/core/api/request/graphql/schema", R"({"settings":{"requestTimeout":"5s"}})", "application/json", 400,
       kTypeError + "int64, got=string, field=settings.requestTimeout, offset=34"},
      {"POST", "/core/api/request/graphql/schema", R"({"url":"u"})", "text/json", 415, "Unsupported Media Type"},
      // SendGrpcRequest
      {"POST", "/core/api/request/grpc", R"([1 2])", "application/json", 400,
       "Syntax error: offset=4, error=invalid character '2' after array element"},
      {"POST", "/core/api/request/grpc", R"({"messages":[{"sequence":"1"}]})", "application/json", 400,
       kTypeError + "int64, got=string, field=messages.sequence, offset=28"},
      {"POST", "/core/api/request/grpc", R"({"url":"u"})", "text/plain; charset=utf-8", 415, "Unsupported Media Type"},
      // UpdateRequest
      {"PUT", "/core/api/requests", R"({"protocol":"HTTP" "id":1})", "application/json", 400,
       "Syntax error: offset=20, error=invalid character '\"' after object key:value pair"},
      {"PUT", "/core/api/requests", R"({"protocol":"HTTP"})", "application/yaml", 415, "Unsupported Media Type"},
      // SendRequest
      {"POST", "/core/api/requests/send", "  ", "application/json", 400, "EOF"},
      {"POST", "/core/api/requests/send", R"({"protocol":"HTTP"})", "text/plain", 415, "Unsupported Media Type"},
      // SendRequestMultiple
      {"POST", "/core/api/requests/send/multiple?iterations=2", "{", "application/json", 400, "unexpected EOF"},
      {"POST", "/core/api/requests/send/multiple?iterations=2", R"({"protocol":"HTTP"})", "", 415,
       "Unsupported Media Type"},
      // AddRequest
      {"POST", "/core/api/requests/3", R"({"name":"a"]})", "application/json", 400,
       "Syntax error: offset=12, error=invalid character ']' after object key:value pair"},
      {"POST", "/core/api/requests/3", R"({"protocol":"HTTP"})", "application/javascript", 415, "Unsupported Media Type"},
      // ExecuteResponseRequest
      {"POST", "/core/api/response/8", R"({"protocol":HTTP})", "application/json", 400,
       "Syntax error: offset=13, error=invalid character 'H' looking for beginning of value"},
      {"POST", "/core/api/response/8", R"({"protocol":"HTTP"})", "text/html", 415, "Unsupported Media Type"},
      // SaveResponse
      {"POST", "/core/api/8/response", R"({"name":"a" )", "application/json", 400, "unexpected EOF"},
      {"POST", "/core/api/8/response", R"({"protocol":"HTTP"})", "json", 415, "Unsupported Media Type"},
      // UpdateResponse
      {"PUT", "/core/api/8", R"({"protocol":"HTTP",})", "application/json", 400,
       "Syntax error: offset=20, error=invalid character '}' looking for beginning of object key string"},
      {"PUT", "/core/api/8", R"({"protocol":"HTTP"})", "application/json-patch+json", 415, "Unsupported Media Type"},
  };
  ExpectRefused(cases);
}

// A member of the wrong type deeper in the body: inside a plain record the
// binder names the dotted path and the offset in the whole body; inside a
// union record (the stored-request, saved-response and modified-request
// bodies, and the authorization of a GraphQL request) the union names its
// member ("error reading 'id': " and the decoder's cause, whose wording is
// the decoder's own).
TEST_F(RequestBodiesTest, ErrorsInsideRecordsNameTheirMember) {
  const std::string kTypeError = "Unmarshal type error: expected=";
  const MalformedCase cases[] = {
      {"POST", "/core/api/collections", R"({"users":[{"id":"7"}]})", "application/json", 400,
       kTypeError + "int64, got=string, field=users.id, offset=19"},
      {"PUT", "/core/api/collections", R"({"author":{"login":5}})", "application/json", 400,
       kTypeError + "string, got=number, field=author.login, offset=20"},
      {"POST", "/core/api/collections/send/1", R"({"userDtos":[{"name":true}]})", "application/json", 400,
       kTypeError + "string, got=bool, field=userDtos.name, offset=25"},
      {"POST", "/core/api/request/graphql", R"({"authorization":{"type":5}})", "application/json", 400,
       "error reading 'type': ", true},
      {"PUT", "/core/api/requests", R"({"protocol":"HTTP","id":"42"})", "application/json", 400,
       "error reading 'id': ", true},
      {"POST", "/core/api/requests/send", R"({"protocol":1})", "application/json", 400,
       "error reading 'protocol': ", true},
      {"POST", "/core/api/requests/send/multiple?iterations=2", R"({"author":{"id":"x"}})", "application/json", 400,
       "error reading 'author': ", true},
      {"POST", "/core/api/requests/3", R"({"protocol":"HTTP","internal":"yes"})", "application/json", 400,
       "error reading 'internal': ", true},
      {"POST", "/core/api/response/8", R"({"protocol":["HTTP"]})", "application/json", 400,
       "error reading 'protocol': ", true},
      {"POST", "/core/api/8/response", R"({"protocol":"HTTP","created":"yesterday"})", "application/json", 400,
       "error reading 'created': ", true},
      {"PUT", "/core/api/8", R"({"protocol":"HTTP","name":42})", "application/json", 400,
       "error reading 'name': ", true},
  };
  ExpectRefused(cases);
}

// The multipart import reaches the operation with its part stream unread;
// any other media type, or one without a boundary, fails before it.
TEST_F(RequestBodiesTest, ImportTakesAMultipartStream) {
  const std::string parts =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"api.postman_collection.json\"\r\n"
      "Content-Type: application/json\r\n\r\n"
      "{\"info\":{\"name\":\"api\"},\"item\":[]}\r\n"
      "--XyZ--\r\n";
  struct Ok {
    std::string content_type, media_type, boundary;
  };
  const Ok ok[] = {
      {"multipart/form-data; boundary=XyZ", "multipart/form-data", "XyZ"},
      {"Multipart/Mixed; charset=utf-8; boundary=\"XyZ\"", "multipart/mixed", "XyZ"},
  };
  // The stream is the exchange's: valid while the exchange lasts, and the
  // runner checks while it does.
  RunTable(ok, [&parts](const Ok& c) {
    return testing::Case{.call = BodyCall("POST", "/core/api/collections/import?collectionName=My%20API&type=POSTMAN",
                                          parts, c.content_type),
                         .op = "ImportCollection",
                         .check =
                             [c, parts](const ScriptedStrictServer& s) {
                               const auto& r = s.Last<ImportCollectionRequestObject>();
                               EXPECT_EQ(r.Params.CollectionName, "My API");
                               EXPECT_EQ(r.Params.Type, "POSTMAN");
                               EXPECT_EQ(r.Body.media_type, c.media_type);
                               EXPECT_EQ(r.Body.boundary, c.boundary);
                               EXPECT_EQ(r.Body.Data(), parts);
                             },
                         .trace = c.content_type};
  });

  struct Bad {
    std::string target, content_type;
    int status;
    std::string message;
  };
  const std::string target = "/core/api/collections/import?collectionName=a&type=ZEVU";
  const Bad bad[] = {
      {target, "application/json", 415, "request Content-Type isn't multipart/form-data"},
      {target, "application/x-www-form-urlencoded", 415, "request Content-Type isn't multipart/form-data"},
      {target, "", 415, "request Content-Type isn't multipart/form-data"},
      {target, "multipart/form-data", 400, "no multipart boundary param in Content-Type"},
      {target, "multipart/form-data; charset=utf-8", 400, "no multipart boundary param in Content-Type"},
      // The query is bound before the body is looked at.
      {"/core/api/collections/import?type=ZEVU", "multipart/form-data; boundary=XyZ", 400,
       "Invalid format for parameter collectionName: query parameter 'collectionName' is required"},
      {"/core/api/collections/import?collectionName=a", "application/json", 400,
       "Invalid format for parameter type: query parameter 'type' is required"},
  };
  RunTable(bad, [&parts](const Bad& c) {
    return testing::Case{.call = BodyCall("POST", c.target, parts, c.content_type),
                         .op = std::string(kNoOperation),
                         .status = c.status,
                         .body = Err(c.message),
                         .trace = c.target + " [" + c.content_type + "]"};
  });
}

// The uploaded definition reaches the operation unread and unchanged, with
// any media type or none; an empty upload is an empty stream.
TEST_F(RequestBodiesTest, ProtoUploadsTakeTheRawBody) {
  const std::string proto =
      "syntax = \"proto3\";\npackage helloworld;\n"
      "service Greeter { rpc SayHello (HelloRequest) returns (HelloReply); }\n"
      "message HelloRequest { string name = 1; }\nmessage HelloReply { string message = 1; }\n";
  struct Case {
    std::string method, target, body, content_type;
  };
  const Case cases[] = {
      {"POST", "/core/api/grpc/proto?name=greeter.proto", proto, "application/octet-stream"},
      {"POST", "/core/api/grpc/proto", proto, ""},
      {"POST", "/core/api/grpc/proto?name=e.proto", "", "text/plain"},
      {"PUT", "/core/api/grpc/proto/6", proto, "application/json"},
      {"PUT", "/core/api/grpc/proto/6", std::string("\x00\xff{not json", 11), ""},
      {"PUT", "/core/api/grpc/proto/6", "", ""},
  };
  // The checks run while the exchange lasts: the raw body is its stream.
  RunTable(cases, [](const Case& c) {
    const bool create = c.method == "POST";
    return testing::Case{.call = BodyCall(c.method, c.target, c.body, c.content_type),
                         .op = create ? "CreateGrpcProto" : "UpdateGrpcProto",
                         .check =
                             [c, create](const ScriptedStrictServer& s) {
                               if (create) {
                                 const auto& r = s.Last<CreateGrpcProtoRequestObject>();
                                 EXPECT_EQ(r.Body.Data(), c.body);
                                 if (c.target.find("name=") != std::string::npos) {
                                   EXPECT_EQ(r.Params.Name, c.target.substr(c.target.find("name=") + 5));
                                 } else {
                                   EXPECT_FALSE(r.Params.Name.has_value());
                                 }
                               } else {
                                 const auto& r = s.Last<UpdateGrpcProtoRequestObject>();
                                 EXPECT_EQ(r.Id, 6);
                                 EXPECT_EQ(r.Body.Data(), c.body);
                               }
                             },
                         .trace = c.method + " " + c.target + " [" + c.content_type + "]"};
  });
}

// Operations without a body take their path and query values alone; a
// body sent along is ignored.
TEST_F(RequestBodiesTest, PathAndQueryValuesOfBodylessOperations) {
  struct Case {
    std::string method, target, operation;
    std::function<void(const ScriptedStrictServer&)> check;
  };
  const Case cases[] = {
      {"GET", "/core/api/collections?onlyFavorites=true&type=PERSONAL", "GetCollections",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetCollectionsRequestObject>().Params;
         EXPECT_EQ(p.OnlyFavorites, true);
         EXPECT_EQ(p.Type, "PERSONAL");
       }},
      {"DELETE", "/core/api/collections/4?forceDelete=false", "DeleteCollection",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteCollectionRequestObject>();
         EXPECT_EQ(r.Id, 4);
         EXPECT_EQ(r.Params.ForceDelete, false);
       }},
      {"GET", "/core/api/collections/4/export?type=OPENAPI&format=YAML", "ExportCollection",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<ExportCollectionRequestObject>();
         EXPECT_EQ(r.Id, 4);
         EXPECT_EQ(r.Params.Type, "OPENAPI");
         EXPECT_EQ(r.Params.Format, "YAML");
       }},
      {"GET", "/core/api/folders/2?folderId=0&showInternal=true", "GetFolderContent",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetFolderContentRequestObject>();
         EXPECT_EQ(r.CollectionId, 2);
         EXPECT_EQ(r.Params.FolderId, 0);
         EXPECT_EQ(r.Params.ShowInternal, true);
       }},
      {"POST", "/core/api/folders/2", "CreateFolder",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateFolderRequestObject>();
         EXPECT_EQ(r.CollectionId, 2);
         EXPECT_FALSE(r.Params.ParentId.has_value());
       }},
      {"POST", "/core/api/folders/2/duplicate/13", "DuplicateFolder",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DuplicateFolderRequestObject>();
         EXPECT_EQ(r.CollectionId, 2);
         EXPECT_EQ(r.SourceFolderId, 13);
       }},
      {"DELETE", "/core/api/folders/2/13?forceDelete=true", "DeleteFolder",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteFolderRequestObject>();
         EXPECT_EQ(r.FolderId, 13);
         EXPECT_EQ(r.Params.ForceDelete, true);
       }},
      {"PATCH", "/core/api/folders/2/13?targetParentId=-1", "MoveFolder",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<MoveFolderRequestObject>();
         EXPECT_EQ(r.FolderId, 13);
         EXPECT_EQ(r.Params.TargetParentId, -1);
       }},
      {"PUT", "/core/api/folders/2/13/describe?description=Login%20%26%20tokens", "AddFolderDescription",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<AddFolderDescriptionRequestObject>().Params.Description, "Login & tokens");
       }},
      {"PUT", "/core/api/folders/2/13/rename/Old%20calls", "RenameFolder",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<RenameFolderRequestObject>();
         EXPECT_EQ(r.CollectionId, 2);
         EXPECT_EQ(r.FolderId, 13);
         EXPECT_EQ(r.TargetName, "Old calls");
       }},
      {"GET", "/core/api/grpc/methods?protoSourceId=6&url=localhost%3A50051", "GetGrpcMethods",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetGrpcMethodsRequestObject>().Params;
         EXPECT_EQ(p.ProtoSourceId, 6);
         EXPECT_EQ(p.Url, "localhost:50051");
       }},
      {"DELETE", "/core/api/grpc/proto/6", "DeleteGrpcProto",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteGrpcProtoRequestObject>().Id, 6); }},
      {"GET", "/core/api/grpc/proto/6", "GetGrpcProto",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetGrpcProtoRequestObject>().Id, 6); }},
      {"POST", "/core/api/requests/copy/42", "CopyRequest",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<CopyRequestRequestObject>().RequestId, 42); }},
      {"GET", "/core/api/requests/list/2?showInternal=false", "GetRequests",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetRequestsRequestObject>();
         EXPECT_EQ(r.CollectionId, 2);
         EXPECT_EQ(r.Params.ShowInternal, false);
       }},
      {"DELETE", "/core/api/requests/42", "DeleteRequest",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRequestRequestObject>().Id, 42); }},
      {"GET", "/core/api/requests/42", "GetRequest",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetRequestRequestObject>().Id, 42); }},
      {"PATCH", "/core/api/requests/42?collectionId=2&targetParentId=13", "MoveRequestById",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<MoveRequestByIdRequestObject>();
         EXPECT_EQ(r.Id, 42);
         EXPECT_EQ(r.Params.CollectionId, 2);
         EXPECT_EQ(r.Params.TargetParentId, 13);
       }},
      {"GET", "/core/api/response/31", "GetResponse",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetResponseRequestObject>().ResponseId, 31); }},
      {"GET", "/core/api/42/response", "GetAllResponses",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetAllResponsesRequestObject>().RequestId, 42); }},
      {"DELETE", "/core/api/31", "DeleteResponse",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteResponseRequestObject>().ResponseId, 31); }},
  };
  RunTable(cases, [](const auto& c) {
    return testing::Case{
        .call = BodyCall(c.method, c.target, "{not json", "text/plain"), .op = c.operation, .check = c.check};
  });
}

}  // namespace
}  // namespace zevu::api
