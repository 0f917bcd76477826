// Writing and reading typed values: the calls generated code makes.
//
// Two overload sets, found by argument-dependent lookup for the types of
// other namespaces:
//
//   void   WriteValue(Writer&, const T&);   // one JSON value
//   Status ReadValue(Reader&, T&);          // one JSON value
//
// Here for: std::string, bool, the integer types, double (float64), float
// (float32), Time, Date, Uuid, Bytes, Any, RawValue, EncodedValue, enumerations
// (EnumText), std::optional<T> (absent = null), std::vector<T> and
// std::map<std::string, T> (keys in ascending byte order), union records
// (union.h). A record of the interface model gets its own pair beside it,
// written by the generator with the member helpers below:
//
//   void WriteValue(Writer& w, const Topic& v) {
//     w.BeginObject();
//     json::WriteMember(w, "name", v.name);            // always written
//     json::WriteOptional(w, "partitions", v.partitions);  // left out when absent
//     w.EndObject();
//   }
//   Status ReadValue(Reader& r, Topic& v) {
//     static constexpr std::string_view kKeys[] = {"name", "partitions"};
//     return r.ReadObject("Topic", [&](std::string_view key) -> Status {
//       switch (json::MatchKey(key, kKeys)) {
//         case 0: return json::ReadMember(r, "Topic", "name", v.name);
//         case 1: return json::ReadMember(r, "Topic", "partitions", v.partitions);
//         default: r.Skip(); return {};
//       }
//     });
//   }
//
// Encode/Decode wrap a whole text:
//   Result<std::string> body = json::Encode(value, /*newline=*/true);
//   Status st = json::Decode(text, value);         // json.Unmarshal rules
//   Status st = json::DecodeStream(text, value);   // first value of a body
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/enum.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"

namespace zevu::json {

// ---- writing: scalars ----
inline void WriteValue(Writer& w, const std::string& v) { w.String(v); }
inline void WriteValue(Writer& w, std::string_view v) { w.String(v); }
inline void WriteValue(Writer& w, const char* v) { w.String(v); }
inline void WriteValue(Writer& w, bool v) { w.Bool(v); }
inline void WriteValue(Writer& w, std::int32_t v) { w.Int(v); }
inline void WriteValue(Writer& w, std::int64_t v) { w.Int(v); }
inline void WriteValue(Writer& w, long long v) { w.Int(static_cast<std::int64_t>(v)); }
inline void WriteValue(Writer& w, std::uint32_t v) { w.Uint(v); }
inline void WriteValue(Writer& w, std::uint64_t v) { w.Uint(v); }
inline void WriteValue(Writer& w, double v) { w.Double(v); }
inline void WriteValue(Writer& w, float v) { w.Float(v); }
inline void WriteValue(Writer& w, const Time& v) { w.Time(v); }
inline void WriteValue(Writer& w, const Date& v) { w.Date(v); }
inline void WriteValue(Writer& w, const Uuid& v) { w.Uuid(v); }
inline void WriteValue(Writer& w, const Bytes& v) { w.Bytes(v); }
inline void WriteValue(Writer& w, const Any& v) { w.Any(v); }
inline void WriteValue(Writer& w, const RawValue& v) { w.Raw(v.text()); }
inline void WriteValue(Writer& w, const EncodedValue& v) {
  if (v.empty()) {
    w.Null();
  } else {
    w.RawTrusted(v.text());
  }
}
inline void WriteValue(Writer& w, const RawObject& v) { v.WriteTo(w); }
template <class E>
  requires std::is_base_of_v<EnumText<E>, E>
void WriteValue(Writer& w, const E& v) {
  w.String(v.str());
}

// ---- reading: scalars ----
inline Status ReadValue(Reader& r, std::string& v) { return r.ReadString(v); }
inline Status ReadValue(Reader& r, bool& v) { return r.ReadBool(v); }
inline Status ReadValue(Reader& r, std::int32_t& v) { return r.ReadInt32(v); }
inline Status ReadValue(Reader& r, std::int64_t& v) { return r.ReadInt64(v); }
inline Status ReadValue(Reader& r, std::uint64_t& v) { return r.ReadUint64(v); }
inline Status ReadValue(Reader& r, double& v) { return r.ReadDouble(v); }
inline Status ReadValue(Reader& r, float& v) { return r.ReadFloat(v); }
Status ReadValue(Reader& r, Time& v);
Status ReadValue(Reader& r, Date& v);
Status ReadValue(Reader& r, Uuid& v);
Status ReadValue(Reader& r, Bytes& v);
Status ReadValue(Reader& r, Any& v);
// Keeps the value's text as it stands, null included.
Status ReadValue(Reader& r, RawValue& v);
// Keeps the value's text compacted and escaped as the writer writes it.
Status ReadValue(Reader& r, EncodedValue& v);
Status ReadValue(Reader& r, RawObject& v);
template <class E>
  requires std::is_base_of_v<EnumText<E>, E>
Status ReadValue(Reader& r, E& v) {
  return r.ReadString(v.str(), E::kTypeName);
}

// Go's name of a value type, for type errors ("int64", "[]string").
template <class T>
std::string TypeName();

// ---- containers ----
template <class T>
void WriteValue(Writer& w, const std::optional<T>& v) {
  if (v) {
    WriteValue(w, *v);
  } else {
    w.Null();
  }
}
template <class T>
void WriteValue(Writer& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const auto& e : v) WriteValue(w, e);
  w.EndArray();
}
template <class T>
void WriteValue(Writer& w, const std::map<std::string, T>& v) {
  w.BeginObject();
  for (const auto& [k, e] : v) {
    w.Key(k);
    WriteValue(w, e);
  }
  w.EndObject();
}

