/*
 * Keeps the acting user and the user's id as two separate values of a Context, so either can be
 * present without the other. The admin check reads only the stored user and is false when there is
 * none.
 */
#include "libs/common/auth/call_context.h"

#include <cctype>

namespace zevu::auth {
namespace {
constexpr ContextKey<CallContext> kCallContextKey{"call context"};
}  // namespace

Context WithCallContext(const Context& ctx, CallContext cc) {
  return ctx.WithValue(kCallContextKey, std::move(cc));
}

const CallContext* CallContextFrom(const Context& ctx) { return ctx.Value(kCallContextKey); }

Context DetachCallContext(const Context& ctx) {
  // Detached() would not do here: it keeps the parent chain, through which all other values stay
  // visible.
  Context bg = Context::Background();
  if (const CallContext* cc = CallContextFrom(ctx)) bg = WithCallContext(bg, *cc);
  if (auto id = UserIDFromContext(ctx)) bg = WithUserID(bg, *id);
  return bg;
}

Context WithUserID(const Context& ctx, int64_t id) { return ctx.WithValue(kUserIDKey, id); }

std::optional<int64_t> UserIDFromContext(const Context& ctx) {
  if (const int64_t* id = ctx.Value(kUserIDKey)) return *id;
  return std::nullopt;
}

bool HasRole(const std::vector<std::string>& roles, std::string_view role) {
  std::string want = "ROLE_";
  // toupper is undefined for negative values, hence the unsigned cast. Stored roles are compared
  // as they are.
  for (char c : role) want.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (const std::string& r : roles) {
    if (r == want) return true;
  }
  return false;
}

bool IsAdminContext(const Context& ctx) {
  const CallContext* cc = CallContextFrom(ctx);
  return cc != nullptr && HasRole(cc->Roles, "ADMIN");
}

}  // namespace zevu::auth
