// The target a user types for a gRPC request, turned into what the runtime
// dials: "host:port" ("[v6]:port" for IPv6), or a "unix:"/"dns:" target as
// typed; a scheme ("grpc", "grpcs", "https", "http") chooses the default
// port and, unless the settings say otherwise, TLS with the host as the
// expected server name. No gRPC header here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/GrpcRequestSettingsDto.h"

namespace zevu::grpc_run {

struct Endpoint {
  std::string target;
  api::GrpcRequestSettingsDto settings;  // a copy, completed by the scheme
};

// Fails with "target is empty", "invalid target %q", "invalid target %q: …"
// or "unsupported scheme %q in target %q". The caller's settings are not
// changed.
Result<Endpoint> ResolveGrpcEndpoint(std::string_view target, const api::GrpcRequestSettingsDto* settings);
// The target alone, for a URL without settings.
Result<std::string> ReflectionTarget(std::string_view url);

// "localhost" (any case) and loopback address literals.
bool IsLoopbackHost(std::string_view host);

struct HostPort {
  std::string host;
  std::string port;
  bool tls = false;  // the scheme calls for TLS
};
Result<HostPort> ParseGrpcHostPort(std::string_view target);

// The largest message a connection receives and sends, in bytes: the
// setting in MiB (absent, 0 or less: 10), never beyond what the runtime
// takes (2 GiB - 1).
int32_t MaxMessageBytes(const api::GrpcRequestSettingsDto& settings);

}  // namespace zevu::grpc_run
