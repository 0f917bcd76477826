// Serdes: the formats in which a Kafka record's key and value are turned
// from the user's text into bytes and back, and the offer of them for a
// topic (the plain formats, then a Schema Registry entry when the
// registry holds a schema for the topic's key or value subject).
//
//   "String"   UTF-8 text as it stands
//   "Int32"    a decimal integer as 4 bytes, big-endian
//   "Int64"    a decimal integer as 8 bytes, big-endian
//   "Float64"  a number as an IEEE 754 double, 8 bytes, big-endian
//   "Base64"   raw bytes, written and shown as standard Base64
//   "SchemaRegistry"  the registry's framing (a zero byte, the schema id as
//              4 bytes big-endian) around the value encoded by its schema:
//              Avro binary for AVRO, the JSON text for JSON. PROTOBUF
//              values are not encoded here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/TopicSerdeSuggestion.h"

namespace zevu::kafka {

class SchemaRegistryService;

namespace serdes {

inline constexpr std::string_view kSchemaRegistry = "SchemaRegistry";

struct Builtin {
  std::string_view name, description;
};
// String, Int32, Int64, Float64, Base64, in that order.
std::span<const Builtin> BuiltIns();

// A schema of the registry, as a record framed with it needs it.
struct RegistrySchema {
  int32_t id = 0;
  std::string type;  // "AVRO" (also when empty), "JSON", "PROTOBUF"
  std::string schema;
};

// The record bytes for `text` in the named format; `schema` for
// "SchemaRegistry". An unknown name, or a text the format cannot hold,
// fails with a message that names the format.
Result<std::string> Serialize(std::string_view serde, std::string_view text, const RegistrySchema* schema = nullptr);
// The text of record bytes in the named format; for "SchemaRegistry" the
// schema the frame names (see SplitFrame).
Result<std::string> Deserialize(std::string_view serde, std::string_view bytes, const RegistrySchema* schema = nullptr);

// The schema id and payload of bytes in the registry's framing.
struct Frame {
  int32_t schema_id = 0;
  std::string_view payload;
};
Result<Frame> SplitFrame(std::string_view bytes);

// Avro binary encoding of a JSON value by an Avro schema (JSON text), and
// back to compact JSON. Unions take a value of one of their branches, or
// Avro's JSON form {"<branch type>": value}; bytes and fixed values are
// strings of code points 0 to 255.
Result<std::string> AvroEncode(std::string_view schema, std::string_view json_value);
Result<std::string> AvroDecode(std::string_view schema, std::string_view bytes);

}  // namespace serdes

// The offer of serdes for a topic. Never fails: without a broker, a
// registry, or a schema for a subject, the plain formats only.
class SerdeService {
 public:
  SerdeService(std::shared_ptr<const KafkaBrokerStorage> storage,
               std::shared_ptr<const SchemaRegistryService> registry);
  api::TopicSerdeSuggestion GetSerdes(const Context& ctx, const std::string& broker, const std::string& topic) const;

 private:
  std::shared_ptr<const KafkaBrokerStorage> storage_;
  std::shared_ptr<const SchemaRegistryService> registry_;
};

}  // namespace zevu::kafka
