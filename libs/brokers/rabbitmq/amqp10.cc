/*
 * Converts between the AMQP 1.0 wire form of a message and the Message struct. Decoding walks the
 * bytes section by section: Reader turns each into a tree of Value, and ReadProperties and
 * MapEntries pick from it what Message keeps, making JSON only for that. Reader checks lengths
 * before it reads and bounds nesting and element count over the whole message, so one Reader must
 * serve one message. Encoding goes the other way, building each section's body as a string before
 * its size is written in front.
 */
#include "libs/brokers/rabbitmq/amqp10.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "libs/common/json/codec.h"

namespace zevu::rabbitmq::amqp10 {
namespace {

// Section descriptors (the small unsigned long codes of the message format).
enum : uint64_t {
  // These codes follow the descriptor on the wire: a data section starts with the bytes 00 53 75,
  // as PutSection writes them.
  kHeader = 0x70,
  kDeliveryAnnotations = 0x71,
  kMessageAnnotations = 0x72,
  kProperties = 0x73,
  kApplicationProperties = 0x74,
  kData = 0x75,
  kAmqpSequence = 0x76,
  kAmqpValue = 0x77,
  kFooter = 0x78,
};

// A decoded value, kept as what the properties section needs to tell
// apart (texts, symbols, binaries, timestamps and unsigned numbers);
// JsonOf shows it.
struct Value {
  enum class Kind {
    kNull,
    kBool,
    kInt,
    kUint,
    kDouble,
    kTimestamp,
    kUuid,
    kBinary,
    kString,
    kSymbol,
    kList,
    kMap,
    kOther
  };
  // A fresh Value is null, so the null code needs no further work.
  Kind kind = Kind::kNull;
  json::Any json;                // kNull, kBool, kInt, kUint, kDouble, kOther
  std::string text;              // kBinary, kString, kSymbol, kUuid
  int64_t number = 0;            // kInt, kTimestamp
  uint64_t unsigned_number = 0;  // kUint
  std::vector<Value> items;      // kList (maps: keys and values in turn)
};

// Declared ahead because JsonOf and KeyText call each other for maps whose keys are not plain
// text.
std::string KeyText(const Value& k);

// The value as it is shown, made only when asked for: most of a message's
// values are never shown.
json::Any JsonOf(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kBinary:
      // Bytes need not be valid text, so a binary is shown as Base64; KeyText, TextField and
      // IdField take the raw bytes instead.
      return json::Any(json::Base64Encode(v.text));
    case Value::Kind::kString:
    case Value::Kind::kSymbol:
    case Value::Kind::kUuid:
      return json::Any(v.text);
    case Value::Kind::kTimestamp: {
      // A time where the nanosecond clock reaches (about the years 1678
      // to 2262), the number it is elsewhere.
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000;
      // The limit is 9223372036854 ms either way, the most that still fits int64_t after
      // conversion to nanoseconds.
      if (v.number >= -kLimit && v.number <= kLimit) {
        json::Time t =
            json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(v.number)));
        if (auto text = t.Format()) return json::Any(*text);
      }
      return json::Any(v.number);
    }
    case Value::Kind::kList: {
      json::Any::Array a;
      a.reserve(v.items.size());
      for (const Value& i : v.items) a.push_back(JsonOf(i));
      return json::Any(std::move(a));
    }
    case Value::Kind::kMap: {
      json::Any::Object o;
      // Keys and values alternate, so item 0 names item 1, item 2 names item 3, and so on.
      for (size_t i = 0; i + 1 < v.items.size(); i += 2) o.emplace_back(KeyText(v.items[i]), JsonOf(v.items[i + 1]));
      return json::Any::MakeObject(std::move(o));
    }
    // Null, booleans, numbers and decimals had their JSON made when they were read.
    default:
      return v.json;
  }
}

// A JSON object needs text as its key: strings, symbols, binaries and UUIDs give their text as it
// is, and other values the text of their JSON, so the number 5 becomes "5".
std::string KeyText(const Value& k) {
  switch (k.kind) {
    case Value::Kind::kString:
    case Value::Kind::kSymbol:
    case Value::Kind::kBinary:
    case Value::Kind::kUuid:
      return k.text;
    default:
      return TextOf(JsonOf(k));
  }
}