// null makes the optional absent; otherwise the value is read into the
// existing one (or a fresh one when absent).
template <class T>
Status ReadValue(Reader& r, std::optional<T>& v) {
  if (r.TryNull()) {
    v.reset();
    return {};
  }
  if (!v) v.emplace();
  return ReadValue(r, *v);
}
// null empties the list; otherwise the elements replace it.
template <class T>
Status ReadValue(Reader& r, std::vector<T>& v) {
  if (r.TryNull()) {
    v.clear();
    return {};
  }
  if (r.Peek() != Kind::kArray) {
    r.Mismatch(TypeName<std::vector<T>>());
    return {};
  }
  v.clear();
  return r.ReadArray("", [&]() -> Status {
    ZEVU_RETURN_IF_ERROR(r.ChargeGrowth(v.size(), v.capacity(), sizeof(T)));
    v.emplace_back();
    return ReadValue(r, v.back());
  });
}
// null empties the map; otherwise members are added to it (a key already
// present is replaced).
template <class T>
Status ReadValue(Reader& r, std::map<std::string, T>& v) {
  if (r.TryNull()) {
    v.clear();
    return {};
  }
  if (r.Peek() != Kind::kObject) {
    r.Mismatch(TypeName<std::map<std::string, T>>());
    return {};
  }
  return r.ReadObject("", [&](std::string_view key) -> Status {
    // A tree node: links and colour, the key, the value, the heap's header.
    ZEVU_RETURN_IF_ERROR(r.Charge(32 + sizeof(std::string) + sizeof(T) + 16));
    ZEVU_RETURN_IF_ERROR(r.ChargeString(key.size()));
    T e{};
    Status st = ReadValue(r, e);
    v.insert_or_assign(std::string(key), std::move(e));
    return st;
  });
}

// ---- members of records ----
// Always written.
template <class T>
void WriteMember(Writer& w, std::string_view key, const T& v) {
  w.Key(key);
  WriteValue(w, v);
}
// Left out when absent.
template <class T>
void WriteOptional(Writer& w, std::string_view key, const std::optional<T>& v) {
  if (v) {
    w.Key(key);
    WriteValue(w, *v);
  }
}
// Reads one member's value with the field context for type errors.
template <class T>
Status ReadMember(Reader& r, std::string_view struct_name, std::string_view key, T& v) {
  Reader::FieldScope scope(r, struct_name, key);
  return ReadValue(r, v);
}

