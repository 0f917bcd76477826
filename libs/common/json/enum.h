// Enumerations of the interface model: named text types.
//
// Change since the first version of this header: the type's name constant
// is `kTypeName` (a value may be "NAME", whose constant is `kName`).
//
// A value is held and carried as its text: reading accepts any text and
// writing writes whatever the value holds; only Valid() compares it with the
// enumeration's values (exact bytes, case-sensitive, no trimming).
//
// Each enumeration is generated from the table in enums.yaml as
//
//   struct CertFormat : zevu::json::EnumText<CertFormat> {
//     using EnumText::EnumText;
//     static constexpr std::string_view kTypeName = "CertFormat";
//     static constexpr std::string_view kJks = "JKS";
//     static constexpr std::string_view kPem = "PEM";
//     static constexpr std::array<std::string_view, 2> kValues = {kJks, kPem};
//   };
//
//   CertFormat f{"PEM"};  f == CertFormat::kPem;  CertFormat::Valid("jks") == false;
#pragma once

#include <algorithm>
#include <compare>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zevu::json {

template <class Derived>
class EnumText {
 public:
  EnumText() = default;
  EnumText(std::string v) : value_(std::move(v)) {}       // NOLINT(google-explicit-constructor)
  EnumText(std::string_view v) : value_(v) {}             // NOLINT(google-explicit-constructor)
  EnumText(const char* v) : value_(v) {}                  // NOLINT(google-explicit-constructor)

  const std::string& str() const { return value_; }
  std::string& str() { return value_; }
  operator std::string_view() const { return value_; }    // NOLINT(google-explicit-constructor)
  bool empty() const { return value_.empty(); }

  // True when `v` is one of the enumeration's values exactly. The values
  // are in ascending byte order, so this is a binary search.
  static bool Valid(std::string_view v) {
    const auto& vals = Derived::kValues;
    auto it = std::lower_bound(vals.begin(), vals.end(), v);
    return it != vals.end() && *it == v;
  }
  bool Valid() const { return Valid(value_); }

  friend bool operator==(const EnumText& a, const EnumText& b) { return a.value_ == b.value_; }
  friend bool operator==(const EnumText& a, std::string_view b) { return a.value_ == b; }
  friend bool operator==(const EnumText& a, const char* b) { return a.value_ == b; }
  friend bool operator==(const EnumText& a, const std::string& b) { return a.value_ == b; }
  friend auto operator<=>(const EnumText& a, const EnumText& b) { return a.value_ <=> b.value_; }

 private:
  std::string value_;
};

template <class T>
concept EnumTextType = std::is_base_of_v<EnumText<T>, T>;

}  // namespace zevu::json
