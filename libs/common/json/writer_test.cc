/*
 * Pins the exact text that the JSON writer gives for strings, numbers, times, maps, optionals,
 * byte strings and raw values. Several tests hold a table of inputs beside the wanted output and
 * run each row through AppendQuoted, a Writer or Encode, so one changed output byte fails a row.
 * Two also go the other way: random doubles are decoded again, and times are converted to the
 * system clock and back. For refused values the tests check the error text and that the caller's
 * buffer is left as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "libs/common/json/codec.h"

namespace zevu::json {
namespace {

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

struct StringCase {
  // A std::string, not a char pointer, so that an input may hold a NUL byte, as the control
  // character row does with its explicit length of 4.
  std::string in;
  std::string out;
};

TEST(WriterGolden, Strings) {
  // The last four rows put the first escaped byte at offsets 10, 8, 12 and 16: inside a word of
  // eight, right on its edge, and after two whole words.
  const StringCase cases[] = {
      {"plain", R"("plain")"},
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},                            // cut short
      {"\xc0\x80", R"("\ufffd\ufffd")"},                  // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},        // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xc3\xa9\xef\xbf\xbd\xf0\x9f\x98\x80", "\"\xc3\xa9\xef\xbf\xbd\xf0\x9f\x98\x80\""},
      {"\xe2\x80", R"("\ufffd\ufffd")"},
      // a plain start (past a word of eight) before what is escaped
      {"0123456789<x>", R"("0123456789\u003cx\u003e")"},
      {"01234567\xe2\x80\xa8", R"("01234567\u2028")"},
      {"0123456789ab\xff", R"("0123456789ab\ufffd")"},
      {"0123456789abcdef\"", R"("0123456789abcdef\"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.out) << c.out;
}

struct DoubleCase {
  double in;
  const char* out;
};

// A double gets the shortest digits that read back to it, plain from 1e-6 up to just under 1e21
// and with an exponent outside that. 9007199254740993 is 2^53 + 1, which a double can't hold, so
// the literal has rounded before the writer sees it.
TEST(WriterGolden, Float64) {
  const DoubleCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.23e-7, "1.23e-7"},
      {-1e-10, "-1e-10"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789.123, "123456789.123"},
      {9007199254740993.0, "9007199254740992"},
      {1.2345678901234567e20, "123456789012345670000"},
      {123.456e-5, "0.00123456"},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out);
    w.Double(c.in);
    EXPECT_EQ(out, c.out);
  }
}

struct FloatCase {
  // Kept as a float: widened to double, 0.1f would need the digits 0.10000000149011612 to read
  // back.
  float in;
  const char* out;
};

TEST(WriterGolden, Float64ReadsBackToTheSameValue) {
  // A xorshift generator with a fixed seed, so each run tests the same patterns. The seed must not
  // be zero, since xor and shift would keep the state there.
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    double d = 0;
    // Taking the raw bits as a double spreads the samples over the whole exponent range. It also
    // yields NaN and infinities, skipped next because JSON has no text for them.
    std::memcpy(&d, &x, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string out;
    AppendDouble(out, d);
    double back = 0;
    ASSERT_TRUE(Decode(out, back)) << out;
    ASSERT_EQ(back, d) << out;
    const double a = std::fabs(d);
    const bool exp_form = a != 0 && (a < 1e-6 || a >= 1e21);
    ASSERT_EQ(out.find('e') != std::string::npos, exp_form) << out;
  }
}

TEST(WriterGolden, Float32) {
  const FloatCase cases[] = {
      {0.1f, "0.1"},
      {1.1f, "1.1"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {16777216.0f, "16777216"},
      {1e20f, "100000000000000000000"},
      {1e21f, "1e+21"},
      {3.4028235e38f, "3.4028235e+38"},
      {-2.5e-8f, "-2.5e-8"},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out);
    w.Float(c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The 64-bit extremes must come out digit for digit; a detour through double would turn
// 18446744073709551615 into 18446744073709551616.
TEST(WriterGolden, Integers) {
  std::vector<std::int64_t> v = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(Encode(v).value(), "[0,-1,-9223372036854775808,9223372036854775807]");
  std::vector<std::uint64_t> u = {std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(Encode(u).value(), "[18446744073709551615]");
}

struct TimeCase {
  Time in;
  const char* out;
};

// The fields are seconds since 1970, nanoseconds, and an offset in seconds. The offset moves the
// clock shown but not the instant: 10:00 UTC with 7200 is 12:00+02:00. Nanoseconds count forward
// even before 1970, so -1 with 999999999 is one nanosecond before it. Time{} is year 1, not the
// epoch.
TEST(WriterGolden, Times) {
  const TimeCase cases[] = {
      {Time{}, R"("0001-01-01T00:00:00Z")"},
      {Time{0, 0, 0}, R"("1970-01-01T00:00:00Z")"},
      {Time{1714557600, 500000000, 0}, R"("2024-05-01T10:00:00.5Z")"},
      {Time{1714557600, 123456789, 0}, R"("2024-05-01T10:00:00.123456789Z")"},
      {Time{1714557600, 120000000, 0}, R"("2024-05-01T10:00:00.12Z")"},
      {Time{1714557600, 1000, 0}, R"("2024-05-01T10:00:00.000001Z")"},
      {Time{1714557600, 0, 7200}, R"("2024-05-01T12:00:00+02:00")"},
      {Time{1714557600, 0, -(5 * 3600 + 30 * 60)}, R"("2024-05-01T04:30:00-05:30")"},
      {Time{-1, 999999999, 0}, R"("1969-12-31T23:59:59.999999999Z")"},
      {Time{951782400, 0, 0}, R"("2000-02-29T00:00:00Z")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in).value(), c.out);

  auto far = Encode(Time{253402300800, 0, 0});  // year 10000
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message(), "Time.MarshalJSON: year outside of range [0,9999]");
}

// Instants on the nanosecond clock: exact inside its range, its ends
// outside it (the zero time of year 1 among them), never wrapped around.
TEST(TimeOnTheClock, ToSysIsExactInsideTheRangeAndClampedOutside) {
  using Point = std::chrono::sys_time<std::chrono::nanoseconds>;
  // The whole seconds nearest the clock's ends, inside it: -9223372036 and
  // 9223372036 (its ends lie 0.854775808 s beyond, either way).
  const std::int64_t min_s = Point::min().time_since_epoch().count() / 1'000'000'000;
  const std::int64_t max_s = Point::max().time_since_epoch().count() / 1'000'000'000;
  struct Case {
    const char* what;
    Time in;
    Point want;
  } cases[] = {
      {"the epoch", Time{0, 0, 0}, Point{}},
      {"a moment with a fraction", Time{1714557600, 123456789, 7200},
       Point(std::chrono::nanoseconds(1714557600123456789))},
      {"just before the epoch", Time{-1, 999999999, 0}, Point(std::chrono::nanoseconds(-1))},
      {"the zero time", Time{}, Point::min()},
      {"year 1600", Time{-11676096000, 0, 0}, Point::min()},
      {"the earliest whole second on the clock", Time{min_s, 0, 0},
       Point(std::chrono::nanoseconds(min_s * 1'000'000'000))},
      {"a nanosecond before it, still on the clock", Time{min_s - 1, 999999999, 0},
       Point(std::chrono::nanoseconds(min_s * 1'000'000'000 - 1))},
      {"a whole second before it", Time{min_s - 1, 0, 0}, Point::min()},
      {"the latest whole second on the clock", Time{max_s, 0, 0},
       Point(std::chrono::nanoseconds(max_s * 1'000'000'000))},
      {"past the latest point by its fraction", Time{max_s, 999999999, 0}, Point::max()},
      {"year 9999", Time{253402300799, 0, 0}, Point::max()},
  };
  // The row a nanosecond before the earliest second is the delicate one: its seconds, -9223372037,
  // times 1e9 lie below the int64 range, yet with 999999999 added the sum fits. The conversion
  // must neither overflow on the way nor clamp.
  for (const Case& c : cases) EXPECT_EQ(c.in.ToSys(), c.want) << c.what;
  // What lies inside the range comes back unchanged.
  for (const Time& t : {Time{1714557600, 5, 0}, Time{-1, 999999999, 0}, Time{min_s - 1, 999999999, 0}}) {
    EXPECT_TRUE(Time::FromSys(t.ToSys()).SameInstant(t)) << t.seconds;
  }
  // Order holds across the ends: the zero time sorts first.
  const Time zero, epoch{0, 0, 0}, far{253402300799, 0, 0};
  EXPECT_LT(zero.ToSys(), epoch.ToSys());
  EXPECT_LT(epoch.ToSys(), far.ToSys());
}

TEST(WriterGolden, MapsSortedAtEveryDepth) {
  std::map<std::string, std::map<std::string, int>> m = {
      {"b", {{"z", 1}, {"a", 2}}},
      {"a", {}},
      {"B", {{"\xc3\xa9", 1}, {"e", 2}, {"E", 3}}},
  };
  EXPECT_EQ(Encode(m).value(), "{\"B\":{\"E\":3,\"e\":2,\"\xc3\xa9\":1},\"a\":{},\"b\":{\"a\":2,\"z\":1}}");

  // Any doesn't keep the spelling of numbers, so 2.50 comes back as 2.5 and 1e3 as 1000. Its keys
  // are sorted inside arrays too.
  Any a;
  ASSERT_TRUE(Decode(R"({"z":[{"y":1,"x":2.50}],"a":1e3,"m":{"b":null,"a":"<"}})", a));
  EXPECT_EQ(Encode(a).value(), R"({"a":1000,"m":{"a":"\u003c","b":null},"z":[{"x":2.5,"y":1}]})");
}

TEST(WriterGolden, NullEmptyAndAbsent) {
  std::optional<std::vector<int>> never;
  EXPECT_EQ(Encode(never, true).value(), "null\n");
  std::optional<std::vector<int>> empty = std::vector<int>{};
  EXPECT_EQ(Encode(empty, true).value(), "[]\n");

  std::string out;
  Writer w(out);
  w.BeginObject();
  // WriteOptional leaves out a member without a value, while WriteMember writes it as null. An
  // empty text still counts as a value. Bytes makes the same distinction: default-built is null,
  // built from an empty text is "".
  WriteOptional(w, "absent", std::optional<std::string>());
  WriteOptional(w, "empty", std::optional<std::string>(""));
  WriteMember(w, "nulled", std::optional<std::string>());
  WriteMember(w, "bytes", Bytes("hello"));
  WriteMember(w, "noBytes", Bytes());
  WriteMember(w, "noneBytes", Bytes(""));
  w.EndObject();
  EXPECT_EQ(out, R"({"empty":"","nulled":null,"bytes":"aGVsbG8=","noBytes":null,"noneBytes":""})");
}

TEST(WriterGolden, RawValuesKeepTheirText) {
  // Only the whitespace between tokens goes. The numbers stay 1.50 and 1e3 and the spaces inside
  // the string remain, though its < is still escaped.
  RawValue r(" { \"a\" : 1.50 , \"b\" : [ 1e3 , \"x < y\" ] } ");
  EXPECT_EQ(Encode(r).value(), R"({"a":1.50,"b":[1e3,"x \u003c y"]})");
  EXPECT_EQ(Encode(RawValue()).value(), "null");
  auto bad = Encode(RawValue("{\"a\":"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "json: error calling MarshalJSON for type json.RawMessage: unexpected end of JSON input");
  EXPECT_EQ(Compact("[ 1 ,\n\t2 ]").value(), "[1,2]");
}

TEST(WriterGolden, NotANumberIsRefusedBeforeAnythingIsWritten) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  const char* texts[] = {"json: unsupported value: NaN", "json: unsupported value: +Inf",
                         "json: unsupported value: -Inf"};
  for (int i = 0; i < 3; ++i) {
    // The bad value sits after a good one, so a writer that sent its output on as it went would
    // have touched the buffer before failing.
    std::vector<double> v = {1, bad[i], 2};
    auto enc = Encode(v, true);
    ASSERT_FALSE(enc);
    EXPECT_EQ(enc.error().message(), texts[i]);
    EXPECT_TRUE(enc.error().Is(kErrUnsupportedValue));

    std::string out = "kept";
    ASSERT_FALSE(EncodeTo(out, v));
    EXPECT_EQ(out, "kept");
  }
  std::vector<float> f = {std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FALSE(Encode(f));
}

TEST(WriterGolden, KeysAreEscapedToo) {
  std::map<std::string, int> m = {{"a&b", 1}};
  EXPECT_EQ(Encode(m).value(), R"({"a\u0026b":1})");
}

}  // namespace
}  // namespace zevu::json
