/*
 * Builds compact JSON text in a caller's string. The Writer calls put a comma before a key or
 * value when one is due, then append through helpers that escape strings and lay out numbers. The
 * first failure is kept in error_ and later calls add nothing, so a caller can test for an error
 * once at the end. A refused value leaves neither its comma nor part of its text, though what was
 * written before it stays.
 */
#include "libs/common/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "libs/common/json/reader.h"
#include "libs/common/json/utf8.h"

namespace zevu::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy as is; 1: needs escaping or is non-ASCII.
constexpr std::array<std::uint8_t, 256> MakeSpecial() {
  // AsItStands tests for the same bytes eight at a time. The two lists must agree, or the result
  // would depend on where a byte falls in the text.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  t['<'] = 1;
  t['>'] = 1;
  t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
constexpr auto kSpecial = MakeSpecial();

void AppendU00(std::string& out, unsigned char c) {
  const char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(buf, 6);
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Error UnsupportedFloat(double v) {
  std::string text = "json: unsupported value: ";
  if (std::isnan(v)) {
    text += "NaN";
  } else {
    text += v > 0 ? "+Inf" : "-Inf";
  }
  // The sentinel is nested as the cause, so Is(kErrUnsupportedValue) matches whichever of the
  // three texts was built.
  return Error(std::move(text), Error(kErrUnsupportedValue));
}

}  // namespace

namespace {
// How much of `s` is written as it stands between its quotes: the bytes
// before the first one to escape or non-ASCII (most keys and values are
// all such).
std::size_t AsItStands(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t w = internal::Word8(s.data() + i);
    if (internal::AnyByteBelow(w, 0x20) || internal::AnyByteHigh(w) || internal::AnyByteIs(w, '"') ||
        internal::AnyByteIs(w, '\\') || internal::AnyByteIs(w, '<') || internal::AnyByteIs(w, '>') ||
        internal::AnyByteIs(w, '&')) {
      // The word test only tells that one of the eight bytes is special; the loop below finds
      // which. With a lone < at index 9 of a ten-byte text, the words cover 0 to 7 and the byte
      // loop stops at 9.
      break;
    }
  }
  while (i < s.size() && kSpecial[static_cast<unsigned char>(s[i])] == 0) ++i;
  return i;
}
}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  const std::size_t plain = AsItStands(s);
  if (plain == s.size()) {
    const std::size_t at = out.size();
    out.resize(at + s.size() + 2);
    char* p = out.data() + at;
    p[0] = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  const std::size_t n = s.size();
  std::size_t start = 0;
  std::size_t i = plain;  // what comes before is copied with what follows it
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (kSpecial[b] == 0) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      // Flushes the plain run from start up to i before the escape. In a<b that is the a; the b
      // goes out with the final append.
      out.append(s.data() + start, i - start);
      switch (b) {
        case '\\':
        case '"':
          out.push_back('\\');
          out.push_back(static_cast<char>(b));
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:  // other control characters and < > &
          AppendU00(out, b);
      }
      ++i;
      start = i;
      continue;
    }
    std::size_t size = 0;
    const char32_t r = internal::DecodeRune(s, i, &size);
    // Size 1 tells a broken byte from a properly encoded U+FFFD, which takes three bytes and is
    // kept as it is.
    if (r == internal::kReplacement && size == 1) {
      out.append(s.data() + start, i - start);
      out.append("\\ufffd");
      i += size;
      start = i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      out.append(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += size;
      start = i;
      continue;
    }
    // Other valid characters stay in UTF-8: only i moves, so they are copied with the current run.
    i += size;
  }
  out.append(s.data() + start, n - start);
  out.push_back('"');
}

namespace {
// Go's cleanup of exponent forms: "e-07" becomes "e-7".
void CleanExponent(std::string& out, std::size_t from) {
  // Only a negative exponent with a leading zero is changed, so e-12 and e+21 stay. The distance
  // from `from` keeps the test inside the number just appended.
  const std::size_t n = out.size();
  if (n - from >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
    out[n - 2] = out[n - 1];
    out.pop_back();
  }
}
}  // namespace

