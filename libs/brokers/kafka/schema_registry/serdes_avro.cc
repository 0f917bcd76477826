// Avro binary encoding of JSON values by an Avro schema, and back.
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/common/json/nesting.h"

namespace zevu::kafka::serdes {
namespace {

using Json = nlohmann::ordered_json;

// Bounds the recursion of Collect, Encode and Decode, whose depth starts at 0. A union and its
// chosen branch count as separate levels. A record whose "next" field is a union of null and
// itself thus uses two levels per node: a chain of 32 nodes passes and one of 33 fails.
constexpr int kMaxDepth = 64;

// Index of named types that lets a schema refer to a record, enum or fixed by name, itself
// included. The pointers are borrowed from the parsed schema, which must stay alive and in place
// while they are used.
struct Names {
  std::map<std::string, const Json*> types;  // full name -> its schema
};

// A dotted name is already full and ignores any namespace. Otherwise the schema's own "namespace"
// wins over the enclosing one: name "Item" inside "shop" gives "shop.Item", and with no namespace
// at all it stays "Item".
std::string FullName(const Json& s, const std::string& ns) {
  std::string name = s.value("name", "");
  if (name.find('.') != std::string::npos) return name;
  std::string space = s.contains("namespace") && s["namespace"].is_string() ? s["namespace"].get<std::string>() : ns;
  return space.empty() ? name : space + "." + name;
}

std::string SpaceOf(const std::string& full) {
  size_t dot = full.rfind('.');
  return dot == std::string::npos ? "" : full.substr(0, dot);
}

// Collects the named types of a schema (records, enums, fixed).
Status Collect(const Json& s, const std::string& ns, Names& names, int depth) {
  // Names used as references aren't followed here, so a self-referring schema still ends. This
  // limit is for types nested inline.
  if (depth > kMaxDepth) return Fail("avro: the schema nests too deep");
  if (s.is_array()) {
    for (const auto& b : s) ZEVU_RETURN_IF_ERROR(Collect(b, ns, names, depth + 1));
    return {};
  }
  // A plain string is a primitive or a reference and defines nothing. A reference to an unknown
  // name passes here and fails in Resolve, once a value reaches it.
  if (!s.is_object()) return {};
  // The null default makes a missing "type" and one that isn't a string both come out as "", which
  // avoids an exception from get.
  const std::string type = s.value("type", Json()).is_string() ? s["type"].get<std::string>() : "";
  if (type == "record" || type == "error" || type == "enum" || type == "fixed") {
    std::string full = FullName(s, ns);
    names.types[full] = &s;
    if (type == "record" || type == "error") {
      // Encode and Decode index "fields" and each field's "type" without checking, and rely on
      // these two tests having passed for the record.
      if (!s.contains("fields") || !s["fields"].is_array()) return Fail("avro: record " + full + " has no fields");
      for (const auto& f : s["fields"]) {
        if (!f.is_object() || !f.contains("type")) return Fail("avro: a field of " + full + " has no type");
        // Fields inherit the namespace of the record's full name, not the outer one: inside
        // "a.b.Order", a nested type "Line" is filed as "a.b.Line".
        ZEVU_RETURN_IF_ERROR(Collect(f["type"], SpaceOf(full), names, depth + 1));
      }
    }
    return {};
  }
  if (type == "array" && s.contains("items")) return Collect(s["items"], ns, names, depth + 1);
  if (type == "map" && s.contains("values")) return Collect(s["values"], ns, names, depth + 1);
  if (s.contains("type") && !s["type"].is_string()) return Collect(s["type"], ns, names, depth + 1);
  return {};
}

// Walks a schema and a value together, writing or reading Avro binary. It changes no member after
// construction: the output string or the input view is passed down by reference and acts as the
// cursor. Because names_ points into the schema document, that document must outlive the codec.
class Codec {
 public:
  explicit Codec(Names names) : names_(std::move(names)) {}

