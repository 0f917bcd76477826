/*
 * Encodes values as MessagePack bytes and decodes such bytes into Value trees. The writer
 * functions append to a string the caller owns, and Put walks a whole tree by calling them for its
 * parts. On the way back, Reader::Read takes a type byte, settles scalars at once, and otherwise
 * works out a length before it touches the payload or recurses into elements. Next and Skip both
 * run Read, with and without a target value, so they accept the same input. The position in the
 * Reader is the state that carries over from one value to the next.
 */
#include "libs/brokers/tarantool/msgpack.h"

#include <bit>
#include <cstring>

namespace zevu::tarantool::msgpack {
namespace {

// Writes the low `bytes` bytes of `v`, highest first: 300 in two bytes gives 01 2c.
void PutBig(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Picks the shortest header the type offers for length `n`. A zero `fix_base` or `c8` says that
// the type has no such form, as for arrays, which go from the one-byte form straight to 16 bits. A
// string of 5 bytes gets a5, one of 40 gets d9 28, one of 300 gets da 01 2c.
void PutLength(std::string& out, uint64_t n, uint8_t fix_base, uint64_t fix_max, uint8_t c8, uint8_t c16, uint8_t c32) {
  if (fix_base != 0 && n <= fix_max) {
    out.push_back(static_cast<char>(fix_base | n));
  } else if (c8 != 0 && n <= 0xff) {
    out.push_back(static_cast<char>(c8));
    PutBig(out, n, 1);
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(c16));
    PutBig(out, n, 2);
  } else {
    out.push_back(static_cast<char>(c32));
    PutBig(out, n, 4);
  }
}

// Wraps kErrMalformed, so callers can test for the kind of error while the message names the byte.
Error Malformed(std::string what, size_t at) {
  return Error("malformed msgpack: " + what + " at byte " + std::to_string(at), Error(kErrMalformed));
}

}  // namespace

Value Value::Bool(bool b) {
  Value v;
  v.kind = Kind::kBool;
  v.boolean = b;
  return v;
}

// A non-negative number is stored as kUint, so it has one representation whichever signed or
// unsigned form it arrived in. The defaulted comparison and FindInt depend on this.
Value Value::Int(int64_t i) {
  Value v;
  if (i < 0) {
    v.kind = Kind::kInt;
    v.integer = i;
  } else {
    v.kind = Kind::kUint;
    v.uinteger = static_cast<uint64_t>(i);
  }
  return v;
}

Value Value::Float(double d) {
  Value v;
  v.kind = Kind::kFloat;
  v.floating = d;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind = Kind::kString;
  v.bytes = std::move(s);
  return v;
}

Value Value::MakeArray(Array a) {
  Value v;
  v.kind = Kind::kArray;
  v.array = std::move(a);
  return v;
}

Value Value::MakeMap(Map m) {
  Value v;
  v.kind = Kind::kMap;
  v.map = std::move(m);
  return v;
}

// On false `out` is left untouched: the value is no integer, or it is unsigned and above
// INT64_MAX.
bool Value::AsInt64(int64_t& out) const {
  if (kind == Kind::kInt) {
    out = integer;
    return true;
  }
  if (kind == Kind::kUint && uinteger <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(uinteger);
    return true;
  }
  return false;
}

// Searches in stored order and returns the first match, so a repeated key yields its earliest
// value. The pointer leads into this value's map and is good only while that map stays unchanged.
const Value* Value::Find(std::string_view key) const {
  if (kind != Kind::kMap) return nullptr;
  for (const auto& [k, v] : map) {
    if (k.kind == Kind::kString && k.bytes == key) return &v;
  }
  return nullptr;
}

const Value* Value::FindInt(uint64_t key) const {
  if (kind != Kind::kMap) return nullptr;
  for (const auto& [k, v] : map) {
    if (k.kind == Kind::kUint && k.uinteger == key) return &v;
  }
  return nullptr;
}

void PutNil(std::string& out) { out.push_back(static_cast<char>(0xc0)); }
void PutBool(std::string& out, bool b) { out.push_back(static_cast<char>(b ? 0xc3 : 0xc2)); }

// Chooses the smallest encoding: 39 is the single byte 27, 200 becomes cc c8, and 300 becomes cd
// 01 2c.
void PutUint(std::string& out, uint64_t v) {
  if (v <= 0x7f) {
    out.push_back(static_cast<char>(v));
  } else if (v <= 0xff) {
    out.push_back(static_cast<char>(0xcc));
    PutBig(out, v, 1);
  } else if (v <= 0xffff) {
    out.push_back(static_cast<char>(0xcd));
    PutBig(out, v, 2);
  } else if (v <= 0xffffffffULL) {
    out.push_back(static_cast<char>(0xce));
    PutBig(out, v, 4);
  } else {
    out.push_back(static_cast<char>(0xcf));
    PutBig(out, v, 8);
  }
}

// Negative numbers down to -32 fit in the type byte itself, so -1 is ff. Below that, the cast to
// an unsigned type of the target width keeps the two's complement bits: -33 becomes d0 df and -200
// becomes d1 ff 38.
void PutInt(std::string& out, int64_t v) {
  if (v >= 0) return PutUint(out, static_cast<uint64_t>(v));
  if (v >= -32) {
    out.push_back(static_cast<char>(static_cast<int8_t>(v)));
  } else if (v >= INT8_MIN) {
    out.push_back(static_cast<char>(0xd0));
    PutBig(out, static_cast<uint8_t>(v), 1);
  } else if (v >= INT16_MIN) {
    out.push_back(static_cast<char>(0xd1));
    PutBig(out, static_cast<uint16_t>(v), 2);
  } else if (v >= INT32_MIN) {
    out.push_back(static_cast<char>(0xd2));
    PutBig(out, static_cast<uint32_t>(v), 4);
  } else {
    out.push_back(static_cast<char>(0xd3));
    PutBig(out, static_cast<uint64_t>(v), 8);
  }
}

void PutDouble(std::string& out, double d) {
  out.push_back(static_cast<char>(0xcb));
  PutBig(out, std::bit_cast<uint64_t>(d), 8);
}

void PutString(std::string& out, std::string_view s) {
  PutLength(out, s.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
  out.append(s);
}

void PutBinary(std::string& out, std::string_view s) {
  PutLength(out, s.size(), 0, 0, 0xc4, 0xc5, 0xc6);
  out.append(s);
}

// Writes the count alone; the caller must append exactly `n` values after it, or `n` key and value
// pairs after a map header.
void PutArrayHeader(std::string& out, uint32_t n) { PutLength(out, n, 0x90, 15, 0, 0xdc, 0xdd); }
void PutMapHeader(std::string& out, uint32_t n) { PutLength(out, n, 0x80, 15, 0, 0xde, 0xdf); }

void Put(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNil:
      return PutNil(out);
    case Value::Kind::kBool:
      return PutBool(out, v.boolean);
    case Value::Kind::kInt:
      return PutInt(out, v.integer);
    case Value::Kind::kUint:
      return PutUint(out, v.uinteger);
    case Value::Kind::kFloat:
      return PutDouble(out, v.floating);
    case Value::Kind::kString:
      return PutString(out, v.bytes);
    case Value::Kind::kBinary:
      return PutBinary(out, v.bytes);
    case Value::Kind::kArray:
      PutArrayHeader(out, static_cast<uint32_t>(v.array.size()));
      for (const auto& e : v.array) Put(out, e);
      return;
    case Value::Kind::kMap:
      PutMapHeader(out, static_cast<uint32_t>(v.map.size()));
      for (const auto& [k, e] : v.map) {
        Put(out, k);
        Put(out, e);
      }
      return;
    // The length comes before the type byte and the payload. Even sizes such as 4 or 16 use this
    // form, though the reader also accepts the fixed-size ones.
    case Value::Kind::kExt:
      PutLength(out, v.bytes.size(), 0, 0, 0xc7, 0xc8, 0xc9);
      out.push_back(static_cast<char>(v.ext_type));
      out.append(v.bytes);
      return;
  }
}

// Comparing with what is left, instead of adding `n` to the position, cannot overflow for a huge
// `n`. The subtraction holds because the position advances only over bytes checked here.
Status Reader::Need(uint64_t n) const {
  if (n > data_.size() - pos_) return Fail(Malformed("value runs past the end", pos_));
  return {};
}

Result<uint64_t> Reader::Fixed(size_t n) {
  ZEVU_RETURN_IF_ERROR(Need(n));
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + i]);
  pos_ += n;
  return v;
}

