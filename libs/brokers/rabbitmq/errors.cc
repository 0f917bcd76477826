#include "libs/brokers/rabbitmq/errors.h"

#include "libs/brokers/rabbitmq/client.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/secrets.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/rabbitmq.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::rabbitmq {
namespace {

constexpr core::ErrorMap::Entry kErrors[] = {
    {&kErrQueueAlreadyExists, apierror::kRabbitQueueAlreadyExists},
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrPeekWouldExhaust, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyIterations, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyJobs, apierror::kValidationError, repeat::kTooManyJobsStatus, true},
    {&core::params::kErrUnresolvedParameter, apierror::kValidationError, 0, true},
};

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Error Answer(std::string_view code, std::vector<apierror::Arg> args, apierror::Details details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

// The text of a failure and of every cause it wraps.
std::string FullText(const Error& err) {
  std::string text = err.message();
  for (const Error* c = err.cause(); c != nullptr; c = c->cause()) {
    if (!Has(text, c->message())) text += ": " + c->message();
  }
  return ScrubSecrets(text);
}

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

ErrorFrame::ErrorFrame(log::Logger logger) : map_("rabbitmq handler error", kErrors, logger), logger_(logger) {}

Error ErrorFrame::Map(const Error& err, apierror::Details details, bool log_unknown) const {
  if (map_.Find(err) != nullptr || http::AsHTTPError(err) != nullptr || apierror::FromError(err) != nullptr) {
    return map_.Map(err, std::move(details));
  }
  const std::string text = FullText(err);
  if (err.Is(kErrMessageNotFound)) {
    std::string id;
    if (auto it = details.find("messageId"); it != details.end()) {
      if (const auto* n = std::get_if<int64_t>(&it->second)) id = std::to_string(*n);
      if (const auto* t = std::get_if<std::string>(&it->second)) id = *t;
    }
    return Answer(apierror::kRabbitMessageNotFound, {id}, std::move(details));
  }
  if (err.Is(kErrNodeNotFound)) {
    std::string node = text;
    if (size_t at = text.find(": "); at != std::string::npos) node = text.substr(at + 2);
    return Answer(apierror::kRabbitNodeNotFound, {node}, std::move(details));
  }
  // Failures that only say that the broker cannot be reached are answered
  // without a log line: the health sweeps report them already.
  const bool unreachable = Has(text, "failed to connect") || Has(text, "failed to access management") ||
                           Has(text, "amqp dial") || Has(text, "create connection");
  if (!unreachable && log_unknown) logger_.Error("rabbitmq handler error", {log::F("error", text)});
  return Answer(apierror::kRabbitInternalError, {text}, std::move(details));
}

Error ValidationError(std::string_view message, std::string_view field) {
  apierror::Details d;
  if (!field.empty()) d["field"] = std::string(field);
  return Answer(apierror::kValidationError, {std::string(message)}, std::move(d));
}

Error BrokerNameRequired() { return ValidationError("brokerName is required", "brokerName"); }
Error InvalidBody() { return ValidationError("invalid request body", "body"); }

Result<std::string> DecodePathParam(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return Fail("invalid escape in path value");
    int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
    if (hi < 0 || lo < 0) return Fail("invalid escape in path value");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace zevu::rabbitmq