namespace {
// The shortest round-trip digits of `v` laid out in plain decimal form (as
// Go's 'f' format with precision -1 does: the digits, then zeros, never
// the exact binary expansion).
template <class F>
void AppendPlain(std::string& out, F v) {
  // Whole numbers below 2^53 (2^24 for 32-bit floats) are exact: their
  // decimal digits are the shortest form.
  constexpr F kExact = sizeof(F) == 8 ? F(9007199254740992.0) : F(16777216.0f);
  if (std::fabs(v) < kExact && v == std::trunc(v)) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    out.append(buf, res.ptr);
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[32];
  int n = 0;
  const char* q = p;
  for (; q < end && *q != 'e'; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp = 0;
  ++q;  // 'e'
  // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
  if (*q == '+') ++q;
  std::from_chars(q, end, exp);
  // The exponent places the point. 1.5e-04 has digits 15 and exp -4, giving 0. then three zeros
  // then 15; 1e+20 gets twenty zeros after its 1; 1.2345e+03 splits after four digits into 1234.5.
  if (exp < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (exp + 1 >= n) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(exp + 1 - n), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
  }
}

template <class F>
void AppendShortest(std::string& out, F v, F lo, F hi) {
  const F a = std::fabs(v);
  // Zero is caught first, since it lies below lo and would otherwise take the exponent form.
  // signbit keeps the minus of negative zero.
  if (a == 0) {
    out.append(std::signbit(v) ? "-0" : "0");
    return;
  }
  if (a < lo || a >= hi) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::size_t from = out.size();
    out.append(buf, res.ptr);
    CleanExponent(out, from);
    return;
  }
  AppendPlain(out, v);
}
}  // namespace

void AppendDouble(std::string& out, double v) { AppendShortest(out, v, 1e-6, 1e21); }

void AppendFloat(std::string& out, float v) { AppendShortest(out, v, 1e-6f, 1e21f); }

void AppendCompact(std::string& out, std::string_view raw) {
  const std::size_t n = raw.size();
  out.reserve(out.size() + n);
  bool in_string = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (in_string) {
      if (c == '\\') {
        // Without this skip an escaped quote would end the string early, and spaces after it would
        // be dropped.
        ++i;  // the escaped character is copied with the run
        continue;
      }
      if (c == '"') {
        in_string = false;
        continue;
      }
      if (c == '<' || c == '>' || c == '&') {
        out.append(raw.data() + start, i - start);
        AppendU00(out, c);
        start = i + 1;
        continue;
      }
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. Clearing the lowest bit matches
      // both, and the low half of the last byte, 8 or 9, is the escape's final digit.
      if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(raw[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(raw[i + 2]) & ~1u) == 0xA8) {
        out.append(raw.data() + start, i - start);
        out.append("\\u202");
        out.push_back(kHex[static_cast<unsigned char>(raw[i + 2]) & 0xF]);
        i += 2;
        start = i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (IsJsonSpace(static_cast<char>(c))) {
      out.append(raw.data() + start, i - start);
      start = i + 1;
    }
  }
  out.append(raw.data() + start, n - start);
}

void Writer::BeginObject() {
  if (error_) return;
  Sep();
  out_->push_back('{');
  // The first member or element must get no comma; the closing call sets the flag again for
  // whatever follows.
  need_comma_ = false;
}

void Writer::EndObject() {
  if (error_) return;
  out_->push_back('}');
  need_comma_ = true;
}

void Writer::BeginArray() {
  if (error_) return;
  Sep();
  out_->push_back('[');
  need_comma_ = false;
}

void Writer::EndArray() {
  if (error_) return;
  out_->push_back(']');
  need_comma_ = true;
}

void Writer::Key(std::string_view key) {
  if (error_) return;
  Sep();
  AppendQuoted(*out_, key);
  out_->push_back(':');
  // The value belongs directly after the colon, so no comma may come between them.
  need_comma_ = false;
}

void Writer::String(std::string_view s) {
  if (error_) return;
  Sep();
  AppendQuoted(*out_, s);
  need_comma_ = true;
}

void Writer::Bool(bool b) {
  if (error_) return;
  Sep();
  out_->append(b ? "true" : "false");
  need_comma_ = true;
}

void Writer::Null() {
  if (error_) return;
  Sep();
  out_->append("null");
  need_comma_ = true;
}

void Writer::Int(std::int64_t v) {
  if (error_) return;
  Sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, res.ptr);
  need_comma_ = true;
}

