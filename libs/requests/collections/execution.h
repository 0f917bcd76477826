// Requests run through the HTTP pipeline on behalf of the collections:
// GraphQL operations over HTTP, schema introspection, and a saved
// response's request sent again with the window's changes.
//
// GraphQL: the operation goes out as a POST whose JSON body holds
// "operationName" (when it has a non-empty one), "query" and "variables"
// (when it carries some), with the request's headers, authorization,
// parameters, scripts and settings (strict parser, timeout, TLS); the
// answer is split into data, errors and extensions. An HTTP status outside
// 2xx is no failure. The schema fetch sends the standard introspection
// query and answers the schema with the facts of the fetch; an answer with
// errors fails with "introspection error: " and the first message.
//
// Credentials the window sends back masked are taken from the stored
// request its id names (RequestStore::FillCredentials), so a request shown
// with its password hidden is still sent with it.
//
// Re-execution, of saved HTTP and GraphQL responses only ("execute
// response is not supported for protocol X" otherwise): the saved
// response's request as the window changed it is sent with the
// authorization and the parameters of the stored request that owns the
// response (the changed request's own parameters, when it has some, in
// their place), the parameters resolved as any send resolves them. The
// answer shows the request as it went out, its credentials masked.
//
// Keeps no state between calls: safe from any thread.
#pragma once

#include <memory>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/ExecutedRequestResponseDto.h"
#include "libs/common/model/gen/GraphQlExecuteResponseDto.h"
#include "libs/common/model/gen/GraphQlIntrospectionRequestDto.h"
#include "libs/common/model/gen/GraphQlModifiedRequestDto.h"
#include "libs/common/model/gen/GraphQlRequestDto.h"
#include "libs/common/model/gen/GraphQlSavedResponseDto.h"
#include "libs/common/model/gen/GraphQlSchemaDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/common/model/gen/ModifiedRequestDto.h"
#include "libs/requests/collections/requests.h"

namespace zevu::http_run {
class RequestService;
}

namespace zevu::requests::collections {

// The HTTP request of a GraphQL request ("request body is nil" without one).
Result<api::HttpRequestDto> BuildGraphQLHTTPRequest(const api::GraphQlRequestDto* request);
// The GraphQL result of an HTTP answer fetched at `fetched_at` ("unmarshal
// json: ..." for a body that is no JSON object).
Result<api::GraphQlExecuteResponseDto> ParseGraphQLExecuteResponse(const api::HttpResponseDto* response,
                                                                    const json::Time& fetched_at);
api::GraphQlRequestDto GraphQLRequestFromModified(const api::GraphQlModifiedRequestDto& modified);
api::GraphQlSavedResponseDto GraphQLSavedFromExecute(const api::GraphQlExecuteResponseDto* result);
// The introspection query text.
std::string_view IntrospectionQuery();

class RequestRunner {
 public:
  // `store` may be null: then nothing is taken from stored requests and no
  // saved response is found.
  RequestRunner(std::shared_ptr<http_run::RequestService> pipeline, std::shared_ptr<const RequestStore> store);

  Result<api::GraphQlExecuteResponseDto> SendGraphQLRequest(const Context& ctx, api::GraphQlRequestDto request) const;
  Result<api::GraphQlSchemaDto> GetGraphQLSchema(const Context& ctx, api::GraphQlIntrospectionRequestDto request) const;
  Result<api::ExecutedRequestResponseDto> ExecuteResponseRequest(const Context& ctx, int64_t response_id,
                                                                 const api::ModifiedRequestDto& modified) const;

 private:
  Result<api::ExecutedRequestResponseDto> ExecuteHTTP(const Context& ctx, const RequestStore::ResponseAndRequest& saved,
                                                      const std::string& modified) const;
  Result<api::ExecutedRequestResponseDto> ExecuteGraphQL(const Context& ctx,
                                                         const RequestStore::ResponseAndRequest& saved,
                                                         const std::string& modified) const;

  std::shared_ptr<http_run::RequestService> pipeline_;
  std::shared_ptr<const RequestStore> store_;
};

}  // namespace zevu::requests::collections
