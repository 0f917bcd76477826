// The steps that turn a request description into what goes on the wire,
// called in this order by the pipeline: the body, then (on the outgoing
// request made from method, URL and body) the headers, the query and the
// authorization.
//
//   ZEVU_ASSIGN_OR_RETURN(BuiltBody body, BuildBody(request.body));
//   OutgoingRequest out{.method = "POST", .url = url, .body = body.bytes};
//   ApplyHeaders(out, request.headers, request.body, body.boundary);
//   ApplyQuery(out, request.httpParams);
//   ApplyAuthorization(out, request.authorization);
//
// Bodies of each kind:
//   NONE (or none)   no body
//   RAW              the content's bytes; empty content: no body
//   FILE             file.bytes (no file or no bytes: an empty body)
//   GRAPH_QL         {"operationName","query","variables"} as JSON; an
//                    empty query: no body
//   FORM_DATA        multipart/form-data with a fresh 60-digit boundary
//   FORM_URLENCODED  name=value&… of the enabled rows, in row order
// Every body is held whole, so its length is known.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/HttpAuthorization.h"
#include "libs/common/model/gen/HttpBody.h"
#include "libs/common/model/gen/HttpHeader.h"
#include "libs/common/model/gen/HttpParam.h"
#include "libs/requests/http/outgoing.h"

namespace zevu::http_run {

// The headers every request carries unless a row names them.
inline constexpr std::string_view kDefaultUserAgent = "zevu";

struct BuiltBody {
  std::optional<std::string> bytes;  // none: no body
  std::string boundary;              // FORM_DATA only
};

// 30 bytes of the secure random source as 60 lower-case hex digits.
std::string NewBoundary();

// The body of `body`; `boundary` (FORM_DATA) is a fresh one when empty.
// Failures name the kind: "raw body unmarshal failed: …", "graphql
// variables unmarshal failed: …", "unsupported body type: X".
Result<BuiltBody> BuildBody(const std::optional<api::HttpBody>& body, std::string_view boundary = {});

// The content type that goes with the body when no row sets one, or none.
std::optional<std::string> ContentTypeFor(const api::HttpBody& body);

// Defaults (Accept */*, Connection keep-alive, User-Agent), the body's
// content type, then the enabled rows in order (a later row of a name
// replaces an earlier one). A row with no "enabled" counts as enabled; a
// disabled row is not sent and holds back no default.
void ApplyHeaders(OutgoingRequest& out, const std::optional<std::vector<api::HttpHeader>>& rows,
                  const std::optional<api::HttpBody>& body, std::string_view boundary);

// The URL's own query with each enabled row's value in place of the
// values of its name, written back sorted by name and form-encoded. No
// rows (absent): the URL is left as it is.
void ApplyQuery(OutgoingRequest& out, const std::optional<std::vector<api::HttpParam>>& rows);

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Basic, Bearer or AWS Signature V4 (signed at `now`, the system clock
// when none). An authorization that cannot be read, or a signature that
// cannot be made, leaves the request as it is.
void ApplyAuthorization(OutgoingRequest& out, const std::optional<api::HttpAuthorization>& auth,
                        const Clock& now = nullptr);

}  // namespace zevu::http_run
