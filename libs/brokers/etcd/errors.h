// The etcd family's error mapping: every etcd handler answers its failures
// through MapError, which reads the service error's text (the services
// speak in texts such as "etcd key k1 does not exist") and picks the
// catalogue code; the name a message shows comes from the handler's
// details ("keyName", "watcherName", "roleName") or from the text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/core/error_map.h"

namespace zevu::etcd {

// The answer for `err` (an HTTP error of the frame or an APIError passes
// unchanged).
Error MapError(const Error& err, const apierror::Details& details);

// The name a message shows: the first non-empty of the details' keyName,
// watcherName, roleName; else the text between `prefix` and the next
// `suffix` in `message`; else empty.
std::string NameFromDetailsOrMessage(const apierror::Details& details, std::string_view message,
                                     std::string_view prefix, std::string_view suffix);

// The sentinel side of the family: a broker the registry does not hold.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::etcd
