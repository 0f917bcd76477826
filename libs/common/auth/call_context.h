// The call context: the acting user of one call, carried in its Context.
//
//   Context ctx = auth::WithCallContext(parent, {.Login = "zevu-user"});
//   if (const auth::CallContext* cc = auth::CallContextFrom(ctx)) …
//   if (auth::IsAdminContext(ctx)) …
//   int64_t user = auth::UserIDFromContext(ctx).value_or(1);
//
// Once stored, a call context is only read. The acting user's stored id
// travels beside it as a typed value (set by the HTTP frame's user-id
// middleware for every request).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"

namespace zevu::auth {

struct CallContext {
  std::string Login{};
  std::string Name{};
  std::string Surname{};
  std::string Email{};
  // Each "ROLE_" followed by the role name in upper case.
  std::vector<std::string> Roles{};
  std::string Company{};
  std::string Token{};
};

// A child of `ctx` holding `cc`.
Context WithCallContext(const Context& ctx, CallContext cc);
// The stored call context, or null (the "whether one is stored" answer).
const CallContext* CallContextFrom(const Context& ctx);
// A new background context (no deadline, no cancellation, no other values)
// holding only ctx's call context and user id, where it has them.
Context DetachCallContext(const Context& ctx);
// The key of the acting user's stored id.
inline constexpr ContextKey<int64_t> kUserIDKey{"user id"};
// A child of `ctx` holding the user's id.
Context WithUserID(const Context& ctx, int64_t id);
// The stored user id, or nothing when none is stored.
std::optional<int64_t> UserIDFromContext(const Context& ctx);

// A call context is stored and its roles hold "ROLE_ADMIN".
bool IsAdminContext(const Context& ctx);
// "ROLE_" + upper-cased `role` equals one of `roles` exactly.
bool HasRole(const std::vector<std::string>& roles, std::string_view role);

}  // namespace zevu::auth
