/*
 * Moves a record to and from JSON by looping over its field table: writing follows table order,
 * while reading looks up each incoming key and lets the entry's function cast the untyped pointer
 * back to its class.
 */
#include "libs/common/json/record.h"

namespace zevu::json {

void WriteRecord(Writer& w, const void* record, std::span<const FieldDesc> fields) {
  w.BeginObject();
  for (const FieldDesc& f : fields) {
    if (f.present != nullptr && !f.present(record)) continue;
    w.Key(f.key);
    f.write(w, record);
  }
  w.EndObject();
}

int MatchField(std::string_view key, std::span<const FieldDesc> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return static_cast<int>(i);
  }
  // A separate pass, so an exact match further down the table beats a case-insensitive one above
  // it.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (EqualFold(fields[i].key, key)) return static_cast<int>(i);
  }
  return -1;
}

Status ReadRecord(Reader& r, void* record, std::span<const FieldDesc> fields,
                  std::string_view type_name) {
  return r.ReadObject(type_name, [&](std::string_view key) -> Status {
    const int i = MatchField(key, fields);
    if (i < 0) {
      r.Skip();
      return {};
    }
    const FieldDesc& f = fields[static_cast<std::size_t>(i)];
    Reader::FieldScope scope(r, type_name, f.key);
    return f.read(r, record);
  });
}

}  // namespace zevu::json
