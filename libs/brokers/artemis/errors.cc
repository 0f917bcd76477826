/*
 * Turns the failures of the Artemis handlers into HTTP errors with a catalogue code. MapError is
 * an ordered chain in which the first match wins: finished answers, then sentinels mixed with
 * message texts, then the names in the details. The small functions at the end build answers for
 * failures that a handler finds itself, through the same Answer helper. ErrorTable offers the
 * sentinel pairs as data, so a sentinel's code stands both there and in MapError, and the two must
 * agree.
 */
#include "libs/brokers/artemis/errors.h"

#include "libs/brokers/artemis/service.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/errors/codes/artemis.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::artemis {
namespace {

// Holds only failures that have a sentinel. Cases known by their text alone, such as "consumer not
// found" or "already exist", have no row and are found by MapError only.
constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrBrokerMBeanNotFound, apierror::kBrokerNotFound},
    {&kErrAddressMBeanNotFound, apierror::kAddressNotFound},
    {&kErrQueueMBeanNotFound, apierror::kQueueNotFound},
    {&kErrConnectionNotFound, apierror::kConnectionNotFound},
    {&repeat::kErrTooManyIterations, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyJobs, apierror::kValidationError, repeat::kTooManyJobsStatus, true},
    {&core::params::kErrUnresolvedParameter, apierror::kValidationError, 0, true},
};

// Case-sensitive, which is why "already exist" and "AlreadyExists" are tested separately.
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Passes 0 where a status can be given. The one answer with a status of its own, for too many
// jobs, calls apierror::New directly.
Error Answer(std::string_view code, std::vector<apierror::Arg> args, apierror::Details details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

Error MapError(const log::Logger* logger, const Error& err, const apierror::Details& details) {
  // Finished answers leave first, so that their wording is not matched against the texts below and
  // given another code.
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  const std::string& text = err.message();
  // Before the texts below: a parameter's reason may hold any of them.
  if (err.Is(core::params::kErrUnresolvedParameter)) return Answer(apierror::kValidationError, {text}, details);
  if (err.Is(repeat::kErrTooManyJobs)) {
    return apierror::ToHTTPError(
        apierror::New(apierror::kValidationError, {text}, {}, repeat::kTooManyJobsStatus, details));
  }
  // The texts catch failures that carry the wording but not the sentinel. This stands before the
  // tests of the details, so a missing broker is reported as such even when a queue or an address
  // was named.
  if (err.Is(core::brokers::kErrStorageBrokerNotFound) || err.Is(kErrBrokerMBeanNotFound) ||
      Has(text, "artemis broker not found") || Has(text, "broker not found:") || Has(text, "broker mbean not found")) {
    return Answer(apierror::kBrokerNotFound, {}, details);
  }
  if (err.Is(kErrAddressMBeanNotFound) || Has(text, "address mbean not found")) {
    return Answer(apierror::kAddressNotFound, {}, details);
  }
  if (err.Is(kErrQueueMBeanNotFound) || Has(text, "queue mbean not found")) {
    return Answer(apierror::kQueueNotFound, {}, details);
  }
  if (Has(text, "consumer not found")) return Answer(apierror::kConsumerNotFound, {}, details);
  if (err.Is(kErrConnectionNotFound)) return Answer(apierror::kConnectionNotFound, {}, details);
  if (err.Is(repeat::kErrTooManyIterations)) {
    // A copy, because the caller's details are const.
    apierror::Details d = details;
    d["field"] = std::string("iteration");
    return Answer(apierror::kValidationError, {text}, std::move(d));
  }
  if (Has(text, "failed to configure jolokia") || Has(text, "failed to access jolokia") ||
      Has(text, "failed to read broker")) {
    return Answer(apierror::kArtemisConnectionError, {text}, details);
  }
  if (Has(text, "queue management lookup failed")) return Answer(apierror::kQueueOperationError, {text}, details);
  // The details decide whose name is taken. Creating a queue passes both an address and a queue
  // name, and gets the queue's code because "queueName" is asked for.
  if (Has(text, "already exist") || Has(text, "AlreadyExists")) {
    return Answer(details.contains("queueName") ? apierror::kQueueAlreadyExist : apierror::kAddressAlreadyExist, {},
                  details);
  }
  // From here on only the names count, the queue before the address: with both present the answer
  // is a queue error.
  if (details.contains("queueName")) return Answer(apierror::kQueueOperationError, {text}, details);
  if (details.contains("addressName")) return Answer(apierror::kAddressOperationError, {text}, details);
  // Reached only when the details name neither queue nor address. The branches above return
  // without logging, so a handler that wants those failures in the log writes them itself.
  if (logger != nullptr) logger->Error("artemis handler error", {log::Err(err)});
  return Answer(apierror::kBrokerOperationError, {text}, details);
}

Error InvalidBodyError() {
  return Answer(apierror::kValidationError, {"invalid request body"}, {{"field", std::string("body")}});
}

Error BrokerNameRequiredError() {
  return Answer(apierror::kValidationError, {"brokerName is required"}, {{"field", std::string("brokerName")}});
}

Error ValidationError(std::string_view message, std::string_view field) {
  apierror::Details d;
  if (!field.empty()) d["field"] = std::string(field);
  return Answer(apierror::kValidationError, {message}, std::move(d));
}

Error MessageNotFoundError(apierror::Details details) {
  std::string id;
  // The id may be stored as a number or as a string: 42 and "42" both give "message not found:
  // 42". Without a messageId the text ends after the colon. It is read before the details are
  // moved into the answer.
  if (auto it = details.find("messageId"); it != details.end()) {
    if (const auto* n = std::get_if<int64_t>(&it->second)) id = std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&it->second)) id = *s;
  }
  return Answer(apierror::kQueueOperationError, {"message not found: " + id}, std::move(details));
}

Error ConsumerNotFoundError(apierror::Details details) {
  return Answer(apierror::kConsumerNotFound, {}, std::move(details));
}

}  // namespace zevu::artemis
