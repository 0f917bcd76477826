// What the generated interface layer uses besides the HTTP frame: the
// status-carrying error and byte streams for downloads.
#pragma once

#include <cstddef>
#include <string>

#include "api/runtime/bodies.h"
#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"
#include "libs/common/errors/http_error.h"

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

}  // namespace zevu::api
