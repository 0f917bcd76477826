// Value types shared by parameters and model records: the JSON layer's own,
// under the names the interface model uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/json/raw.h"
#include "libs/common/json/types.h"

namespace zevu::api {

// An instant with the UTC offset it was given in, to the nanosecond; the
// zero value is year 1, January 1, 00:00:00 UTC.
using Timestamp = json::Time;
// A calendar date without time ("YYYY-MM-DD").
using Date = json::Date;
// Bytes written as standard Base64 text.
using Bytes = json::Bytes;
// A JSON value kept as its literal text (any JSON value, untyped members).
using RawJson = json::RawValue;
// Any JSON value, held decoded (objects, lists, texts, 64-bit floats,
// booleans, null) and written again with object keys in ascending order.
using AnyJson = json::Any;

// Reads "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)" ("," also starts the
// fraction). On failure returns the parser's message.
std::optional<std::string> ParseRfc3339(std::string_view text, Timestamp& out);
// Reads "YYYY-MM-DD" as midnight UTC.
std::optional<std::string> ParsePlainDate(std::string_view text, Timestamp& out);
// RFC 3339 with as many fraction digits as needed ("Z" for offset 0).
std::string FormatRfc3339(const Timestamp& t);

}  // namespace zevu::api
