// The store's not-found error: what a repository returns when no row
// answers a look-up, an update or a delete by key. It reads as the
// repository says it ("broker not found: 42") and compares by identity:
//
//   auto b = repo.FindByID(ctx, id);
//   if (!b && b.error().Is(store::kErrNotFound)) ...   // answer 404
//
// Services wrap it further with their own context; the identity survives
// every wrapping.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "libs/common/base/error.h"

namespace zevu::store {

inline constexpr Sentinel kErrNotFound{"not found"};

// `text` wrapping kErrNotFound.
inline Error NotFound(std::string text) { return Error(std::move(text), Error(kErrNotFound)); }
inline Error NotFound(std::string_view text) { return NotFound(std::string(text)); }
inline Error NotFound(const char* text) { return NotFound(std::string(text)); }

}  // namespace zevu::store
