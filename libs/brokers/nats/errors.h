// The NATS family's error mapping: every NATS handler answers its failures
// through MapError, which reads the service error's text (the services and
// the server speak in texts such as "nats: stream not found") and picks the
// catalogue code; the name a message shows comes from the handler's
// details ("streamName", "subjectName", "consumerName") or from the text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::nats {

// The answer for `err` (an HTTP error of the frame or an APIError passes
// unchanged). A failure no row names is logged on `logger` ("nats handler
// error") and answered NATS_INTERNAL_ERROR with its text.
Error MapError(const log::Logger* logger, const Error& err, const apierror::Details& details);

// The name a message shows: the detail `key` when it is a non-empty text;
// else the text after `prefix` in `message`, cut before `stop` (when given
// and found), trimmed; empty when `prefix` is not in the text.
std::string NameFromDetailsOrMessage(const apierror::Details& details, std::string_view message,
                                     std::string_view prefix, std::string_view stop, std::string_view key);

// The sentinel side of the family: a broker the registry does not hold.
std::span<const core::ErrorMap::Entry> ErrorTable();

// The validation answers of the handlers.
Error InvalidBodyError();
Error BrokerNameRequiredError();
Error ValidationError(std::string_view message, std::string_view field = {});

}  // namespace zevu::nats
