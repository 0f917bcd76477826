// Field tables for the storage model's JSON records: each record lists its
// members once, with their keys and whether an empty value is left out.
//
//   struct KafkaHeaderProperty {
//     std::string key, value;
//     static constexpr std::string_view kName = "KafkaHeaderProperty";
//     static constexpr auto Fields() {
//       return std::tuple{Always("key", &KafkaHeaderProperty::key),
//       Always("value", &KafkaHeaderProperty::value)};
//     }
//   };
//
// "Empty" is an empty text, false, zero, an absent optional, an empty list
// or map. Reading matches keys exactly or without regard to case and skips
// unknown members.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "libs/common/json/codec.h"

namespace zevu::store::model {

template <class R, class T>
struct FieldDef {
  std::string_view key;
  T R::*member;
  bool omit_empty;
};
template <class R, class T>
constexpr FieldDef<R, T> Always(std::string_view key, T R::*m) {
  return {key, m, false};
}
template <class R, class T>
constexpr FieldDef<R, T> OmitEmpty(std::string_view key, T R::*m) {
  return {key, m, true};
}

template <class T>
concept StorageRecord = requires {
  T::Fields();
  T::kName;
};

template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <StorageRecord T>
void WriteValue(json::Writer& w, const T& v) {
  w.BeginObject();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& value = v.*(fd.member);
          if (fd.omit_empty && IsEmptyValue(value)) return;
          w.Key(fd.key);
          using json::WriteValue;
          WriteValue(w, value);
        };
        (one(f), ...);
      },
      T::Fields());
  w.EndObject();
}

template <StorageRecord T>
Status ReadValue(json::Reader& r, T& v) {
  constexpr auto kFields = T::Fields();
  constexpr size_t kN = std::tuple_size_v<decltype(kFields)>;
  static const std::array<std::string_view, kN> kKeys =
      std::apply([](const auto&... f) { return std::array<std::string_view, kN>{f.key...}; }, kFields);
  if (r.Peek() != json::Kind::kObject && r.Peek() != json::Kind::kNull) {
    r.Mismatch(std::string("model.") + std::string(T::kName));
    return {};
  }
  return r.ReadObject(T::kName, [&](std::string_view key) -> Status {
    const int index = json::MatchKey(key, kKeys);
    if (index < 0) {
      r.Skip();
      return {};
    }
    Status st;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (static_cast<int>(i++) != index) return;
            using json::ReadValue;
            json::Reader::FieldScope scope(r, T::kName, fd.key);
            st = ReadValue(r, v.*(fd.member));
          };
          (one(f), ...);
        },
        kFields);
    return st;
  });
}

}  // namespace zevu::store::model
