/*
 * Checks that differing stored texts of a time scan into the expected UTC instant, and that the
 * written form scans back unchanged. The expected instants are built by At from calendar parts, so
 * they do not depend on the parser under test. Each form is scanned once as text and once as
 * bytes, and both results must be equal.
 */
#include "libs/store/model/flex_time.h"

#include <gtest/gtest.h>

namespace zevu::store::model {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TimePoint At(int y, unsigned m, unsigned d, std::chrono::nanoseconds in_day) {
  return sys_days{std::chrono::year{y} / m / d} + in_day;
}

// The first row traces the whole path: the tail from " m=" is cut, then 13:45:30 at +0300 becomes
// 10:45:30 UTC. In the last row the fraction has ten digits and only nine are kept.
TEST(FlexTime, ReadsEveryStoredForm) {
  struct Case {
    const char* text;
    TimePoint want;
  } cases[] = {
      {"2024-05-01 13:45:30.123456789 +0300 MSK m=+0.004", At(2024, 5, 1, 10h + 45min + 30s + 123456789ns)},
      {"2024-05-01 10:45:30.5 +0000 UTC", At(2024, 5, 1, 10h + 45min + 30s + 500ms)},
      {"2024-05-01 12:45:30 +02:00", At(2024, 5, 1, 10h + 45min + 30s)},
      {"2024-05-01T10:45:30Z", At(2024, 5, 1, 10h + 45min + 30s)},
      {"2024-05-01T11:45:30.25+01:00", At(2024, 5, 1, 10h + 45min + 30s + 250ms)},
      {"2024-05-01 10:45:30", At(2024, 5, 1, 10h + 45min + 30s)},
      {"  2024-05-01T10:45:30.1234567891  ", At(2024, 5, 1, 10h + 45min + 30s + 123456789ns)},
  };
  for (const Case& c : cases) {
    FlexTime t;
    auto st = t.Scan(Value(std::string(c.text)));
    ASSERT_TRUE(st) << c.text << ": " << st.error().message();
    EXPECT_EQ(*t.time(), c.want) << c.text;
    FlexTime b;
    std::string s(c.text);
    ASSERT_TRUE(b.Scan(Value(Bytes(s.begin(), s.end()))));
    EXPECT_EQ(b, t);
  }
}

TEST(FlexTime, ZeroNullAndErrors) {
  FlexTime t(At(2024, 1, 1, 0s));
  // The object starts with a real instant, so IsZero shows that scanning NULL cleared it.
  ASSERT_TRUE(t.Scan(Value()));
  EXPECT_TRUE(t.IsZero());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.ToValue()));
  ASSERT_TRUE(t.Scan(Value(std::string("   "))));
  EXPECT_TRUE(t.IsZero());

  EXPECT_EQ(t.Scan(Value(int64_t{5})).error().message(), "flextime: cannot scan int64");
  EXPECT_EQ(t.Scan(Value(1.5)).error().message(), "flextime: cannot scan float64");
  auto bad = t.Scan(Value(std::string("yesterday")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "flextime: parse \"yesterday\": parsing time \"yesterday\" as "
            "\"2006-01-02T15:04:05.999999999\": "
            "cannot parse \"yesterday\" as \"2006\"");
  // The text has the right shape but names no real day; it must fail, not roll over into March.
  EXPECT_FALSE(t.Scan(Value(std::string("2024-02-30 10:00:00"))));
}

TEST(FlexTime, WritesTheStoreForm) {
  FlexTime t(At(2024, 5, 1, 10h + 45min + 30s + 500ms));
  EXPECT_EQ(std::get<std::string>(t.ToValue()), "2024-05-01 10:45:30.5 +0000 UTC");
  EXPECT_EQ(FormatStoreTime(At(2024, 5, 1, 10h + 45min + 30s + 123456789ns), 3 * 3600, "MSK"),
            "2024-05-01 13:45:30.123456789 +0300 MSK");
  // The sign covers hours and minutes together: 23:59:59 less 5 h 30 min is 18:29:59.
  EXPECT_EQ(FormatStoreTime(At(1999, 12, 31, 23h + 59min + 59s), -(5 * 3600 + 30 * 60), "X"),
            "1999-12-31 18:29:59 -0530 X");
  // What is written reads back to the same instant.
  FlexTime back;
  ASSERT_TRUE(back.Scan(t.ToValue()));
  EXPECT_EQ(back, t);
}

}  // namespace
}  // namespace zevu::store::model
