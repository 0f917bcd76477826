/*
 * Checks storing, reading and detaching the acting user on real contexts, including the answers
 * when nothing is stored. The first test covers lookups and role matching, the second what
 * survives DetachCallContext.
 */
#include "libs/common/auth/call_context.h"

#include <gtest/gtest.h>

namespace zevu::auth {
namespace {

TEST(CallContext, StoreReadAndRoles) {
  Context bg = Context::Background();
  EXPECT_EQ(CallContextFrom(bg), nullptr);
  EXPECT_FALSE(IsAdminContext(bg));

  Context ctx = WithCallContext(bg, CallContext{.Login = "ann", .Roles = {"ROLE_ADMIN"}});
  ASSERT_NE(CallContextFrom(ctx), nullptr);
  EXPECT_EQ(CallContextFrom(ctx)->Login, "ann");
  EXPECT_TRUE(IsAdminContext(ctx));

  EXPECT_TRUE(HasRole({"ROLE_ADMIN"}, "admin"));
  EXPECT_FALSE(HasRole({"role_admin"}, "ADMIN"));
  // A longer role that merely starts with the wanted one must not match.
  EXPECT_FALSE(HasRole({"ROLE_ADMINS"}, "admin"));
  EXPECT_FALSE(IsAdminContext(WithCallContext(bg, CallContext{.Login = "zevu-user"})));

  EXPECT_EQ(UserIDFromContext(bg), std::nullopt);
  // The lookup starts at the cancellable child and climbs to the parent that holds the id.
  EXPECT_EQ(UserIDFromContext(WithUserID(ctx, 42).WithCancel()), 42);
}

TEST(CallContext, DetachKeepsOnlyTheUser) {
  constexpr ContextKey<int> kOther{"other"};
  Context req = Context::Background().WithCancel().WithValue(kOther, 5);
  req = WithUserID(WithCallContext(req, CallContext{.Login = "bob"}), 7);
  // Cancelled before detaching, so the checks below show that an end already reached is not
  // carried over.
  req.Cancel();
  ASSERT_TRUE(req.Done());
  Context d = DetachCallContext(req);
  EXPECT_FALSE(d.Done());
  EXPECT_FALSE(d.Deadline().has_value());
  ASSERT_NE(CallContextFrom(d), nullptr);
  EXPECT_EQ(CallContextFrom(d)->Login, "bob");
  EXPECT_EQ(UserIDFromContext(d), 7);
  EXPECT_EQ(d.Value(kOther), nullptr);
  EXPECT_EQ(CallContextFrom(DetachCallContext(Context::Background())), nullptr);
  EXPECT_EQ(UserIDFromContext(DetachCallContext(Context::Background())), std::nullopt);
}

}  // namespace
}  // namespace zevu::auth
