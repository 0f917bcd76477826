// Run variables: the values that the steps of a scenario run hand to each
// other through the scenario's context (null, booleans, 64-bit integers,
// doubles, texts, byte strings, date-times, lists and objects), and their
// JSON and text forms.
//
//   vars::Variables v;
//   v["total"] = vars::Value(int64_t{12});
//   v["order"] = *vars::FromJson(R"({"id":"a-1","lines":[1,2]})");
//   vars::ToJson(v["order"])   // {"id":"a-1","lines":[1,2]}
//   vars::TextForm(v["total"]) // 12
//
// A Value is immutable once made: texts, lists and objects are held behind
// shared pointers, so copying a value (or a whole variables map) never
// copies its contents, and the copies may be read from any number of
// threads at once. To change a nested value, build a new one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::json {
class Writer;
}

namespace zevu::workflow::vars {

class Value;
// Members by name, in ascending byte order of the name.
using Object = std::map<std::string, Value, std::less<>>;
using List = std::vector<Value>;
// A scenario's run variables: name to value.
using Variables = Object;

// A point in time as a database or a script hands it over: the instant with
// its zone offset, and the zone's abbreviation when the source knew one
// ("CET"; empty: the offset stands for the name, UTC for offset 0).
struct DateTime {
  json::Time time;
  std::string zone;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Value {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kInt, kFloat, kString, kBytes, kTime, kList, kObject };

  Value() = default;                                                              // null
  Value(std::nullptr_t) {}                                                        // NOLINT
  Value(bool b) : v_(b) {}                                                        // NOLINT
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}                              // NOLINT
  Value(std::int64_t i) : v_(i) {}                                                // NOLINT
  Value(double d) : v_(d) {}                                                      // NOLINT
  Value(std::string s) : v_(std::make_shared<const Text>(Text{std::move(s)})) {}  // NOLINT
  Value(std::string_view s) : Value(std::string(s)) {}                            // NOLINT
  Value(const char* s) : Value(std::string(s)) {}                                 // NOLINT
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}               // NOLINT
  Value(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}           // NOLINT
  static Value Bytes(std::string data);
  static Value Time(json::Time t, std::string zone = {});

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_number() const { return kind() == Kind::kInt || kind() == Kind::kFloat; }

  // The accessors below expect the matching kind.
  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // A number of either kind as a double.
  double as_double() const { return kind() == Kind::kInt ? static_cast<double>(as_int()) : as_float(); }
  // The text of a string, the bytes of a byte string.
  const std::string& as_string() const;
  const DateTime& as_time() const { return *std::get<std::shared_ptr<const DateTime>>(v_); }
  const List& as_list() const { return *std::get<std::shared_ptr<const List>>(v_); }
  const Object& as_object() const { return *std::get<std::shared_ptr<const Object>>(v_); }

  // The member `name` of an object, or null (also when this is no object).
  const Value* Find(std::string_view name) const;

  // Deep equality of kind and contents (1 and 1.0 differ here; the
  // condition language compares numbers by value).
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct Text {
    std::string s;
  };
  struct ByteText {
    std::string s;
  };
  std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const Text>, std::shared_ptr<const ByteText>,
               std::shared_ptr<const DateTime>, std::shared_ptr<const List>, std::shared_ptr<const Object>>
      v_;
};

// The kind's name in error texts: "nil", "bool", "int", "float", "string",
// "bytes", "time", "list", "map".
std::string_view KindName(Value::Kind k);

// ---- JSON ------------------------------------------------------------------

// Writes compact JSON: object members in ascending byte order, texts
// escaped by the JSON writer ('<' '>' '&' as \u003c \u003e \u0026), a byte
// string as its standard Base64 text, a date-time as RFC 3339 text with its
// fraction of a second (trailing zeros dropped). A NaN or an infinity fails
// the writer (json: unsupported value: NaN).
void WriteJson(json::Writer& w, const Value& v);
Result<std::string> ToJson(const Value& v);
// The variables as one JSON object, names in ascending byte order.
Result<std::string> ToJson(const Variables& v);

// Reads one JSON text: numbers become doubles, objects keep the last of
// repeated names.
Result<Value> FromJson(std::string_view text);
// The same from a decoded generic value.
Value FromAny(const json::Any& a);
// A JSON object's members as variables; anything else fails with
// "json: cannot unmarshal <kind> into Go value of type map[string]interface {}".
Result<Variables> VariablesFromJson(std::string_view text);

// ---- text forms --------------------------------------------------------------

// The text a value stands for inside another text (plain-text
// substitution): a text as it is, a byte string byte for byte, a date-time
// as "2006-01-02 15:04:05.5 +0100 CET" (the fraction without trailing zeros,
// none when zero; the zone's abbreviation, else UTC or the offset), null as
// nothing (callers leave such variables out), anything else as its compact
// JSON; a value without a JSON form (a NaN or an infinity anywhere in it)
// as its plain form.
std::string TextForm(const Value& v);
// The plain form: null "<nil>", true/false, an integer in decimal, a double
// in its shortest form, with a two-digit exponent below 1e-4 and from 1e6
// on ("0.5", "1e+06", "1e-05", "NaN", "+Inf", "-Inf"), a text as it is, a byte string as its bytes, a date-time
// as in TextForm, a list as "[a b]", an object as "map[a:1 b:2]".
std::string PlainForm(const Value& v);
// The date-time text of TextForm.
std::string DateTimeText(const DateTime& t);

}  // namespace zevu::workflow::vars
