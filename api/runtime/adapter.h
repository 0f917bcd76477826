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
#include "libs/common/json/codec.h"

namespace zevu::api {

// Checks the media type of a JSON body: "application/json" exactly (before
// any ";" parameters); anything else answers 415.
Status CheckJsonMediaType(http::Exchange& ex);

// Whether a JSON body is to be decoded: false when the declared length is 0
// (or there is no body at all), when nothing is read and no media type is
// checked; else the media type must be JSON (415 otherwise).
Result<bool> HasJsonBody(http::Exchange& ex);

// The 400 answer for a body the JSON layer could not decode: type
// mismatches and syntax faults in the interface's wording, anything else
// (end of input, a union that refuses its value) with its own text; a body
// whose decoded form would outgrow its budget answers 413.
Error BodyError(const Error& err);

// Decodes the body of a JSON-kind operation into `body`, which may already
// hold path values (map bodies): the first JSON value of the body, whatever
// follows it unread. With `optional`, a body without any JSON value leaves
// `body` absent. What the decode allocates is bounded by
// json::BodyDecodeBudget (413 beyond it).
template <class T>
Status DecodeJsonBody(http::Exchange& ex, std::optional<T>& body, T initial, bool optional) {
  ZEVU_ASSIGN_OR_RETURN(bool has_body, HasJsonBody(ex));
  if (!has_body) {
    body = std::move(initial);
    return {};
  }
  T value = std::move(initial);
  const std::string& text = ex.request().body();
  Status st = json::DecodeStream(text, value, nullptr, json::BodyDecodeBudget(text.size()));
  if (!st) {
    if (optional && st.error().Is(json::kErrEof)) {
      body.reset();
      return {};
    }
    return std::unexpected(BodyError(st.error()));
  }
  body = std::move(value);
  return {};
}

// Opens the multipart body: the Content-Type must name multipart/form-data
// or multipart/mixed (415 otherwise) with a boundary parameter (400
// otherwise). A part that is text and nests deeper than json::kMaxNesting
// answers 400, before any part is read for the operation.
Result<MultipartBody> OpenMultipart(http::Exchange& ex);

// Opens a raw body: a text nested deeper than json::kMaxNesting answers 400.
Result<RawBody> OpenRaw(http::Exchange& ex);

// Writers. `extra` headers (Content-Disposition …) are set by the caller first.
// JSON: the whole body is encoded before anything is written, so an
// encoding failure is still answered as an error.
// Writes a JSON answer already encoded (the text ends with its newline).
Status WriteJsonText(http::Exchange& ex, int status, const std::string& text,
                     std::string_view content_type);
template <class T>
Status WriteJson(http::Exchange& ex, int status, const T& value,
                 std::string_view content_type = "application/json") {
  ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(value, /*newline=*/true));
  return WriteJsonText(ex, status, text, content_type);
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
