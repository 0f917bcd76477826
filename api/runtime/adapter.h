// Body decoding and response writing shared by the generated operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/runtime/exchange.h"
#include "api/runtime/json.h"

namespace zevu::api {

// Largest JSON request body read into memory.
inline constexpr size_t kMaxJsonBody = 64u << 20;

// Reads the whole request body (at most `limit` bytes; more answers 413).
Result<std::string> ReadBody(Exchange& ex, size_t limit);

// Checks the media type of a JSON body: "application/json" exactly (before
// any ";" parameters); anything else answers 415.
Status CheckJsonMediaType(Exchange& ex);

enum class BodyOutcome { kValue, kEmptyLength, kNoValue };

// Reads and parses a JSON body. kEmptyLength: the declared length is 0 (or
// there is no body at all): nothing is read and no media type is checked.
// kNoValue: the body holds no JSON value at all ("EOF").
Result<BodyOutcome> ReadJsonBody(Exchange& ex, json::Node& node, std::string& text);

// Decodes the body of a JSON-kind operation into `body`, which may already
// hold path values (map bodies). With `optional`, a body without any JSON
// value leaves `body` absent.
template <class T>
Status DecodeJsonBody(Exchange& ex, std::optional<T>& body, T initial, bool optional) {
  json::Node node;
  std::string text;
  ZEVU_ASSIGN_OR_RETURN(BodyOutcome outcome, ReadJsonBody(ex, node, text));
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

// The body of a multipart operation: the request's part stream, not yet read.
struct MultipartBody {
  Exchange* exchange = nullptr;
  std::string media_type;  // "multipart/form-data" or "multipart/mixed"
  std::string boundary;
  ByteSource& Stream() const { return exchange->Body(); }
};

// Opens the multipart body: the Content-Type must name multipart/form-data
// or multipart/mixed with a boundary parameter.
Result<MultipartBody> OpenMultipart(Exchange& ex);

// The body of a raw operation: the request body stream itself, not yet read.
struct RawBody {
  Exchange* exchange = nullptr;
  ByteSource& Stream() const { return exchange->Body(); }
};

// Writers.
// JSON: the whole body is encoded before anything is written, so an
// encoding failure is still answered as an error.
template <class T>
Status WriteJson(Exchange& ex, int status, const T& value,
                 std::string_view content_type = "application/json") {
  json::Out out;
  ZEVU_RETURN_IF_ERROR(Encode(out, value));
  out.str() += '\n';
  ex.SetHeader("Content-Type", content_type);
  ex.WriteStatus(status);
  return ex.Write(out.str());
}

// No body: only the status.
Status WriteEmpty(Exchange& ex, int status);

// Download: headers already set by the caller except Content-Type and
// Content-Length; streams `body` in pieces and closes it once.
Status WriteDownload(Exchange& ex, const std::shared_ptr<ByteSource>& body, int64_t content_length,
                     std::string_view content_type = "application/octet-stream");

// A byte source over a string (tests, small downloads).
std::shared_ptr<ByteSource> StringSource(std::string data);

// The answer when an operation returned neither a response nor an error.
Error NoResponse(std::string_view operation);

}  // namespace zevu::api
