// JSON values as the Jolokia endpoint sends them: every value keeps its
// kind, and a number written as an integer stays a 64-bit integer (never
// rounded through a double), so broker counters and times above 2^53 keep
// their value. Numbers written with a fraction or an exponent are doubles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::artemis {

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<std::pair<std::string, Value>>;  // in text order

  Value() = default;                             // null
  Value(std::nullptr_t) {}                       // NOLINT
  Value(bool b) : v_(b) {}                       // NOLINT
  Value(int i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  Value(int64_t i) : v_(i) {}                    // NOLINT
  Value(double d) : v_(d) {}                     // NOLINT
  Value(std::string s) : v_(std::move(s)) {}     // NOLINT
  Value(const char* s) : v_(std::string(s)) {}   // NOLINT
  Value(Array a) : v_(std::move(a)) {}           // NOLINT
  static Value MakeObject(Object members) {
    Value v;
    v.v_ = std::move(members);
    return v;
  }

  bool is_null() const { return v_.index() == 0; }
  const bool* AsBool() const { return std::get_if<bool>(&v_); }
  const int64_t* AsInt() const { return std::get_if<int64_t>(&v_); }
  const double* AsDouble() const { return std::get_if<double>(&v_); }
  const std::string* AsString() const { return std::get_if<std::string>(&v_); }
  const Array* AsArray() const { return std::get_if<Array>(&v_); }
  const Object* AsObject() const { return std::get_if<Object>(&v_); }
  bool is_number() const { return AsInt() != nullptr || AsDouble() != nullptr; }

  // The member `key` of an object (the last one of that name), or null.
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Array, Object> v_;
};

// The first JSON value of `text`; what follows it is ignored. Fails on an
// empty text or a syntax error inside the first value.
Result<Value> ParseFirstValue(std::string_view text);
// The whole of `text` as one JSON value (nothing but white space after it).
Result<Value> ParseValue(std::string_view text);

// Compact JSON text (object members in their order).
std::string Encode(const Value& v);
// A text as a JSON string literal.
std::string QuoteJson(std::string_view s);

// The plain printed form of a value: a text as it is, true/false, an
// integer in decimal (all its digits), a double as its shortest digits
// (with an exponent below 1e-4 and from 1e6 on: 1e+06), lists as "[a b]",
// objects as "map[k:v]" in key order, null as "<nil>".
std::string TextForm(const Value& v);
// A name for the kind of `v`, for messages ("<nil>", "bool", "float64",
// "int64", "string", "[]interface {}", "map[string]interface {}").
std::string_view TypeName(const Value& v);

}  // namespace zevu::artemis
