// Store time texts and FlexTime, the time column type that reads every
// stored form.
//
// Written form (every time value the backend binds): date, a space, the time
// of day with the fraction of the second (up to nine digits, trailing zeros
// dropped, none when zero), a space, the offset as sign and four digits, a
// space and the zone's abbreviation: "2024-05-01 10:45:30.5 +0000 UTC".
// Columns filled by SQLite itself hold "2024-05-01 10:45:30" (UTC).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::store::model {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// The written form of `t` in UTC ("... +0000 UTC").
std::string FormatStoreTime(TimePoint t);
// The written form of `t` shown at the fixed offset `offset_seconds` with
// the zone abbreviation `zone` ("2024-05-01 13:45:30.123456789 +0300 MSK").
std::string FormatStoreTime(TimePoint t, int offset_seconds, std::string_view zone);

// Reads a stored time text into an instant (UTC). Accepts, after trimming
// and cutting at " m=": the written form, "date time ±hh:mm", RFC 3339,
// "date time" and "dateTtime" (both UTC); an empty text is the zero time
// (nothing). Instants are kept in nanoseconds, so years 1678 to 2261 are
// read. Fails with "flextime: parse %q: <cause>".
Result<std::optional<TimePoint>> ParseStoreTime(std::string_view text);

class FlexTime {
 public:
  FlexTime() = default;
  explicit FlexTime(TimePoint t) : t_(t) {}

  // The instant; the zero time has none.
  const std::optional<TimePoint>& time() const { return t_; }
  bool IsZero() const { return !t_.has_value(); }

  // NULL: the zero time; text or bytes: parsed; an integer or a real fails
  // with "flextime: cannot scan int64" ("float64").
  Status Scan(const Value& v);
  Status Scan(TimePoint t) {
    t_ = t;
    return {};
  }
  // NULL for the zero time, else the written form in UTC.
  Value ToValue() const;

  friend bool operator==(const FlexTime&, const FlexTime&) = default;

 private:
  std::optional<TimePoint> t_;  // empty: the zero time
};

}  // namespace zevu::store::model
