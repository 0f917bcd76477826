/*
 * Builds script values and turns them into plain text, JSON text or an equality result. Each of
 * the three walks a value recursively by its kind. Objects are sorted by name and freed of
 * duplicates when built, and lookup, comparison and the printed order all rely on that. Lists and
 * members sit behind shared pointers to const data, so copies of a value share them and cannot
 * change them.
 */
#include "libs/requests/script/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"

namespace zevu::script {
namespace {

// One empty list for the whole process, so that items() can return a reference even for a value
// that holds no list.
const std::vector<Value>& NoItems() {
  static const std::vector<Value> kNone;
  return kNone;
}
const Value::Members& NoMembers() {
  static const Value::Members kNone;
  return kNone;
}

bool IsWhole(double d) {
  // The bound lies just under 2^63 (about 9.223e18), so the cast to int64_t in AppendPlain cannot
  // overflow. 1e18 prints as all its digits, 1e19 as "1e+19".
  return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

// Texts go in without quotes or escapes, so a list of the one text "a b" and a list of "a" and "b"
// both print as [a b].
void AppendPlain(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUndefined:
    case Value::Kind::kNull:
      out += "<nil>";
      return;
    case Value::Kind::kBool:
      out += v.boolean() ? "true" : "false";
      return;
    case Value::Kind::kNumber:
      if (IsWhole(v.number())) {
        // Negative zero counts as whole and loses its sign here: it prints "0", where FloatForm
        // alone gives "-0".
        out += std::to_string(static_cast<int64_t>(v.number()));
      } else {
        out += FloatForm(v.number());
      }
      return;
    case Value::Kind::kString:
      out += v.text();
      return;
    case Value::Kind::kBytes: {
      out += '[';
      for (size_t i = 0; i < v.text().size(); ++i) {
        if (i > 0) out += ' ';
        // Without the cast, a byte of 0xff would print as -1 where char is signed.
        out += std::to_string(static_cast<unsigned char>(v.text()[i]));
      }
      out += ']';
      return;
    }
    case Value::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const Value& e : v.items()) {
        if (!first) out += ' ';
        first = false;
        AppendPlain(out, e);
      }
      out += ']';
      return;
    }
    case Value::Kind::kObject: {
      out += "map[";
      bool first = true;
      for (const auto& [k, e] : v.members()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        AppendPlain(out, e);
      }
      out += ']';
      return;
    }
    case Value::Kind::kFunction:
      out += "<function>";
      return;
    case Value::Kind::kCycle:
      out += "<cycle>";
      return;
  }
}

// Stops at the first part that has no JSON form, leaving the writer with arrays or objects still
// open; ToJson then returns the error and not the partial text.
Status WriteJson(json::Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUndefined:
    case Value::Kind::kNull:
      w.Null();
      return {};
    case Value::Kind::kBool:
      w.Bool(v.boolean());
      return {};
    case Value::Kind::kNumber: {
      const double d = v.number();
      // JSON has no form for these numbers, so they are turned away before the writer sees them.
      if (std::isnan(d)) return Fail("json: unsupported value: NaN");
      if (std::isinf(d)) return Fail(d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
      w.Double(d);
      return {};
    }
    case Value::Kind::kString:
      w.String(v.text());
      return {};
    case Value::Kind::kBytes:
      w.String(json::Base64Encode(v.text()));
      return {};
    case Value::Kind::kArray:
      w.BeginArray();
      for (const Value& e : v.items()) ZEVU_RETURN_IF_ERROR(WriteJson(w, e));
      w.EndArray();
      return {};
    case Value::Kind::kObject:
      w.BeginObject();
      for (const auto& [k, e] : v.members()) {
        w.Key(k);
        ZEVU_RETURN_IF_ERROR(WriteJson(w, e));
      }
      w.EndObject();
      return {};
    case Value::Kind::kFunction:
      return Fail("json: unsupported type: function");
    case Value::Kind::kCycle:
      return Fail("json: unsupported value: encountered a cycle");
  }
  return {};
}

}  // namespace

Value Value::Bool(bool b) {
  Value v(Kind::kBool);
  v.bool_ = b;
  return v;
}

Value Value::Number(double d) {
  Value v(Kind::kNumber);
  v.number_ = d;
  return v;
}

Value Value::String(std::string s) {
  Value v(Kind::kString);
  v.text_ = std::move(s);
  return v;
}

Value Value::Bytes(std::string bytes) {
  Value v(Kind::kBytes);
  v.text_ = std::move(bytes);
  return v;
}

Value Value::Array(std::vector<Value> items) {
  Value v(Kind::kArray);
  v.items_ = std::make_shared<const std::vector<Value>>(std::move(items));
  return v;
}

