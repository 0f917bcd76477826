/*
 * Sends GraphQL operations and schema queries as HTTP POST requests through one shared pipeline,
 * and runs the request behind a saved response again with the client's changes. A GraphQL call is
 * turned into an HTTP request, sent, and its body read back into data, errors and extensions.
 * Credentials must be in place before the HTTP request is built, because building copies them. In
 * the runs that echo the request to the client, masking must wait until the send is over. The
 * store may be absent; then no credentials are filled in and saved responses are not found.
 */
#include "libs/requests/collections/execution.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "libs/common/json/raw.h"
#include "libs/common/model/gen/GraphQlExecutedRequestResponseDto.h"
#include "libs/common/model/gen/GraphQlIntrospectionError.h"
#include "libs/common/model/gen/HttpExecutedRequestResponseDto.h"
#include "libs/common/model/gen/HttpModifiedRequestDto.h"
#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/requests/collections/errors.h"
#include "libs/requests/http/pipeline.h"

namespace zevu::requests::collections {
namespace {

// A GraphQL fragment may not refer to itself, so TypeRef spells out its nesting: seven levels of
// ofType. A type such as [T!]! uses three of them (non-null, list, non-null, then T); with more
// than seven wrappers the named type would be cut off. includeDeprecated keeps deprecated fields
// and enum values in the schema.
constexpr std::string_view kIntrospectionQuery = R"(query IntrospectionQuery {
  __schema {
    queryType { name }
    mutationType { name }
    subscriptionType { name }
    types { ...FullType }
    directives {
      name
      description
      locations
      args { ...InputValue }
    }
  }
}

fragment FullType on __Type {
  kind
  name
  description
  fields(includeDeprecated: true) {
    name
    description
    args { ...InputValue }
    type { ...TypeRef }
    isDeprecated
    deprecationReason
  }
  inputFields { ...InputValue }
  interfaces { ...TypeRef }
  enumValues(includeDeprecated: true) {
    name
    description
    isDeprecated
    deprecationReason
  }
  possibleTypes { ...TypeRef }
}

fragment InputValue on __InputValue {
  name
  description
  type { ...TypeRef }
  defaultValue
}

fragment TypeRef on __Type {
  kind
  name
  ofType {
    kind
    name
    ofType {
      kind
      name
      ofType {
        kind
        name
        ofType {
          kind
          name
          ofType {
            kind
            name
            ofType {
              kind
              name
              ofType {
                kind
                name
              }
            }
          }
        }
      }
    }
  }
})";

// Wraps ready text as the RAW variant of the body union, so that the JSON built here is handed on
// as text. Both the operations and the schema query use it.
api::HttpBody RawBody(std::string content) {
  api::RawHttpBody raw;
  raw.type = api::HttpBodyType("RAW");
  raw.content = std::move(content);
  api::HttpBody body;
  (void)body.FromRawHttpBody(raw);
  return body;
}

// Copies field by field because the two header types are separate generated classes. Order,
// duplicates and disabled rows are kept; choosing what to send is left to the pipeline. A field
// added to both types must be added here and in GraphQLHeaders.
std::vector<api::HttpHeader> HttpHeaders(const std::vector<api::GraphQlHeaderDto>& rows) {
  std::vector<api::HttpHeader> out;
  out.reserve(rows.size());
  for (const auto& h : rows) {
    api::HttpHeader r;
    r.description = h.description;
    r.enabled = h.enabled;
    r.generated = h.generated;
    r.key = h.key;
    r.value = h.value;
    out.push_back(std::move(r));
  }
  return out;
}

// The reverse of HttpHeaders, used for headers that come back with a response and for those of a
// modified request.
std::vector<api::GraphQlHeaderDto> GraphQLHeaders(const std::vector<api::HttpHeader>& rows) {
  std::vector<api::GraphQlHeaderDto> out;
  out.reserve(rows.size());
  for (const auto& h : rows) {
    api::GraphQlHeaderDto r;
    r.description = h.description;
    r.enabled = h.enabled;
    r.generated = h.generated;
    r.key = h.key;
    r.value = h.value;
    out.push_back(std::move(r));
  }
  return out;
}

// A missing body, one marked null and one without bytes all give "", so callers cannot tell them
// apart.
std::string BodyText(const api::HttpResponseDto& response) {
  return response.body && !response.body->null ? response.body->data : std::string();
}

