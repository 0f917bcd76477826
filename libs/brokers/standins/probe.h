// The stand-in families' check of a broker: a TCP connection to its
// address, the family's greeting (if the protocol has the client speak
// first), and any answer at all from the broker, all within the caller's
// Context. A server that accepts and never answers fails when the context
// ends.
#pragma once

#include <cstdint>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::standins {

struct Endpoint {
  std::string host;
  uint16_t port = 0;
  std::string hello;  // sent once connected; may be empty
};

// The first address of a list ("a:1,b:2"), without a scheme ("nats://"),
// user-info or path; `default_port` when it names none. An address that
// cannot be read gives an error.
Result<Endpoint> ParseAddress(std::string_view address, uint16_t default_port);

Status Probe(const Context& ctx, const Endpoint& e);

}  // namespace zevu::standins