Value Value::Object(Members members) {
  // Stable, so that of two members of one name the later stays last; then
  // keep the last of each run. The few members of most objects are put in
  // order in place (the library's sort takes a buffer of its own).
  auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (members.size() <= 16) {
    for (size_t i = 1; i < members.size(); ++i) {
      // Swaps only when strictly smaller, so members of equal name keep their order, as with the
      // stable sort below.
      for (size_t j = i; j > 0 && before(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
    }
  } else {
    std::stable_sort(members.begin(), members.end(), before);
  }
  Value v(Kind::kObject);
  // After sorting, equal names are neighbours, so one pass finds any duplicate. Without one, the
  // vector is moved in whole and no second one is built.
  if (std::adjacent_find(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }) == members.end()) {
    v.members_ = std::make_shared<const Members>(std::move(members));
    return v;
  }
  Members unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first) {
      // The later value replaces the earlier in place: b:1, a:2, b:3 sorts to a:2, b:1, b:3 and
      // ends as a:2, b:3.
      unique.back().second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
    }
  }
  v.members_ = std::make_shared<const Members>(std::move(unique));
  return v;
}

const std::vector<Value>& Value::items() const { return items_ ? *items_ : NoItems(); }
const Value::Members& Value::members() const { return members_ ? *members_ : NoMembers(); }

// A binary search, which works only because Object sorted the members. The pointer leads into the
// shared members and is valid while some value still holds them. A value that is not an object
// gives null.
const Value* Value::Find(std::string_view name) const {
  const Members& m = members();
  auto it = std::lower_bound(m.begin(), m.end(), name, [](const auto& e, std::string_view n) { return e.first < n; });
  // The search stops at the first name not less than the one asked for, which may be a different
  // name, so it is compared again.
  return it != m.end() && it->first == name ? &it->second : nullptr;
}

std::string FloatForm(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  // The shortest digits that read back, then placed as %g places them with
  // the shortest precision: an exponent below -4 or from 6 on.
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer is large
  // enough.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string sci(buf, end);  // "-1.2345e+06"
  const size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  // stoi accepts the sign and the leading zero: "+06" gives 6.
  const int exp = std::stoi(sci.substr(e + 1));
  std::string sign;
  if (mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  // The digits without their point; the point belongs after the first one, times ten to `exp`.
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // 1234567 has exponent 6 and gives "1.234567e+06"; 0.00001 gives "1e-05". The exponent has at
  // least two digits, and three where needed, as in "1e+100".
  if (exp < -4 || exp >= 6) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + tail;
  }
  // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
  if (exp < 0) return sign + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  const size_t int_len = static_cast<size_t>(exp) + 1;
  // Fewer digits than whole places are filled with zeros: 1200 is "12" with exponent 3, so two are
  // added. Otherwise the point goes in after the whole places: "12345" with exponent 3 gives
  // "1234.5".
  if (digits.size() <= int_len) return sign + digits + std::string(int_len - digits.size(), '0');
  return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

std::string PlainForm(const Value& v) {
  std::string out;
  AppendPlain(out, v);
  return out;
}

Result<std::string> ToJson(const Value& v) {
  std::string out;
  json::Writer w(out);
  ZEVU_RETURN_IF_ERROR(WriteJson(w, v));
  // The writer keeps an error state of its own, apart from the failures WriteJson returns, so both
  // are checked.
  if (!w.ok()) return Fail(*w.error());
  return out;
}

bool DeepEqual(const Value& a, const Value& b) {
  // Comes before the kind check, which would tell null and undefined apart.
  if (a.is_nullish() && b.is_nullish()) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kBool:
      return a.boolean() == b.boolean();
    case Value::Kind::kNumber:
      // NaN is not equal even to itself, while 0 and -0 are equal.
      return a.number() == b.number();
    case Value::Kind::kString:
    case Value::Kind::kBytes:
      return a.text() == b.text();
    case Value::Kind::kArray: {
      if (a.items().size() != b.items().size()) return false;
      for (size_t i = 0; i < a.items().size(); ++i) {
        if (!DeepEqual(a.items()[i], b.items()[i])) return false;
      }
      return true;
    }
    case Value::Kind::kObject: {
      if (a.members().size() != b.members().size()) return false;
      // Comparing by position is enough, as both sides are sorted and hold each name once; the
      // order in which a script added the members does not matter.
      for (size_t i = 0; i < a.members().size(); ++i) {
        if (a.members()[i].first != b.members()[i].first) return false;
        if (!DeepEqual(a.members()[i].second, b.members()[i].second)) return false;
      }
      return true;
    }
    default:
      // Functions and cycles end here, so a list holding a function is not equal even to itself.
      return false;
  }
}

}  // namespace zevu::script
