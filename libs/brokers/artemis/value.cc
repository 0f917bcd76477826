/*
 * Turns JSON text into Value trees and Value trees back into text. Parsing runs the library's
 * event parser over Builder, which keeps a stack of open containers and hands over the finished
 * root; going through events rather than the library's own tree is what keeps integers exact and
 * members in text order. On the way out there are two forms: Encode writes compact JSON, TextForm
 * a plain printed form for people, with its own layout for doubles. Both walk the tree
 * recursively, so the nesting check at the start of Parse also limits how deep they go for parsed
 * values.
 */
#include "libs/brokers/artemis/value.h"
#include "libs/common/json/nesting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace zevu::artemis {

// Walks the whole list without stopping at a hit, because members are kept as they were written
// and a name may occur twice: for {"a":1,"a":2}, Find("a") gives 2. The pointer leads into this
// value's own storage and is valid only while the value lives unchanged. A value that is not an
// object gives null, like a missing member.
const Value* Value::Find(std::string_view key) const {
  const Object* o = AsObject();
  if (o == nullptr) return nullptr;
  const Value* found = nullptr;
  for (const auto& [k, v] : *o) {
    if (k == key) found = &v;
  }
  return found;
}

namespace {

// Builds a Value from the parser's events, keeping integers as integers.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Put(Value()); }
  bool boolean(bool b) override { return Put(Value(b)); }
  bool number_integer(number_integer_t n) override { return Put(Value(static_cast<int64_t>(n))); }
  bool number_unsigned(number_unsigned_t n) override {
    // The parser reports integers without a minus sign here, so ordinary counts such as 5 take
    // this path too. Up to 9223372036854775807 they fit and stay integers; 9223372036854775808 and
    // above become doubles, since a cast to int64_t would turn them negative.
    if (n <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return Put(Value(static_cast<int64_t>(n)));
    }
    return Put(Value(static_cast<double>(n)));
  }
  bool number_float(number_float_t d, const string_t&) override { return Put(Value(static_cast<double>(d))); }
  bool string(string_t& s) override { return Put(Value(std::move(s))); }
  // JSON text has no binary values; returning false would end the parse.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // An open container is only a frame on the stack; it becomes a Value and joins its parent when
    // its end event comes.
    stack_.push_back(Frame{.is_object = true});
    return true;
  }
  bool key(string_t& k) override {
    // The name waits in the object's frame until its value is complete. If that value is itself a
    // container, its frame lies on top meanwhile and leaves this name untouched.
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    // The frame must be off the stack before Put runs, so that Put sees the parent, or an empty
    // stack for the outermost value.
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return Put(Value::MakeObject(std::move(f.members)));
  }
  bool start_array(std::size_t) override {
    stack_.push_back(Frame{.is_object = false});
    return true;
  }
  bool end_array() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return Put(Value(std::move(f.items)));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps the message for Parse; the false stops the parser without an exception.
    error_ = ex.what();
    return false;
  }

  bool done() const { return done_; }
  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool is_object = false;
    std::string key;
    Value::Object members;
    Value::Array items;
  };
  // Attaches a finished value to the innermost open container, or makes it the root when none is
  // open. For {"a":[1]}, the 1 goes into the array's items, the closed array goes under "a" of the
  // object, and the closed object finds the stack empty and becomes the root.
  bool Put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Frame& f = stack_.back();
    if (f.is_object) {
      // Appends without looking for an equal name, so duplicates stay in the list and Find settles
      // which one counts.
      f.members.emplace_back(std::move(f.key), std::move(v));
    } else {
      f.items.push_back(std::move(v));
    }
    return true;
  }
  std::vector<Frame> stack_;
  Value root_;
  bool done_ = false;
  std::string error_;
};

Result<Value> Parse(std::string_view text, bool strict) {
  // Checked before parsing, because encoding, printing and even destroying a Value use one level
  // of recursion per level of nesting.
  if (json::NestsDeeperThan(text)) return Fail(json::NestingError());
  Builder b;
  bool ok = false;
  try {
    // With strict off the parser stops after the first value; with it on, anything but white space
    // after that value is a syntax error.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, strict);
  } catch (const std::exception& e) {
    return Fail(std::string(e.what()));
  }
  // The root must have been completed as well; the fixed text serves when the parser gave up
  // without leaving a message.
  if (!ok || !b.done()) return Fail(b.error().empty() ? std::string("unexpected end of JSON input") : b.error());
  return b.take();
}

