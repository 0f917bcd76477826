// The error a driver plug-in reports in an answer, as the backend carries
// it: inside an Error (as its payload) so that the database operations can
// find it anywhere along a wrapped chain and map its code.
#pragma once

#include <string>

#include "libs/common/base/error.h"

namespace zevu::drivers {

// Kinds of the host's own failures, found with Error::Is along a chain; the
// texts stay as the host writes them.
inline constexpr Sentinel kErrUnknownDriver{"unknown driver"};
// No program for the driver (not installed, vanished, unreadable).
inline constexpr Sentinel kErrDriverNotInstalled{"driver binary not found"};
// The program did not start or did not prove to be the driver.
inline constexpr Sentinel kErrDriverStart{"driver did not start"};
// No open connection under the id, or its process is gone.
inline constexpr Sentinel kErrUnknownConnection{"unknown connection"};
// A call that got no answer: the program died, the channel broke.
inline constexpr Sentinel kErrDriverTransport{"driver call failed"};
// An answer larger than a driver message may be: the driver is fine.
inline constexpr Sentinel kErrResultTooLarge{"result too large"};

// The kind a host failure is tagged with (a payload of the outermost error
// the host makes, so the texts and causes stay as they are).
struct HostFailure {
  const Sentinel* kind = nullptr;
};
inline Error Tagged(Error e, const Sentinel& kind) { return std::move(e).WithPayload(HostFailure{&kind}); }
inline Error Tagged(std::string text, const Sentinel& kind) { return Tagged(Error(std::move(text)), kind); }
// The kind of the nearest tagged error along `err`'s chain, or null.
inline const Sentinel* HostFailureKind(const Error& err) {
  const HostFailure* f = err.Find<HostFailure>();
  return f != nullptr ? f->kind : nullptr;
}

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
