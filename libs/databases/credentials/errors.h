// The kinds of failure of the credentials and ad-hoc SQL services, compared
// by identity (also when wrapped); the handlers answer by kind, never by
// the words of a text.
#pragma once

#include "libs/common/base/error.h"

namespace zevu::credentials {

// No stored credentials under the id (CONNECTION_CREDENTIALS_NOT_FOUND).
inline constexpr Sentinel kErrNotFound{"credentials not found"};
// The caller may not do this with the record (NOT_ALLOWED).
inline constexpr Sentinel kErrForbidden{"forbidden"};
// A share without users (VALIDATION_ERROR, field "userDtos").
inline constexpr Sentinel kErrUsersRequired{"userDtos required"};
// The owner already has credentials of that name
// (CONNECTION_CREDENTIALS_NAME_IN_USE).
inline constexpr Sentinel kErrNameInUse{"credentials name in use"};
// The request has no body (VALIDATION_ERROR, field "body").
inline constexpr Sentinel kErrBodyRequired{"body required"};

}  // namespace zevu::credentials
