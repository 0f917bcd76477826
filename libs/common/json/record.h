// Table-driven plain records: a record lists its members once (key,
// offset, codec functions) and one loop writes or reads any record, which
// keeps generated code small to compile. Same rules as the hand-written
// form in codec.h:
//
//   struct Topic { std::string name; std::optional<std::int64_t> partitions; };
//   inline constexpr zevu::json::FieldDesc kTopicFields[] = {
//       zevu::json::Required<&Topic::name>("name"),
//       zevu::json::Optional<&Topic::partitions>("partitions"),
//   };
//   void WriteValue(Writer& w, const Topic& v) { json::WriteRecord(w, &v, kTopicFields); }
//   Status ReadValue(Reader& r, Topic& v) { return json::ReadRecord(r, &v, kTopicFields, "Topic"); }
//
// Required members are always written (a std::optional one as null when
// absent); Optional members (std::optional<T>) are left out when absent.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "libs/common/json/codec.h"

namespace zevu::json {

struct FieldDesc {
  std::string_view key;
  // Null for members that are always written; else whether it is present.
  bool (*present)(const void* record);
  void (*write)(Writer& w, const void* record);
  Status (*read)(Reader& r, void* record);
};

namespace record_internal {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;

template <auto M>
bool PresentAt(const void* p) {
  return (static_cast<const ClassOf<M>*>(p)->*M).has_value();
}
template <auto M>
void WriteAt(Writer& w, const void* p) {
  WriteValue(w, static_cast<const ClassOf<M>*>(p)->*M);
}
template <auto M>
void WriteOptionalAt(Writer& w, const void* p) {
  WriteValue(w, *(static_cast<const ClassOf<M>*>(p)->*M));
}
template <auto M>
Status ReadAt(Reader& r, void* p) {
  return ReadValue(r, static_cast<ClassOf<M>*>(p)->*M);
}
}  // namespace record_internal

// A member, always written (a std::optional one as null when absent).
template <auto M>
constexpr FieldDesc Required(std::string_view key) {
  return {key, nullptr, &record_internal::WriteAt<M>, &record_internal::ReadAt<M>};
}
// A std::optional member, left out when absent.
template <auto M>
constexpr FieldDesc Optional(std::string_view key) {
  return {key, &record_internal::PresentAt<M>, &record_internal::WriteOptionalAt<M>,
          &record_internal::ReadAt<M>};
}

// Members in table order.
void WriteRecord(Writer& w, const void* record, std::span<const FieldDesc> fields);
// Members matched by key exactly, else ignoring case; unknown members
// skipped; type errors name `type_name` and the member's key.
Status ReadRecord(Reader& r, void* record, std::span<const FieldDesc> fields,
                  std::string_view type_name);
// MatchKey over a table's keys.
int MatchField(std::string_view key, std::span<const FieldDesc> fields);

}  // namespace zevu::json