void Writer::Uint(std::uint64_t v) {
  if (error_) return;
  Sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, res.ptr);
  need_comma_ = true;
}

void Writer::Double(double v) {
  if (error_) return;
  // Checked before Sep(), so a refused number leaves no stray comma.
  if (!std::isfinite(v)) {
    Fail(UnsupportedFloat(v));
    return;
  }
  Sep();
  AppendDouble(*out_, v);
  need_comma_ = true;
}

void Writer::Float(float v) {
  if (error_) return;
  if (!std::isfinite(v)) {
    Fail(UnsupportedFloat(v));
    return;
  }
  Sep();
  AppendFloat(*out_, v);
  need_comma_ = true;
}

void Writer::Time(const json::Time& t) {
  if (error_) return;
  // The size is taken before the comma, so a failed AppendTo is undone together with the comma and
  // the opening quote.
  const std::size_t size = out_->size();
  Sep();
  out_->push_back('"');
  if (Status st = t.AppendTo(*out_); !st) {
    out_->resize(size);
    Fail(std::move(st).error());
    return;
  }
  out_->push_back('"');
  need_comma_ = true;
}

void Writer::Date(const json::Date& d) { String(d.Format()); }

void Writer::Uuid(const json::Uuid& u) { String(u.Format()); }

void Writer::Bytes(const json::Bytes& b) {
  if (b.is_null()) {
    Null();
    return;
  }
  if (error_) return;
  Sep();
  out_->push_back('"');
  out_->append(Base64Encode(b.data));
  out_->push_back('"');
  need_comma_ = true;
}

void Writer::Any(const json::Any& a) {
  if (error_) return;
  switch (a.kind()) {
    case json::Any::Kind::kNull:
      Null();
      break;
    case json::Any::Kind::kBool:
      Bool(a.as_bool());
      break;
    case json::Any::Kind::kNumber:
      Double(a.as_number());
      break;
    case json::Any::Kind::kString:
      String(a.as_string());
      break;
    case json::Any::Kind::kArray:
      BeginArray();
      // If a nested value fails, the loop runs on without adding anything: an array of 1 and NaN
      // leaves [1 in the buffer, which is then no valid JSON.
      for (const auto& e : a.as_array()) Any(e);
      EndArray();
      break;
    case json::Any::Kind::kObject:
      BeginObject();
      for (const auto& [k, v] : a.as_object()) {
        Key(k);
        Any(v);
      }
      EndObject();
      break;
  }
}

void Writer::Raw(std::string_view raw) {
  if (error_) return;
  if (raw.empty()) {
    Null();
    return;
  }
  // AppendCompact does not verify its input and would copy broken text through, so the check comes
  // first.
  if (Status st = Validate(raw); !st) {
    Fail(Error("json: error calling MarshalJSON for type json.RawMessage: " + st.error().message(),
               st.error()));
    return;
  }
  Sep();
  AppendCompact(*out_, raw);
  need_comma_ = true;
}

void Writer::RawValid(std::string_view raw) {
  if (error_) return;
  if (raw.empty()) {
    Null();
    return;
  }
  Sep();
  AppendCompact(*out_, raw);
  need_comma_ = true;
}

void Writer::RawTrusted(std::string_view raw) {
  if (error_) return;
  // Neither the null fallback nor compaction happens here, so the text must be one complete value.
  Sep();
  out_->append(raw);
  need_comma_ = true;
}

void Writer::Fail(Error err) {
  if (!error_) error_ = std::move(err);
}

}  // namespace zevu::json
