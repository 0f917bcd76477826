/*
 * Checks the reading and writing of ISO-8601 durations, mostly with tables of texts and expected
 * values. ParseISO8601 is tried with accepted, malformed and too large input, FormatISO8601 with
 * rounding, signs and both ends of the range, and round trips tie the two together.
 * ParseFlexibleInterval comes last, with its stricter rule on years and months and its looser one
 * on fractions. Many cases sit right at the limit of 9223372036 whole seconds.
 */
#include "libs/common/duration/iso8601.h"

#include <gtest/gtest.h>

#include <limits>

namespace zevu::duration {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The same letter counts differently on each side of the T: "P1M" is 30 days and "PT1M" one
// minute. "P", "PT" and "P1DT" pass because a part may hold no items. In the long case the days
// add up to 365 + 60 + 21 + 4 = 450.
TEST(ParseISO8601, Accepts) {
  struct Case {
    const char* text;
    nanoseconds want;
  } cases[] = {
      {"P1Y", hours(365 * 24)},
      {"P1M", hours(30 * 24)},
      {"PT1M", minutes(1)},
      {"P1W", hours(7 * 24)},
      {"p1dt2h", hours(26)},
      {"P1DT0S", hours(24)},
      {"P", nanoseconds(0)},
      {"PT", nanoseconds(0)},
      {"P1DT", hours(24)},
      {"PT0S", nanoseconds(0)},
      {"PT90S", seconds(90)},
      {"P1Y2M3W4DT5H6M7S", hours(24 * (365 + 60 + 21 + 4) + 5) + minutes(6) + seconds(7)},
      {"P007D", hours(7 * 24)},
      // The largest whole number of seconds that fits.
      {"PT9223372036S", seconds(9223372036)},
  };
  for (const Case& c : cases) {
    auto got = ParseISO8601(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Units must come in falling order, each at most once: after the D of "P1D1D" the search goes on
// behind D and finds no second one. "P2H" fails as H is no date unit, and "P1" as its number has
// no letter. In "P+1D" reading stops at the sign, and the text left over is refused.
TEST(ParseISO8601, RefusesMalformed) {
  for (const char* text : {"", "1D", "P1.5D", "-P1D", "P1D ", " P1D", "P2H", "PT1D", "P1M1Y",
                           "P1D1D", "PT1S1M", "P1", "PT1", "PTT", "PT1H T", "P+1D", "P1d2", "P٣D",
                           "P1DT1H1M1S1"}) {
    auto got = ParseISO8601(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message(), "could not parse duration string") << text;
    // A malformed text must stay distinguishable from one that is well formed but too large.
    EXPECT_FALSE(got.error().Is(kErrDurationOutOfRange)) << text;
  }
}

// Totals beyond the 64-bit nanosecond range are refused, never wrapped.
TEST(ParseISO8601, RefusesOutOfRange) {
  // The cases overflow at different steps. Twenty nines do not fit the number itself, so the
  // message quotes only the digits. "P9223372036854775807Y" fits as a number but not once
  // multiplied by a year. In "P106751DT23H47M17S" each item fits and only the sum, 9223372037
  // seconds, goes over.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"P99999999999999999999D",
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"PT9223372037S", "duration \"PT9223372037S\" is out of range: at most 292 years fit"},
      {"P293Y", "duration \"P293Y\" is out of range: at most 292 years fit"},
      {"P106751DT23H47M17S", "duration \"P106751DT23H47M17S\" is out of range: at most 292 years fit"},
      {"P9223372036854775807Y",
       "duration \"P9223372036854775807Y\" is out of range: at most 292 years fit"},
  };
  for (const Case& c : cases) {
    auto got = ParseISO8601(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_TRUE(got.error().Is(kErrDurationOutOfRange)) << c.text;
  }
  // One second less than the last one fits.
  auto fits = ParseISO8601("P106751DT23H47M16S");
  ASSERT_TRUE(fits.has_value());
  // 106751 days are 9223286400 seconds, and 23:47:16 adds 85636, which gives 9223372036.
  EXPECT_EQ(fits->count(), 9223372036LL * 1'000'000'000);
}

TEST(FormatISO8601, Writes) {
  // Fractions are cut off, so 1900 ms gives one second, but anything other than zero gives at
  // least "PT1S". The sign is dropped, and days are the largest unit written: 400 days stay
  // "P400D". Both ends of the range print alike because they differ by a single nanosecond in
  // magnitude.
  struct Case {
    nanoseconds in;
    const char* want;
  } cases[] = {
      {nanoseconds(0), "P0D"},
      {milliseconds(500), "PT1S"},
      {nanoseconds(1), "PT1S"},
      {nanoseconds(-1), "PT1S"},
      {seconds(90), "PT1M30S"},
      {hours(26), "P1DT2H"},
      {hours(48), "P2D"},
      {seconds(-90), "PT1M30S"},
      {milliseconds(1900), "PT1S"},
      {hours(1) + seconds(1), "PT1H1S"},
      {hours(24 * 400), "P400D"},
      {nanoseconds(kMax), "P106751DT23H47M16S"},
      // The most negative value has no signed absolute value.
      {nanoseconds(kMin), "P106751DT23H47M16S"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatISO8601(c.in), c.want) << c.in.count();
}

TEST(FormatISO8601, RoundTrips) {
  // Only texts already in the written form come back unchanged; "P1W" would return as "P7D" and
  // "PT90S" as "PT1M30S".
  for (const char* text : {"P1DT2H", "PT1M30S", "P2D", "PT5S", "P3DT4H5M6S", "P106751DT23H47M16S"}) {
    auto parsed = ParseISO8601(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(FormatISO8601(*parsed), text);
  }
}

TEST(ParseFlexibleInterval, Table) {
  // For a refused text `want` is not compared, so it is left as {}. Years and months are looked
  // for before parsing, which is why "P1Y2D" gets the calendar message although ParseISO8601
  // accepts it. A fraction is cut off and the rest parsed again: "PT1.5.5S" leaves "PT1.5S" and
  // "P0.5S" leaves "P0S", both still refused.
  struct Case {
    std::optional<std::string_view> text;
    nanoseconds want;
    const char* error;  // null: no error
  } cases[] = {
      {std::nullopt, nanoseconds(0), nullptr},
      {"", nanoseconds(0), nullptr},
      {"PT0S", nanoseconds(0), nullptr},
      {"P", nanoseconds(0), nullptr},
      {"PT5S", seconds(5), nullptr},
      {"PT1M", minutes(1), nullptr},
      {"pt1m", minutes(1), nullptr},
      {"P1D", hours(24), nullptr},
      {"P1W", hours(24 * 7), nullptr},
      {"P1M", {}, "calendar-based ISO-8601 intervals are not supported"},
      {"P1Y2D", {}, "calendar-based ISO-8601 intervals are not supported"},
      {"p1m", {}, "calendar-based ISO-8601 intervals are not supported"},
      // The check looks only before the first T, even in a malformed text.
      {"xyz", {}, "calendar-based ISO-8601 intervals are not supported"},
      {"5s", {}, "unsupported interval format: \"5s\""},
      {"PT5S\n", {}, "unsupported interval format: \"PT5S\\n\""},
      {"1\"2", {}, "unsupported interval format: \"1\\\"2\""},
      {"PT9223372037S", {}, "unsupported interval format: \"PT9223372037S\""},
      // Seconds may carry a fraction, with a point or a comma.
      {"PT0.1S", milliseconds(100), nullptr},
      {"PT0,25S", milliseconds(250), nullptr},
      {"pt1m0.5s", milliseconds(60500), nullptr},
      {"P1DT0.5S", hours(24) + milliseconds(500), nullptr},
      {"PT1.123456789S", nanoseconds(1123456789), nullptr},
      {"PT0.1234567891S", nanoseconds(123456789), nullptr},  // past nanoseconds: dropped
      {"PT0.0S", nanoseconds(0), nullptr},
      {"PT.5S", {}, "unsupported interval format: \"PT.5S\""},
      {"PT1.S", {}, "unsupported interval format: \"PT1.S\""},
      {"PT1.5.5S", {}, "unsupported interval format: \"PT1.5.5S\""},
      {"PT0.5M", {}, "unsupported interval format: \"PT0.5M\""},  // only the seconds
      {"P0.5S", {}, "unsupported interval format: \"P0.5S\""},    // seconds without T
      {"P1.5D", {}, "unsupported interval format: \"P1.5D\""},
      {"PT-0.5S", {}, "unsupported interval format: \"PT-0.5S\""},
      {"PT9223372036.9S", {}, "unsupported interval format: \"PT9223372036.9S\""},
  };
  for (const Case& c : cases) {
    std::string label(c.text.value_or("<none>"));
    auto got = ParseFlexibleInterval(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error().message(), c.error) << label;
    }
  }
  // The cause of a refused interval stays reachable.
  auto over = ParseFlexibleInterval("PT9223372037S");
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().Is(kErrDurationOutOfRange));
  auto over_by_fraction = ParseFlexibleInterval("PT9223372036.9S");
  ASSERT_FALSE(over_by_fraction.has_value());
  // The whole part, "PT9223372036S", fits, and only adding 900000000 ns passes the limit, which
  // leaves room for 854775807. The range error then replaces the parse error that the decimal
  // point caused at first.
  EXPECT_TRUE(over_by_fraction.error().Is(kErrDurationOutOfRange));
  // Durations at large stay whole.
  EXPECT_FALSE(ParseISO8601("PT0.1S").has_value());
}

}  // namespace
}  // namespace zevu::duration