  // The schema a name or type stands for, with the namespace it is in.
  Result<std::pair<const Json*, std::string>> Resolve(const Json& s, const std::string& ns) const {
    if (s.is_string()) {
      std::string n = s.get<std::string>();
      static constexpr const char* kPrimitive[] = {"null",  "boolean", "int",   "long",
                                                   "float", "double",  "bytes", "string"};
      for (const char* p : kPrimitive) {
        if (n == p) return std::pair{&s, ns};
      }
      // The name is tried as written, then within the current namespace: "Item" in "shop" looks
      // for "Item", then "shop.Item". Primitives were matched earlier, so a defined type can't
      // shadow "int".
      auto it = names_.types.find(n);
      if (it == names_.types.end() && !ns.empty()) it = names_.types.find(ns + "." + n);
      if (it == names_.types.end()) return Fail("avro: unknown type " + n);
      // Continues in the namespace of the type that was found, not that of the place naming it, so
      // short names inside that type resolve as they did where it was defined.
      return std::pair{it->second, SpaceOf(it->first)};
    }
    if (s.is_object() && s.contains("type") && s["type"].is_string()) {
      const std::string t = s["type"].get<std::string>();
      if (t == "record" || t == "error" || t == "enum" || t == "fixed") return std::pair{&s, SpaceOf(FullName(s, ns))};
      if (t != "array" && t != "map") return Resolve(s["type"], ns);  // {"type": "int", "logicalType": ...}
    }
    return std::pair{&s, ns};
  }

  // Gives the name that tags a union branch in Avro's JSON form. It expects the pair returned by
  // Resolve, whose namespace completes a short record, enum or fixed name.
  static std::string TypeName(const Json& s, const std::string& ns) {
    if (s.is_string()) return s.get<std::string>();
    if (s.is_array()) return "union";
    std::string t = s.value("type", Json()).is_string() ? s["type"].get<std::string>() : "";
    if (t == "record" || t == "error" || t == "enum" || t == "fixed") return FullName(s, ns);
    return t;
  }

  // Appends the encoding of v to out. On failure out may already hold part of the value, so a
  // caller that wants to carry on must encode into a buffer of its own, as EncodeUnion does.
  Status Encode(const Json& schema, const std::string& ns, const Json& v, std::string& out, int depth) const {
    if (depth > kMaxDepth) return Fail("avro: the value nests too deep");
    ZEVU_ASSIGN_OR_RETURN(auto resolved, Resolve(schema, ns));
    const Json& s = *resolved.first;
    const std::string& space = resolved.second;
    if (s.is_array()) return EncodeUnion(s, space, v, out, depth);
    const std::string t = s.is_string() ? s.get<std::string>() : s.value("type", "");
    auto mismatch = [&](std::string_view want) {
      return Fail("avro: " + v.dump() + " is not a value of type " + std::string(want));
    };
    if (t == "null") {
      if (!v.is_null()) return mismatch("null");
      return {};
    }
    if (t == "boolean") {
      if (!v.is_boolean()) return mismatch("boolean");
      out.push_back(v.get<bool>() ? '\1' : '\0');
      return {};
    }
    if (t == "int" || t == "long") {
      // A number written with a fraction is refused even when it is whole, so 3.0 is no int. Int
      // and long share one encoding and differ only in the range check below.
      if (!v.is_number_integer()) return mismatch(t);
      int64_t n = v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
      // The parser stores non-negative integers as unsigned, so values above INT64_MAX arrive here
      // and must be refused, as the cast above would have made them negative.
      if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return mismatch(t);
      if (t == "int" && (n < INT32_MIN || n > INT32_MAX)) return mismatch("int");
      PutLong(n, out);
      return {};
    }
    if (t == "float" || t == "double") {
      if (!v.is_number()) return mismatch(t);
      double d = v.get<double>();
      if (t == "float") {
        // Avro stores floating point little-endian, the reverse of the plain Float64 format: float
        // 1.0 gives 00 00 80 3f.
        auto bits = std::bit_cast<uint32_t>(static_cast<float>(d));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
      } else {
        auto bits = std::bit_cast<uint64_t>(d);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
      }
      return {};
    }
    if (t == "string" || t == "bytes") {
      if (!v.is_string()) return mismatch(t);
      std::string s2 = v.get<std::string>();
      if (t == "bytes") {
        ZEVU_ASSIGN_OR_RETURN(s2, Latin1(s2));
      }
      // The length counts the bytes written, so it is taken after Latin1 has shrunk two-byte
      // characters to one. "hi" gives 04 68 69, the 04 being the zigzag form of 2.
      PutLong(static_cast<int64_t>(s2.size()), out);
      out += s2;
      return {};
    }
    if (t == "fixed") {
      if (!v.is_string()) return mismatch("fixed");
      ZEVU_ASSIGN_OR_RETURN(std::string raw, Latin1(v.get<std::string>()));
      // A fixed value has no length prefix; the reader takes the size from the schema, so any
      // other length would shift everything after it.
      if (raw.size() != s.value("size", size_t{0})) return mismatch("fixed of size " + s.value("size", Json(0)).dump());
      out += raw;
      return {};
    }
    if (t == "enum") {
      if (!v.is_string() || !s.contains("symbols") || !s["symbols"].is_array()) return mismatch("enum");
      const auto& symbols = s["symbols"];
      for (size_t i = 0; i < symbols.size(); ++i) {
        // Only the symbol's position is written: "B" in ["A", "B"] gives the byte 02. Reordering
        // symbols in a schema therefore changes what existing bytes mean.
        if (symbols[i] == v) {
          PutLong(static_cast<int64_t>(i), out);
          return {};
        }
      }
      return mismatch("enum " + FullName(s, ns));
    }
    if (t == "array") {
      if (!v.is_array()) return mismatch("array");
      // All items go into one block, a count followed by the items, and a zero count closes the
      // list. For ints, [1, 2] gives 04 02 04 00. An empty array writes the closing zero alone,
      // since a block with count 0 would end the list early.
      if (!v.empty()) {
        PutLong(static_cast<int64_t>(v.size()), out);
        for (const auto& item : v) ZEVU_RETURN_IF_ERROR(Encode(s["items"], space, item, out, depth + 1));
      }
      out.push_back('\0');
      return {};
    }
    if (t == "map") {
      if (!v.is_object()) return mismatch("map");
      if (!v.empty()) {
        PutLong(static_cast<int64_t>(v.size()), out);
        for (const auto& [k, item] : v.items()) {
          PutLong(static_cast<int64_t>(k.size()), out);
          out += k;
          ZEVU_RETURN_IF_ERROR(Encode(s["values"], space, item, out, depth + 1));
        }
      }
      out.push_back('\0');
      return {};
    }
    if (t == "record" || t == "error") {
      if (!v.is_object()) return mismatch("record " + FullName(s, ns));
      // Fields are written in schema order with no names or separators, whatever their order in
      // the value. A member of the value that the schema doesn't list is ignored, and a missing
      // one takes the field's default or fails.
      for (const auto& f : s["fields"]) {
        const std::string name = f.value("name", "");
        if (v.contains(name)) {
          ZEVU_RETURN_IF_ERROR(Encode(f["type"], space, v[name], out, depth + 1));
        } else if (f.contains("default")) {
          ZEVU_RETURN_IF_ERROR(Encode(f["type"], space, f["default"], out, depth + 1));
        } else {
          return Fail("avro: the value has no field " + name + " of record " + FullName(s, ns));
        }
      }
      return {};
    }
    return Fail("avro: unsupported type " + s.dump());
  }

