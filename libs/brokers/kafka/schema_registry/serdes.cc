/*
 * Turns a user's text into Kafka record bytes and back by format name, and builds the list of
 * formats offered for a topic. Serialize and Deserialize try the names in turn and share the
 * big-endian helpers. Registry-framed values also go through the frame's schema id, then either a
 * JSON check or the Avro codec. Both functions keep no state and take the schema from the caller,
 * who can call SplitFrame first to learn which id the bytes need. GetSerdes stands apart from the
 * conversion: it starts from the plain formats and consults broker storage and the registry for
 * more.
 */
#include "libs/brokers/kafka/schema_registry/serdes.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/types.h"
#include "libs/common/json/utf8.h"

namespace zevu::kafka {
namespace serdes {
namespace {

constexpr Builtin kBuiltIns[] = {
    {"String", "UTF-8 String"},  {"Int32", "32-bit Integer"},      {"Int64", "64-bit Integer"},
    {"Float64", "64-bit Float"}, {"Base64", "Raw bytes (Base64)"},
};

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    if (json::internal::DecodeRune(s, i, &n) == json::internal::kReplacement) {
      // U+FFFD itself is three bytes; a bad sequence is reported as one.
      if (n == 1) return false;
    }
    i += n;
  }
  return true;
}

template <class T>
std::string BigEndian(T v) {
  using U = std::make_unsigned_t<T>;
  // Shifting is done on the unsigned twin, so a negative number keeps its two's complement bytes:
  // int32 -2 becomes ff ff ff fe.
  auto u = static_cast<U>(v);
  std::string out(sizeof(T), '\0');
  // Fills from the last byte backwards, lowest bits first, so the result doesn't depend on the
  // machine's byte order: int32 258 gives 00 00 01 02.
  for (size_t i = 0; i < sizeof(T); ++i) out[sizeof(T) - 1 - i] = static_cast<char>((u >> (8 * i)) & 0xff);
  return out;
}

template <class T>
T FromBigEndian(std::string_view b) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  // Doesn't check the length. Callers must pass exactly sizeof(T) bytes, by way of Size or a fixed
  // substr, as extra bytes would push the leading ones out. The unsigned char cast stops a byte
  // such as 0xff from sign-extending over the bits already gathered.
  for (char c : b) u = static_cast<U>((u << 8) | static_cast<unsigned char>(c));
  return static_cast<T>(u);
}

template <class T>
Result<std::string> Integer(std::string_view serde, std::string_view text) {
  text = Trim(text);
  T v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so "12a" parses as 12 and only the end
  // check rejects it. ec catches overflow, such as 2147483648 for Int32.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Fail(std::string(serde) + ": \"" + std::string(text) + "\" is not a whole number in range");
  }
  return BigEndian(v);
}

Status Size(std::string_view serde, std::string_view bytes, size_t want) {
  if (bytes.size() == want) return {};
  return Fail(std::string(serde) + ": " + std::to_string(bytes.size()) + " bytes, " + std::to_string(want) +
              " expected");
}

std::string DoubleText(double v) {
  // These three spellings are the ones Serialize matches by name, so special values survive a
  // round trip.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  std::array<char, 64> buf{};
  // Without a precision, to_chars writes the shortest text that reads back as the same double.
  // That needs far fewer than 64 characters, so r.ec isn't consulted.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
}

}  // namespace

std::span<const Builtin> BuiltIns() { return kBuiltIns; }

Result<Frame> SplitFrame(std::string_view bytes) {
  // The size test must come first, as bytes[0] is invalid on empty input. Exactly five bytes pass
  // and give an empty payload.
  if (bytes.size() < 5 || bytes[0] != '\0') {
    return Fail("SchemaRegistry: the bytes do not start with the registry's frame (a zero byte and a schema id)");
  }
  // For 00 00 00 00 07 02 the id is 7 and the payload is the single byte 02. The payload is a view
  // into the caller's bytes and must not outlive them.
  return Frame{.schema_id = FromBigEndian<int32_t>(bytes.substr(1, 4)), .payload = bytes.substr(5)};
}

