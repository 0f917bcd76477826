// Column types: structured values kept as text (or bytes) in the main
// store. Each has a writer `Value` (what is bound for the column: text,
// bytes or NULL) and a reader `Scan` (what a column delivers: NULL, text,
// bytes, an integer or a real).
//
// Maps are written as JSON objects with their keys in ascending byte order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::json {
class Reader;
class Writer;
}  // namespace zevu::json

namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::store::model {

using StringMap = std::map<std::string, std::string>;

// The type name a column value shows in error texts ("int64", "float64",
// "string", "[]uint8", "<nil>").
std::string_view ColumnValueTypeName(const store::Value& v);

// `message_args` of `actions`. A null map is written as "{}"; NULL and an
// empty text read as an empty map. Other kinds: "failed to scan ActionArgs:
// expected []byte or string".
struct ActionArgs {
  std::optional<StringMap> map;
  Result<store::Value> Value() const;
  Status Scan(const store::Value& v);
};

// `message_args` of `notifications` (NOT NULL). A null map is written as
// the bytes "{}" and NULL reads as an empty map, so a row written without
// arguments stays readable and never puts NULL into the column. Text or
// bytes are decoded as a JSON object. Other kinds: "unsupported type: %T".
struct JSONMap {
  std::optional<StringMap> map;
  Result<store::Value> Value() const;
  Status Scan(const store::Value& v);
};

// `warnings` of `brokers`. A null map is written as NULL; NULL reads as no
// map; text or bytes are decoded (an empty text fails: "unexpected end of
// JSON input"). Other kinds: "failed to scan WarningsMap: expected []byte or
// string".
struct WarningsMap {
  std::optional<std::map<std::string, std::vector<std::string>>> map;
  Result<store::Value> Value() const;
  Status Scan(const store::Value& v);
};

// Raw JSON bytes (`params` and `request` of `requests`, `request` and
// `response` of `responses`), kept unchecked. No bytes: NULL in the column,
// null in JSON. Other kinds: "unsupported type: %T".
struct JSONColumn {
  std::optional<std::string> bytes;
  Result<store::Value> Value() const;
  Status Scan(const store::Value& v);
  // The bytes as raw JSON, or null.
  void MarshalJSON(json::Writer& w) const;
  // Keeps the member's raw text, the text null included.
  Status UnmarshalJSON(json::Reader& r);
};

// The plain property map that EncryptedProperties seals. On a null map Get
// gives "" and Set and Remove do nothing.
struct Properties {
  std::optional<StringMap> map;
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  void Remove(std::string_view key);
};

// `properties` of `brokers`, `connection_credentials` and
// `database_connections`: the sealed form of the whole map, sealed and
// opened with the codec the repository was given. Each write seals afresh.
// NULL, an empty text and the column default "{}" read as an empty map;
// other kinds: "failed to scan EncryptedProperties: expected []byte or
// string". A codec failure is returned unchanged and leaves the value as it
// was.
struct EncryptedProperties {
  std::optional<StringMap> map;
  Result<store::Value> Value(const security::EncryptedJSONCodec& codec) const;
  Status Scan(const store::Value& v, const security::EncryptedJSONCodec& codec);
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  void Remove(std::string_view key);
};

}  // namespace zevu::store::model
