/*
 * Checks which RFC 3339 and plain date texts the parsers accept or refuse, and how the formatter
 * writes them back.
 */
#include <gtest/gtest.h>

#include "api/runtime/values.h"

namespace zevu::api {
namespace {

TEST(Rfc3339, ReadsAndWritesOffsetsAndFractions) {
  // The output is canonical: a comma becomes a point, "250" loses its trailing zero, and the
  // offset +00:00 becomes Z.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09,250-03:30", "2024-05-06T07:08:09.25-03:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59.000000001+00:00", "2024-02-29T23:59:59.000000001Z"},
  };
  for (const auto& [in, out] : cases) {
    Timestamp t;
    ASSERT_FALSE(ParseRfc3339(in, t).has_value()) << in;
    EXPECT_EQ(FormatRfc3339(t), out);
  }
  Timestamp t;
  // 2023 is not a leap year, so 29 February must be refused.
  EXPECT_TRUE(ParseRfc3339("2023-02-29T00:00:00Z", t).has_value());
  EXPECT_TRUE(ParseRfc3339("2024-05-06 07:08:09Z", t).has_value());
  EXPECT_TRUE(ParsePlainDate("2024-13-01", t).has_value());
}

}  // namespace
}  // namespace zevu::api