// The member `key` of `obj` when it is a JSON object.
std::optional<std::map<std::string, api::AnyJson>> ObjectMember(const json::RawObject& obj, std::string_view key) {
  const std::string* raw = obj.Find(key);
  // A missing member is no error: the caller leaves its field unset.
  if (raw == nullptr) return std::nullopt;
  std::string_view t = *raw;
  // Skips the four characters JSON counts as white space, since the member's raw text may begin
  // with them.
  while (!t.empty() && (t.front() == ' ' || t.front() == '\n' || t.front() == '\t' || t.front() == '\r')) {
    t.remove_prefix(1);
  }
  // Only an object goes on to be decoded. `null`, `[]` and `"x"` give no map, just as a missing
  // member does.
  if (!t.starts_with('{')) return std::nullopt;
  std::map<std::string, api::AnyJson> out;
  // Text that starts like an object but does not decode also counts as absent, so a bad "data" or
  // "extensions" member does not fail the whole answer.
  if (!json::Decode(*raw, out)) return std::nullopt;
  return out;
}

// A template because the HTTP and the GraphQL request are separate types. It changes the request
// in place, so call it only after the request has been sent.
template <class T>
void MaskAnswer(T& request) {
  RequestSecrets::MaskIn(request);
}

}  // namespace

// The view points at a constant of static storage, so it stays valid for the life of the program.
std::string_view IntrospectionQuery() { return kIntrospectionQuery; }

// Turns a GraphQL operation into a POST with a JSON body. With the name Q and no variables the
// body holds operationName and query; without a name, query alone. Credentials are copied as they
// are at this moment, so fill them in first.
Result<api::HttpRequestDto> BuildGraphQLHTTPRequest(const api::GraphQlRequestDto* request) {
  if (request == nullptr) return Fail("request body is nil");
  // Keys in alphabetical order.
  json::RawObject body;
  const auto& op = request->operation;
  // An empty name is left out like a missing one, so the server is not asked to pick an operation
  // called "".
  if (op.operationName && !op.operationName->empty()) {
    ZEVU_ASSIGN_OR_RETURN(std::string name, json::Encode(*op.operationName));
    body.Set("operationName", std::move(name));
  }
  // Encoding escapes the quotes and line breaks of the query text. The key is written even when
  // the query is empty.
  ZEVU_ASSIGN_OR_RETURN(std::string query, json::Encode(op.query));
  body.Set("query", std::move(query));
  if (op.variables) {
    ZEVU_ASSIGN_OR_RETURN(std::string variables, json::Encode(*op.variables));
    body.Set("variables", std::move(variables));
  }
  api::HttpRequestDto out;
  out.method = api::HttpMethod(api::HttpMethod::kPost);
  out.protocol = api::RequestType(api::RequestType::kHttp);
  out.url = request->url;
  out.authorization = request->authorization;
  out.params = request->params;
  out.scripts = request->scripts;
  out.id = request->id;
  if (request->headers) out.headers = HttpHeaders(*request->headers);
  out.httpParams = std::vector<api::HttpParam>{};
  out.body = RawBody(body.ToJson());
  // Only these three settings are carried over, and a request without settings stays without them,
  // so the pipeline sees that none were given.
  if (request->settings) {
    api::HttpRequestSettingsDto settings;
    settings.enableStrictHttpParser = request->settings->enableStrictHttpParser;
    settings.requestTimeout = request->settings->requestTimeout;
    settings.ssl = request->settings->ssl;
    out.settings = std::move(settings);
  }
  return out;
}

// Reads an HTTP answer as a GraphQL result. Neither the HTTP status nor a list of GraphQL errors
// makes it fail; both are passed on as part of the result. It fails on a null response, on a body
// that is not a JSON object, and on an "errors" member that does not decode.
Result<api::GraphQlExecuteResponseDto> ParseGraphQLExecuteResponse(const api::HttpResponseDto* response,
                                                                    const json::Time& fetched_at) {
  if (response == nullptr) return Fail("http response is nil");
  api::GraphQlExecuteResponseDto out;
  std::vector<api::HttpHeader> headers;
  if (response->headers) {
    // The answer's headers come as key and value only, so the flags that a header row also has are
    // set here.
    for (const auto& [key, value] : *response->headers) {
      api::HttpHeader h;
      h.key = key;
      h.value = value;
      h.enabled = true;
      h.generated = false;
      headers.push_back(std::move(h));
    }
  }
  out.headers = std::move(headers);
  const std::string body = BodyText(*response);
  // An empty body is accepted: data, extensions and errors stay unset, while status, duration and
  // the rest are still filled in.
  if (!body.empty()) {
    auto obj = json::RawObject::Parse(body);
    if (!obj) return Fail(Wrap("unmarshal json", obj.error()));
    out.data = ObjectMember(*obj, "data");
    out.extensions = ObjectMember(*obj, "extensions");
    // A missing or null "errors" leaves the field unset, while `[]` gives an empty list. Unlike
    // data, a list of the wrong shape fails the read.
    if (const std::string* errors = obj->Find("errors"); errors != nullptr && *errors != "null") {
      std::vector<api::GraphQlExecuteError> list;
      ZEVU_RETURN_IF_ERROR(json::Decode(*errors, list));
      out.errors = std::move(list);
    }
  }
  out.httpStatus = response->status;
  out.duration = response->duration;
  out.network = response->network;
  out.scripts = response->scripts;
  out.rawBody = json::Bytes(body);
  // Counts the bytes of the body text held here, so it is 0 for an empty body.
  out.size = static_cast<int64_t>(body.size());
  out.fetchedAt = fetched_at;
  return out;
}

