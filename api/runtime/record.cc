/*
 * Walks a table of member descriptors to write or fill a record known only by its address,
 * reaching each member at base plus offset. The descriptor's functions cast that address back to
 * the member's type, so the table must be the one made for the record. EncodeUnion merges the
 * members into JSON texts such as DecodeRecord collects in extra.
 */
#include "api/runtime/record.h"

namespace zevu::api::wire {

Status EncodeRecord(Out& o, const void* record, std::span<const FieldDesc> fields) {
  const char* base = static_cast<const char*>(record);
  o.BeginObject();
  for (const auto& f : fields) {
    const void* m = base + f.offset;
    // An unset optional must be skipped here, since EncodeOptionalAt dereferences it unchecked.
    if (f.present != nullptr && !f.present(m)) continue;
    o.Key(f.key);
    ZEVU_RETURN_IF_ERROR(f.encode(o, m));
  }
  o.EndObject();
  return {};
}

Status EncodeUnion(Out& o, const void* record, std::span<const FieldDesc> fields,
                   const std::map<std::string, RawJson>& extra) {
  const char* base = static_cast<const char*>(record);
  std::map<std::string, RawJson> all = extra;
  for (const auto& f : fields) {
    const void* m = base + f.offset;
    if (f.present != nullptr && !f.present(m)) continue;
    // Each member gets a fresh writer because its text is stored separately under its key.
    Out one;
    ZEVU_RETURN_IF_ERROR(f.encode(one, m));
    all[std::string(f.key)].text = std::move(one.str());
  }
  return Encode(o, all);
}

Status DecodeRecord(const Node& n, void* record, std::span<const FieldDesc> fields,
                    std::string_view type_name, std::string_view field,
                    std::map<std::string, RawJson>* extra) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kObject) return std::unexpected(TypeError(type_name, n, field));
  char* base = static_cast<char*>(record);
  for (const auto& [key, m] : n.members) {
    if (extra != nullptr) (*extra)[key].text.assign(m.raw);
    int i = -1;
    for (size_t k = 0; k < fields.size() && i < 0; ++k) {
      if (fields[k].key == key) i = static_cast<int>(k);
    }
    // A second pass, so that an exact match beats an earlier field: with fields Id and id, the key
    // id picks the second.
    if (i < 0) {
      for (size_t k = 0; k < fields.size() && i < 0; ++k) {
        std::string_view a = fields[k].key;
        if (a.size() != key.size()) continue;
        bool eq = true;
        for (size_t j = 0; eq && j < a.size(); ++j) {
          char x = a[j], y = key[j];
          if (x >= 'A' && x <= 'Z') x += 32;
          if (y >= 'A' && y <= 'Z') y += 32;
          eq = x == y;
        }
        if (eq) i = static_cast<int>(k);
      }
    }
    if (i < 0) continue;
    const FieldDesc& f = fields[i];
    ZEVU_RETURN_IF_ERROR(f.decode(m, base + f.offset, JoinField(field, f.key)));
  }
  return {};
}

}  // namespace zevu::api::wire