// ---- whole texts ----
// Encodes `v`; fails (with nothing produced) on a value that cannot be
// written. `newline` ends the text with one '\n' as the response writers do.
template <class T>
Result<std::string> Encode(const T& v, bool newline = false) {
  std::string out;
  Writer w(out);
  WriteValue(w, v);
  if (!w.ok()) return std::unexpected(*w.error());
  if (newline) out.push_back('\n');
  return out;
}
// Appends the encoding to `out`; on failure `out` is left as it was.
template <class T>
Status EncodeTo(std::string& out, const T& v) {
  const std::size_t size = out.size();
  Writer w(out);
  WriteValue(w, v);
  if (!w.ok()) {
    out.resize(size);
    return std::unexpected(*w.error());
  }
  return {};
}
// The whole text is one JSON value (json.Unmarshal).
template <class T>
Status Decode(std::string_view text, T& v) {
  Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start(Reader::Mode::kDocument));
  ZEVU_RETURN_IF_ERROR(ReadValue(r, v));
  return r.Finish();
}
// Decode() of a text known to be one valid JSON value.
template <class T>
Status DecodeValid(std::string_view text, T& v) {
  Reader r(text);
  r.StartValid();
  ZEVU_RETURN_IF_ERROR(ReadValue(r, v));
  return r.Finish();
}
// The first JSON value of the text (a request body): content after it is
// not looked at; "EOF" when there is none, "unexpected EOF" when it is cut
// short. `consumed`, when given, gets the bytes taken; `budget` bounds what
// the decode may allocate (Reader::set_budget).
template <class T>
Status DecodeStream(std::string_view text, T& v, std::size_t* consumed = nullptr,
                    std::size_t budget = static_cast<std::size_t>(-1)) {
  Reader r(text);
  r.set_budget(budget);
  ZEVU_RETURN_IF_ERROR(r.Start(Reader::Mode::kStream));
  if (consumed != nullptr) *consumed = r.consumed();
  ZEVU_RETURN_IF_ERROR(ReadValue(r, v));
  return r.Finish();
}

// The allocation budget (Reader::set_budget) for decoding a request body of
// `size` bytes: sixteen times its size, at least 4 MiB and at most 512 MiB.
// Real documents cost a few times their text once decoded: a scenario
// node of about 250 bytes becomes a record of nearly 600 in a list that
// grows by doubling, with its strings and the text and member table of its
// union (twice its text), some six times in all. What the budget refuses
// are bombs: a list of empty or tiny values read as records ("[{},{},…]",
// "[0,0,…]"), hundreds of times their text.
inline std::size_t BodyDecodeBudget(std::size_t size) {
  constexpr std::size_t kFloor = std::size_t{4} << 20;
  constexpr std::size_t kCeiling = std::size_t{512} << 20;
  constexpr std::size_t kRatio = 16;
  if (size <= kFloor / kRatio) return kFloor;
  if (size >= kCeiling / kRatio) return kCeiling;
  return kRatio * size;
}

// ---- type names ----
namespace internal {
template <class T>
struct TypeNameOf {
  static std::string Get() {
    if constexpr (requires { T::kTypeName; }) {
      return std::string(T::kTypeName);
    } else if constexpr (requires { T::kName; }) {
      return std::string(T::kName);
    } else {
      return "value";
    }
  }
};
template <> struct TypeNameOf<std::string> { static std::string Get() { return "string"; } };
template <> struct TypeNameOf<bool> { static std::string Get() { return "bool"; } };
template <> struct TypeNameOf<std::int32_t> { static std::string Get() { return "int32"; } };
template <> struct TypeNameOf<std::int64_t> { static std::string Get() { return "int64"; } };
template <> struct TypeNameOf<std::uint64_t> { static std::string Get() { return "uint64"; } };
template <> struct TypeNameOf<double> { static std::string Get() { return "float64"; } };
template <> struct TypeNameOf<float> { static std::string Get() { return "float32"; } };
template <> struct TypeNameOf<Time> { static std::string Get() { return "time.Time"; } };
template <> struct TypeNameOf<Any> { static std::string Get() { return "interface {}"; } };
template <> struct TypeNameOf<RawValue> { static std::string Get() { return "json.RawMessage"; } };
template <> struct TypeNameOf<EncodedValue> { static std::string Get() { return "json.RawMessage"; } };
template <class T>
struct TypeNameOf<std::optional<T>> { static std::string Get() { return "*" + TypeNameOf<T>::Get(); } };
template <class T>
struct TypeNameOf<std::vector<T>> { static std::string Get() { return "[]" + TypeNameOf<T>::Get(); } };
template <class T>
struct TypeNameOf<std::map<std::string, T>> {
  static std::string Get() { return "map[string]" + TypeNameOf<T>::Get(); }
};
}  // namespace internal

template <class T>
std::string TypeName() {
  return internal::TypeNameOf<T>::Get();
}

}  // namespace zevu::json
