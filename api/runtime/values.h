// Value types shared by parameters and model records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevu::api {

// An instant with the UTC offset it was given in, to the nanosecond.
// The zero value is year 1, January 1, 00:00:00 UTC.
struct Timestamp {
  static constexpr int64_t kYearOneUnix = -62135596800;
  int64_t unix_seconds = kYearOneUnix;  // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;                    // 0..999999999
  int32_t offset_seconds = 0;           // east of UTC

  bool IsZero() const { return unix_seconds == kYearOneUnix && nanos == 0; }
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Reads "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)" ("," also starts the
// fraction). On failure returns the parser's message.
std::optional<std::string> ParseRfc3339(std::string_view text, Timestamp& out);
// Reads "YYYY-MM-DD" as midnight UTC.
std::optional<std::string> ParsePlainDate(std::string_view text, Timestamp& out);
// RFC 3339 with as many fraction digits as needed ("Z" for offset 0).
std::string FormatRfc3339(const Timestamp& t);

// A calendar date without time ("YYYY-MM-DD").
struct Date {
  int32_t year = 1;
  int32_t month = 1;
  int32_t day = 1;
  friend bool operator==(const Date&, const Date&) = default;
};

// A JSON value kept as its literal text (any JSON value, untyped members).
struct RawJson {
  std::string text;  // empty = absent
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

// Bytes written as standard Base64 text.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

std::string Base64Encode(std::string_view data);
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zevu::api
