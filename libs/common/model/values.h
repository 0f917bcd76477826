// Value types of the interface model: the JSON layer's own, under the names
// the generated records use.
#pragma once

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

}  // namespace zevu::api
