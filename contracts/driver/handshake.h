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

}  // namespace zevu::driver
