// Table-driven JSON code for generated records: each record lists its
// members once (key, offset, codec functions), and one loop encodes or
// decodes any record. Keeps the generated model small to compile.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/runtime/json.h"

namespace zevu::api::wire {

struct FieldDesc {
  std::string_view key;
  size_t offset;
  // Null for members that are always written; else whether the optional is set.
  bool (*present)(const void* member);
  Status (*encode)(Out& o, const void* member);
  Status (*decode)(const Node& n, void* member, std::string_view field);
};

template <class T>
bool PresentAt(const void* p) {
  return static_cast<const std::optional<T>*>(p)->has_value();
}
template <class T>
Status EncodeAt(Out& o, const void* p) {
  return Encode(o, *static_cast<const T*>(p));
}
template <class T>
Status EncodeOptionalAt(Out& o, const void* p) {
  return Encode(o, **static_cast<const std::optional<T>*>(p));
}
template <class T>
Status DecodeAt(const Node& n, void* p, std::string_view field) {
  return Decode(n, *static_cast<T*>(p), field);
}

// Members in declared order; optional members that are absent are left out.
Status EncodeRecord(Out& o, const void* record, std::span<const FieldDesc> fields);
// A union record: its own members written over every member it was read
// with, keys in ascending byte order.
Status EncodeUnion(Out& o, const void* record, std::span<const FieldDesc> fields,
                   const std::map<std::string, RawJson>& extra);
// Fills members matched by key (exactly, else ignoring case); unknown
// members are ignored. With `extra`, every member is also kept as read.
Status DecodeRecord(const Node& n, void* record, std::span<const FieldDesc> fields,
                    std::string_view type_name, std::string_view field,
                    std::map<std::string, RawJson>* extra);

}  // namespace zevu::api::wire