// A cursor over bytes it does not own, which must outlive it. Every step forward is preceded by
// Need, so at_ never passes the end. A failed read leaves the cursor part way, and decoding is
// meant to stop there.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}

  size_t offset() const { return at_; }
  size_t left() const { return b_.size() - at_; }
  bool done() const { return at_ >= b_.size(); }

  // Compares with what is left instead of adding to at_, so a huge length from the wire cannot
  // overflow the sum.
  Status Need(size_t n) const {
    if (left() < n) return Fail("amqp 1.0: truncated at byte " + std::to_string(at_));
    return {};
  }
  Result<uint8_t> U8() {
    ZEVU_RETURN_IF_ERROR(Need(1));
    return static_cast<uint8_t>(b_[at_++]);
  }
  // Reads n bytes, most significant first: 01 02 gives 258. n is at most 8, the width of the
  // accumulator, and the cast narrows to the type asked for.
  template <class T>
  Result<T> Big(size_t n) {
    ZEVU_RETURN_IF_ERROR(Need(n));
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b_[at_ + i]);
    at_ += n;
    return static_cast<T>(v);
  }
  // The result points into the input; what is to be kept has to be copied.
  Result<std::string_view> Take(size_t n) {
    ZEVU_RETURN_IF_ERROR(Need(n));
    std::string_view s = b_.substr(at_, n);
    at_ += n;
    return s;
  }

  // Reads one complete value: its constructor byte, then its content. Descriptors in front of a
  // nested value are read and dropped, so only the value itself is returned.
  Result<Value> Read(int depth) {
    // Keeps nested input from exhausting the stack. Descriptors add a level as well, so a long run
    // of 0x00 bytes also ends here.
    if (depth > kMaxDepth) return Fail("amqp 1.0: values nested deeper than " + std::to_string(kMaxDepth));
    const size_t start = at_;
    ZEVU_ASSIGN_OR_RETURN(uint8_t code, U8());
    if (code == 0x00) {
      // A described value: the descriptor, then the value it describes.
      ZEVU_RETURN_IF_ERROR(Read(depth + 1));
      // The order matters: the descriptor comes first on the wire, and only the second value is
      // the result.
      return Read(depth + 1);
    }
    auto r = ReadAs(code, depth);
    // The innermost failure adds its position; outer levels see it in the text and pass the error
    // on, so a message names one byte only.
    if (!r && r.error().message().find(" at byte ") == std::string::npos) {
      return Fail(r.error().message() + " at byte " + std::to_string(start));
    }
    return r;
  }

  // A value whose constructor is `code` (arrays give one constructor for
  // all their elements).
  Result<Value> ReadAs(uint8_t code, int depth) {
    Value v;
    // The helpers fill the shared `v` and return it, so each case below only has to read its
    // bytes.
    auto integer = [&](int64_t n) {
      v.kind = Value::Kind::kInt;
      v.number = n;
      v.json = json::Any(n);
      return v;
    };
    auto unsigned_integer = [&](uint64_t n) {
      v.kind = Value::Kind::kUint;
      v.unsigned_number = n;
      // The JSON form is a double and rounds above 2^53; unsigned_number keeps the exact value.
      v.json = json::Any(static_cast<double>(n));
      return v;
    };
    // A length of len_size bytes, then that many bytes of content. Take checks the length against
    // the input before anything is copied.
    auto bytes = [&](size_t len_size, Value::Kind kind) -> Result<Value> {
      ZEVU_ASSIGN_OR_RETURN(uint32_t n, Big<uint32_t>(len_size));
      ZEVU_ASSIGN_OR_RETURN(std::string_view s, Take(n));
      v.kind = kind;
      v.text = std::string(s);
      return v;
    };
    switch (code) {
      case 0x40:
        return v;
      case 0x41:
        v.kind = Value::Kind::kBool, v.json = json::Any(true);
        return v;
      case 0x42:
        v.kind = Value::Kind::kBool, v.json = json::Any(false);
        return v;
      case 0x56: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t b, U8());
        v.kind = Value::Kind::kBool, v.json = json::Any(b != 0);
        return v;
      }
      case 0x50: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        return unsigned_integer(n);
      }
      case 0x60: {
        ZEVU_ASSIGN_OR_RETURN(uint16_t n, Big<uint16_t>(2));
        return unsigned_integer(n);
      }
      case 0x70: {
        ZEVU_ASSIGN_OR_RETURN(uint32_t n, Big<uint32_t>(4));
        return unsigned_integer(n);
      }
      // The same kind of value in a one-byte form; the type's width is not kept, and every
      // unsigned code ends up as kUint.
      case 0x52: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        return unsigned_integer(n);
      }
      // Here the code itself says zero and no content follows.
      case 0x43:
      case 0x44:
        return unsigned_integer(0);
      case 0x80: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t n, Big<uint64_t>(8));
        return unsigned_integer(n);
      }
      case 0x53: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        return unsigned_integer(n);
      }
      case 0x51: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        // The cast through the signed type of the same width restores the sign before widening:
        // 0xFF becomes -1, not 255.
        return integer(static_cast<int8_t>(n));
      }
      case 0x61: {
        ZEVU_ASSIGN_OR_RETURN(uint16_t n, Big<uint16_t>(2));
        return integer(static_cast<int16_t>(n));
      }
      case 0x71: {
        ZEVU_ASSIGN_OR_RETURN(uint32_t n, Big<uint32_t>(4));
        return integer(static_cast<int32_t>(n));
      }
      case 0x54: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        return integer(static_cast<int8_t>(n));
      }
      case 0x81: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t n, Big<uint64_t>(8));
        return integer(static_cast<int64_t>(n));
      }
      case 0x55: {
        ZEVU_ASSIGN_OR_RETURN(uint8_t n, U8());
        return integer(static_cast<int8_t>(n));
      }
      case 0x72: {
        ZEVU_ASSIGN_OR_RETURN(uint32_t n, Big<uint32_t>(4));
        // The bits are reinterpreted as a float, not converted as a number.
        v.kind = Value::Kind::kDouble, v.json = json::Any(static_cast<double>(std::bit_cast<float>(n)));
        return v;
      }
      case 0x82: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t n, Big<uint64_t>(8));
        v.kind = Value::Kind::kDouble, v.json = json::Any(std::bit_cast<double>(n));
        return v;
      }
      case 0x74:
      case 0x84:
      case 0x94: {
        // Decimals: shown as their bytes in hexadecimal, not converted.
        const size_t n = code == 0x74 ? 4 : code == 0x84 ? 8 : 16;
        ZEVU_ASSIGN_OR_RETURN(std::string_view s, Take(n));
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex = "0x";
        for (char c : s) {
          hex += kHex[static_cast<uint8_t>(c) >> 4];
          hex += kHex[static_cast<uint8_t>(c) & 15];
        }
        v.kind = Value::Kind::kOther, v.json = json::Any(hex);
        return v;
      }
      case 0x73: {
        // A character arrives as a four-byte code point and is stored as UTF-8 of one to four
        // bytes: 0xE9 becomes C3 A9.
        ZEVU_ASSIGN_OR_RETURN(uint32_t cp, Big<uint32_t>(4));
        std::string s;
        if (cp < 0x80) {
          s += static_cast<char>(cp);
        } else if (cp < 0x800) {
          s += static_cast<char>(0xC0 | (cp >> 6)), s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          s += static_cast<char>(0xE0 | (cp >> 12)), s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x110000) {
          s += static_cast<char>(0xF0 | (cp >> 18)), s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          s = "\xEF\xBF\xBD";
        }
        v.kind = Value::Kind::kString, v.text = std::move(s);
        return v;
      }
      case 0x83: {
        ZEVU_ASSIGN_OR_RETURN(uint64_t n, Big<uint64_t>(8));
        v.kind = Value::Kind::kTimestamp;
        // Milliseconds since the Unix epoch, signed, so earlier times are negative.
        v.number = static_cast<int64_t>(n);
        return v;
      }
      case 0x98: {
        // The one text-like type without a length: always 16 bytes.
        ZEVU_ASSIGN_OR_RETURN(std::string_view s, Take(16));
        json::Uuid u;
        std::memcpy(u.bytes.data(), s.data(), 16);
        v.kind = Value::Kind::kUuid, v.text = u.Format();
        return v;
      }
      case 0xa0:
        return bytes(1, Value::Kind::kBinary);
      case 0xb0:
        return bytes(4, Value::Kind::kBinary);
      case 0xa1:
        return bytes(1, Value::Kind::kString);
      case 0xb1:
        return bytes(4, Value::Kind::kString);
      case 0xa3:
        return bytes(1, Value::Kind::kSymbol);
      case 0xb3:
        return bytes(4, Value::Kind::kSymbol);
      // An empty list has a code of its own, with neither size nor count after it.
      case 0x45:
        v.kind = Value::Kind::kList;
        return v;
      case 0xc0:
      case 0xd0:
      case 0xc1:
      case 0xd1:
        return Compound(code, depth);
      case 0xe0:
      case 0xf0:
        return Array(code, depth);
      default:
        return Fail("amqp 1.0: unknown type code " + std::to_string(code));
    }
  }

 private:
  // One more element of a list, map or array. Elements may take no bytes
  // of their own (an array of nulls), so their number is bounded apart
  // from the input's size.
  Status Count() {
    // The counter is never reset, so the limit holds for the message as a whole, however its lists
    // are split or nested.
    if (++elements_ > kMaxElements) {
      return Fail("amqp 1.0: more than " + std::to_string(kMaxElements) + " elements in one message");
    }
    return {};
  }

  // Reads a list or map. The size counts the count field and the elements: c0 03 02 41 42 is a
  // list of size 3, one byte of count and two elements, true and false.
  Result<Value> Compound(uint8_t code, int depth) {
    const size_t width = (code == 0xc0 || code == 0xc1) ? 1 : 4;
    ZEVU_ASSIGN_OR_RETURN(uint32_t size, Big<uint32_t>(width));
    ZEVU_RETURN_IF_ERROR(Need(size));
    // The size has just been checked against the input, so `end` lies within it.
    const size_t end = at_ + size;
    ZEVU_ASSIGN_OR_RETURN(uint32_t count, Big<uint32_t>(width));
    // Every element takes at least one byte.
    if (size < width || count > size - width) return Fail("amqp 1.0: element count beyond its size");
    const bool map = code == 0xc1 || code == 0xd1;
    // A map's count covers keys and values together, so it has to be even for them to pair up.
    if (map && count % 2 != 0) return Fail("amqp 1.0: map with an odd number of elements");
    Value v;
    v.kind = map ? Value::Kind::kMap : Value::Kind::kList;
    // Reserves no more than the input could hold, because the count was checked against the size
    // above.
    v.items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      ZEVU_RETURN_IF_ERROR(Count());
      ZEVU_ASSIGN_OR_RETURN(Value item, Read(depth + 1));
      // An element may be complete within the input and still reach beyond its own list, which
      // would shift everything after it.
      if (at_ > end) return Fail("amqp 1.0: element runs past its compound");
      v.items.push_back(std::move(item));
    }
    // Steps over bytes left between the last element and the stated size, so the next value starts
    // in the right place.
    at_ = end;
    return v;
  }

  // Like Compound, but one constructor after the count serves all elements, which follow as bare
  // content: e0 04 02 50 07 08 is an array of size 4 with 2 elements of code 50, 7 and 8. The
  // result is a list like any other.
  Result<Value> Array(uint8_t code, int depth) {
    const size_t width = code == 0xe0 ? 1 : 4;
    ZEVU_ASSIGN_OR_RETURN(uint32_t size, Big<uint32_t>(width));
    ZEVU_RETURN_IF_ERROR(Need(size));
    const size_t end = at_ + size;
    ZEVU_ASSIGN_OR_RETURN(uint32_t count, Big<uint32_t>(width));
    if (size < width || count > size - width) return Fail("amqp 1.0: element count beyond its size");
    ZEVU_ASSIGN_OR_RETURN(uint8_t element, U8());
    if (element == 0x00) {
      ZEVU_RETURN_IF_ERROR(Read(depth + 1));  // the elements' descriptor
      // After a descriptor the real constructor follows; it replaces the 0x00 just read.
      ZEVU_ASSIGN_OR_RETURN(element, U8());
    }
    Value v;
    v.kind = Value::Kind::kList;
    for (uint32_t i = 0; i < count; ++i) {
      ZEVU_RETURN_IF_ERROR(Count());
      // ReadAs instead of Read, since the elements carry no code of their own.
      ZEVU_ASSIGN_OR_RETURN(Value item, ReadAs(element, depth + 1));
      if (at_ > end) return Fail("amqp 1.0: element runs past its array");
      v.items.push_back(std::move(item));
    }
    at_ = end;
    return v;
  }

 private:
  std::string_view b_;
  size_t at_ = 0;
  // Elements read so far, over all levels.
  size_t elements_ = 0;
};

