// Answers of the request-collection and request-execution operations under
// /core/api/: status, headers and the body byte for byte for every kind of
// response these operations have (JSON records and unions, lists, empty
// answers, downloads), and the JSON form of the records they carry.
#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/gen/collection_exchange/types.h"
#include "api/gen/collections/types.h"
#include "api/gen/folders/types.h"
#include "api/gen/grpc/types.h"
#include "api/gen/requests/types.h"
#include "api/tests/harness.h"
#include "libs/common/model/gen/AWSSignatureHttpAuthorization.h"
#include "libs/common/model/gen/CollectionDto.h"
#include "libs/common/model/gen/ExecutedRequestResponseDto.h"
#include "libs/common/model/gen/FormData.h"
#include "libs/common/model/gen/GraphQlExecuteError.h"
#include "libs/common/model/gen/GraphQlHttpBody.h"
#include "libs/common/model/gen/GraphQlModifiedRequestDto.h"
#include "libs/common/model/gen/GraphQlRequestDto.h"
#include "libs/common/model/gen/GraphQlSavedResponseDto.h"
#include "libs/common/model/gen/GrpcMethodDto.h"
#include "libs/common/model/gen/GrpcRequestSettingsDto.h"
#include "libs/common/model/gen/GrpcStreamLogSavedResponseDto.h"
#include "libs/common/model/gen/HttpAuthorization.h"
#include "libs/common/model/gen/HttpBody.h"
#include "libs/common/model/gen/HttpFile.h"
#include "libs/common/model/gen/HttpHeader.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/common/model/gen/HttpSavedResponseDto.h"
#include "libs/common/model/gen/ModifiedRequestDto.h"
#include "libs/common/model/gen/NetworkMetadataDto.h"
#include "libs/common/model/gen/RequestDto.h"
#include "libs/common/model/gen/RestScriptsDto.h"
#include "libs/common/model/gen/SSLSettingsDto.h"
#include "libs/common/model/gen/SavedRequestResponseDto.h"
#include "libs/common/model/gen/ScriptExecutionDto.h"
#include "libs/common/model/gen/ScriptTestResultDto.h"
#include "libs/common/model/gen/SocketIoMessageEventDto.h"
#include "libs/common/model/gen/Storable.h"
#include "libs/common/model/gen/WebSocketMessageEventDto.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::Call;
using testing::FromJson;
using testing::ToJson;

// Drives a scripted server and compares what the client receives with literal text. An answer goes
// into the server's script map under the operation's name, as a std::any holding that operation's
// response object, and has to be there before the request is sent. The table tests hand rows to
// RunTable with a function that turns each row into a testing::Case, whose script closure replaces
// the map's contents. The tests of empty answers and held members fill the map and send the
// request themselves. RecordForms leaves the server out and checks parsing followed by writing
// alone.
class RequestAnswersTest : public ApiHarness {};

// `op` answers `object`; nothing else is scripted.
testing::Script ScriptOnly(std::string op, std::any object) {
  // The closure owns the name and the object, so it can run after the row's arguments are gone. It
  // is not mutable, so the object is copied into the map and the closure can be run again with the
  // same result.
  return [op = std::move(op), object = std::move(object)](ScriptedStrictServer& s) {
    // Empties the map first, so an answer scripted for an earlier row cannot serve a request that
    // reaches the wrong operation.
    s.script.clear();
    s.script[op] = object;
  };
}

// Builds a call with JSON as the declared type of its body. Calls with another body type, such as
// the multipart import and the proto uploads, are written out as a Call instead.
Call Req(std::string method, std::string target, std::string body = "") {
  Call c{std::move(method), std::move(target), std::move(body), {}};
  // Tests c.body and not the parameter, which the line above has moved from. Calls without a body,
  // such as the GET and DELETE ones, carry no Content-Type.
  if (!c.body.empty()) c.headers["Content-Type"] = "application/json";
  return c;
}

// A scripted answer: the operation's response object, the request that
// reaches the operation, and what the client receives.
struct AnswerCase {
  // Serves twice: as the key under which the object is scripted and as the operation the request
  // is expected to reach.
  std::string operation;
  Call call;
  // Holds the operation's ResponseObject and not the bare 200 struct. A std::any remembers the
  // exact type put in, so a cast to the wrapper type fails if the struct was stored without it.
  std::any object;
  std::string body;  // "" for the empty answers
  // A row with four initialisers takes this default; a fifth one would override it.
  std::string content_type = "application/json";
};

// Reads the text straight into an operation's own response type, so that one constant can feed
// several operations. kCollection, for example, is read as the answer of create, update, import,
// send and share, and each has to write the same kCollectionOut.
template <class Response>
Response From(std::string_view text) {
  return FromJson<Response>(text);
}

// Covers several rules in one record: a fraction of a second with a trailing zero, text with
// characters that HTML gives a meaning, false and true flags, and a member the record does not
// declare.
const char kCollection[] =
    R"({"id":3,"name":"Payments","created":"2026-01-02T03:04:05Z","updated":"2026-01-02T03:04:05.120Z",)"
    R"("favorite":false,"shared":true,"empty":true,"description":"Cards & <wallets>","unknown":1})";
const char kCollectionOut[] =
    R"({"created":"2026-01-02T03:04:05Z","description":"Cards \u0026 \u003cwallets\u003e","empty":true,)"
    R"("favorite":false,"id":3,"name":"Payments","shared":true,"updated":"2026-01-02T03:04:05.12Z"})"
    "\n";

const char kFolder[] =
    R"({"type":"FOLDER","id":12,"name":"auth","collection":3,"path":"/","created":"2026-01-02T03:04:05Z","childCount":2})";
// The member childCount comes last in the input and first here, which shows that the order comes
// from the sorted keys and not from the text that was read.
const char kFolderOut[] =
    R"({"childCount":2,"collection":3,"created":"2026-01-02T03:04:05Z","id":12,"name":"auth","path":"/","type":"FOLDER"})"
    "\n";

// A stored request: the protocol's members travel in the held text, written
// beside the envelope's own members, keys sorted, text HTML-escaped.
const char kRequest[] =
    R"({"type":"REQUEST","protocol":"HTTP","id":42,"name":"login","path":"/auth",)"
    R"("url":"https://api.example.com/login?a=1&b=<2>","method":"POST","body":{"type":"RAW","content":"ok"},)"
    R"("headers":[],"hasSavedResponses":true,"author":{"id":7,"login":"ann"},"updated":"2026-02-03T04:05:06Z"})";
