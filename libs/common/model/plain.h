// Plain records of the interface model, described by a field table.
//
//   struct KafkaHeaderProperty {
//     std::string key;
//     std::string value;
//     static constexpr std::string_view kName = "KafkaHeaderProperty";
//     static constexpr auto PlainFields() {
//       return std::tuple{json::Own("key", &KafkaHeaderProperty::key),
//                         json::Own("value", &KafkaHeaderProperty::value)};
//     }
//   };
//
// Written with the fields in table order, a std::optional field only when
// present and every other field always; read by matching each member's key
// exactly or, failing that, without regard to case, undeclared members
// ignored, JSON null leaving the field as the reader's rules say.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/union.h"

namespace zevu::api {

template <class T>
concept PlainRecord = requires { T::PlainFields(); };

namespace plain_internal {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T, std::size_t... I>
constexpr auto Keys(std::index_sequence<I...>) {
  constexpr auto kFields = T::PlainFields();
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(kFields).key...};
}
}  // namespace plain_internal

template <PlainRecord T>
void WriteValue(json::Writer& w, const T& v) {
  w.BeginObject();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          const auto& member = v.*field.member;
          if constexpr (plain_internal::IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
            json::WriteOptional(w, field.key, member);
          } else {
            json::WriteMember(w, field.key, member);
          }
        };
        (one(f), ...);
      },
      T::PlainFields());
  w.EndObject();
}

template <PlainRecord T>
Status ReadValue(json::Reader& r, T& v) {
  static constexpr auto kFields = T::PlainFields();
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(kFields)>;
  static constexpr auto kKeys = plain_internal::Keys<T>(std::make_index_sequence<kCount>{});
  return r.ReadObject(T::kName, [&](std::string_view key) -> Status {
    const int index = json::MatchKey(key, kKeys);
    Status st;
    bool matched = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == static_cast<int>(I)
                  ? (st = json::ReadMember(r, T::kName, std::get<I>(kFields).key, v.*std::get<I>(kFields).member),
                     matched = true)
                  : false) ||
             ...);
    }(std::make_index_sequence<kCount>{});
    if (!matched) r.Skip();
    return st;
  });
}

}  // namespace zevu::api
