// The JSON writer every part of the backend writes through.
//
// It appends compact JSON to a std::string and produces exactly these bytes:
//   - strings: '"' '\\' and control characters escaped (\n \r \t short forms,
//     others \u00XX), '<' '>' '&' written as \u003c \u003e \u0026, U+2028 and
//     U+2029 as \u2028 \u2029, every invalid UTF-8 byte as \ufffd;
//   - 64-bit floats as the shortest text that reads back to the same value,
//     in plain form, or in exponent form when |x| < 1e-6 or |x| >= 1e21 with
//     a one-digit negative exponent written without its zero ("1e-7",
//     "1.5e+21"); 32-bit floats the same way at 32-bit precision;
//   - a NaN or an infinity cannot be written: the writer records the error
//     "json: unsupported value: NaN" (or +Inf / -Inf) and every later call is
//     ignored; callers check ok() and discard the buffer.
//
// Members are written in the order the caller writes them; map keys must
// be sorted by the caller (std::map<std::string, T> already is: it orders
// keys by bytes).
//
//   std::string out;
//   zevu::json::Writer w(out);
//   w.BeginObject();
//   w.Key("id"); w.Int(7);
//   w.Key("name"); w.String("a<b");
//   w.EndObject();                      // {"id":7,"name":"a\u003cb"}
//
// A Writer is a plain value used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::json {

// "json: unsupported value: NaN" and the infinity forms.
inline constexpr Sentinel kErrUnsupportedValue{"json: unsupported value"};

class Writer {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::string& out) : out_(&out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A member key; the value follows with one of the calls below.
  void Key(std::string_view key);
  void String(std::string_view s);
  void Bool(bool b);
  void Null();
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);
  void Float(float v);
  void Time(const json::Time& t);
  void Date(const json::Date& d);
  void Uuid(const json::Uuid& u);
  void Bytes(const json::Bytes& b);
  void Any(const json::Any& a);
  // A JSON text taken as it stands except for white space, which is
  // removed, and the safe escaping of '<' '>' '&' U+2028 U+2029 inside its
  // strings (numbers keep their text). A text that is not valid JSON is
  // refused like a NaN (nothing written, the error recorded); an empty
  // `raw` writes null.
  void Raw(std::string_view raw);
  // Like Raw() for a text known to be valid JSON (taken from a validated
  // document): compacted and safely escaped, not checked again.
  void RawValid(std::string_view raw);
  // A JSON text already compact and safely escaped (a union's MarshalJSON
  // result, a text this writer made); appended as it stands.
  void RawTrusted(std::string_view raw);

  // Records `err` (the first one counts) and ignores every later call.
  void Fail(Error err);
  bool ok() const { return !error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }

  std::string& out() { return *out_; }

 private:
  void Sep() {
    if (need_comma_) out_->push_back(',');
  }
  std::string* out_;
  bool need_comma_ = false;
  std::optional<Error> error_;
};

// Appends `s` as a JSON string with the escaping above.
void AppendQuoted(std::string& out, std::string_view s);
// Appends the number texts described above. `AppendDouble` and
// `AppendFloat` expect a finite value.
void AppendDouble(std::string& out, double v);
void AppendFloat(std::string& out, float v);
// Appends `raw` compacted and safely escaped (json.Compact with HTML
// escaping); `raw` must be valid JSON.
void AppendCompact(std::string& out, std::string_view raw);

}  // namespace zevu::json