// Text of a property, or none when it is null. A binary gives its bytes unchanged, not Base64; a
// value of another type is shown as text rather than refused, so the number 5 gives "5".
std::optional<std::string> TextField(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kString:
    case Value::Kind::kSymbol:
    case Value::Kind::kBinary:
      return v.text;
    case Value::Kind::kNull:
      return std::nullopt;
    default:
      return TextOf(JsonOf(v));
  }
}

// Identifiers may be texts, numbers, UUIDs or binaries, so the JSON type is kept where there is
// one. Null gives none.
std::optional<json::Any> IdField(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return std::nullopt;
    case Value::Kind::kBinary:
      return json::Any(v.text);  // the identifier's bytes
    default:
      return JsonOf(v);
  }
}

// Accepts plain integers besides timestamps, and serves the group sequence too. Any other kind
// gives none.
std::optional<int64_t> TimeField(const Value& v) {
  if (v.kind == Value::Kind::kTimestamp || v.kind == Value::Kind::kInt) return v.number;
  if (v.kind == Value::Kind::kUint) return static_cast<int64_t>(v.unsigned_number);
  return std::nullopt;
}

// The fields have no names on the wire; the position in the list identifies them, so the indices
// below must not be shifted.
Result<Properties> ReadProperties(const Value& list) {
  if (list.kind != Value::Kind::kList) return Fail("amqp 1.0: the properties section is not a list");
  Properties p;
  const auto& f = list.items;
  // Senders may leave off trailing fields: a position past the end gives null and its property
  // stays unset. Items after position 12 are ignored.
  auto at = [&](size_t i) -> const Value* { return i < f.size() ? &f[i] : nullptr; };
  if (auto* v = at(0)) p.message_id = IdField(*v);
  if (auto* v = at(1)) p.user_id = TextField(*v);
  if (auto* v = at(2)) p.to = TextField(*v);
  if (auto* v = at(3)) p.subject = TextField(*v);
  if (auto* v = at(4)) p.reply_to = TextField(*v);
  if (auto* v = at(5)) p.correlation_id = IdField(*v);
  if (auto* v = at(6)) p.content_type = TextField(*v);
  if (auto* v = at(7)) p.content_encoding = TextField(*v);
  if (auto* v = at(8)) p.absolute_expiry_time = TimeField(*v);
  if (auto* v = at(9)) p.creation_time = TimeField(*v);
  if (auto* v = at(10)) p.group_id = TextField(*v);
  if (auto* v = at(11)) p.group_sequence = TimeField(*v);
  if (auto* v = at(12)) p.reply_to_group_id = TextField(*v);
  return p;
}

