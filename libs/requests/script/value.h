// Script values as the host sees them: plain data taken out of a script
// (a text, a number, a list, an object of named members …), with the texts
// the request scripts print for them.
//
//   Value v = Value::Object({{"a", Value::Number(1)}});
//   PlainForm(v)          // "map[a:1]"
//   ToJson(v)             // {"a":1}
//   DeepEqual(v, other)   // the assertions' equality
//
// Functions and objects met twice on one path (cycles) are kept as markers:
// they have no JSON form, and a function equals nothing. A plain value:
// copy it freely; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::script {

class Value {
 public:
  enum class Kind : uint8_t {
    kUndefined,
    kNull,
    kBool,
    kNumber,
    kString,
    kArray,
    kObject,
    kBytes,     // a byte list (textToBinary, a Uint8Array)
    kFunction,  // a callable; no JSON form
    kCycle,     // an object already on the path; no JSON form
  };
  using Members = std::vector<std::pair<std::string, Value>>;

  Value() = default;  // undefined
  static Value Undefined() { return Value(); }
  static Value Null() { return Value(Kind::kNull); }
  static Value Bool(bool b);
  static Value Number(double d);
  static Value String(std::string s);
  static Value Bytes(std::string bytes);
  static Value Array(std::vector<Value> items);
  // Members sorted by name; of two with one name the later counts.
  static Value Object(Members members);
  static Value Function() { return Value(Kind::kFunction); }
  static Value Cycle() { return Value(Kind::kCycle); }

  Kind kind() const { return kind_; }
  bool is_nullish() const { return kind_ == Kind::kUndefined || kind_ == Kind::kNull; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  // The text of a string, the bytes of a byte list.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const;
  const Members& members() const;
  // The member `name` of an object, or null.
  const Value* Find(std::string_view name) const;

 private:
  explicit Value(Kind k) : kind_(k) {}
  Kind kind_ = Kind::kUndefined;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;
  std::shared_ptr<const std::vector<Value>> items_;
  std::shared_ptr<const Members> members_;
};

// The plain form of a value: a text unchanged, true or false, <nil> for
// null and undefined, a whole number in plain digits and any other number
// as `FloatForm`, a list as its elements' forms in square brackets
// separated by blanks, an object as map[name:value …] in name order, a byte
// list as its numbers in square brackets, a function as a function.
std::string PlainForm(const Value& v);
// The shortest form of a number that reads back the same, with an exponent
// from a million on and below 0.0001 ("1e+06", "5", "0.5", "1e-05").
std::string FloatForm(double d);

// The JSON text of a value: objects with their members in name order, a
// byte list as standard Base64 text, undefined as null. Fails for a
// function, a number that is not finite or a cycle, with
// "json: unsupported type: function", "json: unsupported value: NaN" (or
// "+Inf", "-Inf") or "json: unsupported value: encountered a cycle".
Result<std::string> ToJson(const Value& v);

// The assertions' equality: the same kind; numbers of equal value; equal
// texts, booleans and byte lists; null and undefined equal to each other;
// lists of one length with equal elements in order; objects with the same
// member names and equal values. Functions and cycles equal nothing.
bool DeepEqual(const Value& a, const Value& b);

}  // namespace zevu::script
