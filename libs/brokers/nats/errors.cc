/*
 * Turns a service failure into the HTTP error a handler answers. Errors that already carry an
 * answer are settled first, then a few sentinels, then the message text is searched for known
 * phrases in a fixed order where the first match wins. The name shown in a message is taken from
 * the handler's details or cut out of the text. What matches nothing is logged and answered as an
 * internal error, so rewording a service's error text can change its status.
 */
#include "libs/brokers/nats/errors.h"

#include "libs/brokers/repeat/repeat.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/nats.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::nats {
namespace {

// Static storage, so the span from ErrorTable stays valid for the whole run.
constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&repeat::kErrTooManyIterations, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyJobs, apierror::kValidationError, repeat::kTooManyJobsStatus, true},
};

// Plain substring search that minds letter case: "Stream not found" would not match "stream not
// found".
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Status 0 leaves the code's own status in place, such as 404 for a missing broker. An answer that
// needs another status has to build its APIError itself, as MapError does for too many jobs.
Error Answer(std::string_view code, std::vector<apierror::Arg> args, apierror::Details details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

// Returns a view into the caller's text, so the result must be copied before that text goes away.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

std::string NameFromDetailsOrMessage(const apierror::Details& details, std::string_view message,
                                     std::string_view prefix, std::string_view stop, std::string_view key) {
  if (auto it = details.find(std::string(key)); it != details.end()) {
    // An empty text, or a detail of another type, counts as missing and the message is searched
    // instead.
    if (const auto* s = std::get_if<std::string>(&it->second); s != nullptr && !s->empty()) return *s;
  }
  size_t start = message.find(prefix);
  if (start == std::string_view::npos) return "";
  std::string_view rest = message.substr(start + prefix.size());
  if (!stop.empty()) {
    // With prefix "stream not found: " and stop ":", the text "stream not found: s2: nats: stream
    // not found" leaves "s2". Without a stop the rest of the text is the name.
    if (size_t end = rest.find(stop); end != std::string_view::npos) rest = rest.substr(0, end);
  }
  return std::string(Trim(rest));
}

Error MapError(const log::Logger* logger, const Error& err, const apierror::Details& details) {
  // These first two checks keep an answer chosen earlier from being chosen again by its text.
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  const std::string& text = err.message();
  // Before the texts below: a parameter's reason may hold any of them.
  if (err.Is(core::params::kErrUnresolvedParameter)) return Answer(apierror::kValidationError, {text}, details);
  // Built apart from Answer because it carries its own status.
  if (err.Is(repeat::kErrTooManyJobs)) {
    return apierror::ToHTTPError(
        apierror::New(apierror::kValidationError, {text}, {}, repeat::kTooManyJobsStatus, details));
  }
  auto name = [&](std::string_view key, std::string_view prefix, std::string_view stop = {}) {
    return NameFromDetailsOrMessage(details, text, prefix, stop, key);
  };
  if (err.Is(core::brokers::kErrStorageBrokerNotFound) || Has(text, "nats broker not found") ||
      Has(text, "broker not found:")) {
    return Answer(apierror::kBrokerNotFound, {}, details);
  }
  if (Has(text, "stream already exists")) {
    return Answer(apierror::kNatsStreamDuplicate, {name("streamName", "stream already exists: ")}, details);
  }
  // The server's "nats: stream not found" lacks the colon and space of the prefix, so there the
  // name can come only from the details.
  if (Has(text, "stream not found")) {
    return Answer(apierror::kNatsStreamNotFound, {name("streamName", "stream not found: ", ":")}, details);
  }
  // The name comes from the details alone; the text is not cut here.
  if (Has(text, "stream has children") || Has(text, "stream has consumers")) {
    std::string stream;
    if (auto it = details.find("streamName"); it != details.end()) {
      if (const auto* s = std::get_if<std::string>(&it->second)) stream = *s;
    }
    return Answer(apierror::kNatsStreamHasChildren, {stream}, details);
  }
  if (Has(text, "subject not found")) {
    return Answer(apierror::kNatsSubjectNotFound, {name("subjectName", "subject not found in stream: ")}, details);
  }
  if (Has(text, "consumer in work")) {
    return Answer(apierror::kNatsConsumerInWork, {name("consumerName", "consumer in work: ")}, details);
  }
  // Catches the sentinel by identity, since its wording may hold none of the phrases below, as in
  // "iteration must be at most 10000".
  if (err.Is(repeat::kErrTooManyIterations)) return Answer(apierror::kValidationError, {text}, details);
  for (std::string_view v :
       {"stream name is required", "streamName is required", "subjectName is required", "message body is required",
        "allowRollup requires", "ackPolicy: unknown value", "deliverPolicy: unknown value",
        "replayPolicy: unknown value", "too many iterations", "too many repeated sends"}) {
    if (Has(text, v)) return Answer(apierror::kValidationError, {text}, details);
  }
  if (Has(text, "failed to connect to nats") || Has(text, "nats connection is not established") ||
      Has(text, "failed to create jetstream")) {
    return Answer(apierror::kNatsInternalError, {text}, details);
  }
  // A short, broad word, tested after the more telling phrases so that it does not take their
  // failures.
  if (Has(text, "convert")) return Answer(apierror::kNatsMessageConvert, {text}, details);
  // The logger may be null; the answer is the same without it.
  if (logger != nullptr) logger->Error("nats handler error", {log::Err(err)});
  return Answer(apierror::kNatsInternalError, {text}, details);
}

Error InvalidBodyError() {
  return Answer(apierror::kValidationError, {std::string("invalid request body")}, {{"field", std::string("body")}});
}

Error BrokerNameRequiredError() {
  return Answer(apierror::kValidationError, {std::string("brokerName is required")},
                {{"field", std::string("brokerName")}});
}

Error ValidationError(std::string_view message, std::string_view field) {
  apierror::Details d;
  // Without a field the details stay empty, so no blank "field" reaches the caller.
  if (!field.empty()) d["field"] = std::string(field);
  return Answer(apierror::kValidationError, {std::string(message)}, std::move(d));
}

}  // namespace zevu::nats
