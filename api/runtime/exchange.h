// The slice of an HTTP exchange that the generated interface layer uses:
// request values, body stream and response writer. The HTTP server adapts
// its own request/response types to `Exchange`; tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::api {

// Status carried by an error that the central error handler answers with
// that status and {"error": message}.
struct HttpStatus {
  int code = 500;
};

// An error answered with `status` and the message as its text.
Error HttpError(int status, std::string message);
// The status an error asks for: its HttpStatus payload, else 500.
int StatusOf(const Error& err);

// Query values of one request: keys with their values in request order.
class QueryValues {
 public:
  // Parses a raw query string: split at "&", empty pieces skipped, pieces
  // holding ";" dropped, key/value split at the first "=", both
  // percent-decoded with "+" as blank, undecodable pieces dropped. More than
  // 10000 pieces: the whole query is ignored.
  static QueryValues Parse(std::string_view raw);

  // The values given for `key` (exact match), in request order; null when
  // the key does not occur.
  const std::vector<std::string>* Get(std::string_view key) const;
  void Add(std::string key, std::string value);

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
};

// A readable byte stream (request body, download body).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `buf`; 0 at the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Releases the stream; called once, whatever the outcome of the copy.
  virtual void Close() {}
};

class Exchange {
 public:
  virtual ~Exchange() = default;

  // Request.
  virtual std::string_view Method() const = 0;
  // The request path as sent (before decoding), without the query.
  virtual std::string_view Path() const = 0;
  // The text the route matched for the placeholder `name` ("" when none).
  virtual std::string_view PathValue(std::string_view name) const = 0;
  virtual const QueryValues& Query() const = 0;
  // A request header (name matched ignoring case), or nullopt.
  virtual std::optional<std::string_view> Header(std::string_view name) const = 0;
  // The declared body length: -1 when unknown (chunked), 0 when there is no body.
  virtual int64_t ContentLength() const = 0;
  // The request body stream.
  virtual ByteSource& Body() = 0;

  // Response.
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  // Writes the status line; later calls are ignored.
  virtual void WriteStatus(int status) = 0;
  virtual Status Write(std::string_view bytes) = 0;
  virtual bool Committed() const = 0;
};

// A route handler: binds the request and runs the operation.
using RouteHandler = std::function<Status(Context&, Exchange&)>;

// Where the route table registers its routes (the HTTP server's router).
class RouteSink {
 public:
  virtual ~RouteSink() = default;
  // `path` in router syntax: ":name" placeholders, "*" wildcards.
  virtual void Add(std::string_view method, std::string path, std::string_view operation_id,
                   RouteHandler handler) = 0;
};

}  // namespace zevu::api
