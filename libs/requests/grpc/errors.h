// The failures of the gRPC workbench (calls, stored definitions, method
// listings) that are not the status of a completed call: seven kinds,
// compared by identity (also when wrapped), the rules that sort raw
// failures of connecting, reflection and loading definitions into them,
// and the interface answer of each kind.
//
// A classified error reads "<kind text>: <detail>" and wraps its kind only:
// the detail (a cause's text or a given message) survives as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::grpc_run {

inline constexpr Sentinel kErrGrpcRequestSend{"grpc request send error"};
inline constexpr Sentinel kErrReflectionUnavailable{"reflection unavailable"};
inline constexpr Sentinel kErrGrpcBadGateway{"grpc bad gateway"};
inline constexpr Sentinel kErrGrpcGatewayTimeout{"grpc gateway timeout"};
inline constexpr Sentinel kErrProtoParse{"proto parse error"};
inline constexpr Sentinel kErrProtoImportNotFound{"proto import not found"};
inline constexpr Sentinel kErrGrpcProtoNotFound{"grpc proto not found"};

// "<kind>: <cause text>" / "<kind>: <message>", wrapping the kind.
Error Classified(const Sentinel& kind, std::string_view detail);
inline Error Classified(const Sentinel& kind, const Error& cause) { return Classified(kind, cause.message()); }

// The gRPC status a failure carries (payload of StatusError).
struct GrpcStatus {
  int code = 0;
  std::string message;
};
// A failure that is a gRPC status; its text names code and message
// ("rpc error: code = Unimplemented desc = …").
Error StatusError(int code, std::string message);
// The status carried by `err` or by any error it wraps. `message` is the
// status's own message when `err` is the status error itself, else the
// whole text of `err`.
std::optional<GrpcStatus> FindStatus(const Error& err);
// The name of a status code as the runtime spells it ("Unimplemented").
std::string_view StatusCodeName(int code);

inline constexpr int kStatusUnknown = 2;
inline constexpr int kStatusDeadlineExceeded = 4;
inline constexpr int kStatusNotFound = 5;
inline constexpr int kStatusUnimplemented = 12;
inline constexpr int kStatusUnavailable = 14;

bool IsNetworkError(const Error& err);
Error MapDialError(const Error& err);
Error MapReflectionError(const Error& err);
Error MapProtoLoadError(const Error& err);
bool IsMappedGrpcError(const Error& err);
// Always one of the seven kinds.
Error MapServiceError(const Error& err);
// The error's text without its kind prefixes.
std::string GrpcErrorCause(const Error& err);

// The interface error for `err`: an interface error stays as it is, every
// other failure is classified and answered by its kind's catalogue code
// with `details`.
Error GrpcHTTPError(const log::Logger& logger, const Error& err,
                    std::optional<apierror::Details> details = std::nullopt);

}  // namespace zevu::grpc_run
