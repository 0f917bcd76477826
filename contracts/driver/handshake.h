// What the backend and a driver plug-in agree on before the contract's
// first call: the plug-in's name in the host's plug-in set, the protocol
// version of the handshake and the magic cookie the backend hands the
// child (so that a driver run by hand refuses to serve).
#pragma once

namespace zevu::driver {

inline constexpr const char* kPluginName = "zevu.driver";
inline constexpr int kProtocolVersion = 1;
inline constexpr const char* kMagicCookieKey = "ZEVU_DRIVER_PLUGIN";
inline constexpr const char* kMagicCookieValue = "zevu-driver-v1";

// The largest message either side sends or takes: room for a page of
// results (at most 1,000 rows) of large values. A driver cuts a page
// short, as far as it must, to stay below kMaxPageBytes.
inline constexpr int kMaxMessageBytes = 256 << 20;
inline constexpr int kMaxPageBytes = kMaxMessageBytes - (1 << 20);

}  // namespace zevu::driver
