// MessagePack, as the Tarantool binary protocol carries it: a value type
// for what a server answers, a writer for requests, and a reader that
// refuses input whose lengths run past its end or whose nesting is deeper
// than a bound, so a malformed or hostile answer is an error and never a
// crash or an unbounded allocation.
//
//   std::string out;
//   msgpack::PutMapHeader(out, 1); msgpack::PutUint(out, 0x27); msgpack::PutString(out, "return 1");
//   auto v = msgpack::Decode(bytes);          // one whole value, nothing after it
//   auto r = msgpack::Reader(bytes).Next();   // values one after another
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::tarantool::msgpack {

inline constexpr Sentinel kErrMalformed{"malformed msgpack"};

// Bounds of one read.
inline constexpr int kMaxDepth = 64;

struct Value {
  enum class Kind : uint8_t { kNil, kBool, kInt, kUint, kFloat, kString, kBinary, kArray, kMap, kExt };
  using Array = std::vector<Value>;
  using Map = std::vector<std::pair<Value, Value>>;

  Kind kind = Kind::kNil;
  bool boolean = false;
  int64_t integer = 0;    // kInt (negative values)
  uint64_t uinteger = 0;  // kUint
  double floating = 0;    // kFloat (32-bit values widened)
  int8_t ext_type = 0;    // kExt
  std::string bytes{};    // kString, kBinary, kExt
  Array array{};
  Map map{};

  static Value Nil() { return {}; }
  static Value Bool(bool b);
  static Value Int(int64_t i);  // kUint when not negative
  static Value Float(double d);
  static Value String(std::string s);
  static Value MakeArray(Array a);
  static Value MakeMap(Map m);

  bool is_nil() const { return kind == Kind::kNil; }
  bool is_integer() const { return kind == Kind::kInt || kind == Kind::kUint; }
  bool is_string() const { return kind == Kind::kString; }
  bool is_array() const { return kind == Kind::kArray; }
  bool is_map() const { return kind == Kind::kMap; }
  // The integer's value when it fits a signed 64-bit integer.
  bool AsInt64(int64_t& out) const;
  // The value of a map under the text key, or null.
  const Value* Find(std::string_view key) const;
  // The value of a map under the integer key, or null.
  const Value* FindInt(uint64_t key) const;

  bool operator==(const Value&) const = default;
};

// ---- writer ----
void PutNil(std::string& out);
void PutBool(std::string& out, bool b);
void PutUint(std::string& out, uint64_t v);
void PutInt(std::string& out, int64_t v);
void PutDouble(std::string& out, double d);
void PutString(std::string& out, std::string_view s);
void PutBinary(std::string& out, std::string_view s);
void PutArrayHeader(std::string& out, uint32_t n);
void PutMapHeader(std::string& out, uint32_t n);
void Put(std::string& out, const Value& v);

// ---- reader ----
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // The next whole value; an error wrapping kErrMalformed when the bytes
  // end inside it, a length runs past the end, the nesting is deeper than
  // kMaxDepth, or a byte is no MessagePack type. Nothing is allocated for
  // a length before the bytes for it are known to be there.
  Result<Value> Next();
  // Skips the next whole value with the same checks, without building it.
  Status Skip();
  size_t offset() const { return pos_; }
  bool at_end() const { return pos_ >= data_.size(); }

 private:
  Status Read(Value* v, int depth);
  Result<uint64_t> Fixed(size_t n);
  Status Need(uint64_t n) const;

  std::string_view data_;
  size_t pos_ = 0;
};

// One whole value that is all of `data`.
Result<Value> Decode(std::string_view data);

}  // namespace zevu::tarantool::msgpack
