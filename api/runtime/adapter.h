// Body decoding and response writing shared by the generated operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/runtime/exchange.h"
#include "api/runtime/json.h"

namespace zevu::api {

// Checks the media type of a JSON body: "application/json" exactly (before
// any ";" parameters); anything else answers 415.
Status CheckJsonMediaType(http::Exchange& ex);

enum class BodyOutcome { kValue, kEmptyLength, kNoValue };

// Reads and parses a JSON body. kEmptyLength: the declared length is 0 (or
// there is no body at all): nothing is read and no media type is checked.
// kNoValue: the body holds no JSON value at all ("EOF").
Result<BodyOutcome> ReadJsonBody(http::Exchange& ex, wire::Node& node);

// Decodes the body of a JSON-kind operation into `body`, which may already
// hold path values (map bodies). With `optional`, a body without any JSON
// value leaves `body` absent.
template <class T>
Status DecodeJsonBody(http::Exchange& ex, std::optional<T>& body, T initial, bool optional) {
  wire::Node node;
  ZEVU_ASSIGN_OR_RETURN(BodyOutcome outcome, ReadJsonBody(ex, node));
  if (outcome == BodyOutcome::kEmptyLength) {
    body = std::move(initial);
    return {};
  }
  if (outcome == BodyOutcome::kNoValue) {
    if (optional) {
      body.reset();
      return {};
    }
    return std::unexpected(HttpError(400, "EOF"));
  }
  T value = std::move(initial);
  ZEVU_RETURN_IF_ERROR(Decode(node, value, ""));
  body = std::move(value);
  return {};
}

// Opens the multipart body: the Content-Type must name multipart/form-data
// or multipart/mixed with a boundary parameter.
Result<MultipartBody> OpenMultipart(http::Exchange& ex);

// Writers. `extra` headers (Content-Disposition …) are set by the caller first.
// JSON: the whole body is encoded before anything is written, so an
// encoding failure is still answered as an error.
template <class T>
Status WriteJson(http::Exchange& ex, int status, const T& value,
                 std::string_view content_type = "application/json") {
  wire::Out out;
  ZEVU_RETURN_IF_ERROR(Encode(out, value));
  out.str() += '\n';
  ex.response().headers().Set("Content-Type", std::string(content_type));
  ex.response().WriteHeader(status);
  return ex.response().Write(out.str());
}

// No body: only the status.
Status WriteEmpty(http::Exchange& ex, int status);

// Download: Content-Type, Content-Length when not 0, then status 200; the
// body is streamed in pieces and closed once, whatever the outcome.
Status WriteDownload(http::Exchange& ex, const std::shared_ptr<ByteSource>& body, int64_t content_length,
                     std::string_view content_type = "application/octet-stream",
                     std::vector<std::pair<std::string, std::string>> headers = {});

// A byte source over a string (tests, small downloads).
std::shared_ptr<ByteSource> StringSource(std::string data);

// The answer when an operation returned neither a response nor an error.
Error NoResponse(std::string_view operation);

}  // namespace zevu::api
