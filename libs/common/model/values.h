// Value types of the interface model: the JSON layer's own, under the names
// the generated records use.
#pragma once

#include <optional>
#include <utility>

#include "libs/common/base/error.h"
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
// A JSON value the backend writes ahead as its text (a member stating
// x-zevu-encoded: true), written again as it stands.
using EncodedJson = json::EncodedValue;
// Any JSON value, held decoded (objects, lists, texts, 64-bit floats,
// booleans, null) and written again with object keys in ascending order.
using AnyJson = json::Any;

// An optional member of a plain record whose JSON null means something of
// its own: absent (the member was not there), null (it was there as null)
// or a value. A member given as null is written back as null. The record
// tables use it like a std::optional: has_value() says whether the member
// is written, * gives what is written (no value: null).
//
//   GrpcRequestDto update;             // read from {"proto":null}
//   update.proto.is_null()             // true: the caller clears the stored id
//   update.proto.has_value()           // true; false when "proto" was absent
template <class T>
class Nullable {
 public:
  Nullable() = default;
  Nullable(T v) : value_(std::move(v)), present_(true) {}  // NOLINT: a value reads as a value
  static Nullable Null() {
    Nullable n;
    n.present_ = true;
    return n;
  }

  // The member is there, as null or as a value.
  bool has_value() const { return present_; }
  bool is_null() const { return present_ && !value_; }
  bool is_absent() const { return !present_; }
  // The value, if there is one (absent and null give none).
  const std::optional<T>& value() const { return value_; }
  const std::optional<T>& operator*() const { return value_; }

  void reset() {
    value_.reset();
    present_ = false;
  }
  void set_null() {
    value_.reset();
    present_ = true;
  }
  T& emplace() {
    present_ = true;
    return value_.emplace();
  }

  friend bool operator==(const Nullable&, const Nullable&) = default;
  friend bool operator==(const Nullable& a, const T& b) { return a.value_ == b; }

 private:
  std::optional<T> value_;
  bool present_ = false;
};

// JSON null makes the member null; anything else is read as T. `R` is
// json::Reader (a template here so that this header needs no reader).
template <class R, class T>
Status ReadValue(R& r, Nullable<T>& v) {
  if (r.TryNull()) {
    v.set_null();
    return {};
  }
  return ReadValue(r, v.emplace());
}

}  // namespace zevu::api
