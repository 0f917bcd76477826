// What the generated interface layer uses besides the HTTP frame: the
// status-carrying error and byte streams for downloads.
#pragma once

#include <cstddef>
#include <string>

#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/http_error.h"

namespace zevu::api {

// An error answered by the central error handler with `status` and
// {"error": message}.
inline Error HttpError(int status, std::string message) {
  return http::NewHTTPError(status, std::move(message));
}
// The status an error asks for (500 when it names none).
inline int StatusOf(const Error& err) {
  const http::HTTPError* e = http::AsHTTPError(err);
  return e != nullptr ? e->status : 500;
}

// A readable byte stream (download bodies).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `buf`; 0 at the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Releases the stream; called once, whatever the outcome of the copy.
  virtual void Close() {}
};

}  // namespace zevu::api
