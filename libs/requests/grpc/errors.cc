/*
 * Sorts raw gRPC failures into the fixed kinds and turns a kind into the interface's answer.
 * GrpcHTTPError is the last step: it lets interface errors through, has MapServiceError choose a
 * kind, and looks that kind up in a table of catalogue codes. The mapping functions test in a
 * fixed order (deadline, carried status, then words in the text), and the first match wins.
 * Classifying keeps the old error as text only, so a status or deadline must be read before that
 * happens.
 */
#include "libs/requests/grpc/errors.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "libs/common/base/context.h"
#include "libs/common/base/text.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/requests.h"

namespace zevu::grpc_run {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool IsDeadline(const Error& err) { return err.Is(kErrDeadlineExceeded); }

}  // namespace

Error Classified(const Sentinel& kind, std::string_view detail) {
  return Error(std::string(kind.text) + ": " + std::string(detail), Error(kind));
}

std::string_view StatusCodeName(int code) {
  // Indexed by the numeric status code, so the order is fixed: 12 must stay "Unimplemented" and 14
  // "Unavailable".
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",          "Unknown",      "InvalidArgument", "DeadlineExceeded", "NotFound",
      "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted",
      "OutOfRange", "Unimplemented",   "Internal",     "Unavailable",     "DataLoss",         "Unauthenticated"};
  if (code < 0 || code >= static_cast<int>(kNames.size())) return "Code";
  return kNames[static_cast<size_t>(code)];
}

Error StatusError(int code, std::string message) {
  // The text is built before the message is moved into the payload; the other way round it could
  // come out empty.
  std::string text = "rpc error: code = " + std::string(StatusCodeName(code)) + " desc = " + message;
  return Error(std::move(text)).WithPayload(GrpcStatus{code, std::move(message)});
}

std::optional<GrpcStatus> FindStatus(const Error& err) {
  const GrpcStatus* s = err.Find<GrpcStatus>();
  if (s == nullptr) return std::nullopt;
  GrpcStatus out = *s;
  // Behind wrapping texts the whole text stands for the message.
  if (err.cause() != nullptr) out.message = err.message();
  return out;
}

bool IsNetworkError(const Error& err) {
  // The runtime reports transport failures as texts (the system's words
  // for refused, reset and timed-out connections and failed lookups).
  const std::string l = ToLower(err.message());
  // These parts must stay lower-case, since they are searched for in lower-cased text.
  for (std::string_view part : {"connection refused", "no such host", "i/o timeout", "tls:", "connection reset by peer",
                                "connection timed out", "dns resolution failed", "name or service not known"}) {
    if (Contains(l, part)) return true;
  }
  return false;
}

Error MapDialError(const Error& err) {
  // The deadline is tested first, so a timed-out dial whose text also holds "i/o timeout" is a
  // gateway timeout and not a bad gateway.
  if (IsDeadline(err)) return Classified(kErrGrpcGatewayTimeout, err);
  if (IsNetworkError(err)) return Classified(kErrGrpcBadGateway, err);
  return Classified(kErrGrpcRequestSend, err);
}

Error MapReflectionError(const Error& err) {
  if (IsDeadline(err)) return Classified(kErrGrpcGatewayTimeout, err);
  // A status of DeadlineExceeded does not wrap the deadline sentinel, so the check above misses it
  // and it is caught here by code. Other codes fall through to the text rules, which lets Unknown
  // with "tls: handshake" become a bad gateway.
  if (auto st = FindStatus(err)) {
    if (st->code == kStatusDeadlineExceeded) return Classified(kErrGrpcGatewayTimeout, st->message);
    if (st->code == kStatusUnimplemented || st->code == kStatusUnavailable) {
      return Classified(kErrReflectionUnavailable, st->message);
    }
  }
  if (IsNetworkError(err)) return Classified(kErrGrpcBadGateway, err);
  const std::string l = ToLower(err.message());
  // The word "reflection" is required as well: "not found" alone may concern something else, and
  // such an error is returned unchanged.
  if (Contains(l, "reflection") &&
      (Contains(l, "unimplemented") || Contains(l, "not found") || Contains(l, "unavailable"))) {
    return Classified(kErrReflectionUnavailable, err);
  }
  return err;
}

