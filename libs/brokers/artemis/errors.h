// The Artemis family's error frame: every handler of the family answers
// its failures through MapError, which picks the catalogue code from what
// the failure is (the family's sentinels) and from its text (the broker's
// own messages, "... already exists"), steered by the details the handler
// passes ("queueName", "addressName"):
//
//   broker not in the registry, no broker MBean  -> BROKER_NOT_FOUND
//   no address MBean / queue MBean               -> ADDRESS_NOT_FOUND / QUEUE_NOT_FOUND
//   consumer / connection not found              -> CONSUMER_NOT_FOUND / CONNECTION_NOT_FOUND
//   the broker check's failures                  -> ARTEMIS_CONNECTION_ERROR (text)
//   too many iterations for a repeated send      -> VALIDATION_ERROR (text, field "iteration")
//   a queue value that cannot be read            -> QUEUE_OPERATION_ERROR (text)
//   "already exist" / "AlreadyExists"            -> QUEUE_ALREADY_EXIST with "queueName", else ADDRESS_ALREADY_EXIST
//   anything else                                -> QUEUE_/ADDRESS_OPERATION_ERROR by the details, else
//                                                   BROKER_OPERATION_ERROR (text), logged
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::artemis {

// The answer for `err` (an HTTP error of the frame or an APIError passes
// unchanged). `logger` may be null: nothing is logged then.
Error MapError(const log::Logger* logger, const Error& err, const apierror::Details& details);

Error InvalidBodyError();
Error BrokerNameRequiredError();
// VALIDATION_ERROR with `message`; "field" only when `field` is not empty.
Error ValidationError(std::string_view message, std::string_view field);
Error ConsumerNotFoundError(apierror::Details details);
// QUEUE_OPERATION_ERROR "message not found: <messageId of the details>".
Error MessageNotFoundError(apierror::Details details);

// The sentinel side of the family, as a core::ErrorMap table.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::artemis