// Pairs in wire order, repeated keys included. A section that is not a map gives no entries
// instead of an error.
Entries MapEntries(const Value& map) {
  Entries out;
  if (map.kind != Value::Kind::kMap) return out;
  for (size_t i = 0; i + 1 < map.items.size(); i += 2) {
    out.emplace_back(KeyText(map.items[i]), JsonOf(map.items[i + 1]));
  }
  return out;
}

// ---- encoding ----

void PutBig(std::string& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Picks the short form, with a one-byte length, up to 255 bytes and the long one beyond: 300 bytes
// get the length 00 00 01 2c.
void PutBytes(std::string& out, uint8_t small, uint8_t large, std::string_view s) {
  if (s.size() <= 0xFF) {
    out += static_cast<char>(small);
    PutBig(out, s.size(), 1);
  } else {
    out += static_cast<char>(large);
    PutBig(out, s.size(), 4);
  }
  out += s;
}

// Writes a JSON value as the nearest wire type, constructor included.
void PutAny(std::string& out, const json::Any& v) {
  switch (v.kind()) {
    case json::Any::Kind::kNull:
      out += '\x40';
      return;
    case json::Any::Kind::kBool:
      out += v.as_bool() ? '\x41' : '\x42';
      return;
    case json::Any::Kind::kNumber: {
      const double d = v.as_number();
      const auto i = static_cast<int64_t>(d);
      // JSON has one number type, so whole numbers go out as 64-bit integers and the others as
      // doubles: 5 takes code 81, 2.5 code 82.
      if (static_cast<double>(i) == d) {
        out += '\x81';
        PutBig(out, static_cast<uint64_t>(i), 8);
      } else {
        out += '\x82';
        PutBig(out, std::bit_cast<uint64_t>(d), 8);
      }
      return;
    }
    case json::Any::Kind::kString:
      PutBytes(out, 0xa1, 0xb1, v.as_string());
      return;
    // Arrays and objects are sent as a string holding their JSON text; if they cannot be encoded,
    // the string is empty.
    default: {
      auto text = json::Encode(v);
      PutBytes(out, 0xa1, 0xb1, text ? *text : "");
      return;
    }
  }
}

// Writes the marker of a described value, the descriptor as a one-byte unsigned number, and the
// body, which must already be one complete encoded value.
void PutSection(std::string& out, uint8_t code, std::string_view body) {
  out += '\x00';
  out += '\x53';
  out += static_cast<char>(code);
  out += body;
}

// Wraps encoded items as a list or map. The size includes the four bytes of the count, so 10 bytes
// of items give 14. Only the form with four-byte fields is written, whatever the length.
std::string Compound(uint8_t code32, size_t count, std::string_view items) {
  std::string out;
  out += static_cast<char>(code32);
  PutBig(out, items.size() + 4, 4);
  PutBig(out, count, 4);
  out += items;
  return out;
}

// Annotations take symbols as keys and application properties take strings; the two differ only in
// their codes.
std::string EncodeMap(const Entries& entries, bool symbol_keys) {
  std::string items;
  for (const auto& [k, v] : entries) {
    PutBytes(items, symbol_keys ? 0xa3 : 0xa1, symbol_keys ? 0xb3 : 0xb1, k);
    PutAny(items, v);
  }
  // Keys and values are counted separately: 3 entries give a count of 6.
  return Compound(0xd1, entries.size() * 2, items);
}

}  // namespace

