// The kinds of failure of the database services. Each error the services
// make carries one of these as its cause, so the handler answers by kind
// (Error::Is) and never by the words of a text; the texts read as the
// services write them ("database connection not found").
#pragma once

#include <string>

#include "libs/common/base/error.h"

namespace zevu::database {

// A request value is missing or wrong (400).
inline constexpr Sentinel kErrInvalid{"invalid database request"};
// No stored connection under the id (404).
inline constexpr Sentinel kErrConnectionNotFound{"database connection not found"};
// No recorded result set under the id (404).
inline constexpr Sentinel kErrResultSetNotFound{"database result set not found"};
// The result set belongs to another connection (403).
inline constexpr Sentinel kErrResultSetForeign{"database result set does not belong to connection"};
// No role of that name (404).
inline constexpr Sentinel kErrRoleNotFound{"database role not found"};
// Another connection has the name (409).
inline constexpr Sentinel kErrNameInUse{"database connection name in use"};
// No driver manager, or a connection this backend cannot build a
// connection string for (503).
inline constexpr Sentinel kErrUnavailable{"database driver unavailable"};
// The connections table failed (503).
inline constexpr Sentinel kErrStore{"database connections store failed"};
// The driver answered something the contract does not allow (500).
inline constexpr Sentinel kErrProtocol{"database driver protocol error"};

// `text` of the kind `kind`.
inline Error KindError(std::string text, const Sentinel& kind) { return Error(std::move(text), Error(kind)); }
inline std::unexpected<Error> FailKind(std::string text, const Sentinel& kind) {
  return std::unexpected<Error>(KindError(std::move(text), kind));
}

}  // namespace zevu::database