const char kRequestOut[] =
    R"({"author":{"id":7,"login":"ann"},"body":{"type":"RAW","content":"ok"},"hasSavedResponses":true,)"
    R"("headers":[],"id":42,"method":"POST","name":"login","path":"/auth","protocol":"HTTP","type":"REQUEST",)"
    R"("updated":"2026-02-03T04:05:06Z","url":"https://api.example.com/login?a=1\u0026b=\u003c2\u003e"})"
    "\n";

// The nested request and response have their keys in an unsorted order on purpose of the
// comparison below: protocol, method, url, headers, body in the one and protocol, status, body,
// duration in the other.
const char kSaved[] =
    R"({"type":"RESPONSE","protocol":"HTTP","id":31,"name":"Response","path":"/auth","created":"2026-01-05T06:07:08Z",)"
    R"("request":{"protocol":"HTTP","method":"POST","url":"http://h/login","headers":[],"body":{"type":"NONE"}},)"
    R"("response":{"protocol":"HTTP","status":200,"body":"e30=","duration":3}})";
// The outer keys are sorted, so "created" moves to the front and "type" to the end, while the
// nested request and response come back exactly as they were sent.
const char kSavedOut[] =
    R"({"created":"2026-01-05T06:07:08Z","id":31,"name":"Response","path":"/auth","protocol":"HTTP",)"
    R"("request":{"protocol":"HTTP","method":"POST","url":"http://h/login","headers":[],"body":{"type":"NONE"}},)"
    R"("response":{"protocol":"HTTP","status":200,"body":"e30=","duration":3},"type":"RESPONSE"})"
    "\n";

// The second time has a fraction of one nanosecond. All nine digits have to survive, so a clock
// value held in microseconds or milliseconds would fail here; a time with no fraction is written
// with none.
const char kProtoSource[] = R"({"id":6,"created":"2026-04-01T00:00:00Z","updated":"2026-04-02T12:30:00.000000001Z"})";
const char kProtoSourceOut[] =
    R"({"created":"2026-04-01T00:00:00Z","id":6,"updated":"2026-04-02T12:30:00.000000001Z"})"
    "\n";