Result<std::string> Serialize(std::string_view serde, std::string_view text, const RegistrySchema* schema) {
  // Text is kept as it stands, surrounding spaces included, while the other formats trim it.
  if (serde == "String") return std::string(text);
  if (serde == "Int32") return Integer<int32_t>(serde, text);
  if (serde == "Int64") return Integer<int64_t>(serde, text);
  if (serde == "Float64") {
    std::string_view t = Trim(text);
    double v = 0;
    if (t == "NaN") {
      v = std::nan("");
    } else if (t == "Infinity" || t == "-Infinity") {
      v = t.front() == '-' ? -INFINITY : INFINITY;
    } else {
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        return Fail("Float64: \"" + std::string(t) + "\" is not a number");
      }
    }
    // The double's bit pattern is written like an integer: 1.0 gives 3f f0 followed by six zero
    // bytes.
    return BigEndian(std::bit_cast<uint64_t>(v));
  }
  if (serde == "Base64") {
    auto raw = json::Base64Decode(Trim(text));
    if (!raw) return Fail("Base64: " + raw.error().message());
    return std::move(*raw);
  }
  if (serde == kSchemaRegistry) {
    if (schema == nullptr) return Fail("SchemaRegistry: no schema for the value");
    std::string out(1, '\0');
    out += BigEndian(schema->id);
    const std::string type = Upper(schema->type);
    if (type == "JSON") {
      if (Status st = json::Validate(text); !st)
        return Fail("SchemaRegistry: the value is no JSON: " + st.error().message());
      return out + std::string(Trim(text));
    }
    if (type == "PROTOBUF") return Fail("SchemaRegistry: PROTOBUF values are not supported");
    // Any type other than JSON or PROTOBUF, the empty one included, is taken as Avro.
    ZEVU_ASSIGN_OR_RETURN(std::string payload, AvroEncode(schema->schema, text));
    return out + payload;
  }
  return Fail("unknown serde: " + std::string(serde));
}

Result<std::string> Deserialize(std::string_view serde, std::string_view bytes, const RegistrySchema* schema) {
  if (serde == "String") {
    if (!ValidUtf8(bytes)) return Fail("String: the bytes are not UTF-8 text");
    return std::string(bytes);
  }
  if (serde == "Int32") {
    // The exact length is checked before decoding, since FromBigEndian would turn 3 or 5 bytes
    // into a number without complaint.
    ZEVU_RETURN_IF_ERROR(Size(serde, bytes, 4));
    return std::to_string(FromBigEndian<int32_t>(bytes));
  }
  if (serde == "Int64") {
    ZEVU_RETURN_IF_ERROR(Size(serde, bytes, 8));
    return std::to_string(FromBigEndian<int64_t>(bytes));
  }
  if (serde == "Float64") {
    ZEVU_RETURN_IF_ERROR(Size(serde, bytes, 8));
    return DoubleText(std::bit_cast<double>(FromBigEndian<uint64_t>(bytes)));
  }
  if (serde == "Base64") return json::Base64Encode(bytes);
  if (serde == kSchemaRegistry) {
    ZEVU_ASSIGN_OR_RETURN(Frame f, SplitFrame(bytes));
    if (schema == nullptr) return Fail("SchemaRegistry: no schema for id " + std::to_string(f.schema_id));
    // An Avro payload carries no field names or types, so decoding it with another schema could
    // yield plausible but wrong values. The ids must agree before the payload is read.
    if (schema->id != f.schema_id) {
      return Fail("SchemaRegistry: the bytes name schema " + std::to_string(f.schema_id) + ", not " +
                  std::to_string(schema->id));
    }
    const std::string type = Upper(schema->type);
    if (type == "JSON") {
      if (Status st = json::Validate(f.payload); !st) return Fail("SchemaRegistry: the value is no JSON");
      return std::string(f.payload);
    }
    if (type == "PROTOBUF") return Fail("SchemaRegistry: PROTOBUF values are not supported");
    return AvroDecode(schema->schema, f.payload);
  }
  return Fail("unknown serde: " + std::string(serde));
}

}  // namespace serdes

SerdeService::SerdeService(std::shared_ptr<const KafkaBrokerStorage> storage,
                           std::shared_ptr<const SchemaRegistryService> registry)
    : storage_(std::move(storage)), registry_(std::move(registry)) {}

api::TopicSerdeSuggestion SerdeService::GetSerdes(const Context& ctx, const std::string& broker,
                                                  const std::string& topic) const {
  std::vector<api::SerdeDescription> plain;
  for (const auto& b : serdes::BuiltIns()) {
    api::SerdeDescription d;
    d.name = std::string(b.name);
    d.description = std::string(b.description);
    d.preferred = b.name == "String";
    plain.push_back(std::move(d));
  }
  // Each list gets its own copy of the plain formats, so an entry appended for the key doesn't
  // show up under the value.
  api::TopicSerdeSuggestion out{.key = plain, .value = plain};
  if (!storage_ || !registry_) return out;
  auto record = storage_->GetBrokerByName(broker);
  if (!record || !(*record)->SchemaRegistryProperties || (*record)->SchemaRegistryProperties->url.empty()) {
    return out;
  }
  auto append = [&](const std::string& subject, std::vector<api::SerdeDescription>& list) {
    // A lookup that fails or finds empty text just leaves the list as it is, so a missing key
    // schema doesn't stop the value subject from being tried.
    if (auto text = registry_->LatestSchemaText(ctx, broker, subject); text && !text->empty()) {
      api::SerdeDescription d;
      d.name = std::string(serdes::kSchemaRegistry);
      d.description = "Kafka Schema Registry";
      d.preferred = false;
      d.schema = std::move(*text);
      list.push_back(std::move(d));
    }
  };
  // For topic "orders" the subjects looked up are "orders-key" and "orders-value".
  append(topic + "-key", *out.key);
  append(topic + "-value", *out.value);
  return out;
}

}  // namespace zevu::kafka
