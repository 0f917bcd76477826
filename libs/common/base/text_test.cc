#include "libs/common/base/text.h"

#include <gtest/gtest.h>

namespace zevu {
namespace {

TEST(Text, TrimSpaceAndToLower) {
  EXPECT_EQ(TrimSpace(" \t\r\n\v\fInfo \n"), "Info");
  EXPECT_EQ(TrimSpace(" \t "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
  EXPECT_EQ(ToLower("SQLite:MEMORY"), "sqlite:memory");
  EXPECT_EQ(ToLower("ÉTÉ"), "ÉtÉ");  // bytes of other characters stay
}

}  // namespace
}  // namespace zevu
