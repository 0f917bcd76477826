// The generators of parameter values: random texts and numbers, and dates
// and times printed through a date pattern. Each takes plain values read
// from the parameter's description and gives its text, or the reason it
// cannot (a bound that is no number, a length beyond kMaxGeneratedBytes).
// None of them keeps state; the chances come from the Random handed in.
//
//   params::RandomLong(r, 5, 105);                      // "5" .. "104"
//   params::FormatMoment(m, "dd.MM.yyyy HH:mm:ss.SSS"); // "01.05.2024 10:00:00.250"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/requests/params/random.h"

namespace zevu::params {

// The longest text a generator makes (random strings and numbers, texts
// from regular expressions): 16 MiB.
inline constexpr int64_t kMaxGeneratedBytes = int64_t{16} << 20;

// An instant and the zone offset it is shown in.
struct Moment {
  int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  int32_t nanos = 0;    // 0 .. 999999999
  int32_t offset = 0;   // seconds east of UTC
};

// A time zone: its offset east of UTC at an instant.
class Zone {
 public:
  virtual ~Zone() = default;
  virtual int32_t OffsetAt(int64_t unix_seconds) const = 0;
};
// The host's zone (the TZ setting or the system's), as localtime_r sees it.
const Zone& LocalZone();
class FixedZone final : public Zone {
 public:
  explicit FixedZone(int32_t offset) : offset_(offset) {}
  int32_t OffsetAt(int64_t) const override { return offset_; }

 private:
  int32_t offset_;
};

// The instant shown in `zone`.
Moment InZone(int64_t unix_seconds, int32_t nanos, const Zone& zone);

// `n` characters drawn from a-z, A-Z and 0-9, each with the same chance; n
// below 1 counts as 10.
Result<std::string> RandomString(Random& r, int64_t n);

// The bounds of a random whole number, from the description's "from" and
// "to" (the texts of JSON numbers, or texts holding numbers; empty when
// absent) and the older "min" and "max": "from" read as a decimal signed
// 64-bit number, else the leading decimal number of "min", else 0; the
// same for the upper bound. An upper bound below the lower one becomes the
// lower one plus 100 (at most the largest 64-bit number).
struct Range {
  int64_t lower = 0;
  int64_t upper = 0;
};
Result<Range> ResolveRange(std::string_view from, std::string_view to, std::string_view min, std::string_view max);

// lower <= v < upper, each with the same chance, over the whole signed
// 64-bit range; `upper` itself when the range is empty.
std::string RandomLong(Random& r, int64_t lower, int64_t upper);

// A decimal number of `precision` digits, `scale` of them after the point
// (precision 0 or less counts as 10, a negative scale as 2; at least one
// digit before the point): the integer part without leading zeros, the
// fraction with exactly `scale` digits.
Result<std::string> RandomNumeric(Random& r, int64_t precision, int64_t scale);

// The moment through a date pattern: yyyy (year), yy (its last two
// digits), MM, dd, HH (00-23), hh (01-12), mm, ss, and S, SS, SSS (zeros,
// or after a "." or "," that stands right before them the fraction of the
// second, one digit a letter). The runs are tried in that order from left
// to right; everything else prints as written.
std::string FormatMoment(const Moment& m, std::string_view pattern);
// Empty pattern: "2024-05-01".
std::string FormatDate(const Moment& m, std::string_view pattern);
// Empty pattern: RFC 3339 to the second, "2024-05-01T10:00:00Z" or with
// the offset ("+03:00").
std::string FormatDateTime(const Moment& m, std::string_view pattern);

// A bound as the user gives it: a date ("2024-05-01", midnight in `zone`),
// a date and time without zone ("2024-05-01T10:30", "2024-05-01 10:30:15.5",
// in `zone`) or an RFC 3339 time. Unix seconds, the fraction dropped.
Result<int64_t> ParseBound(std::string_view text, const Zone& zone);

// A random date between the bounds' days, both days included (no bound:
// one year before now, one year after), printed as FormatDate. A "to"
// before "from" gives "from"'s day.
Result<std::string> RandomDate(Random& r, const Zone& zone, int64_t now, std::string_view from, std::string_view to,
                               std::string_view pattern);
// A random whole second from `from` (included) to `to` (excluded); an
// empty range gives a second of the day after `from`. Printed as
// FormatDateTime.
Result<std::string> RandomDateTime(Random& r, const Zone& zone, int64_t now, std::string_view from,
                                   std::string_view to, std::string_view pattern);
// A random second of the day between the times of day of `from`
// (included) and `to` (excluded), both read as bounds (a plain "10:30" or
// "10:30:15" too): a `to` earlier than `from` runs past midnight, equal
// times give that time. No bound: any second of the day. Printed on
// 1 January 2000, "HH:mm:ss" by default.
Result<std::string> RandomTime(Random& r, const Zone& zone, std::string_view from, std::string_view to,
                               std::string_view pattern);

// A random (version 4) UUID from the secure source, 36 characters, lower
// case.
Result<std::string> RandomUuid(Random& r);

}  // namespace zevu::params
