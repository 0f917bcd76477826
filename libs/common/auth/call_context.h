// The call context: the acting user of one call, carried in its Context.
//
//   Context ctx = auth::WithCallContext(parent, {.Login = "zevu-user"});
//   if (const auth::CallContext* cc = auth::CallContextFrom(ctx)) …
//   if (auth::IsAdminContext(ctx)) …
//
// Once stored, a call context is only read.
#pragma once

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
// holding only ctx's call context, when it has one.
Context DetachCallContext(const Context& ctx);
// A call context is stored and its roles hold "ROLE_ADMIN".
bool IsAdminContext(const Context& ctx);
// "ROLE_" + upper-cased `role` equals one of `roles` exactly.
bool HasRole(const std::vector<std::string>& roles, std::string_view role);

}  // namespace zevu::auth