// Writes the shortest digits that read back as the same double. JSON has no notation for NaN or
// infinity, so these become null. A whole double is written without a fraction: 2.0 gives 2, which
// parses back as an integer.
void AppendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

// Appends to one shared string through the whole recursion, instead of building and copying a
// string per level.
void EncodeTo(std::string& out, const Value& v) {
  if (v.is_null()) {
    out += "null";
  } else if (const bool* b = v.AsBool()) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = v.AsInt()) {
    out += std::to_string(*i);
  } else if (const double* d = v.AsDouble()) {
    AppendDouble(out, *d);
  } else if (const std::string* s = v.AsString()) {
    out += QuoteJson(*s);
  } else if (const Value::Array* a = v.AsArray()) {
    out += '[';
    for (size_t k = 0; k < a->size(); ++k) {
      if (k > 0) out += ',';
      EncodeTo(out, (*a)[k]);
    }
    out += ']';
  } else if (const Value::Object* o = v.AsObject()) {
    out += '{';
    for (size_t k = 0; k < o->size(); ++k) {
      if (k > 0) out += ',';
      out += QuoteJson((*o)[k].first);
      out += ':';
      EncodeTo(out, (*o)[k].second);
    }
    out += '}';
  }
}

// A double as its shortest round-trip digits: plainly when the decimal
// exponent is from -4 to 5, else as mantissa, "e", sign and at least two
// exponent digits.
std::string DoubleText(double d) {
  // NaN and infinity must leave first: their printed form has no exponent part, which the steps
  // below split off.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);  // "-1.2345e+06"
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  // The digits without sign and point, so that the point can be set anew below: "-1.2345e+06"
  // leaves 12345 with the exponent 6.
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  std::string out = neg ? "-" : "";
  // 1234567 has the exponent 6 and gives 1.234567e+06, while 100000 has 5 and is written out in
  // full.
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + eb;
  }
  if (exp < 0) {
    // 0.00012 is 1.2e-04: three zeros go between the point and the digits 12.
    return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  // An exponent of n means n + 1 digits before the point. 1500 has the digits 15 and needs four,
  // so two zeros are added; 12.5 has the digits 125 and needs two, so the point falls after 12.
  size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0');
  return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

}  // namespace

Result<Value> ParseFirstValue(std::string_view text) { return Parse(text, false); }
Result<Value> ParseValue(std::string_view text) { return Parse(text, true); }

std::string Encode(const Value& v) {
  std::string out;
  EncodeTo(out, v);
  return out;
}

std::string QuoteJson(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned, so that bytes from 0x80 on are not taken for negative numbers and thus for
  // control characters; UTF-8 text passes through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string TextForm(const Value& v) {
  if (v.is_null()) return "<nil>";
  if (const bool* b = v.AsBool()) return *b ? "true" : "false";
  if (const int64_t* i = v.AsInt()) return std::to_string(*i);
  if (const double* d = v.AsDouble()) return DoubleText(*d);
  if (const std::string* s = v.AsString()) return *s;
  if (const Value::Array* a = v.AsArray()) {
    std::string out = "[";
    for (size_t k = 0; k < a->size(); ++k) {
      if (k > 0) out += ' ';
      out += TextForm((*a)[k]);
    }
    return out + "]";
  }
  // Every other kind has returned by now, so the value is an object and the pointer is not null.
  const Value::Object& o = *v.AsObject();
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [k, m] : o) members.emplace_back(k, TextForm(m));
  // Sorting makes the text independent of the order in the source: {"b":1,"a":[2,true]} prints as
  // map[a:[2 true] b:1]. Members of the same name all appear, ordered by their printed values.
  std::sort(members.begin(), members.end());
  std::string out = "map[";
  for (size_t k = 0; k < members.size(); ++k) {
    if (k > 0) out += ' ';
    out += members[k].first + ":" + members[k].second;
  }
  return out + "]";
}

std::string_view TypeName(const Value& v) {
  if (v.is_null()) return "<nil>";
  if (v.AsBool() != nullptr) return "bool";
  if (v.AsInt() != nullptr) return "int64";
  if (v.AsDouble() != nullptr) return "float64";
  if (v.AsString() != nullptr) return "string";
  if (v.AsArray() != nullptr) return "[]interface {}";
  // Reached by objects alone; a new kind in the variant needs its own test above, here and in
  // TextForm.
  return "map[string]interface {}";
}

}  // namespace zevu::artemis
