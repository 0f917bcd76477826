/*
 * Builds and compares workflow values, and turns them into JSON and readable text and back from
 * JSON. Incoming text is decoded to a json::Any tree, which FromAny rebuilds as values;
 * VariablesFromJson then insists on an object at the top. Outgoing values go through the recursive
 * WriteJson into one writer, whose error is looked at once at the end. TextForm chooses between
 * that JSON and the plain form, which can also show values JSON has no notation for.
 */
#include "libs/workflow/vars/value.h"

#include <cmath>
#include <cstdio>

#include "libs/common/errors/apierror.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::workflow::vars {

Value Value::Bytes(std::string data) {
  Value v;
  v.v_ = std::make_shared<const ByteText>(ByteText{std::move(data)});
  return v;
}

Value Value::Time(json::Time t, std::string zone) {
  Value v;
  v.v_ = std::make_shared<const DateTime>(DateTime{t, std::move(zone)});
  return v;
}

const std::string& Value::as_string() const {
  // Text and bytes are held as different types, hence the two branches. On any other kind std::get
  // throws, so callers check the kind first.
  if (kind() == Kind::kBytes) return std::get<std::shared_ptr<const ByteText>>(v_)->s;
  return std::get<std::shared_ptr<const Text>>(v_)->s;
}

const Value* Value::Find(std::string_view name) const {
  if (kind() != Kind::kObject) return nullptr;
  const Object& o = as_object();
  auto it = o.find(name);
  // The pointer leads into the object's own map and must not outlive it.
  return it == o.end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  // Nothing is converted for the comparison: the integer 1 differs from the float 1.0, and a
  // string from bytes with the same content.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Value::Kind::kInt:
      return a.as_int() == b.as_int();
    case Value::Kind::kFloat:
      return a.as_float() == b.as_float();
    case Value::Kind::kString:
    case Value::Kind::kBytes:
      return a.as_string() == b.as_string();
    case Value::Kind::kTime:
      return a.as_time() == b.as_time();
    case Value::Kind::kList:
      return a.as_list() == b.as_list();
    case Value::Kind::kObject:
      return a.as_object() == b.as_object();
  }
  return false;
}

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kNull:
      return "nil";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kBytes:
      return "bytes";
    case Value::Kind::kTime:
      return "time";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kObject:
      return "map";
  }
  return "?";
}

// ---- JSON ------------------------------------------------------------------

void WriteJson(json::Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      w.Null();
      return;
    case Value::Kind::kBool:
      w.Bool(v.as_bool());
      return;
    case Value::Kind::kInt:
      w.Int(v.as_int());
      return;
    case Value::Kind::kFloat:
      w.Double(v.as_float());
      return;
    case Value::Kind::kString:
      w.String(v.as_string());
      return;
    case Value::Kind::kBytes:
      // Raw bytes need not be valid UTF-8, so they travel as Base64. The kind is lost on the way:
      // reading the JSON back gives a string.
      w.String(json::Base64Encode(v.as_string()));
      return;
    case Value::Kind::kTime:
      // Only the instant and its offset are in this member; the zone name kept beside it is not
      // written.
      w.Time(v.as_time().time);
      return;
    case Value::Kind::kList:
      w.BeginArray();
      for (const Value& e : v.as_list()) WriteJson(w, e);
      w.EndArray();
      return;
    case Value::Kind::kObject:
      w.BeginObject();
      for (const auto& [k, e] : v.as_object()) {
        w.Key(k);
        WriteJson(w, e);
      }
      w.EndObject();
      return;
  }
}

Result<std::string> ToJson(const Value& v) {
  std::string out;
  json::Writer w(out);
  WriteJson(w, v);
  // A failed write leaves incomplete text in out, which is dropped here in favour of the error.
  if (!w.ok()) return Fail(*w.error());
  return out;
}

Result<std::string> ToJson(const Variables& vars) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  for (const auto& [k, e] : vars) {
    w.Key(k);
    WriteJson(w, e);
  }
  w.EndObject();
  if (!w.ok()) return Fail(*w.error());
  return out;
}

Value FromAny(const json::Any& a) {
  switch (a.kind()) {
    case json::Any::Kind::kNull:
      return Value();
    case json::Any::Kind::kBool:
      return Value(a.as_bool());
    case json::Any::Kind::kNumber:
      return Value(a.as_number());
    case json::Any::Kind::kString:
      return Value(a.as_string());
    case json::Any::Kind::kArray: {
      List l;
      l.reserve(a.as_array().size());
      for (const json::Any& e : a.as_array()) l.push_back(FromAny(e));
      return Value(std::move(l));
    }
    case json::Any::Kind::kObject: {
      Object o;
      for (const auto& [k, e] : a.as_object()) o.emplace(k, FromAny(e));
      return Value(std::move(o));
    }
  }
  return Value();
}

Result<Value> FromJson(std::string_view text) {
  json::Any a;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, a));
  return FromAny(a);
}