// A null `v` means skipping: the same checks and steps run, but payloads are not copied and
// elements are not kept. After an error the position may lie inside the value, so reading cannot
// simply go on from there.
Status Reader::Read(Value* v, int depth) {
  if (depth > kMaxDepth) return Fail(Malformed("nesting deeper than " + std::to_string(kMaxDepth), pos_));
  ZEVU_RETURN_IF_ERROR(Need(1));
  const size_t start = pos_;
  const auto c = static_cast<uint8_t>(data_[pos_++]);
  Value scratch;
  Value& out = v != nullptr ? *v : scratch;
  uint64_t len = 0;
  enum { kStr, kBin, kArr, kMap, kExt, kDone } what = kDone;

  if (c <= 0x7f) {
    out = Value::Int(c);
  } else if (c >= 0xe0) {
    // Read as a signed byte, e0 to ff are the numbers -32 to -1.
    out = Value::Int(static_cast<int8_t>(c));
  } else if ((c & 0xf0) == 0x80) {
    what = kMap;
    len = c & 0x0f;
  } else if ((c & 0xf0) == 0x90) {
    what = kArr;
    len = c & 0x0f;
  } else if ((c & 0xe0) == 0xa0) {
    what = kStr;
    len = c & 0x1f;
  } else {
    switch (c) {
      case 0xc0:
        out = Value::Nil();
        break;
      case 0xc2:
        out = Value::Bool(false);
        break;
      case 0xc3:
        out = Value::Bool(true);
        break;
      case 0xc4:
      case 0xc5:
      case 0xc6: {
        // The three type bytes in a row stand for lengths of 1, 2 and 4 bytes, so the distance
        // from the first is the power of two: c5 gives 2.
        ZEVU_ASSIGN_OR_RETURN(len, Fixed(size_t{1} << (c - 0xc4)));
        what = kBin;
        break;
      }
      case 0xc7:
      case 0xc8:
      case 0xc9: {
        ZEVU_ASSIGN_OR_RETURN(len, Fixed(size_t{1} << (c - 0xc7)));
        what = kExt;
        break;
      }
      case 0xca: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t bits, Fixed(4));
        out = Value::Float(std::bit_cast<float>(static_cast<uint32_t>(bits)));
        break;
      }
      case 0xcb: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t bits, Fixed(8));
        out = Value::Float(std::bit_cast<double>(bits));
        break;
      }
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t u, Fixed(size_t{1} << (c - 0xcc)));
        // Built by hand because Value::Int takes a signed number, which could not carry values
        // above INT64_MAX.
        out = Value{};
        out.kind = Value::Kind::kUint;
        out.uinteger = u;
        break;
      }
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3: {
        const size_t n = size_t{1} << (c - 0xd0);
        ZEVU_ASSIGN_OR_RETURN(uint64_t u, Fixed(n));
        int64_t i = 0;
        // Fixed returns the bytes without a sign, so they are narrowed to their own width before
        // widening: df arrives as 223 and becomes -33.
        if (n == 1) i = static_cast<int8_t>(u);
        if (n == 2) i = static_cast<int16_t>(u);
        if (n == 4) i = static_cast<int32_t>(u);
        if (n == 8) i = static_cast<int64_t>(u);
        out = Value::Int(i);
        break;
      }
      case 0xd4:
      case 0xd5:
      case 0xd6:
      case 0xd7:
      case 0xd8:
        // These five types imply payloads of 1, 2, 4, 8 and 16 bytes, so no length is read.
        len = uint64_t{1} << (c - 0xd4);
        what = kExt;
        break;
      case 0xd9:
      case 0xda:
      case 0xdb: {
        ZEVU_ASSIGN_OR_RETURN(len, Fixed(size_t{1} << (c - 0xd9)));
        what = kStr;
        break;
      }
      case 0xdc:
      case 0xdd: {
        ZEVU_ASSIGN_OR_RETURN(len, Fixed(c == 0xdc ? 2 : 4));
        what = kArr;
        break;
      }
      case 0xde:
      case 0xdf: {
        ZEVU_ASSIGN_OR_RETURN(len, Fixed(c == 0xde ? 2 : 4));
        what = kMap;
        break;
      }
      default:
        return Fail(Malformed("unknown type byte " + std::to_string(c), start));
    }
  }

  switch (what) {
    case kDone:
      return {};
    case kStr:
    case kBin: {
      ZEVU_RETURN_IF_ERROR(Need(len));
      out = Value{};
      out.kind = what == kStr ? Value::Kind::kString : Value::Kind::kBinary;
      if (v != nullptr) out.bytes.assign(data_.substr(pos_, len));
      pos_ += len;
      return {};
    }
    case kExt: {
      // The extra byte is the extension type, which stands before the payload.
      ZEVU_RETURN_IF_ERROR(Need(len + 1));
      out = Value{};
      out.kind = Value::Kind::kExt;
      out.ext_type = static_cast<int8_t>(data_[pos_]);
      if (v != nullptr) out.bytes.assign(data_.substr(pos_ + 1, len));
      pos_ += len + 1;
      return {};
    }
    case kArr: {
      // Every element takes at least one byte: a count beyond what is left
      // cannot be right, and nothing is reserved for it.
      ZEVU_RETURN_IF_ERROR(Need(len));
      out = Value{};
      out.kind = Value::Kind::kArray;
      // Sizing the array before the loop keeps the element addresses stable while Read fills them
      // in place.
      if (v != nullptr) out.array.resize(len);
      for (uint64_t i = 0; i < len; ++i) ZEVU_RETURN_IF_ERROR(Read(v != nullptr ? &out.array[i] : nullptr, depth + 1));
      return {};
    }
    case kMap: {
      // A pair takes at least two bytes, which bounds the count before memory is reserved. The
      // count comes from at most 32 bits, so doubling it cannot overflow.
      ZEVU_RETURN_IF_ERROR(Need(len * 2));
      out = Value{};
      out.kind = Value::Kind::kMap;
      if (v != nullptr) out.map.reserve(len);
      for (uint64_t i = 0; i < len; ++i) {
        Value key, value;
        ZEVU_RETURN_IF_ERROR(Read(v != nullptr ? &key : nullptr, depth + 1));
        ZEVU_RETURN_IF_ERROR(Read(v != nullptr ? &value : nullptr, depth + 1));
        if (v != nullptr) out.map.emplace_back(std::move(key), std::move(value));
      }
      return {};
    }
  }
  return {};
}

Result<Value> Reader::Next() {
  Value v;
  ZEVU_RETURN_IF_ERROR(Read(&v, 0));
  return v;
}

Status Reader::Skip() { return Read(nullptr, 0); }

Result<Value> Decode(std::string_view data) {
  Reader r(data);
  ZEVU_ASSIGN_OR_RETURN(Value v, r.Next());
  if (!r.at_end()) return Fail(Malformed("bytes after the value", r.offset()));
  return v;
}

}  // namespace zevu::tarantool::msgpack