  // Reads one value from the front of in and moves the view past it. Since Avro data doesn't
  // describe itself, each nested call must consume exactly its own bytes or the next one starts in
  // the wrong place.
  Result<Json> Decode(const Json& schema, const std::string& ns, std::string_view& in, int depth) const {
    if (depth > kMaxDepth) return Fail("avro: the value nests too deep");
    ZEVU_ASSIGN_OR_RETURN(auto resolved, Resolve(schema, ns));
    const Json& s = *resolved.first;
    const std::string& space = resolved.second;
    if (s.is_array()) {
      ZEVU_ASSIGN_OR_RETURN(int64_t i, GetLong(in));
      if (i < 0 || static_cast<size_t>(i) >= s.size())
        return Fail("avro: union branch " + std::to_string(i) + " out of range");
      // The branch's value is returned bare, without the {"<branch type>": value} wrapper that
      // Encode accepts.
      return Decode(s[static_cast<size_t>(i)], space, in, depth + 1);
    }
    const std::string t = s.is_string() ? s.get<std::string>() : s.value("type", "");
    if (t == "null") return Json(nullptr);
    if (t == "boolean") {
      ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(in, 1));
      return Json(b[0] != '\0');
    }
    if (t == "int" || t == "long") {
      ZEVU_ASSIGN_OR_RETURN(int64_t n, GetLong(in));
      return Json(n);
    }
    if (t == "float") {
      ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(in, 4));
      uint32_t bits = 0;
      // Bytes are gathered from the last to the first, which undoes the little-endian order Encode
      // writes.
      for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(b[static_cast<size_t>(i)]);
      // Widening is exact but shows the float's true value: a stored 0.1 prints as
      // 0.10000000149011612.
      return Json(static_cast<double>(std::bit_cast<float>(bits)));
    }
    if (t == "double") {
      ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(in, 8));
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(b[static_cast<size_t>(i)]);
      return Json(std::bit_cast<double>(bits));
    }
    if (t == "string" || t == "bytes") {
      ZEVU_ASSIGN_OR_RETURN(int64_t n, GetLong(in));
      if (n < 0) return Fail("avro: negative length");
      ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(in, static_cast<size_t>(n)));
      // String bytes are kept without a UTF-8 check, which AvroDecode allows for when it prints
      // the result. Bytes values become code points, so any byte can be shown.
      return Json(t == "bytes" ? CodePoints(b) : std::string(b));
    }
    if (t == "fixed") {
      ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(in, s.value("size", size_t{0})));
      return Json(CodePoints(b));
    }
    if (t == "enum") {
      ZEVU_ASSIGN_OR_RETURN(int64_t i, GetLong(in));
      const auto& symbols = s["symbols"];
      if (i < 0 || static_cast<size_t>(i) >= symbols.size()) return Fail("avro: enum index out of range");
      return symbols[static_cast<size_t>(i)];
    }
    if (t == "array" || t == "map") {
      Json out = t == "array" ? Json::array() : Json::object();
      // Encode writes one block at most, but other writers may split a list into several, so
      // blocks are read until a zero count.
      for (;;) {
        ZEVU_ASSIGN_OR_RETURN(int64_t count, GetLong(in));
        if (count == 0) break;
        if (count < 0) {
          count = -count;
          // A negative count announces that a byte size follows, meant for readers that skip the
          // block. The items are decoded here one by one, so the size is read only to move past
          // it.
          ZEVU_RETURN_IF_ERROR(GetLong(in));  // the block's size in bytes
        }
        if (static_cast<size_t>(count) > in.size()) return Fail("avro: a block longer than the data");
        for (int64_t i = 0; i < count; ++i) {
          if (t == "array") {
            ZEVU_ASSIGN_OR_RETURN(Json item, Decode(s["items"], space, in, depth + 1));
            out.push_back(std::move(item));
          } else {
            ZEVU_ASSIGN_OR_RETURN(int64_t n, GetLong(in));
            if (n < 0) return Fail("avro: negative length");
            ZEVU_ASSIGN_OR_RETURN(std::string_view key, Take(in, static_cast<size_t>(n)));
            ZEVU_ASSIGN_OR_RETURN(Json item, Decode(s["values"], space, in, depth + 1));
            out[std::string(key)] = std::move(item);
          }
        }
      }
      return out;
    }
    if (t == "record" || t == "error") {
      Json out = Json::object();
      for (const auto& f : s["fields"]) {
        ZEVU_ASSIGN_OR_RETURN(Json item, Decode(f["type"], space, in, depth + 1));
        out[f.value("name", "")] = std::move(item);
      }
      return out;
    }
    return Fail("avro: unsupported type " + s.dump());
  }

 private:
  // Writes the branch's index, then the value. A one-member object is first tested as the tagged
  // form; if its key names no branch, it is treated as an ordinary value, such as a map or record
  // with one entry.
  Status EncodeUnion(const Json& u, const std::string& ns, const Json& v, std::string& out, int depth) const {
    // Avro's JSON form names the branch: {"string": "x"}.
    if (v.is_object() && v.size() == 1) {
      const std::string& key = v.begin().key();
      for (size_t i = 0; i < u.size(); ++i) {
        ZEVU_ASSIGN_OR_RETURN(auto r, Resolve(u[i], ns));
        // The key may be the full name or the name as the schema writes it, so both "shop.Item"
        // and "Item" can select a branch listed as "Item".
        if (TypeName(*r.first, r.second) == key || (u[i].is_string() && u[i].get<std::string>() == key)) {
          PutLong(static_cast<int64_t>(i), out);
          // Once the tag has chosen a branch, an error inside it is final and no other branch is
          // tried.
          return Encode(u[i], ns, v.begin().value(), out, depth + 1);
        }
      }
    }
    for (size_t i = 0; i < u.size(); ++i) {
      // Each branch is tried in a fresh buffer, so bytes of a failed attempt never reach out. The
      // first branch that accepts the value wins: 5 against ["double", "long"] is written as a
      // double, and the tagged form is the way to ask for the long.
      std::string attempt;
      PutLong(static_cast<int64_t>(i), attempt);
      if (Encode(u[i], ns, v, attempt, depth + 1)) {
        out += attempt;
        return {};
      }
    }
    return Fail("avro: " + v.dump() + " fits no branch of the union " + u.dump());
  }

  static void PutLong(int64_t n, std::string& out) {
    // Zigzag puts the sign in the lowest bit so that small negatives stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. The result goes out seven bits at a time, low bits first, with the top
    // bit set on all but the last byte: 64 becomes 128 and is written as 80 01.
    uint64_t z = (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
    while (z >= 0x80) {
      out.push_back(static_cast<char>((z & 0x7f) | 0x80));
      z >>= 7;
    }
    out.push_back(static_cast<char>(z));
  }
  static Result<int64_t> GetLong(std::string_view& in) {
    uint64_t z = 0;
    // Ten rounds, shifts 0 to 63, cover the longest encoding of 64 bits. The limit also keeps the
    // shift below 64, beyond which it would be undefined.
    for (int shift = 0; shift < 64; shift += 7) {
      if (in.empty()) return Fail("avro: the data ends inside a number");
      auto b = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
      z |= static_cast<uint64_t>(b & 0x7f) << shift;
      // Undoes the zigzag: the low bit turns into a mask of all zeros or all ones. For z = 5 that
      // is 2 xor all ones, or -3.
      if ((b & 0x80) == 0) return static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    return Fail("avro: a number longer than 10 bytes");
  }
  static Result<std::string_view> Take(std::string_view& in, size_t n) {
    if (in.size() < n) return Fail("avro: the data ends early");
    std::string_view out = in.substr(0, n);
    in.remove_prefix(n);
    return out;
  }
  // Bytes as the JSON string of code points 0 to 255, and back.
  static std::string CodePoints(std::string_view b) {
    std::string out;
    for (unsigned char c : b) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        // Bytes from 0x80 up take two UTF-8 bytes, so 0xE9 becomes C3 A9. Latin1 turns that pair
        // back into E9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
      }
    }
    return out;
  }
  static Result<std::string> Latin1(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
        out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3f)));
      } else {
        return Fail("avro: bytes must be code points 0 to 255");
      }
    }
    return out;
  }

  Names names_;
};

