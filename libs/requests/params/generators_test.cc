/*
 * Checks the parameter generators against exact texts by scripting the draws they receive, so that
 * the edges of a range are reached on purpose and not by luck. Most tests walk a table whose rows
 * hold the inputs, often a draw, and the result expected; each row that draws gets a fresh
 * ScriptedRandom, so no draw leaks into the next one. A draw of 0 gives the bottom of a range and
 * kTop its highest value, while `asked` lists the spans requested. Zones are fixed and "now" is a
 * constant, which keeps results apart from the host's clock and zone. Only the end of the UUID
 * test and SystemRandomTest use the system's source.
 */
#include "libs/requests/params/generators.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "libs/common/json/types.h"
#include "libs/requests/params/testing/scripted_random.h"

namespace zevu::params::generators_test {
namespace {

using testing::kTop;
using testing::ScriptedRandom;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// 10800 seconds. An offset other than zero makes a local time taken for a UTC one show up as a
// wrong result.
constexpr int32_t kMoscow = 3 * 3600;

// The parse result is used unchecked, so the argument must be well-formed RFC 3339. Only whole
// seconds come back; a fraction is lost.
int64_t Unix(std::string_view rfc3339) { return json::Time::Parse(rfc3339)->seconds; }

TEST(RandomStringTest, LengthsAndAlphabet) {
  // kMin is here because a length cast to unsigned before the "below 1" check would become huge
  // instead of 10.
  struct Case {
    int64_t n;
    size_t want;
  } cases[] = {{0, 10}, {-5, 10}, {1, 1}, {62, 62}, {kMin, 10}};
  for (const auto& c : cases) {
    ScriptedRandom r;
    auto s = RandomString(r, c.n);
    ASSERT_TRUE(s) << c.n;
    EXPECT_EQ(s->size(), c.want) << c.n;
    EXPECT_EQ(s->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
              std::string::npos);
  }
  // The alphabet is indexed a-z, A-Z, 0-9: index 0 is "a", the top index 61 is "9" and 26 is the
  // first capital. The spans show one draw of 62 for each character.
  ScriptedRandom edges({0, kTop, 26});
  EXPECT_EQ(*RandomString(edges, 3), "a9A");
  EXPECT_EQ(edges.asked, (std::vector<uint64_t>{62, 62, 62}));

  ScriptedRandom r;
  auto big = RandomString(r, kMaxGeneratedBytes + 1);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "length 16777217 is above the limit of 16777216");
  EXPECT_FALSE(RandomString(r, kMax));
}

TEST(ResolveRangeTest, BoundsFromEveryForm) {
  // A missing bound counts as 0, so "5" alone has an upper bound below its lower one and becomes 5
  // to 5 + 100 = 105. Equal bounds are not widened. Near the top, ...5700 + 100 = ...5800 still
  // fits below ...5807, but ...5710 + 100 would not, so that row stops at kMax.
  struct Case {
    std::string_view from, to, min, max;
    int64_t lower, upper;
  } cases[] = {
      {"", "100", "", "", 0, 100},
      {"5", "", "", "", 5, 105},
      {"7", "7", "", "", 7, 7},
      {"10", "3", "", "", 10, 110},
      {"", "", "", "", 0, 0},
      {"+5", "-1", "", "", 5, 105},
      {"", "", "  -12abc", "3", -12, 3},
      {"4", "", "99", "8", 4, 8},  // "from" wins over "min"
      {"-9223372036854775808", "9223372036854775807", "", "", kMin, kMax},
      {"9223372036854775807", "", "", "", kMax, kMax},  // +100 stops at the top
      {"9223372036854775700", "0", "", "", 9223372036854775700, 9223372036854775800},
      {"9223372036854775710", "0", "", "", 9223372036854775710, kMax},
  };
  for (const auto& c : cases) {
    auto r = ResolveRange(c.from, c.to, c.min, c.max);
    ASSERT_TRUE(r) << c.from << " " << c.to << ": " << r.error().message();
    EXPECT_EQ(r->lower, c.lower) << c.from << " " << c.to << " " << c.min;
    EXPECT_EQ(r->upper, c.upper) << c.from << " " << c.to << " " << c.max;
  }
}

TEST(ResolveRangeTest, UnreadableBoundsAreErrors) {
  // "from" and "to" must be a whole number from end to end: a fraction, an exponent or a leading
  // space fails, although a leading "+" passes. "min" and "max" skip spaces and ignore text after
  // the digits, so they fail here for having no leading number or one too large.
  struct Case {
    std::string_view from, to, min, max, error;
  } cases[] = {
      {"1.5", "", "", "", "\"from\" is not a whole number in the signed 64-bit range"},
      {"9223372036854775808", "", "", "", "\"from\" is not a whole number in the signed 64-bit range"},
      {"", "-9223372036854775809", "", "", "\"to\" is not a whole number in the signed 64-bit range"},
      {" 5", "", "", "", "\"from\" is not a whole number in the signed 64-bit range"},
      {"1e3", "", "", "", "\"from\" is not a whole number in the signed 64-bit range"},
      {"", "", "abc", "", "\"min\" does not start with a number"},
      {"", "", "", "99999999999999999999x", "\"max\" is not a whole number in the signed 64-bit range"},
  };
  for (const auto& c : cases) {
    auto r = ResolveRange(c.from, c.to, c.min, c.max);
    ASSERT_FALSE(r) << c.from << c.to << c.min << c.max;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(RandomLongTest, DrawsCoverTheRangeWithoutItsTop) {
  // The span is upper - lower taken as unsigned: kMin to kMax is 2^64 - 1, which no signed 64-bit
  // number holds. The highest index drawn is one below the span, so the highest result is upper -
  // 1.
  struct Case {
    int64_t lower, upper;
    uint64_t draw;
    std::string want;
    uint64_t asked;  // the span drawn from; 0: no draw
  } cases[] = {
      {kMin, kMax, 0, "-9223372036854775808", kTop},
      {kMin, kMax, kTop, "9223372036854775806", kTop},
      {-5, 5, kTop, "4", 10},
      {-5, 5, 0, "-5", 10},
      {0, 100, kTop, "99", 100},
      {5, 105, 0, "5", 100},
      {kMax - 1, kMax, kTop, "9223372036854775806", 1},
      {7, 7, 0, "7", 0},
      {0, 0, 0, "0", 0},
      {9, 3, 0, "3", 0},
  };
  for (const auto& c : cases) {
    ScriptedRandom r({c.draw});
    EXPECT_EQ(RandomLong(r, c.lower, c.upper), c.want) << c.lower << ".." << c.upper;
    // An empty range must not draw at all, because Below needs an n of at least 1.
    if (c.asked == 0) {
      EXPECT_TRUE(r.asked.empty());
    } else {
      EXPECT_EQ(r.asked, std::vector<uint64_t>{c.asked});
    }
  }
}

TEST(RandomNumericTest, DigitsBeforeAndAfterThePoint) {
  // Precision 5 with scale 2 leaves three digits before the point. Precision 2 with scale 5 would
  // leave -3, so one is kept. With all digits 0 the integer part shrinks to a single "0", while
  // the fraction keeps its full width: "0.00".
  struct Case {
    int64_t precision, scale;
    uint64_t draw;  // every digit
    std::string want;
  } cases[] = {
      {5, 2, 9, "999.99"},   {5, 2, 0, "0.00"},      {5, -1, 9, "999.99"},  // scale -1 counts as 2
      {0, 0, 9, "9999999999"}, {-3, 0, 0, "0"},       {2, 5, 9, "9.99999"},  // one digit before at least
      {3, 3, 9, "9.999"},     {1, 0, 4, "4"},
      {40, 20, 9, "99999999999999999999.99999999999999999999"},  // beyond 64-bit numbers
  };
  for (const auto& c : cases) {
    // Each digit takes one draw; the longest row needs 20 + 20 = 40 of the 64 queued.
    ScriptedRandom r(std::deque<uint64_t>(64, c.draw));
    auto s = RandomNumeric(r, c.precision, c.scale);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, c.want) << c.precision << "," << c.scale;
  }
  // Leading zeros are dropped: 0, 0, 7 is "7".
  ScriptedRandom zeros({0, 0, 7});
  EXPECT_EQ(*RandomNumeric(zeros, 3, 0), "7");
  ScriptedRandom r;
  EXPECT_FALSE(RandomNumeric(r, kMax, 0));
  EXPECT_FALSE(RandomNumeric(r, 10, kMax));
  // A precision equal to the limit is refused already, not just one above it.
  EXPECT_FALSE(RandomNumeric(r, kMaxGeneratedBytes, 0));
}

TEST(FormatMomentTest, PatternRuns) {
  // 10:04:05.25 UTC, shown at +03:00.
  const Moment m{Unix("2024-05-01T10:04:05Z"), 250000000, kMoscow};
  // Runs are taken from the left, so "yyy" is "yy" plus a lone "y" printed as written. Letters
  // beyond the nine digits of the nanoseconds print zeros. Quotes have no special meaning and
  // appear in the result.
  struct Case {
    std::string_view pattern, want;
  } cases[] = {
      {"dd.MM.yyyy", "01.05.2024"},
      {"yyyy-MM-dd HH:mm:ss", "2024-05-01 13:04:05"},
      {"yyy", "24y"},
      {"yy/MM", "24/05"},
      {"HH:mm:ss.SSS", "13:04:05.250"},
      {"HH:mm:ss,SS", "13:04:05,25"},
      {"ss.S", "05.2"},
      {"ss.SSSSSS", "05.250000"},
      {"ss.SSSSSSSSSSS", "05.25000000000"},
      {"SSS", "000"},
      {"ss SSS", "05 000"},
      {"ss.SSS1", "05.0001"},  // a digit right after: zeros as written
      {"yyyy-MM-dd'T'HH:mm", "2024-05-01'T'13:04"},
      {"hh:mm", "01:04"},
      {"yyyyMMddHHmmss", "20240501130405"},
      {"Day dd", "Day 01"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMoment(m, c.pattern), c.want) << c.pattern;

  EXPECT_EQ(FormatDate(m, ""), "2024-05-01");
  EXPECT_EQ(FormatDateTime(m, ""), "2024-05-01T13:04:05+03:00");
  EXPECT_EQ(FormatDateTime(Moment{m.seconds, 0, 0}, ""), "2024-05-01T10:04:05Z");
  // 10:04:05 less 5:30 is 04:34:05; the minutes of a negative offset must be subtracted too.
  EXPECT_EQ(FormatDateTime(Moment{m.seconds, 0, -(5 * 3600 + 1800)}, ""), "2024-05-01T04:34:05-05:30");
  EXPECT_EQ(FormatDate(Moment{m.seconds, 0, 14 * 3600}, ""), "2024-05-02");  // the local day
  // On the 12-hour clock both hour 0 and hour 12 print as 12.
  EXPECT_EQ(FormatMoment(Moment{Unix("2024-05-01T00:30:00Z"), 0, 0}, "hh"), "12");
  EXPECT_EQ(FormatMoment(Moment{Unix("2024-05-01T12:30:00Z"), 0, 0}, "hh"), "12");
  // This instant is -1 second. Day and time need division that rounds down; rounding toward zero
  // would land on 1 January 1970.
  EXPECT_EQ(FormatMoment(Moment{Unix("1969-12-31T23:59:59Z"), 0, 0}, "yyyy-MM-dd HH:mm:ss"), "1969-12-31 23:59:59");
}

TEST(ParseBoundTest, DatesTimesAndZones) {
  const FixedZone zone(kMoscow);
  // Text without a zone is read in the zone passed in, so midnight at +03:00 is 21:00 UTC of the
  // day before. Text with its own offset ignores that zone: 10:30 at +01:00 is 09:30 UTC. The .999
  // is cut off, not rounded up.
  struct Case {
    std::string_view text;
    std::string_view want;  // RFC 3339, UTC
  } cases[] = {
      {"2024-05-01", "2024-04-30T21:00:00Z"},
      {"2024-05-01T10:30", "2024-05-01T07:30:00Z"},
      {"2024-05-01T10:30:15", "2024-05-01T07:30:15Z"},
      {"2024-05-01 10:30:15.5", "2024-05-01T07:30:15Z"},
      {"2024-05-01T10:30:00Z", "2024-05-01T10:30:00Z"},
      {"2024-05-01T10:30:00.999+01:00", "2024-05-01T09:30:00Z"},
      {"2024-02-29", "2024-02-28T21:00:00Z"},
  };
  for (const auto& c : cases) {
    auto v = ParseBound(c.text, zone);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, Unix(c.want)) << c.text;
  }
  // Refused are days and hours the calendar or clock lacks, an hour without minutes, a separator
  // other than "T" or a space, and numbers without their leading zero.
  for (std::string_view bad : {"2024-13-01", "2023-02-29", "01.05.2024", "2024-05-01T25:00", "2024-05-01T10",
                               "2024-05-01X10:00", "tomorrow", "2024-5-1"}) {
    auto v = ParseBound(bad, zone);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().message(), "is not a date, a date and time or an RFC 3339 time");
  }
}

TEST(RandomDateTest, BothDaysIncluded) {
  const FixedZone zone(kMoscow);
  const int64_t now = Unix("2024-05-01T10:00:00Z");
  // 1 to 10 March counts ten days, so the top draw is the 10th itself. In the last row 23:30 UTC
  // on 29 February is already 02:30 on 1 March at +03:00, and the local day is the one that
  // counts.
  struct Case {
    std::string_view from, to;
    uint64_t draw;
    std::string_view want;
  } cases[] = {
      {"2024-03-01", "2024-03-10", 0, "2024-03-01"},
      {"2024-03-01", "2024-03-10", kTop, "2024-03-10"},
      {"2024-03-01T00:00:00", "2024-03-10T00:00:00", kTop, "2024-03-10"},  // the interface's form
      {"2024-03-05", "2024-03-05", kTop, "2024-03-05"},
      {"2024-03-10", "2024-03-01", kTop, "2024-03-10"},  // "to" before "from": the day of "from"
      {"", "", 0, "2023-05-01"},                         // a year before now
      {"", "", kTop, "2025-05-01"},                      // to a year after
      {"2024-02-29T23:30:00Z", "", 0, "2024-03-01"},     // the local day of an RFC 3339 time
  };
  for (const auto& c : cases) {
    ScriptedRandom r({c.draw});
    auto s = RandomDate(r, zone, now, c.from, c.to, "");
    ASSERT_TRUE(s) << c.from << " " << c.to << ": " << s.error().message();
    EXPECT_EQ(*s, c.want) << c.from << " " << c.to;
  }
  ScriptedRandom r({0});
  // A year before 29 February 2024 would be 29 February 2023, which does not exist; it rolls over
  // to 1 March, not back to the 28th.
  EXPECT_EQ(*RandomDate(r, zone, Unix("2024-02-29T12:00:00Z"), "", "", "dd.MM.yyyy"), "01.03.2023");
  auto bad = RandomDate(r, zone, now, "01/03/2024", "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "\"from\" is not a date, a date and time or an RFC 3339 time");
  EXPECT_FALSE(RandomDate(r, zone, now, "", "soon", ""));
}

TEST(RandomDateTimeTest, FromIncludedToExcluded) {
  const FixedZone utc(0);
  const int64_t now = Unix("2024-05-01T10:00:00Z");
  // Unlike RandomDate, the upper bound is left out: ten seconds give offsets 0 to 9, so the top is
  // 10:00:09. The empty range spans 86400 seconds and ends one second short of the same time next
  // day.
  struct Case {
    std::string_view from, to;
    uint64_t draw;
    std::string_view want;
  } cases[] = {
      {"2024-03-01T10:00:00Z", "2024-03-01T10:00:10Z", 0, "2024-03-01T10:00:00Z"},
      {"2024-03-01T10:00:00Z", "2024-03-01T10:00:10Z", kTop, "2024-03-01T10:00:09Z"},
      {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z", kTop, "2024-03-02T09:59:59Z"},  // empty: a day after
      {"", "", 0, "2023-05-01T10:00:00Z"},
      {"", "", kTop, "2025-05-01T09:59:59Z"},
  };
  for (const auto& c : cases) {
    ScriptedRandom r({c.draw});
    auto s = RandomDateTime(r, utc, now, c.from, c.to, "");
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(*s, c.want) << c.from << " " << c.to;
  }
  ScriptedRandom first({0}), second({0});
  EXPECT_EQ(*RandomDateTime(first, FixedZone(kMoscow), now, "2024-03-01T10:00", "2024-03-02T10:00", ""),
            "2024-03-01T10:00:00+03:00");
  EXPECT_EQ(*RandomDateTime(second, utc, now, "2024-03-01T10:00:00Z", "", "HH:mm"), "10:00");
}

TEST(RandomTimeTest, WithinTheTimesOfDay) {
  const FixedZone zone(kMoscow);
  // From 22:00 to 02:00 the span is 14400 seconds. The top draw gives 79200 + 14399 = 93599, and
  // less 86400 that is 7199, or 01:59:59. A missing "from" means the start of the day, a missing
  // "to" its end.
  struct Case {
    std::string_view from, to;
    uint64_t draw;
    std::string_view want;
  } cases[] = {
      {"", "", 0, "00:00:00"},
      {"", "", kTop, "23:59:59"},
      {"09:00", "17:00", 0, "09:00:00"},
      {"09:00", "17:00", kTop, "16:59:59"},
      {"09:00:30", "", 0, "09:00:30"},
      {"", "00:00:10", kTop, "00:00:09"},
      {"22:00", "02:00", 0, "22:00:00"},  // past midnight
      {"22:00", "02:00", kTop, "01:59:59"},
      {"12:00", "12:00", kTop, "12:00:00"},                             // equal: that time
      {"2024-05-01T06:00:00Z", "2024-05-01T07:00:00Z", 0, "09:00:00"},  // local times of day
      {"2024-05-01T09:00:00", "2024-05-07T10:00:00", kTop, "09:59:59"},  // the days do not count
  };
  for (const auto& c : cases) {
    ScriptedRandom r({c.draw});
    auto s = RandomTime(r, zone, c.from, c.to, "");
    ASSERT_TRUE(s) << c.from << " " << c.to << ": " << s.error().message();
    EXPECT_EQ(*s, c.want) << c.from << " " << c.to;
  }
  ScriptedRandom r({0});
  // A range of one second leaves a single possible result, so this row checks the fixed day alone;
  // it must not shift with the +03:00 zone.
  EXPECT_EQ(*RandomTime(r, zone, "10:20:30", "10:20:31", "yyyy-MM-dd HH.mm.ss"), "2000-01-01 10.20.30");
  auto bad = RandomTime(r, zone, "25:00", "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "\"from\" is not a time, a date and time or an RFC 3339 time");
}

TEST(RandomUuidTest, VersionFourFromTheSecureSource) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // No draws are scripted, since the UUID takes secure bytes; the second argument varies those
    // bytes from round to round.
    ScriptedRandom r({}, static_cast<uint64_t>(i));
    auto u = RandomUuid(r);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->size(), 36u);
    // Groups of 8 and 4 digits and two hyphens put the version digit at index 14. The variant
    // digit follows at 14 + 4 + 1 = 19; its top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_EQ((*u)[14], '4') << *u;
    EXPECT_NE(std::string("89ab").find((*u)[19]), std::string::npos) << *u;
    EXPECT_EQ(u->find_first_not_of("0123456789abcdef-"), std::string::npos) << *u;
    seen.insert(*u);
  }
  EXPECT_EQ(seen.size(), 200u);
  // The system's source gives fresh ones too.
  EXPECT_NE(*RandomUuid(SystemRandom()), *RandomUuid(SystemRandom()));
}

TEST(SystemRandomTest, BelowStaysInRange) {
  Random& r = SystemRandom();
  std::set<uint64_t> seen;
  // With 2000 draws the chance of missing one of three values is practically nil, so the size
  // check below does not fail at random.
  for (int i = 0; i < 2000; ++i) {
    uint64_t v = r.Below(3);
    ASSERT_LT(v, 3u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(r.Below(1), 0u);
  // With n = 2^64 - 1 nearly every draw enters the branch in Below that works out the retry
  // threshold.
  for (int i = 0; i < 100; ++i) EXPECT_LT(r.Below(kTop), kTop);
}

}  // namespace
}  // namespace zevu::params::generators_test