// Starts a sendable request from what the client sent. Params and settings are not set here;
// ExecuteGraphQL adds the stored params afterwards.
api::GraphQlRequestDto GraphQLRequestFromModified(const api::GraphQlModifiedRequestDto& modified) {
  api::GraphQlRequestDto out;
  out.protocol = api::RequestType(api::RequestType::kGraphql);
  out.type = api::StorableType("REQUEST");
  out.id = modified.id;
  out.name = modified.name;
  out.url = modified.url;
  out.authorization = modified.authorization;
  out.operation = modified.operation;
  if (modified.headers) out.headers = GraphQLHeaders(*modified.headers);
  return out;
}

// Reduces an execution result to the form of a saved response. For null only the protocol is set.
api::GraphQlSavedResponseDto GraphQLSavedFromExecute(const api::GraphQlExecuteResponseDto* result) {
  api::GraphQlSavedResponseDto out;
  out.protocol = api::RequestType(api::RequestType::kGraphql);
  if (result == nullptr) return out;
  if (result->rawBody && !result->rawBody->null) out.body = result->rawBody->data;
  if (result->headers) out.headers = GraphQLHeaders(*result->headers);
  // The saved form has plain numbers, so a missing size, duration or status becomes 0.
  out.size = result->size.value_or(0);
  out.duration = result->duration.value_or(0);
  out.status = result->httpStatus.value_or(0);
  out.network = result->network;
  out.data = result->data;
  out.errors = result->errors;
  out.extensions = result->extensions;
  return out;
}

// `store` may be null and is tested before use; `pipeline` is used without a test and must not be
// null.
RequestRunner::RequestRunner(std::shared_ptr<http_run::RequestService> pipeline,
                             std::shared_ptr<const RequestStore> store)
    : pipeline_(std::move(pipeline)), store_(std::move(store)) {}

// Takes the request by value because the stored credentials are written into it; the caller's own
// copy keeps what it had.
Result<api::GraphQlExecuteResponseDto> RequestRunner::SendGraphQLRequest(const Context& ctx,
                                                                         api::GraphQlRequestDto request) const {
  if (store_) {
    // A request that has no id yet is looked up under 0.
    ZEVU_RETURN_IF_ERROR(
        store_->FillCredentials(ctx, request.id.value_or(0), GraphqlMapper::kRequestType, request.authorization));
  }
  ZEVU_ASSIGN_OR_RETURN(api::HttpRequestDto http, BuildGraphQLHTTPRequest(&request));
  // Taken before the send, so fetchedAt marks the start of the call and not the arrival of the
  // answer.
  const json::Time fetched_at = json::Time::Now();
  ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto response, pipeline_->SendRequest(ctx, http));
  auto out = ParseGraphQLExecuteResponse(&response, fetched_at);
  // Only a failure to read the answer is marked as the server's. A failed send has already
  // returned with the pipeline's own error, so the two get different answers.
  if (!out) return Fail(ServerAnswerError(out.error()));
  return out;
}

