/*
 * Writes JSON values as Lua source text on the way to the server, and reads MessagePack answers
 * back as text, JSON, maps and integers. ValueToLua and MapToLuaTable call each other to descend
 * nested lists and objects, and texts inside them go through QuoteLuaString. In the other
 * direction ToJsonSafe and CastToMap use PlainText to turn map keys into text, while SafeLong
 * gives 0 where it reads no integer. FormatNumber serves both directions, so a number looks the
 * same in a chunk and in plain text. The functions share no state.
 */
#include "libs/brokers/tarantool/lua.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zevu::tarantool {

using msgpack::Value;

// One pass decides character by character, so the backslash put before a quote is not doubled
// afterwards: a"b becomes a\"b, and a lone backslash becomes two.
std::string EscapeLuaJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string QuoteLuaString(std::string_view text) { return "\"" + EscapeLuaJSON(text) + "\""; }

std::string ValueToLua(const json::Any& v) {
  switch (v.kind()) {
    case json::Any::Kind::kNull:
      return "nil";
    case json::Any::Kind::kBool:
      return v.as_bool() ? "true" : "false";
    case json::Any::Kind::kNumber:
      return FormatNumber(v.as_number());
    case json::Any::Kind::kString:
      return QuoteLuaString(v.as_string());
    case json::Any::Kind::kArray: {
      std::string out = "{";
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        out += ValueToLua(e);
      }
      return out + "}";
    }
    case json::Any::Kind::kObject: {
      // Copying into a std::map sorts the keys, so the table text does not depend on the order in
      // which the object hands out its entries.
      std::map<std::string, json::Any> m(v.as_object().begin(), v.as_object().end());
      return MapToLuaTable(m);
    }
  }
  return "nil";
}

std::string MapToLuaTable(const std::map<std::string, json::Any>& map) {
  if (map.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    // The bracketed form also takes keys that are no Lua identifiers, which the bare form k = v
    // would not: my-key is written ["my-key"].
    out += "[" + QuoteLuaString(k) + "] = " + ValueToLua(v);
  }
  return out + "}";
}

// The shortest scientific form is made first because its exponent picks the layout. 1234567 gives
// 1.234567e+06 with exponent 6 and is returned as it is; 100000 has exponent 5 and 0.0001 has
// exponent -4, so both are written again in fixed form.
std::string FormatNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, end);
  const size_t e = sci.find('e');
  const int exp = std::stoi(sci.substr(e + 1));
  if (exp < -4 || exp >= 6) return sci;  // "1.234567e+06", "1e-05"
  auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fend);
}

namespace {

std::string IntText(const Value& v) {
  return v.kind == Value::Kind::kInt ? std::to_string(v.integer) : std::to_string(v.uinteger);
}

}  // namespace

std::string PlainText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNil:
      return "<nil>";
    case Value::Kind::kBool:
      return v.boolean ? "true" : "false";
    case Value::Kind::kInt:
    case Value::Kind::kUint:
      return IntText(v);
    case Value::Kind::kFloat:
      return FormatNumber(v.floating);
    case Value::Kind::kString:
    case Value::Kind::kBinary:
    case Value::Kind::kExt:
      return v.bytes;
    case Value::Kind::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i > 0) out += " ";
        out += PlainText(v.array[i]);
      }
      return out + "]";
    }
    case Value::Kind::kMap: {
      // Entries are ordered by the text of the key, not its number, so 10 comes before 9. Two keys
      // with the same text, such as the integer 1 and the string "1", share one entry, and the
      // later one stays.
      std::map<std::string, std::string> sorted;
      for (const auto& [k, e] : v.map) sorted[PlainText(k)] = PlainText(e);
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : sorted) {
        if (!first) out += " ";
        first = false;
        out += k + ":" + e;
      }
      return out + "]";
    }
  }
  return "";
}

std::string PlainText(const json::Any& v) {
  switch (v.kind()) {
    case json::Any::Kind::kNull:
      return "<nil>";
    case json::Any::Kind::kBool:
      return v.as_bool() ? "true" : "false";
    case json::Any::Kind::kNumber:
      return FormatNumber(v.as_number());
    case json::Any::Kind::kString:
      return v.as_string();
    case json::Any::Kind::kArray: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += " ";
        first = false;
        out += PlainText(e);
      }
      return out + "]";
    }
    case json::Any::Kind::kObject: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {  // kept in ascending key order
        if (!first) out += " ";
        first = false;
        out += k + ":" + PlainText(e);
      }
      return out + "]";
    }
  }
  return "";
}

json::Any ToJsonSafe(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNil:
      return nullptr;
    case Value::Kind::kBool:
      return v.boolean;
    case Value::Kind::kInt:
      return static_cast<double>(v.integer);
    case Value::Kind::kUint:
      return static_cast<double>(v.uinteger);
    case Value::Kind::kFloat:
      return v.floating;
    case Value::Kind::kString:
    case Value::Kind::kBinary:
      return v.bytes;
    case Value::Kind::kExt:
      // An extension value becomes null here, whereas PlainText returns its raw bytes.
      return nullptr;
    case Value::Kind::kArray: {
      json::Any::Array a;
      a.reserve(v.array.size());
      for (const auto& e : v.array) a.push_back(ToJsonSafe(e));
      return a;
    }
    case Value::Kind::kMap: {
      json::Any::Object o;
      o.reserve(v.map.size());
      for (const auto& [k, e] : v.map) o.emplace_back(PlainText(k), ToJsonSafe(e));
      return json::Any::MakeObject(std::move(o));
    }
  }
  return nullptr;
}

// The result holds pointers into `v`, so `v` must outlive it and stay unchanged meanwhile. When
// two keys have the same text, the later entry replaces the earlier one.
std::optional<TextMap> CastToMap(const Value& v) {
  if (!v.is_map()) return std::nullopt;
  TextMap m;
  for (const auto& [k, e] : v.map) m[k.is_string() ? k.bytes : PlainText(k)] = &e;
  return m;
}

namespace {

// Leading blanks and one sign are accepted, then digits up to the first other character: " -12abc"
// gives -12. A text without digits there, or a number too large for 64 bits, gives 0.
int64_t LeadingInteger(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return 0;
  // from_chars takes a minus but no plus, so a plus is dropped and a minus is joined to the
  // digits. Parsing both together also admits the smallest int64_t, whose magnitude alone would
  // overflow.
  std::string digits = (negative ? "-" : "") + std::string(s.substr(0, n));
  int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc()) return 0;
  return v;
}

// Casting a double outside the int64_t range is undefined, so both ends are clamped before the
// cast. The limits are 2^63 and -2^63, which a double holds exactly.
int64_t Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t SafeLong(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInt:
      return v.integer;
    case Value::Kind::kUint:
      return static_cast<int64_t>(v.uinteger);
    case Value::Kind::kFloat:
      return Truncate(v.floating);
    case Value::Kind::kString:
      return LeadingInteger(v.bytes);
    default:
      return 0;
  }
}

int64_t SafeLong(const json::Any& v) {
  switch (v.kind()) {
    case json::Any::Kind::kNumber:
      return Truncate(v.as_number());
    case json::Any::Kind::kString:
      return LeadingInteger(v.as_string());
    default:
      return 0;
  }
}

}  // namespace zevu::tarantool
