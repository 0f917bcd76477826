// ISO-8601 durations and the repeat interval of a repeated send.
//
// A duration is a signed 64-bit count of nanoseconds. The read form is
// "P[nY][nM][nW][nD][T[nH][nM][nS]]" (any letter case, whole numbers only);
// a year counts 365 days and a month 30. The written form uses days, hours,
// minutes and whole seconds only ("P1DT2H", "PT1M30S", "P0D").
//
// Values beyond the 64-bit nanosecond range (about 292 years) are refused
// with an error that wraps kErrDurationOutOfRange.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu::duration {

inline constexpr Sentinel kErrDurationOutOfRange{"duration out of range"};

// Reads an ISO-8601 duration. Errors: "could not parse duration string" when
// the text does not have the form above; a number or a total that does not
// fit 64 bits gives an error wrapping kErrDurationOutOfRange.
Result<std::chrono::nanoseconds> ParseISO8601(std::string_view text);

// Writes a duration: the absolute value, truncated to whole seconds, at
// least one second unless it is 0 ("P0D").
std::string FormatISO8601(std::chrono::nanoseconds d);

// The delay between the sends of a repeated send: 0 for none, an empty text
// or a value that is not positive. Unlike ParseISO8601 it reads a decimal
// fraction of the seconds ("PT0.1S", "PT1M2,5S"; nanoseconds at most), so
// that a pause can be shorter than a second. Errors: "calendar-based
// ISO-8601 intervals are not supported" when years or months are given,
// and "unsupported interval format: \"<text>\"" for anything else
// ParseISO8601 refuses (the cause stays reachable).
Result<std::chrono::nanoseconds> ParseFlexibleInterval(std::optional<std::string_view> text);

}  // namespace zevu::duration
