// The RabbitMQ family's errors: its sentinels, their catalogue codes, and
// the one mapping every RabbitMQ handler answers its failures through.
//
// The sentinels go through the family's core::ErrorMap (a broker the
// registry does not hold, an existing queue, a node missing from the node
// list, a message id beyond the queue, a refused peek, too many
// iterations); every other failure is the text of a client or of the broker and
// is answered RABBIT_INTERNAL_ERROR with that text, logged once unless it
// only says that the broker cannot be reached.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::rabbitmq {

inline constexpr Sentinel kErrQueueAlreadyExists{"queue already exists"};
// Wrapped with the node's name: "node not found: rabbit@h".
inline constexpr Sentinel kErrNodeNotFound{"node not found"};
// Messages.
inline constexpr Sentinel kErrMessageNotFound{"message by id not found"};
inline constexpr Sentinel kErrStreamGetById{"stream queues not supported for get by id"};
// A quorum queue with a delivery limit is not peeked (messages.h).
inline constexpr Sentinel kErrPeekWouldExhaust{"peek would spend the delivery limit"};
inline constexpr Sentinel kErrBadPayload{"payload is not valid base64"};

std::span<const core::ErrorMap::Entry> ErrorTable();

class ErrorFrame {
 public:
  explicit ErrorFrame(log::Logger logger);
  // The answer for `err`: an HTTP error of the frame or an APIError
  // passes unchanged; the sentinels get their codes; the rest
  // RABBIT_INTERNAL_ERROR ("Rabbit internal error: <text>"). `log_unknown`
  // false keeps a failure that maps to no own code out of the log.
  Error Map(const Error& err, apierror::Details details = {}, bool log_unknown = true) const;

 private:
  core::ErrorMap map_;
  log::Logger logger_;
};

// VALIDATION_ERROR answers of the handlers.
Error ValidationError(std::string_view message, std::string_view field = {});
Error BrokerNameRequired();
Error InvalidBody();

// Percent-decoding of a path value; a "%" without two hexadecimal digits
// after it is an error.
Result<std::string> DecodePathParam(std::string_view value);

}  // namespace zevu::rabbitmq