// Objects that need a list, an override or odd text are built first, and the remaining ones are
// parsed inside the rows. Several rows may name the same operation, because each row scripts its
// own object before its request.
TEST_F(RequestAnswersTest, JsonAnswers) {
  // These bodies only have to carry the request to its operation. What comes back is the scripted
  // object, so the answers below do not follow from the ids or URLs given here.
  const std::string share = R"({"userDtos":[{"id":4}]})";
  const std::string request_body = R"({"protocol":"HTTP","url":"http://h/"})";
  const std::string saved_body = R"({"protocol":"HTTP","type":"RESPONSE"})";

  // The envelope's own member wins over the member of the same key in its
  // held text.
  auto moved = From<MoveRequestById200JSONResponse>(kRequest);
  moved.url = "http://other.example/";
  moved.path = "/";

  // A union built member by member, with no held text.
  ExecuteResponseRequest200JSONResponse bare;
  // With the protocol alone set, the answer is {"protocol":"HTTP"}: the request and response that
  // were not set are left out and not written as null.
  bare.protocol = "HTTP";
  // Members left unset here, such as collection, path and childCount, must not appear, so the
  // answer has just id, name and type. The kFolder rows check the same operation with those
  // members present.
  CreateFolder200JSONResponse root_folder;
  root_folder.type = "FOLDER";
  root_folder.id = 12;
  root_folder.name = "auth";

  // Line and paragraph separators are escaped, invalid UTF-8 becomes U+FFFD.
  CreateCollection200JSONResponse odd_text;
  // The literal is cut into pieces because a hex escape takes in every hex digit that follows it.
  // Without the cut after \xa9 the letters of "bad" would be read as part of the escape. The byte
  // \xff can occur nowhere in valid UTF-8, and it alone is replaced; the "!" after it has to
  // survive.
  odd_text.name = std::string("line\xe2\x80\xa8" "para\xe2\x80\xa9" "bad\xff" "!");
  // A zero that was assigned is written as "id":0, while members not assigned at all, such as
  // created and favorite, are left out.
  odd_text.id = 0;

  // The list answers keep their list in a body member, unlike the record answers, whose members
  // are set directly. The content list mixes a request and a folder: both are unions, so the
  // sorted order has to hold inside a nested list too, and the empty users list is still written.
  GetCollections200JSONResponse collections;
  collections.body = FromJson<std::vector<CollectionDto>>(
      R"([{"id":1,"name":"A","author":{"id":7,"login":"ann","name":"Ann"},"users":[],)"
      R"("content":[{"type":"REQUEST","protocol":"HTTP","path":"/","name":"ping","id":5,"method":"GET"},)"
      R"({"type":"FOLDER","id":11,"name":"auth"}]}])");
  // A folder and a gRPC request share one list. Members that just one of them has, such as proto,
  // must appear on that item alone, and hasSavedResponses is written even though it is false.
  GetFolderContent200JSONResponse content;
  content.body = FromJson<std::vector<Storable>>(
      R"([{"type":"FOLDER","id":11,"name":"auth","collection":2},)"
      R"({"type":"REQUEST","protocol":"GRPC","path":"/auth","id":6,"name":"SayHello","url":"localhost:50051","proto":4,)"
      R"("hasSavedResponses":false}])");
  // The two items list their keys in different orders and are written with the same one. The order
  // of the items themselves stays as given: sorting applies to keys, not to lists.
  GetGrpcMethods200JSONResponse methods;
  methods.body = FromJson<std::vector<GrpcMethodDto>>(
      R"([{"serviceName":"helloworld.Greeter","name":"SayHello","type":"UNARY"},)"
      R"({"name":"Chat","serviceName":"chat.Chat","type":"BIDI_STREAMING"}])");
  // Carries eventListeners and internal, members of the Socket.IO request, through the general
  // request envelope, which has to write them beside id, name and url.
  GetRequests200JSONResponse requests;
  requests.body = FromJson<std::vector<RequestDto>>(
      R"([{"type":"REQUEST","protocol":"SOCKETIO","id":9,"name":"io","url":"http://127.0.0.1:3000",)"
      R"("eventListeners":[{"id":1,"name":"chat"}],"internal":true}])");
  // The text "+/8=" uses the two characters in which standard base64 differs from the URL variant,
  // and it has to come back unchanged. The second item gives size 0 and the first gives no size:
  // the zero is written, the missing one is left out.
  SendRequestMultiple200JSONResponse sends;
  sends.body = FromJson<std::vector<HttpResponseDto>>(R"([{"status":200,"body":"+/8="},{"status":503,"size":0}])");
  // This saved record has a response but no request, so no "request" key may appear. Inside the
  // response the sent order stays: protocol, methodType, status.
  GetAllResponses200JSONResponse saved_list;
  saved_list.body = FromJson<std::vector<SavedRequestResponseDto>>(
      R"([{"type":"RESPONSE","protocol":"GRPC","id":2,"name":"log",)"
      R"("response":{"protocol":"GRPC","methodType":"UNARY","status":{"code":5,"message":"not found"}}}])");

  // Free-form members of plain records are sorted all the way down, unlike the nested parts of a
  // union: the schema sent as types, queryType comes back as queryType, types, and the gRPC
  // metadata map is sorted too. A GraphQL error loses its "path", which the record does not carry.
  // A default-made schema answer writes errors as null, url as "", valid as false and fetchedAt as
  // the first instant of year 1, so these members are present even when nothing was filled in. The
  // import body is just the closing delimiter of boundary b, a form with no parts.
  const AnswerCase cases[] = {
      // Collections.
      {"GetCollections", Req("GET", "/core/api/collections"), GetCollectionsResponseObject(collections),
       R"([{"author":{"id":7,"login":"ann","name":"Ann"},)"
       R"("content":[{"id":5,"method":"GET","name":"ping","path":"/","protocol":"HTTP","type":"REQUEST"},)"
       R"({"id":11,"name":"auth","type":"FOLDER"}],"id":1,"name":"A","users":[]}])"
       "\n"},
      {"CreateCollection", Req("POST", "/core/api/collections", R"({"name":"Payments"})"),
       CreateCollectionResponseObject(From<CreateCollection200JSONResponse>(kCollection)), kCollectionOut},
      {"CreateCollection", Req("POST", "/core/api/collections", R"({"name":"x"})"), CreateCollectionResponseObject(odd_text),
       R"({"id":0,"name":"line\u2028para\u2029bad\ufffd!"})"
       "\n"},
      {"UpdateCollection", Req("PUT", "/core/api/collections", R"({"id":3})"),
       UpdateCollectionResponseObject(From<UpdateCollection200JSONResponse>(kCollection)), kCollectionOut},
      {"ImportCollection",
       {"POST", "/core/api/collections/import?collectionName=c&type=ZEVU", "--b--", {{"Content-Type", "multipart/form-data; boundary=b"}}},
       ImportCollectionResponseObject(From<ImportCollection200JSONResponse>(kCollection)), kCollectionOut},
      {"SendCollection", Req("POST", "/core/api/collections/send/3", share),
       SendCollectionResponseObject(From<SendCollection200JSONResponse>(kCollection)), kCollectionOut},
      {"ShareCollection", Req("POST", "/core/api/collections/share/3", share),
       ShareCollectionResponseObject(From<ShareCollection200JSONResponse>(kCollection)), kCollectionOut},
      // Folders: union records, every member of their held text written.
      {"GetFolderContent", Req("GET", "/core/api/folders/2?folderId=0"), GetFolderContentResponseObject(content),
       R"([{"collection":2,"id":11,"name":"auth","type":"FOLDER"},)"
       R"({"hasSavedResponses":false,"id":6,"name":"SayHello","path":"/auth","proto":4,"protocol":"GRPC","type":"REQUEST",)"
       R"("url":"localhost:50051"}])"
       "\n"},
      {"CreateFolder", Req("POST", "/core/api/folders/2"), CreateFolderResponseObject(From<CreateFolder200JSONResponse>(kFolder)),
       kFolderOut},
      {"CreateFolder", Req("POST", "/core/api/folders/2"), CreateFolderResponseObject(root_folder),
       R"({"id":12,"name":"auth","type":"FOLDER"})"
       "\n"},
      {"DuplicateFolder", Req("POST", "/core/api/folders/2/duplicate/12"),
       DuplicateFolderResponseObject(From<DuplicateFolder200JSONResponse>(kFolder)), kFolderOut},
      {"MoveFolder", Req("PATCH", "/core/api/folders/2/12?targetParentId=1"),
       MoveFolderResponseObject(From<MoveFolder200JSONResponse>(kFolder)), kFolderOut},
      {"AddFolderDescription", Req("PUT", "/core/api/folders/2/12/describe?description=d"),
       AddFolderDescriptionResponseObject(From<AddFolderDescription200JSONResponse>(kFolder)), kFolderOut},
      {"RenameFolder", Req("PUT", "/core/api/folders/2/12/rename/auth"),
       RenameFolderResponseObject(From<RenameFolder200JSONResponse>(kFolder)), kFolderOut},
      // gRPC definitions and executions.
      {"GetGrpcMethods", Req("GET", "/core/api/grpc/methods?protoSourceId=6"), GetGrpcMethodsResponseObject(methods),
       R"([{"name":"SayHello","serviceName":"helloworld.Greeter","type":"UNARY"},)"
       R"({"name":"Chat","serviceName":"chat.Chat","type":"BIDI_STREAMING"}])"
       "\n"},
      {"CreateGrpcProto", {"POST", "/core/api/grpc/proto?name=a.proto", "syntax = \"proto3\";", {}},
       CreateGrpcProtoResponseObject(From<CreateGrpcProto200JSONResponse>(kProtoSource)), kProtoSourceOut},
      {"UpdateGrpcProto", {"PUT", "/core/api/grpc/proto/6", "syntax = \"proto3\";", {}},
       UpdateGrpcProtoResponseObject(From<UpdateGrpcProto200JSONResponse>(kProtoSource)), kProtoSourceOut},
      {"SendGraphQLRequest", Req("POST", "/core/api/request/graphql", R"({"url":"http://h/gql"})"),
       SendGraphQLRequestResponseObject(From<SendGraphQLRequest200JSONResponse>(
           R"({"httpStatus":500,"duration":37,"size":13,"rawBody":"eyJlcnJvcnMiOltdfQ==","fetchedAt":"2026-05-06T07:08:09.5Z",)"
           R"("headers":[{"key":"Content-Type","value":"application/json","enabled":true,"generated":false}],)"
           R"("errors":[{"message":"Cannot query field \"x\"","locations":[{"line":1,"column":3}],)"
           R"("extensions":{"code":"GRAPHQL_VALIDATION_FAILED"},"path":["users"]}],)"
           R"("network":{"remoteAddress":"127.0.0.1:4000"},"data":{"users":null}})")),
       R"({"data":{"users":null},"duration":37,)"
       R"("errors":[{"extensions":{"code":"GRAPHQL_VALIDATION_FAILED"},"locations":[{"column":3,"line":1}],)"
       R"("message":"Cannot query field \"x\""}],"fetchedAt":"2026-05-06T07:08:09.5Z",)"
       R"("headers":[{"enabled":true,"generated":false,"key":"Content-Type","value":"application/json"}],)"
       R"("httpStatus":500,"network":{"remoteAddress":"127.0.0.1:4000"},"rawBody":"eyJlcnJvcnMiOltdfQ==","size":13})"
       "\n"},
      // A result without errors still writes the member, as null.
      {"SendGraphQLRequest", Req("POST", "/core/api/request/graphql", R"({"url":"http://h/gql"})"),
       SendGraphQLRequestResponseObject(SendGraphQLRequest200JSONResponse{}),
       R"({"errors":null})"
       "\n"},
      {"GetGraphQLSchema", Req("POST", "/core/api/request/graphql/schema", R"({"url":"http://h/gql"})"),
       GetGraphQLSchemaResponseObject(From<GetGraphQLSchema200JSONResponse>(
           R"({"url":"https://gql.example.com/graphql","valid":true,"fetchedAt":"2026-05-06T07:08:09Z","httpStatus":200,)"
           R"("schema":{"types":[],"queryType":{"name":"Query"}},"network":{"remoteAddress":"https://gql.example.com/graphql"},)"
           R"("errors":[]})")),
       R"({"errors":[],"fetchedAt":"2026-05-06T07:08:09Z","httpStatus":200,)"
       R"("network":{"remoteAddress":"https://gql.example.com/graphql"},"schema":{"queryType":{"name":"Query"},"types":[]},)"
       R"("url":"https://gql.example.com/graphql","valid":true})"
       "\n"},
      {"GetGraphQLSchema", Req("POST", "/core/api/request/graphql/schema", R"({"url":"http://h/gql"})"),
       GetGraphQLSchemaResponseObject(GetGraphQLSchema200JSONResponse{}),
       R"({"errors":null,"fetchedAt":"0001-01-01T00:00:00Z","url":"","valid":false})"
       "\n"},
      {"SendGrpcRequest", Req("POST", "/core/api/request/grpc", R"({"url":"localhost:50051"})"),
       SendGrpcRequestResponseObject(From<SendGrpcRequest200JSONResponse>(
           R"({"status":{"code":0,"message":""},"duration":12,"size":34,)"
           R"("metadata":{"grpc-accept-encoding":"gzip","content-type":"application/grpc"},"trailers":{},)"
           R"("events":[{"type":"MESSAGE","direction":"OUTBOUND","sequence":1,"payload":"{\"name\":\"w\"}","raw":"CgF3",)"
           R"("timestamp":"2026-05-06T07:08:09.001Z"},)"
           R"({"type":"COMPLETE","direction":"INBOUND","sequence":2,"timestamp":"2026-05-06T07:08:09.013Z"}],)"
           R"("scripts":{"pre":{"enabled":false},"post":{"enabled":true,"result":{"logs":["10:00:00 [INFO] ok"],)"
           R"("tests":[{"name":"status is 0","passed":true}]}}}})")),
       R"({"duration":12,"events":[{"direction":"OUTBOUND","payload":"{\"name\":\"w\"}","raw":"CgF3","sequence":1,)"
       R"("timestamp":"2026-05-06T07:08:09.001Z","type":"MESSAGE"},)"
       R"({"direction":"INBOUND","sequence":2,"timestamp":"2026-05-06T07:08:09.013Z","type":"COMPLETE"}],)"
       R"("metadata":{"content-type":"application/grpc","grpc-accept-encoding":"gzip"},)"
       R"("scripts":{"post":{"enabled":true,"result":{"logs":["10:00:00 [INFO] ok"],)"
       R"("tests":[{"name":"status is 0","passed":true}]}},"pre":{"enabled":false}},)"
       R"("size":34,"status":{"code":0,"message":""},"trailers":{}})"
       "\n"},
      // Stored requests.
      {"UpdateRequest", Req("PUT", "/core/api/requests", request_body),
       UpdateRequestResponseObject(From<UpdateRequest200JSONResponse>(kRequest)), kRequestOut},
      {"GetRequests", Req("GET", "/core/api/requests/list/2"), GetRequestsResponseObject(requests),
       R"([{"eventListeners":[{"id":1,"name":"chat"}],"id":9,"internal":true,"name":"io","protocol":"SOCKETIO",)"
       R"("type":"REQUEST","url":"http://127.0.0.1:3000"}])"
       "\n"},
      {"SendRequest", Req("POST", "/core/api/requests/send", request_body),
       SendRequestResponseObject(From<SendRequest200JSONResponse>(
           R"({"status":200,"duration":15,"size":11,"body":"eyJvayI6dHJ1ZX0=",)"
           R"("headers":{"X-B":"2","Content-Type":"application/json","Set-Cookie":"a=1, b=2"},)"
           R"("network":{"remoteAddress":"127.0.0.1:8080"},"scripts":{"pre":{"enabled":false},"post":{"enabled":false}}})")),
       R"({"body":"eyJvayI6dHJ1ZX0=","duration":15,)"
       R"("headers":{"Content-Type":"application/json","Set-Cookie":"a=1, b=2","X-B":"2"},)"
       R"("network":{"remoteAddress":"127.0.0.1:8080"},"scripts":{"post":{"enabled":false},"pre":{"enabled":false}},)"
       R"("size":11,"status":200})"
       "\n"},
      // An empty reply body is written as "" with size 0, not left out.
      {"SendRequest", Req("POST", "/core/api/requests/send", request_body),
       SendRequestResponseObject(From<SendRequest200JSONResponse>(R"({"body":"","size":0,"status":204})")),
       R"({"body":"","size":0,"status":204})"
       "\n"},
      {"SendRequestMultiple", Req("POST", "/core/api/requests/send/multiple?iterations=2", request_body),
       SendRequestMultipleResponseObject(sends),
       R"([{"body":"+/8=","status":200},{"size":0,"status":503}])"
       "\n"},
      {"AddRequest", Req("POST", "/core/api/requests/2", request_body),
       AddRequestResponseObject(From<AddRequest200JSONResponse>(kRequest)), kRequestOut},
      {"GetRequest", Req("GET", "/core/api/requests/42"), GetRequestResponseObject(From<GetRequest200JSONResponse>(kRequest)),
       kRequestOut},
      {"MoveRequestById", Req("PATCH", "/core/api/requests/42?collectionId=2"), MoveRequestByIdResponseObject(moved),
       R"({"author":{"id":7,"login":"ann"},"body":{"type":"RAW","content":"ok"},"hasSavedResponses":true,)"
       R"("headers":[],"id":42,"method":"POST","name":"login","path":"/","protocol":"HTTP","type":"REQUEST",)"
       R"("updated":"2026-02-03T04:05:06Z","url":"http://other.example/"})"
       "\n"},
      // Saved responses and the re-executed request.
      {"GetResponse", Req("GET", "/core/api/response/31"), GetResponseResponseObject(From<GetResponse200JSONResponse>(kSaved)),
       kSavedOut},
      {"ExecuteResponseRequest", Req("POST", "/core/api/response/31", R"({"protocol":"GRAPHQL"})"),
       ExecuteResponseRequestResponseObject(From<ExecuteResponseRequest200JSONResponse>(
           R"({"protocol":"GRAPHQL","request":{"protocol":"GRAPHQL","type":"REQUEST","name":"users","url":"http://h/gql",)"
           R"("id":0,"operation":{"operationType":"QUERY","query":"{users{id}}"}},)"
           R"("response":{"protocol":"GRAPHQL","duration":5,"size":20,"status":200,"headers":[],"data":{"users":[]}}})")),
       R"({"protocol":"GRAPHQL","request":{"protocol":"GRAPHQL","type":"REQUEST","name":"users","url":"http://h/gql",)"
       R"("id":0,"operation":{"operationType":"QUERY","query":"{users{id}}"}},)"
       R"("response":{"protocol":"GRAPHQL","duration":5,"size":20,"status":200,"headers":[],"data":{"users":[]}}})"
       "\n"},
      {"ExecuteResponseRequest", Req("POST", "/core/api/response/31", R"({"protocol":"HTTP"})"),
       ExecuteResponseRequestResponseObject(bare),
       R"({"protocol":"HTTP"})"
       "\n"},
      {"GetAllResponses", Req("GET", "/core/api/42/response"), GetAllResponsesResponseObject(saved_list),
       R"([{"id":2,"name":"log","protocol":"GRPC",)"
       R"("response":{"protocol":"GRPC","methodType":"UNARY","status":{"code":5,"message":"not found"}},"type":"RESPONSE"}])"
       "\n"},
      {"SaveResponse", Req("POST", "/core/api/42/response", saved_body),
       SaveResponseResponseObject(From<SaveResponse200JSONResponse>(kSaved)), kSavedOut},
      {"UpdateResponse", Req("PUT", "/core/api/31", saved_body),
       UpdateResponseResponseObject(From<UpdateResponse200JSONResponse>(kSaved)), kSavedOut},
  };
  // The rows differ in data alone, so one function turns each of them into the case to run.
  // Whatever holds for every answer, such as status 200, is stated here once.
  RunTable(cases, [](const AnswerCase& c) {
    // The trace names the operation, method and target. Rows that repeat an operation with the
    // same target, such as the two for CreateFolder, have the same trace and are told apart by the
    // body they expect.
    return testing::Case{.call = c.call,
                         .op = c.operation,
                         .status = 200,
                         .content_type = c.content_type,
                         .body = c.body,
                         .script = ScriptOnly(c.operation, c.object),
                         .trace = c.operation + " " + c.call.method + " " + c.call.target};
  });
}

// The six list answers write [] for an empty list and null for one the
// handler never made.
struct ListCase {
  // The row has no expected body, because the two tests that use these rows differ in just that:
  // one expects [] and the other null.
  std::string operation;
  Call call;
  // Holds the operation's ResponseObject, as in AnswerCase.
  std::any object;
};

// Builds the same six requests for both tests, so that the state of the list is the one thing that
// changes between them. With never_made set, each response keeps the body it was
// default-constructed with; otherwise each body is parsed from an empty JSON array.
std::vector<ListCase> ListCases(bool never_made) {
  GetCollections200JSONResponse collections;
  GetFolderContent200JSONResponse content;
  GetGrpcMethods200JSONResponse methods;
  GetRequests200JSONResponse requests;
  SendRequestMultiple200JSONResponse sends;
  GetAllResponses200JSONResponse saved;
  if (!never_made) {
    // Parsing "[]" gives a list that exists and has no items, which the writer has to tell apart
    // from the untouched body. Dropping one of these lines would make that operation answer null
    // in the test that expects [].
    collections.body = FromJson<std::vector<CollectionDto>>("[]");
    content.body = FromJson<std::vector<Storable>>("[]");
    methods.body = FromJson<std::vector<GrpcMethodDto>>("[]");
    requests.body = FromJson<std::vector<RequestDto>>("[]");
    sends.body = FromJson<std::vector<HttpResponseDto>>("[]");
    saved.body = FromJson<std::vector<SavedRequestResponseDto>>("[]");
  }
  // The rows take the objects as they stand here, so the lists have to be filled before this
  // point. The methods request has no protoSourceId, unlike the one in JsonAnswers, and still has
  // to reach its operation.
  return {
      {"GetCollections", Req("GET", "/core/api/collections"), GetCollectionsResponseObject(collections)},
      {"GetFolderContent", Req("GET", "/core/api/folders/2?folderId=0"), GetFolderContentResponseObject(content)},
      {"GetGrpcMethods", Req("GET", "/core/api/grpc/methods"), GetGrpcMethodsResponseObject(methods)},
      {"GetRequests", Req("GET", "/core/api/requests/list/2"), GetRequestsResponseObject(requests)},
      {"SendRequestMultiple", Req("POST", "/core/api/requests/send/multiple?iterations=1", R"({"protocol":"HTTP"})"),
       SendRequestMultipleResponseObject(sends)},
      {"GetAllResponses", Req("GET", "/core/api/42/response"), GetAllResponsesResponseObject(saved)},
  };
}

TEST_F(RequestAnswersTest, EmptyListAnswers) {
  // The vector is a temporary that lives until the whole RunTable call is finished, so the rows
  // stay valid while they run.
  RunTable(ListCases(false), [](const ListCase& c) {
    return testing::Case{.call = c.call,
                         .op = c.operation,
                         .status = 200,
                         .content_type = "application/json",
                         .body = "[]\n",
                         .script = ScriptOnly(c.operation, c.object)};
  });
}

// A list answer that was never made is written as null.
TEST_F(RequestAnswersTest, ListNeverMadeIsNull) {
  // Passing true leaves the bodies untouched, and the answer is still a complete JSON text with
  // status 200 and a final line break, not an empty body. The content type is not set here, so
  // that field keeps the default that testing::Case gives it.
  RunTable(ListCases(true), [](const ListCase& c) {
    return testing::Case{.call = c.call,
                         .op = c.operation,
                         .status = 200,
                         .body = "null\n",
                         .script = ScriptOnly(c.operation, c.object)};
  });
}

// Text inside members that a union holds as sent is HTML-escaped like every
// other text of the answer.
TEST_F(RequestAnswersTest, HeldMembersAreHtmlEscaped) {
  // Scripts the server directly, since there is a single request. The characters to escape sit two
  // levels down, in the content of the body, which the envelope keeps as text and does not take
  // apart into fields of its own.
  server_.script["GetRequest"] = GetRequestResponseObject(From<GetRequest200JSONResponse>(
      R"({"type":"REQUEST","protocol":"HTTP","id":42,"body":{"type":"RAW","content":"<xml a='1' & b/>"}})"));
  auto x = Get("/core/api/requests/42");
  // Only <, > and & turn into escapes here; the apostrophes and the slash stay as they are. The
  // nested "type" still comes before "content", so escaping must not reorder the held text.
  EXPECT_EQ(x->response().body(),
            R"({"body":{"type":"RAW","content":"\u003cxml a='1' \u0026 b/\u003e"},"id":42,"protocol":"HTTP","type":"REQUEST"})"
            "\n");
}

// The six empty answers: status 200 alone, no Content-Type, no body.
TEST_F(RequestAnswersTest, EmptyAnswers) {
  // The entries pair up by position with the names in operations below, so both arrays have to be
  // changed together and in the same order.
  const std::pair<Call, std::any> cases[] = {
      {Req("DELETE", "/core/api/collections/3?forceDelete=true"), DeleteCollectionResponseObject(DeleteCollection200Response{})},
      {Req("DELETE", "/core/api/folders/2/12"), DeleteFolderResponseObject(DeleteFolder200Response{})},
      {Req("DELETE", "/core/api/grpc/proto/6"), DeleteGrpcProtoResponseObject(DeleteGrpcProto200Response{})},
      {Req("POST", "/core/api/requests/copy/42"), CopyRequestResponseObject(CopyRequest200Response{})},
      {Req("DELETE", "/core/api/requests/42"), DeleteRequestResponseObject(DeleteRequest200Response{})},
      {Req("DELETE", "/core/api/31"), DeleteResponseResponseObject(DeleteResponse200Response{})},
  };
  // Each name is the script key for the entry at the same index and the operation that its request
  // must reach.
  const char* const operations[] = {"DeleteCollection", "DeleteFolder", "DeleteGrpcProto",
                                    "CopyRequest",      "DeleteRequest", "DeleteResponse"};
  // The bound comes from cases, so operations needs at least as many names; with fewer, the index
  // would run past its end.
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Names the operation in a failure message, since the expectations below look the same on
    // every turn of the loop.
    SCOPED_TRACE(operations[i]);
    // Adds to the map without clearing it. Earlier answers stay there under their own names, and
    // the check of last_operation is what shows that the right one was used.
    server_.script[operations[i]] = cases[i].second;
    // Cleared before the request, so that a name left from an earlier one cannot pass for this
    // one's. A request that reaches no operation then leaves the string empty and fails the check
    // below.
    server_.last_operation.clear();
    auto x = Serve(cases[i].first);
    // Ends the test at once if another operation or none was reached, because the status and
    // headers would then say nothing about the answer being checked.
    ASSERT_EQ(server_.last_operation, operations[i]);
    EXPECT_EQ(x->response().status(), 200);
    EXPECT_FALSE(x->response().headers().Has("Content-Type"));
    // Accepts a missing Content-Length as well as one of "0". With no header the first half is
    // false, with "0" the second half is false, and both pass; a header of "5" makes both halves
    // true and fails.
    EXPECT_FALSE(x->response().headers().Has("Content-Length") &&
                 x->response().headers().Get("Content-Length") != "0");
    EXPECT_EQ(x->response().body(), "");
  }
}

