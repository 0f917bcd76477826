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

TEST(Text, PercentDecode) {
  EXPECT_EQ(PercentDecode("a%2Fb%2fc+d"), "a/b/c+d");
  EXPECT_EQ(PercentDecode("a+b%20c", true), "a b c");
  EXPECT_EQ(PercentDecode("%00"), std::string(1, '\0'));
  for (std::string_view bad : {"%", "%4", "ab%", "%g1", "%1g"}) EXPECT_EQ(PercentDecode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace zevu