// Sends the introspection query with the request's own headers, authorization and settings, then
// takes the schema out of the answer. Failures to read the answer are gathered in one lambda so
// that a single place marks them as the server's.
Result<api::GraphQlSchemaDto> RequestRunner::GetGraphQLSchema(const Context& ctx,
                                                              api::GraphQlIntrospectionRequestDto request) const {
  if (store_) {
    ZEVU_RETURN_IF_ERROR(store_->FillCredentials(ctx, request.requestId.value_or(0), GraphqlMapper::kRequestType,
                                                 request.authorization));
  }
  json::RawObject body;
  ZEVU_ASSIGN_OR_RETURN(std::string query, json::Encode(std::string(kIntrospectionQuery)));
  body.Set("query", std::move(query));
  api::HttpRequestDto http;
  http.method = api::HttpMethod(api::HttpMethod::kPost);
  http.protocol = api::RequestType(api::RequestType::kHttp);
  http.url = request.url;
  http.headers = request.headers;
  http.authorization = request.authorization;
  http.settings = request.settings;
  http.body = RawBody(body.ToJson());
  ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto response, pipeline_->SendRequest(ctx, http));
  const json::Time received = json::Time::Now();
  const std::string text = BodyText(response);

  // Holds what the reading found until it is known to have succeeded; only then is the result
  // filled in.
  struct Introspection {
    std::optional<std::map<std::string, api::AnyJson>> schema;
    bool valid = false;
    std::optional<std::vector<api::GraphQlIntrospectionError>> errors;
  };
  // What the server answered, read; a failure here is the server's answer's, told as it is.
  auto read = [&]() -> Result<Introspection> {
    Introspection answer;
    ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, json::RawObject::Parse(text));
    // The macros in this lambda return from the lambda, not from the method, so their errors still
    // pass through ServerAnswerError below.
    if (const std::string* errors = obj.Find("errors"); errors != nullptr && *errors != "null") {
      std::vector<api::GraphQlIntrospectionError> list;
      ZEVU_RETURN_IF_ERROR(json::Decode(*errors, list));
      answer.errors = std::move(list);
    }
    if (const std::string* data = obj.Find("data"); data != nullptr && *data != "null") {
      ZEVU_ASSIGN_OR_RETURN(json::RawObject d, json::RawObject::Parse(*data));
      answer.schema = ObjectMember(d, "__schema");
      // True only when data holds __schema as an object. With data null or __schema missing the
      // call still succeeds, with valid false and no schema.
      answer.valid = answer.schema.has_value();
    }
    // Checked last and stronger than the data: one reported error fails the call even if a schema
    // came with it. Only the first message is told, as in `introspection error: Cannot query field
    // "__schema"`.
    if (answer.errors && !answer.errors->empty()) {
      return Fail("introspection error: " + answer.errors->front().message);
    }
    return answer;
  };
  auto read_answer = read();
  if (!read_answer) return Fail(ServerAnswerError(read_answer.error()));
  Introspection answer = std::move(*read_answer);
  api::GraphQlSchemaDto out;
  // Can only be unset or an empty list at this point, since any entry has already failed the read.
  out.errors = std::move(answer.errors);
  out.fetchedAt = received;
  out.httpStatus = response.status;
  api::NetworkMetadataDto network;
  network.remoteAddress = request.url;
  out.network = std::move(network);
  out.rawResponse = text;
  out.schema = std::move(answer.schema);
  out.url = request.url.value_or("");
  out.valid = answer.valid;
  return out;
}

// Runs the request of a saved response again with the client's changes. The protocol is that of
// the saved response, not the one the client names, and it decides how the changes are decoded.
Result<api::ExecutedRequestResponseDto> RequestRunner::ExecuteResponseRequest(
    const Context& ctx, int64_t response_id, const api::ModifiedRequestDto& modified) const {
  if (!store_) return Fail(kErrResponseNotFound);
  ZEVU_ASSIGN_OR_RETURN(RequestStore::ResponseAndRequest saved, store_->GetResponseForExecution(ctx, response_id));
  const std::string& type = saved.response.Type;
  if (type != api::RequestType::kHttp && type != api::RequestType::kGraphql) {
    // The client asked for what cannot be done: its mistake, not ours.
    return Fail(ValidationError("execute response is not supported for protocol " + type, "responseId"));
  }
  // The changes come as a union of protocols. Writing them back to JSON lets each branch decode
  // the text into its own type.
  ZEVU_ASSIGN_OR_RETURN(std::string text, modified.MarshalJSON());
  if (type == api::RequestType::kHttp) return ExecuteHTTP(ctx, saved, text);
  return ExecuteGraphQL(ctx, saved, text);
}