Result<Variables> VariablesFromJson(std::string_view text) {
  ZEVU_ASSIGN_OR_RETURN(Value v, FromJson(text));
  // The text null stands for no variables and gives an empty map, not an error.
  if (v.is_null()) return Variables{};
  if (v.kind() != Value::Kind::kObject) {
    // FromAny makes no bytes, times or other kinds beyond JSON's own. With null and object handled
    // above, what remains after these three is a number. The text [1] therefore fails with "cannot
    // unmarshal array".
    std::string_view kind = v.kind() == Value::Kind::kList     ? "array"
                            : v.kind() == Value::Kind::kString ? "string"
                            : v.kind() == Value::Kind::kBool   ? "bool"
                                                               : "number";
    return Fail("json: cannot unmarshal " + std::string(kind) + " into Go value of type map[string]interface {}");
  }
  return v.as_object();
}

// ---- text forms --------------------------------------------------------------

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // C++ division rounds toward zero, but an instant before 1970 belongs to the day that began
  // before it. For -1 and 86400 the quotient is 0 with remainder -1; the signs differ, so the
  // result is -1.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  // Counts from 0000-03-01 instead. With the year beginning in March the leap day is the last day
  // of a year, so it never shifts the months before it.
  z += 719468;
  // The Gregorian calendar repeats every 400 years, which are 146097 days. The subtraction makes
  // the division round down for negative days, so doe stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March = 0, so 10 and 11 are January and February of the next civil
  // year. Day 0 of 1970 gives era 4, doe 135080, yoe 369 and doy 306, hence mp 10: day 1, month 1,
  // and year 1969 + 1 = 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yy + (*m <= 2 ? 1 : 0);
}

bool HasJsonForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kFloat:
      // JSON has no notation for NaN or the infinities. One such number anywhere inside a list or
      // an object denies the whole value its JSON form.
      return std::isfinite(v.as_float());
    case Value::Kind::kList:
      for (const Value& e : v.as_list()) {
        if (!HasJsonForm(e)) return false;
      }
      return true;
    case Value::Kind::kObject:
      for (const auto& [k, e] : v.as_object()) {
        if (!HasJsonForm(e)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::string DateTimeText(const DateTime& t) {
  const std::int32_t offset = t.time.offset;
  // Shifted to local time first, so that both the date and the clock are those of the zone. Second
  // 0 at offset 3600 gives "1970-01-01 01:00:00 +0100 +0100" when no zone name is set.
  const std::int64_t local = t.time.seconds + offset;
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t sod = local - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, &y, &m, &d);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                        static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                        static_cast<long long>(sod % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (t.time.nanos != 0) {
    char fb[16];
    std::snprintf(fb, sizeof fb, "%09d", t.time.nanos);
    // Nine digits keep the leading zeros, and only trailing ones go: 500000000 nanoseconds become
    // ".5" and 5000000 become ".005".
    std::string frac(fb);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // The sign is printed on its own, so hours and minutes come from the absolute value: -12600
  // seconds are -210 minutes, printed as -0330.
  const int off_min = offset / 60;
  const int abs_min = off_min < 0 ? -off_min : off_min;
  char ob[32];
  std::snprintf(ob, sizeof ob, " %c%02d%02d", offset < 0 ? '-' : '+', abs_min / 60, abs_min % 60);
  out += ob;
  if (!t.zone.empty()) {
    out += " " + t.zone;
  } else if (offset == 0) {
    out += " UTC";
  } else {
    out += ob;  // " +0100": the offset stands for the name
  }
  return out;
}

std::string PlainForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kBool:
      return v.as_bool() ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.as_int());
    case Value::Kind::kFloat:
      return apierror::Arg(v.as_float()).text();  // shortest digits, exponent below 1e-4 and from 1e6
    case Value::Kind::kString:
    case Value::Kind::kBytes:
      return v.as_string();
    case Value::Kind::kTime:
      return DateTimeText(v.as_time());
    // Elements are parted by spaces and strings are not quoted, so the result is for reading and
    // cannot be parsed back: the list of "a b" and "c" gives [a b c].
    case Value::Kind::kList: {
      std::string out = "[";
      bool first = true;
      for (const Value& e : v.as_list()) {
        if (!first) out += ' ';
        first = false;
        out += PlainForm(e);
      }
      return out + "]";
    }
    case Value::Kind::kObject: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ' ';
        first = false;
        out += k + ":" + PlainForm(e);
      }
      return out + "]";
    }
  }
  return {};
}

std::string TextForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return {};
    case Value::Kind::kString:
    case Value::Kind::kBytes:
      return v.as_string();
    case Value::Kind::kTime:
      return DateTimeText(v.as_time());
    default:
      break;
  }
  // Lists and objects appear as JSON, so a string inside one is quoted although a string by itself
  // is not. A list holding NaN cannot be written that way and takes the plain form as a whole.
  if (!HasJsonForm(v)) return PlainForm(v);
  Result<std::string> j = ToJson(v);
  // The plain form also stands in when the writer reports an error, so the caller gets a text in
  // every case.
  return j ? *j : PlainForm(v);
}

}  // namespace zevu::workflow::vars