// Downloads: the document or stored file as it is, "Content-Length" only
// when the length is not 0, no other header.
TEST_F(RequestAnswersTest, Downloads) {
  const std::string doc =
      "{\"name\":\"Payments\",\"folders\":[],\"requests\":[{\"protocol\":\"HTTP\",\"url\":\"http://h/<x>\"}]}";
  // The line breaks, the last one included, belong to the file and count towards its length.
  const std::string proto = "syntax = \"proto3\";\nservice S { rpc M (A) returns (B); }\n";
  struct Case {
    std::string operation, target, data;
    // Kept apart from data because the response object carries its length as a separate number,
    // and it is that number which decides about the header.
    int64_t length;
    std::string content_length;  // "" when the header is not sent
  };
  // The YAML row spells its length out: "openapi: 3.0.1" has 14 characters and the line break
  // makes 15. The last row has no data and length 0, so it expects an empty body and no
  // Content-Length, still with status 200 and the download content type.
  const Case cases[] = {
      {"ExportCollection", "/core/api/collections/3/export?type=ZEVU", doc, static_cast<int64_t>(doc.size()),
       std::to_string(doc.size())},
      {"ExportCollection", "/core/api/collections/3/export?type=OPENAPI&format=YAML", "openapi: 3.0.1\n", 15, "15"},
      {"GetGrpcProto", "/core/api/grpc/proto/6", proto, static_cast<int64_t>(proto.size()), std::to_string(proto.size())},
      {"GetGrpcProto", "/core/api/grpc/proto/7", "", 0, ""},
  };
  RunTable(cases, [](const Case& c) {
    // The two operations have response types of their own, so each branch builds and wraps its own
    // one, and std::any gives both a common place to be kept.
    std::any answer;
    // Any other operation name falls to the gRPC branch. A row for a further download operation
    // needs a branch of its own, or it would be scripted with the wrong type.
    if (c.operation == "ExportCollection") {
      ExportCollection200ApplicationoctetStreamResponse r;
      r.Body = StringSource(c.data);
      // Set by hand beside the body and not derived from it, so a row has to keep its length and
      // data in step.
      r.ContentLength = c.length;
      answer = ExportCollectionResponseObject(r);
    } else {
      GetGrpcProto200ApplicationoctetStreamResponse r;
      r.Body = StringSource(c.data);
      r.ContentLength = c.length;
      answer = GetGrpcProtoResponseObject(r);
    }
    // An empty expected value stands for a header that is not sent, as the note on content_length
    // says. Content-Disposition is expected to be missing in every row, so the answer suggests no
    // file name to the client.
    return testing::Case{.call = {"GET", c.target},
                         .op = c.operation,
                         .status = 200,
                         .content_type = "application/octet-stream",
                         .body = c.data,
                         .headers = {{"Content-Length", c.content_length}, {"Content-Disposition", ""}},
                         .script = ScriptOnly(c.operation, answer)};
  });
}