// URL, headers, body and method come from the client, the authorization from the stored request.
// The answer carries the request as sent, with its secrets masked.
Result<api::ExecutedRequestResponseDto> RequestRunner::ExecuteHTTP(const Context& ctx,
                                                                   const RequestStore::ResponseAndRequest& saved,
                                                                   const std::string& text) const {
  api::HttpModifiedRequestDto m;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, m));
  ZEVU_ASSIGN_OR_RETURN(RequestStore::SendParts stored, store_->PartsToSend(saved.request));
  api::HttpRequestDto request;
  request.id = m.id;
  request.name = m.name;
  request.url = m.url;
  // A URL as the stored request answers it (its password taken out) is
  // sent whole.
  if (request.url) {
    ZEVU_ASSIGN_OR_RETURN(request.url, store_->secrets().UrlToSend(saved.request, *request.url));
  }
  request.httpParams = m.httpParams;
  request.body = m.body;
  request.headers = m.headers;
  // A change without a method is sent as GET.
  request.method = m.method ? *m.method : api::HttpMethod(api::HttpMethod::kGet);
  request.type = api::StorableType("REQUEST");
  request.protocol = api::RequestType(api::RequestType::kHttp);
  request.authorization = std::move(stored.authorization);
  // The client's params win only if there are some; a missing and an empty set both fall back to
  // the stored ones.
  request.params = m.params && !m.params->empty() ? m.params : std::move(stored.params);
  ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto response, pipeline_->SendRequest(ctx, request));
  // Must stand between the send and the move into the answer: earlier, the pipeline would send the
  // masks; later, the client would get the real values.
  MaskAnswer(request);
  api::HttpExecutedRequestResponseDto executed;
  executed.protocol = api::RequestType(api::RequestType::kHttp);
  executed.request = std::move(request);
  executed.response = std::move(response);
  api::ExecutedRequestResponseDto out;
  out.protocol = api::RequestType(api::RequestType::kHttp);
  ZEVU_RETURN_IF_ERROR(out.FromHttpExecutedRequestResponseDto(executed));
  return out;
}

Result<api::ExecutedRequestResponseDto> RequestRunner::ExecuteGraphQL(const Context& ctx,
                                                                      const RequestStore::ResponseAndRequest& saved,
                                                                      const std::string& text) const {
  api::GraphQlModifiedRequestDto m;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, m));
  ZEVU_ASSIGN_OR_RETURN(RequestStore::SendParts stored, store_->PartsToSend(saved.request));
  api::GraphQlRequestDto request = GraphQLRequestFromModified(m);
  // Masked credentials come from the snapshot they were saved with, else
  // from the stored request; none sent: the stored request's.
  if (request.authorization) {
    api::GraphQlModifiedRequestDto snapshot;
    const std::string column = saved.response.Request.bytes.value_or("");
    // A response saved without a request snapshot is read as {}, which has no authorization. A
    // snapshot that does not decode is passed over in the same way, and the stored request alone
    // fills the masks.
    if (json::Decode(column.empty() ? std::string("{}") : column, snapshot) && snapshot.authorization) {
      // Only what came from the store is opened: a sealed value in the
      // window's own authorization stays as it came.
      ZEVU_RETURN_IF_ERROR(store_->secrets().Open(*snapshot.authorization));
      RequestSecrets::KeepMasked(request.authorization, snapshot.authorization);
    }
    // Runs after the snapshot so that the credentials saved with the response come first; the
    // stored request serves for what is still masked then.
    RequestSecrets::KeepMasked(request.authorization, stored.authorization);
  } else {
    request.authorization = std::move(stored.authorization);
  }
  // The params are the stored ones whatever the client sent, and must be set before the HTTP
  // request is built, which copies them.
  request.params = std::move(stored.params);
  ZEVU_ASSIGN_OR_RETURN(api::HttpRequestDto http, BuildGraphQLHTTPRequest(&request));
  const json::Time started = json::Time::Now();
  ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto response, pipeline_->SendRequest(ctx, http));
  ZEVU_ASSIGN_OR_RETURN(api::GraphQlExecuteResponseDto result, ParseGraphQLExecuteResponse(&response, started));
  // `http` holds its own copy of the credentials and has been sent, so masking `request` now
  // affects only what the client sees.
  MaskAnswer(request);
  api::GraphQlExecutedRequestResponseDto executed;
  executed.protocol = api::RequestType(api::RequestType::kGraphql);
  executed.request = std::move(request);
  // The client gets the result in the form of a saved response, the same kind of record it started
  // from.
  executed.response = GraphQLSavedFromExecute(&result);
  api::ExecutedRequestResponseDto out;
  out.protocol = api::RequestType(api::RequestType::kGraphql);
  ZEVU_RETURN_IF_ERROR(out.FromGraphQlExecutedRequestResponseDto(executed));
  return out;
}

}  // namespace zevu::requests::collections
