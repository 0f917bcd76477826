// The error a driver plug-in reports in an answer, as the backend carries
// it: inside an Error (as its payload) so that the database operations can
// find it anywhere along a wrapped chain and map its code.
#pragma once

#include <string>

#include "libs/common/base/error.h"

namespace zevu::drivers {

struct DriverError {
  std::string Code;
  std::string Message;
  std::string Details;
  bool Retryable = false;

  // Message alone, or "Message: Details".
  std::string Text() const { return Details.empty() ? Message : Message + ": " + Details; }
};

// An Error whose text is the driver error's text and whose payload is it.
inline Error MakeDriverError(DriverError e) {
  std::string text = e.Text();
  return Error(std::move(text)).WithPayload(std::move(e));
}

// The driver error along `err`'s chain, or null.
inline const DriverError* FindDriverError(const Error& err) { return err.Find<DriverError>(); }

}  // namespace zevu::drivers