// Plain text for display and for keys: strings without quotes, whole numbers without a fraction,
// so 3.0 gives "3", and the rest as JSON.
std::string TextOf(const json::Any& v) {
  switch (v.kind()) {
    case json::Any::Kind::kString:
      return v.as_string();
    case json::Any::Kind::kBool:
      return v.as_bool() ? "true" : "false";
    case json::Any::Kind::kNumber: {
      const double d = v.as_number();
      // The range is tested first because casting a double beyond int64_t is undefined. NaN fails
      // the comparisons and goes on to the JSON encoder.
      if (d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<int64_t>(d)) == d) {
        return std::to_string(static_cast<int64_t>(d));
      }
      auto text = json::Encode(v);
      return text ? *text : std::string();
    }
    default: {
      auto text = json::Encode(v);
      return text ? *text : std::string();
    }
  }
}

// Reads sections until the bytes run out; the first error ends it and no partial message is
// returned. Empty input gives an empty message.
Result<Message> DecodeMessage(std::string_view bytes) {
  Reader r(bytes);
  Message m;
  bool have_data = false;
  while (!r.done()) {
    const size_t start = r.offset();
    ZEVU_ASSIGN_OR_RETURN(uint8_t constructor, r.U8());
    if (constructor != 0x00) {
      return Fail("amqp 1.0: a section must be a described value, at byte " + std::to_string(start));
    }
    // The marker byte is already consumed, so the descriptor and the section are read as two
    // separate values; Read on the whole would drop the descriptor.
    ZEVU_ASSIGN_OR_RETURN(Value descriptor, r.Read(1));
    if (descriptor.kind != Value::Kind::kUint) {
      // Symbolic descriptors ("amqp:data:binary" …) name the same sections.
      static constexpr std::pair<std::string_view, uint64_t> kNames[] = {
          {"amqp:header:list", kHeader},
          {"amqp:delivery-annotations:map", kDeliveryAnnotations},
          {"amqp:message-annotations:map", kMessageAnnotations},
          {"amqp:properties:list", kProperties},
          {"amqp:application-properties:map", kApplicationProperties},
          {"amqp:data:binary", kData},
          {"amqp:amqp-sequence:list", kAmqpSequence},
          {"amqp:amqp-value:*", kAmqpValue},
          {"amqp:footer:map", kFooter}};
      // 0 is no section's code, so a name not in the table, or a descriptor of another type, ends
      // in the unknown section error below.
      descriptor.unsigned_number = 0;
      for (const auto& [name, code] : kNames) {
        if (descriptor.text == name) descriptor.unsigned_number = code;
      }
    }
    // Read in full even for sections that are not kept, since this is what moves the cursor to the
    // next one.
    ZEVU_ASSIGN_OR_RETURN(Value section, r.Read(1));
    switch (descriptor.unsigned_number) {
      case kProperties: {
        ZEVU_ASSIGN_OR_RETURN(Properties p, ReadProperties(section));
        m.properties = std::move(p);
        break;
      }
      case kApplicationProperties:
        m.application_properties = MapEntries(section);
        break;
      case kMessageAnnotations:
        m.message_annotations = MapEntries(section);
        break;
      case kData:
        if (section.kind != Value::Kind::kBinary) {
          return Fail("amqp 1.0: a data section must hold a binary, at byte " + std::to_string(start));
        }
        // The first data section gives the body; later ones are checked for their type but not
        // added to it.
        if (!have_data) m.body = std::move(section.text);
        have_data = true;
        break;
      case kAmqpValue:
        // A value section serves as the body only when it holds text or bytes and no body is there
        // yet. A data section coming later replaces it.
        if (!have_data && !m.body && (section.kind == Value::Kind::kString || section.kind == Value::Kind::kBinary)) {
          m.body = std::move(section.text);
        }
        break;
      // Known sections that Message has no place for: already read, and dropped without an error.
      case kHeader:
      case kDeliveryAnnotations:
      case kAmqpSequence:
      case kFooter:
        break;
      default:
        return Fail("amqp 1.0: unknown section at byte " + std::to_string(start));
    }
  }
  return m;
}

