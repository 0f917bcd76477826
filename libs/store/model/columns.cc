/*
 * Converts structured column values between memory and the store's value kinds, and checks the
 * kind before any text is decoded. The Scan methods settle NULL first, then take a view of the
 * text through TextOf and either decode it into a new map or, for raw JSON, copy it. The Value
 * methods go the other way and differ in what they bind for an absent map: "{}", NULL or a sealed
 * empty map. The encrypted type runs its text through a codec passed in by the caller.
 */
#include "libs/store/model/columns.h"

#include <cctype>

#include "libs/common/json/codec.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::model {
namespace {

// The text of a text or bytes value, or nothing for another kind.
std::optional<std::string_view> TextOf(const store::Value& v) {
  // The view points into v and owns nothing, so a caller has to decode or copy the text while v is
  // alive.
  if (const auto* s = std::get_if<std::string>(&v)) return std::string_view(*s);
  if (const auto* b = std::get_if<Bytes>(&v)) {
    return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  }
  return std::nullopt;
}

bool IsNull(const store::Value& v) { return std::holds_alternative<std::monostate>(v); }

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <class M>
Result<std::string> EncodeMap(const M& m) {
  return json::Encode(m);
}

// The map keeps its content when the text cannot be read.
template <class M>
Status DecodeInto(std::string_view text, std::optional<M>& out) {
  // Decoding fills a local map, so whatever a failed decode leaves behind is dropped with it and
  // out is replaced only on success.
  M fresh;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, fresh));
  out = std::move(fresh);
  return {};
}

// True for braces with nothing but whitespace in and around them, such as " { } ".
bool IsEmptyObjectText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
  // The size test comes first because front and back need a non-empty view, and because size minus
  // 2 below would wrap around for a shorter text.
  if (s.size() < 2 || s.front() != '{' || s.back() != '}') return false;
  for (char c : s.substr(1, s.size() - 2)) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// The cases follow the order of the alternatives in store::Value, so reordering that variant
// changes the names reported here. Bytes take the default branch.
std::string_view ColumnValueTypeName(const store::Value& v) {
  switch (v.index()) {
    case 0:
      return "<nil>";
    case 1:
      return "int64";
    case 2:
      return "float64";
    case 3:
      return "string";
    default:
      return "[]uint8";
  }
}

// ---- ActionArgs ----
Result<store::Value> ActionArgs::Value() const {
  // Binds text, whereas JSONMap binds the same JSON as bytes. Scan accepts both kinds.
  if (!map) return store::Value(std::string("{}"));
  ZEVU_ASSIGN_OR_RETURN(std::string text, EncodeMap(*map));
  return store::Value(std::move(text));
}

Status ActionArgs::Scan(const store::Value& v) {
  if (IsNull(v)) {
    map.emplace();
    return {};
  }
  std::optional<std::string_view> text = TextOf(v);
  if (!text) return Fail("failed to scan ActionArgs: expected []byte or string");
  // An empty text is not a JSON object, so it is caught before the decoder sees it.
  if (text->empty()) {
    map.emplace();
    return {};
  }
  return DecodeInto(*text, map);
}

// ---- JSONMap ----
Result<store::Value> JSONMap::Value() const {
  if (!map) return store::Value(ToBytes("{}"));
  ZEVU_ASSIGN_OR_RETURN(std::string text, EncodeMap(*map));
  return store::Value(ToBytes(text));
}

Status JSONMap::Scan(const store::Value& v) {
  if (IsNull(v)) {
    map.emplace();
    return {};
  }
  std::optional<std::string_view> text = TextOf(v);
  if (!text) return Fail("unsupported type: " + std::string(ColumnValueTypeName(v)));
  return DecodeInto(*text, map);
}

// ---- WarningsMap ----
Result<store::Value> WarningsMap::Value() const {
  // Absent and empty stay distinct here: no map becomes NULL and is reset again by Scan, while an
  // empty map is encoded as an object.
  if (!map) return store::Value(std::monostate{});
  ZEVU_ASSIGN_OR_RETURN(std::string text, EncodeMap(*map));
  return store::Value(ToBytes(text));
}

Status WarningsMap::Scan(const store::Value& v) {
  if (IsNull(v)) {
    map.reset();
    return {};
  }
  std::optional<std::string_view> text = TextOf(v);
  if (!text) return Fail("failed to scan WarningsMap: expected []byte or string");
  return DecodeInto(*text, map);
}

// ---- JSONColumn ----
Result<store::Value> JSONColumn::Value() const {
  if (!bytes) return store::Value(std::monostate{});
  return store::Value(ToBytes(*bytes));
}

Status JSONColumn::Scan(const store::Value& v) {
  if (IsNull(v)) {
    bytes.reset();
    return {};
  }
  std::optional<std::string_view> text = TextOf(v);
  if (!text) return Fail("unsupported type: " + std::string(ColumnValueTypeName(v)));
  // Copies the text, since the view ends with v.
  bytes = std::string(*text);
  return {};
}

void JSONColumn::MarshalJSON(json::Writer& w) const {
  if (!bytes) {
    w.Null();
    return;
  }
  w.Raw(*bytes);
}

Status JSONColumn::UnmarshalJSON(json::Reader& r) {
  // A JSON null is kept as the four characters null, so Value then binds those four bytes and not
  // NULL.
  bytes = std::string(r.Raw());
  return {};
}

// ---- Properties ----
namespace {
// A null map, a missing key and a key stored with an empty value all give "", so callers cannot
// tell them apart by the result. The key is copied into a string because StringMap's default
// ordering has no lookup by view.
std::string MapGet(const std::optional<StringMap>& m, std::string_view key) {
  if (!m) return "";
  auto it = m->find(std::string(key));
  return it == m->end() ? "" : it->second;
}
}  // namespace

std::string Properties::Get(std::string_view key) const { return MapGet(map, key); }
void Properties::Set(std::string_view key, std::string value) {
  if (map) (*map)[std::string(key)] = std::move(value);
}
void Properties::Remove(std::string_view key) {
  if (map) map->erase(std::string(key));
}

// ---- EncryptedProperties ----
Result<store::Value> EncryptedProperties::Value(const security::EncryptedJSONCodec& codec) const {
  const StringMap empty;
  // A null map is sealed as an empty one, so the column receives codec output in both cases.
  ZEVU_ASSIGN_OR_RETURN(std::string sealed, codec.Encode(map ? *map : empty));
  return store::Value(std::move(sealed));
}

Status EncryptedProperties::Scan(const store::Value& v, const security::EncryptedJSONCodec& codec) {
  if (IsNull(v)) {
    map.emplace();
    return {};
  }
  std::optional<std::string_view> text = TextOf(v);
  if (!text) return Fail("failed to scan EncryptedProperties: expected []byte or string");
  // The column default "{}" of a row inserted without properties holds no
  // sealed value: it is the empty map.
  if (IsEmptyObjectText(*text)) {
    map.emplace();
    return {};
  }
  // The opened map replaces the old one only after the codec succeeds.
  StringMap fresh;
  ZEVU_RETURN_IF_ERROR(codec.Decode(*text, fresh));
  map = std::move(fresh);
  return {};
}

std::string EncryptedProperties::Get(std::string_view key) const { return MapGet(map, key); }
// Never creates the map: on a null one the value is dropped. After a successful Scan, even of
// NULL, a map exists and Set takes effect.
void EncryptedProperties::Set(std::string_view key, std::string value) {
  if (map) (*map)[std::string(key)] = std::move(value);
}
void EncryptedProperties::Remove(std::string_view key) {
  if (map) map->erase(std::string(key));
}

}  // namespace zevu::store::model