Error MapProtoLoadError(const Error& err) {
  if (err.Is(kErrProtoParse) || err.Is(kErrProtoImportNotFound)) return err;
  // A missing stored definition is turned into a send error with a fixed text here, so it no
  // longer matches kErrGrpcProtoNotFound afterwards.
  if (err.Is(kErrGrpcProtoNotFound)) return Classified(kErrGrpcRequestSend, std::string_view("proto file not found"));
  return Classified(kErrGrpcRequestSend, err);
}

bool IsMappedGrpcError(const Error& err) {
  for (const Sentinel* k : {&kErrGrpcGatewayTimeout, &kErrGrpcBadGateway, &kErrReflectionUnavailable,
                            &kErrGrpcRequestSend, &kErrProtoParse, &kErrProtoImportNotFound, &kErrGrpcProtoNotFound}) {
    if (err.Is(*k)) return true;
  }
  return false;
}

Error MapServiceError(const Error& err) {
  // An error that already has a kind leaves at once, which keeps it from gaining a second prefix
  // or changing kind by its text.
  if (IsMappedGrpcError(err)) return err;
  if (Error r = MapReflectionError(err); IsMappedGrpcError(r)) return r;
  if (Error d = MapDialError(err); d.Is(kErrGrpcGatewayTimeout) || d.Is(kErrGrpcBadGateway)) return d;
  return Classified(kErrGrpcRequestSend, err);
}

std::string GrpcErrorCause(const Error& err) {
  std::string text = err.message();
  // One pass in this order, so the order matters: "proto parse error: grpc request send error: x"
  // loses both prefixes and gives "x", while the reverse nesting keeps "proto parse error: x". A
  // kind followed by ": " and nothing else is left as it is.
  for (std::string_view kind : {kErrProtoParse.text, kErrProtoImportNotFound.text, kErrReflectionUnavailable.text,
                                kErrGrpcBadGateway.text, kErrGrpcGatewayTimeout.text, kErrGrpcRequestSend.text}) {
    if (text == kind) {
      text.clear();
    } else if (text.size() > kind.size() + 2 && text.starts_with(kind) && text.compare(kind.size(), 2, ": ") == 0) {
      text.erase(0, kind.size() + 2);
    }
  }
  return text;
}

Error GrpcHTTPError(const log::Logger&, const Error& err, std::optional<apierror::Details> details) {
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  Error e = MapServiceError(err);
  struct Row {
    const Sentinel* kind;
    std::string_view code;
    bool with_cause;
  };
  // Each of the seven kinds has a row. with_cause is false where the answer takes no argument, as
  // for a file that is not found.
  static constexpr Row kRows[] = {
      {&kErrProtoParse, apierror::kProtoParseError, true},
      {&kErrProtoImportNotFound, apierror::kProtoImportNotFound, true},
      {&kErrReflectionUnavailable, apierror::kReflectionUnavailable, true},
      {&kErrGrpcBadGateway, apierror::kGrpcBadGateway, true},
      {&kErrGrpcGatewayTimeout, apierror::kGrpcGatewayTimeout, true},
      {&kErrGrpcProtoNotFound, apierror::kFileNotFound, false},
      {&kErrGrpcRequestSend, apierror::kRequestSendError, true},
  };
  for (const Row& row : kRows) {
    if (!e.Is(*row.kind)) continue;
    std::vector<apierror::Arg> args;
    if (row.with_cause) args.emplace_back(GrpcErrorCause(e));
    // Moving args and details inside the loop is fine because the first matching row returns.
    return apierror::ToHTTPError(apierror::New(row.code, std::move(args), {}, 0, std::move(details)));
  }
  return apierror::ToHTTPError(apierror::New(apierror::kRequestSendError, {GrpcErrorCause(e)}, {}, 0, details));
}

}  // namespace zevu::grpc_run