// Writes the sections in the order the format lays down: annotations, properties, application
// properties, data. Parts that are empty or not set are left out altogether.
std::string EncodeMessage(const Message& m) {
  std::string out;
  if (!m.message_annotations.empty()) PutSection(out, kMessageAnnotations, EncodeMap(m.message_annotations, true));
  if (m.properties) {
    const Properties& p = *m.properties;
    std::string items;
    size_t count = 0;
    // Every field is counted whether or not it has a value, because the list's count must match
    // the items written.
    auto field = [&](auto&& put) {
      put();
      ++count;
    };
    auto text = [&](const std::optional<std::string>& s, uint8_t small, uint8_t large) {
      field([&] {
        if (s) {
          PutBytes(items, small, large, *s);
        } else {
          // An unset field is written as null and not skipped; skipping would move every later
          // field to a wrong position.
          items += '\x40';
        }
      });
    };
    auto id = [&](const std::optional<json::Any>& v) {
      field([&] {
        if (v) {
          PutAny(items, *v);
        } else {
          items += '\x40';
        }
      });
    };
    auto time = [&](const std::optional<int64_t>& t) {
      field([&] {
        if (t) {
          items += '\x83';
          PutBig(items, static_cast<uint64_t>(*t), 8);
        } else {
          items += '\x40';
        }
      });
    };
    // The order has to match the positions 0 to 9 in ReadProperties. The list ends after the
    // creation time, so the group fields at 10 to 12 are not written and read back as unset.
    id(p.message_id);
    text(p.user_id, 0xa0, 0xb0);
    text(p.to, 0xa1, 0xb1);
    text(p.subject, 0xa1, 0xb1);
    text(p.reply_to, 0xa1, 0xb1);
    id(p.correlation_id);
    text(p.content_type, 0xa3, 0xb3);
    text(p.content_encoding, 0xa3, 0xb3);
    time(p.absolute_expiry_time);
    time(p.creation_time);
    PutSection(out, kProperties, Compound(0xd0, count, items));
  }
  if (!m.application_properties.empty()) {
    PutSection(out, kApplicationProperties, EncodeMap(m.application_properties, false));
  }
  // A body that is set but empty still gets a data section with an empty binary, so it stays
  // distinct from no body when decoded.
  if (m.body) {
    std::string data;
    PutBytes(data, 0xa0, 0xb0, *m.body);
    PutSection(out, kData, data);
  }
  return out;
}

}  // namespace zevu::rabbitmq::amqp10
