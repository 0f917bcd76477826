// The body and download types request objects and response types hold: light
// enough for every operation header (the exchange itself stays declared only).
#pragma once

#include <cstddef>
#include <string>

#include "libs/common/base/error.h"

namespace zevu::http {
class Exchange;
}  // namespace zevu::http

namespace zevu::api {

// The body of a multipart operation: the request's part stream, not yet read.
struct MultipartBody {
  http::Exchange* exchange = nullptr;
  std::string media_type;  // "multipart/form-data" or "multipart/mixed"
  std::string boundary;
  // The parts as sent, boundaries included.
  const std::string& Data() const;
};

// The body of a raw operation: the request body stream itself, not yet read.
struct RawBody {
  http::Exchange* exchange = nullptr;
  const std::string& Data() const;
};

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