// The JSON form of the records these operations carry, read and written
// again: plain records in declared order with required members always
// written, unions keeping every member with their own members over them.
template <class T>
std::string RequestAnswerRoundTrip(std::string_view text) {
  // What T does not hold is lost between the two steps, so the result shows which members a record
  // keeps. No line break is added here, which is why the expected texts below end without the one
  // that the server's JSON answers have.
  return ToJson(FromJson<T>(text));
}

// Most rows turn on the difference between a missing, a null and an empty member. A file with
// bytes "" keeps the member, and one with bytes null is written as {}. A saved HTTP response keeps
// its null body, as a saved gRPC log keeps its null events. Required members that are missing come
// back as zero values: a GraphQL body given only its type gains "operationName":"" and "query":"".
TEST_F(RequestAnswersTest, RecordForms) {
  struct Case {
    // Printed when a comparison fails, so it should say which rule the row checks and not just the
    // type.
    std::string name;
    // Each instance of the template has this same signature whatever its record type, so plain
    // function pointers let one table mix all the types.
    std::string (*round_trip)(std::string_view);
    std::string in, want;
  };
  // Keys are compared by bytes, so capitals come first: "SessionToken" stands before "accessKey"
  // and "SSLEnabled" before "cipherSuites". The requestId 9007199254740993 is 2 to the power 53
  // plus 1, which a double cannot hold; read through one it would come back as 9007199254740992,
  // so the value has to travel as an integer. Mixed lists are kept as sent, as the number 7 among
  // the cipher suite names shows. Members a union does not declare survive, like handshakeStatus,
  // while the plain GraphQL error drops its path.
  const Case cases[] = {
      {"AWS authorization", &RequestAnswerRoundTrip<HttpAuthorization>,
       R"({"type":"AWS_SIGNATURE","accessKey":"a","secretKey":"s","SessionToken":"t","region":"r","serviceName":"sn"})",
       R"({"SessionToken":"t","accessKey":"a","region":"r","secretKey":"s","serviceName":"sn","type":"AWS_SIGNATURE"})"},
      {"AWS variant record", &RequestAnswerRoundTrip<AWSSignatureHttpAuthorization>,
       R"({"type":"AWS_SIGNATURE","secretKey":"s","SessionToken":"t"})",
       R"({"SessionToken":"t","secretKey":"s","type":"AWS_SIGNATURE"})"},
      {"raw body", &RequestAnswerRoundTrip<HttpBody>, R"({"type":"RAW","content":"a"})", R"({"content":"a","type":"RAW"})"},
      {"GraphQL body, required texts", &RequestAnswerRoundTrip<GraphQlHttpBody>, R"({"type":"GRAPH_QL"})",
       R"({"operationName":"","query":"","type":"GRAPH_QL"})"},
      {"GraphQL body, empty variables", &RequestAnswerRoundTrip<GraphQlHttpBody>, R"({"type":"GRAPH_QL","variables":[]})",
       R"({"operationName":"","query":"","type":"GRAPH_QL","variables":[]})"},
      {"form-data item", &RequestAnswerRoundTrip<FormData>, R"({"type":"TEXT","key":"a","value":"b"})",
       R"({"key":"a","type":"TEXT","value":"b"})"},
      {"header row with key only", &RequestAnswerRoundTrip<HttpHeader>, R"({"key":"a"})", R"({"key":"a"})"},
      {"header row disabled", &RequestAnswerRoundTrip<HttpHeader>, R"({"key":"a","enabled":false})", R"({"enabled":false,"key":"a"})"},
      {"file with empty bytes", &RequestAnswerRoundTrip<HttpFile>, R"({"bytes":"","fileName":"f.bin"})", R"({"bytes":"","fileName":"f.bin"})"},
      {"file with null bytes", &RequestAnswerRoundTrip<HttpFile>, R"({"bytes":null})", "{}"},
      {"stored HTTP request", &RequestAnswerRoundTrip<HttpRequestDto>, R"({"protocol":"HTTP"})", R"({"protocol":"HTTP","type":""})"},
      {"stored GraphQL request", &RequestAnswerRoundTrip<GraphQlRequestDto>, "{}",
       R"({"name":"","operation":{"operationType":"","query":""},"protocol":"","type":"","url":""})"},
      {"script without content", &RequestAnswerRoundTrip<RestScriptsDto>, R"({"pre":{"enabled":true}})",
       R"({"pre":{"enabled":true,"scriptContent":""}})"},
      {"modified GraphQL request", &RequestAnswerRoundTrip<GraphQlModifiedRequestDto>, R"({"settings":{"a":1}})",
       R"({"id":0,"name":"","operation":{"operationType":"","query":""},"protocol":"","settings":{"a":1},"url":""})"},
      {"modified gRPC request", &RequestAnswerRoundTrip<ModifiedRequestDto>, R"({"protocol":"GRPC","target":{"host":"h","port":1}})",
       R"({"protocol":"GRPC","target":{"host":"h","port":1}})"},
      {"saved HTTP response, null body", &RequestAnswerRoundTrip<HttpSavedResponseDto>, R"({"protocol":"HTTP","body":null})",
       R"({"body":null,"protocol":"HTTP"})"},
      {"saved HTTP response, unknown member", &RequestAnswerRoundTrip<HttpSavedResponseDto>,
       R"({"protocol":"HTTP","handshakeStatus":101,"body":"AAE="})",
       R"({"body":"AAE=","handshakeStatus":101,"protocol":"HTTP"})"},
      {"saved GraphQL response without headers", &RequestAnswerRoundTrip<GraphQlSavedResponseDto>, R"({"protocol":"GRAPHQL"})",
       R"({"duration":0,"protocol":"GRAPHQL","size":0,"status":0})"},
      {"saved GraphQL response with empty headers", &RequestAnswerRoundTrip<GraphQlSavedResponseDto>,
       R"({"protocol":"GRAPHQL","headers":[]})", R"({"duration":0,"headers":[],"protocol":"GRAPHQL","size":0,"status":0})"},
      {"saved gRPC log", &RequestAnswerRoundTrip<GrpcStreamLogSavedResponseDto>, R"({"protocol":"GRPC"})",
       R"({"duration":0,"methodType":"","protocol":"GRPC","size":0,"status":{}})"},
      {"saved gRPC log, events null", &RequestAnswerRoundTrip<GrpcStreamLogSavedResponseDto>, R"({"protocol":"GRPC","events":null})",
       R"({"duration":0,"events":null,"methodType":"","protocol":"GRPC","size":0,"status":{}})"},
      {"saved pair without protocol", &RequestAnswerRoundTrip<SavedRequestResponseDto>,
       R"({"type":"RESPONSE","request":{"protocol":"HTTP"}})",
       R"({"protocol":"","request":{"protocol":"HTTP"},"type":"RESPONSE"})"},
      {"folder item at the root", &RequestAnswerRoundTrip<Storable>, R"({"type":"FOLDER","name":"a"})", R"({"name":"a","type":"FOLDER"})"},
      {"request envelope with a record name", &RequestAnswerRoundTrip<RequestDto>, R"({"type":"HttpRequestDto","protocol":"HTTP"})",
       R"({"protocol":"HTTP","type":"HttpRequestDto"})"},
      {"executed request", &RequestAnswerRoundTrip<ExecutedRequestResponseDto>,
       R"({"protocol":"HTTP","response":{"status":200,"body":""}})", R"({"protocol":"HTTP","response":{"status":200,"body":""}})"},
      {"random long", &RequestAnswerRoundTrip<RandomLongParamValueDto>, R"({"type":"RANDOM_LONG","from":1,"to":10})",
       R"({"from":1,"to":10,"type":"RANDOM_LONG"})"},
      {"random long, null bound kept", &RequestAnswerRoundTrip<ParamValueDto>, R"({"type":"RANDOM_LONG","from":null,"min":"3"})",
       R"({"from":null,"min":"3","type":"RANDOM_LONG"})"},
      {"random date with undeclared bounds", &RequestAnswerRoundTrip<Param>,
       R"({"key":"d","value":{"type":"RANDOM_DATE","min":"2026-01-01","max":"2026-12-31","format":"yyyy"}})",
       R"({"key":"d","value":{"format":"yyyy","max":"2026-12-31","min":"2026-01-01","type":"RANDOM_DATE"}})"},
      {"random date-time", &RequestAnswerRoundTrip<RandomTimeParamValueDto>, R"({"type":"RANDOM_DATE_TIME","from":"2026-01-01T00:00:00Z"})",
       R"({"from":"2026-01-01T00:00:00Z","type":"RANDOM_DATE_TIME"})"},
      {"dictionary, empty list", &RequestAnswerRoundTrip<DictionaryParamValueDto>, R"({"type":"RANDOM_DICTIONARY","dictionary":[]})",
       R"({"dictionary":[],"type":"RANDOM_DICTIONARY"})"},
      {"spreadsheet value", &RequestAnswerRoundTrip<ExcelParamValueDto>, R"({"type":"EXCEL","subType":"row","index":"2","value":"x"})",
       R"({"index":"2","subType":"row","type":"EXCEL","value":"x"})"},
      {"string value", &RequestAnswerRoundTrip<StringParamValueDto>, R"({"value":"abc","type":"DEFAULT","pattern":"[a-z]+"})",
       R"({"pattern":"[a-z]+","type":"DEFAULT","value":"abc"})"},
      {"REST value", &RequestAnswerRoundTrip<RestParamValueDto>, R"({"type":"REST","requestId":9007199254740993,"jsonPath":"$.id"})",
       R"({"jsonPath":"$.id","requestId":9007199254740993,"type":"REST"})"},
      {"test result with a name only", &RequestAnswerRoundTrip<ScriptTestResultDto>, R"({"name":"t"})", R"({"name":"t","passed":false})"},
      {"script not run", &RequestAnswerRoundTrip<ScriptExecutionDto>, R"({"enabled":false})", R"({"enabled":false})"},
      {"GraphQL error without message", &RequestAnswerRoundTrip<GraphQlExecuteError>, R"({"path":["a"],"code":"X"})",
       R"({"code":"X","message":""})"},
      {"network facts", &RequestAnswerRoundTrip<NetworkMetadataDto>,
       R"({"validUntil":"2027-01-01T00:00:00Z","tls":"TLS13","cipher":"TLS_AES_128_GCM_SHA256","certStatus":"VALID",)"
       R"("remoteAddress":"h:443"})",
       R"({"certStatus":"VALID","cipher":"TLS_AES_128_GCM_SHA256","remoteAddress":"h:443","tls":"TLS13",)"
       R"("validUntil":"2027-01-01T00:00:00Z"})"},
      {"WebSocket message", &RequestAnswerRoundTrip<WebSocketMessageEventDto>, R"({"type":"TEXT","payload":"aGk=","sequence":1})",
       R"({"payload":"aGk=","sequence":1,"type":"TEXT"})"},
      {"Socket.IO event", &RequestAnswerRoundTrip<SocketIoMessageEventDto>, R"({"payload":{"b":1,"a":"x"},"eventName":"msg"})",
       R"({"eventName":"msg","payload":{"a":"x","b":1}})"},
      {"gRPC settings", &RequestAnswerRoundTrip<GrpcRequestSettingsDto>, R"({"tlsEnabled":false,"connectionTimeoutMs":0,"authority":""})",
       R"({"authority":"","connectionTimeoutMs":0,"tlsEnabled":false})"},
      {"TLS settings", &RequestAnswerRoundTrip<SSLSettingsDto>,
       R"({"protocolsDisabled":["TLS10","SSL30"],"cipherSuites":["TLS_AES_256_GCM_SHA384",7],"SSLEnabled":true})",
       R"({"SSLEnabled":true,"cipherSuites":["TLS_AES_256_GCM_SHA384",7],"protocolsDisabled":["TLS10","SSL30"]})"},
  };
  for (const auto& c : cases) {
    // The comparison is of text, so key order and spacing count as much as values. A failing row
    // does not end the loop, and the rows after it are still checked.
    EXPECT_EQ(c.round_trip(c.in), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zevu::api