Result<std::pair<Json, Names>> Load(std::string_view schema) {
  // Nesting is measured on the raw text, before a tree is built from it.
  if (json::NestsDeeperThan(schema)) return Fail("avro: the schema is " + json::NestingError());
  // The false argument turns parser exceptions off; a syntax error comes back as a discarded value
  // and is reported through Result.
  Json s = Json::parse(schema, nullptr, false);
  if (s.is_discarded()) return Fail("avro: the schema is no JSON");
  return std::pair{std::move(s), Names{}};
}

}  // namespace

Result<std::string> AvroEncode(std::string_view schema, std::string_view json_value) {
  ZEVU_ASSIGN_OR_RETURN(auto loaded, Load(schema));
  if (json::NestsDeeperThan(json_value)) return Fail("avro: the value is " + json::NestingError());
  Json v = Json::parse(json_value, nullptr, false);
  if (v.is_discarded()) return Fail("avro: the value is no JSON");
  Names names;
  // Names are collected only now that the document sits in its final place. A pointer to the root
  // taken before the move out of Load would dangle. loaded must not be moved from here on.
  ZEVU_RETURN_IF_ERROR(Collect(loaded.first, "", names, 0));
  Codec codec(std::move(names));
  std::string out;
  ZEVU_RETURN_IF_ERROR(codec.Encode(loaded.first, "", v, out, 0));
  return out;
}

Result<std::string> AvroDecode(std::string_view schema, std::string_view bytes) {
  ZEVU_ASSIGN_OR_RETURN(auto loaded, Load(schema));
  Names names;
  ZEVU_RETURN_IF_ERROR(Collect(loaded.first, "", names, 0));
  Codec codec(std::move(names));
  std::string_view in = bytes;
  ZEVU_ASSIGN_OR_RETURN(Json v, codec.Decode(loaded.first, "", in, 0));
  // Leftover bytes usually mean the wrong schema or a damaged record, so the decoded value is
  // withheld.
  if (!in.empty()) return Fail("avro: " + std::to_string(in.size()) + " bytes left after the value");
  // The default error handler would throw on a string with invalid UTF-8; replace writes U+FFFD
  // instead. NaN and the infinities have no JSON form and are printed as null.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zevu::kafka::serdes
