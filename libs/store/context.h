// The main store handle as a value of a request's context: the request
// context middleware puts it there, so that code reached from a request
// (the image resources, for one) can make a repository over it.
#pragma once

#include "libs/common/base/context.h"
#include "libs/store/db.h"

namespace zevu::store {

inline constexpr ContextKey<DB> kMainStoreKey{"main store"};

// The main store of the call, or null.
inline const DB* MainStoreFromContext(const Context& ctx) { return ctx.Value(kMainStoreKey); }

}  // namespace zevu::store
