/*
 * Checks that wrapping keeps text, identity and payload reachable, and that the macros pass a
 * failure up unchanged.
 */
#include "libs/common/base/error.h"

#include <gtest/gtest.h>

namespace zevu {
namespace {

constexpr Sentinel kErrA{"a not found"};
constexpr Sentinel kErrB{"a not found"};  // same text, other identity

struct HttpStatus {
  int code;
};

TEST(ErrorTest, WrapKeepsTextAndIdentity) {
  Error e = Wrap("failed to create broker", Wrap("store", Error(kErrA)));
  EXPECT_EQ(e.message(), "failed to create broker: store: a not found");
  EXPECT_TRUE(e.Is(kErrA));
  EXPECT_FALSE(e.Is(kErrB));
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "store: a not found");
}

TEST(ErrorTest, PayloadFoundAlongChain) {
  Error inner = Error("bad").WithPayload(HttpStatus{418});
  // Copying `inner` shares its state, so the payload is found one link below `outer`, which has
  // none itself.
  Error outer = Wrap("call", inner);
  ASSERT_NE(outer.Find<HttpStatus>(), nullptr);
  EXPECT_EQ(outer.Find<HttpStatus>()->code, 418);
  EXPECT_EQ(Error("plain").Find<HttpStatus>(), nullptr);
}

Result<int> Half(int v) {
  if (v % 2) return Fail("odd");
  return v / 2;
}

Result<int> Quarter(int v) {
  // The macro names its temporary after the line number, so two uses in one scope must stand on
  // different lines.
  ZEVU_ASSIGN_OR_RETURN(int h, Half(v));
  ZEVU_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

TEST(ErrorTest, PropagationMacros) {
  EXPECT_EQ(Quarter(8).value(), 2);
  // Half(6) gives 3, then Half(3) fails, so the second macro returns "odd".
  EXPECT_EQ(Quarter(6).error().message(), "odd");
}

}  // namespace
}  // namespace zevu
