// Discriminated unions of the interface model.
//
// A union record keeps its own declared fields plus the raw JSON text of
// the whole object it stands for (`union`, unset in a new record; unset
// differs from the text null). Every union type of every family is this one
// template, described by a table in the derived type:
//
//   struct PemKeystoreConfig;
//   struct JksKeystoreConfig;
//   struct KeystoreConfigDto
//       : zevu::json::UnionRecord<KeystoreConfigDto, JksKeystoreConfig, PemKeystoreConfig> {
//     CertFormat format;                                   // own fields
//
//     static constexpr std::string_view kName = "KeystoreConfigDto";
//     static constexpr std::string_view kDiscriminatorKey = "format";
//     static constexpr bool kSetsDiscriminator = true;     // From/Merge set `format`
//     // discriminator value -> index into the variant list above; several
//     // values may name one variant (aliases), a value may name the union
//     // type itself when it is in the list.
//     static constexpr zevu::json::Choice kMapping[] = {{"JKS", 0}, {"PEM", 1}};
//     // own fields in ascending byte order of key (checked at compile time);
//     // std::optional fields are optional (absent = left out), the others
//     // required (always written)
//     static constexpr auto OwnFields() {
//       return std::tuple{zevu::json::Own("format", &KeystoreConfigDto::format)};
//     }
//
//     // the named operations are one-liners over the templates; define them
//     // where every variant type is complete (after the family, or in a .cc)
//     zevu::Result<PemKeystoreConfig> AsPemKeystoreConfig() const;   // As<PemKeystoreConfig>()
//     zevu::Status FromPemKeystoreConfig(const PemKeystoreConfig& v); // From(v, "PEM")
//     zevu::Status MergePemKeystoreConfig(const PemKeystoreConfig& v);// Merge(v, "PEM")
//     ...
//   };
//
// Operations (all in this template):
//   As<V>()                 decode `union` as V by V's own reading rules
//   From(v, value)          set the discriminator (if the family does), then
//                           `union` = v's encoding (unset when that fails)
//   Merge(v, value)         set the discriminator, then deep-merge v's
//                           encoding into `union` (DeepMerge in raw.h)
//   Discriminator()         the discriminator key's text inside `union`
//                           (keys matched exactly or ignoring case, last one
//                           counts; absent or null gives "")
//   ValueByDiscriminator()  As of the variant the discriminator selects, or
//                           "unknown discriminator value: <text>"
//   MarshalJSON()           `union`'s members with the own fields written
//                           over them, keys in ascending byte order, compact
//   UnmarshalJSON(text)     keep the text, then read the own fields from its
//                           members by exact key
// Error texts: "error marshaling '<key>': <cause>", "error reading '<key>':
// <cause>", "unknown discriminator value: <text>". Nothing validates
// enumeration values, required keys or the discriminator.
//
// A union record is a plain value; copying it copies the text.
// WriteValue/ReadValue (codec.h) write and read it through MarshalJSON and
// UnmarshalJSON; a JSON null in place of a union is read by UnmarshalJSON of
// the text null, unless the field is a std::optional (then it is absent).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"

namespace zevu::json {

// One own field: its JSON key and its member.
template <class C, class T>
struct OwnField {
  std::string_view key;
  T C::*member;
};
template <class C, class T>
constexpr OwnField<C, T> Own(std::string_view key, T C::*member) {
  return {key, member};
}

// One entry of a family's mapping: discriminator value -> variant index.
struct Choice {
  std::string_view value;
  std::size_t variant;
};

// Non-template parts (union.cc).
namespace union_internal {
// An object text split into members (views into the text; keys with
// escapes decoded into owned storage), ascending by key, the last of
// duplicate keys counting. The text null gives no members; another kind
// fails with a type error against map[string]json.RawMessage.
class ObjectView {
 public:
  struct Member {
    std::string_view key;
    std::string_view raw;
  };
  // `valid`: the text is known to be valid JSON (not checked again).
  Status Parse(std::string_view text, bool valid = false);
  const std::string_view* Find(std::string_view key) const;
  const std::vector<Member>& members() const { return members_; }

 private:
  std::vector<Member> members_;
  std::vector<std::unique_ptr<std::string>> keys_;
};
// One encoded own field.
struct OwnText {
  std::string_view key;
  std::size_t begin;
  std::size_t end;
};
// Writes the members of `object` with the own fields (encoded in
// `own_buffer`, ascending by key) over them, as one compact object.
void WriteMerged(Writer& w, const ObjectView& object, std::string_view own_buffer, const OwnText* own,
                 std::size_t own_count);

// The discriminator text under `key` in `text` (unset text: end of input).
Result<std::string> Discriminator(const std::optional<std::string>& text, std::string_view key);
Error UnknownDiscriminator(std::string_view value);
Error MarshalingError(std::string_view key, const Error& cause);
Error ReadingError(std::string_view key, const Error& cause);
Error MarshalerError(std::string_view type_name, const Error& cause);
// "unexpected end of JSON input" for an unset text.
Error EndOfInput();

template <class Tuple, std::size_t... I>
constexpr bool KeysSorted(const Tuple& t, std::index_sequence<I...>) {
  std::string_view keys[] = {std::string_view{}, std::get<I>(t).key...};
  for (std::size_t i = 2; i < sizeof...(I) + 1; ++i) {
    if (!(keys[i - 1] < keys[i])) return false;
  }
  return true;
}
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
void SetText(T& field, std::string_view value) {
  if constexpr (std::is_same_v<T, std::string>) {
    field.assign(value);
  } else if constexpr (std::is_base_of_v<EnumText<T>, T>) {
    field.str().assign(value);
  } else if constexpr (IsOptional<T>::value) {
    field.emplace();
    SetText(*field, value);
  }
}
}  // namespace union_internal

template <class Derived, class... Variants>
class UnionRecord {
 public:
  // No value (std::monostate) or one of the variants.
  using Value = std::variant<std::monostate, Variants...>;
  struct Picked {
    Value value;
    Status status;
    bool ok() const { return status.has_value(); }
  };

  // The raw text of the whole object, or unset.
  const std::optional<std::string>& union_json() const { return union_; }
  void set_union_json(std::optional<std::string> text) {
    union_ = std::move(text);
    union_valid_ = false;
  }

  // Decodes `union` as V into `out` (keys missing from the text leave V's
  // fields as they are). An unset `union` gives the end-of-input error.
  template <class V>
  Status AsInto(V& out) const {
    if (!union_) return std::unexpected(union_internal::EndOfInput());
    return Decode(*union_, out);
  }
  template <class V>
  Result<V> As() const {
    V v{};
    ZEVU_RETURN_IF_ERROR(AsInto(v));
    return v;
  }

  template <class V>
  Status From(const V& v, std::string_view discriminator_value) {
    SetDiscriminator(discriminator_value);
    auto enc = Encode(v);
    if (!enc) {
      union_.reset();
      return std::unexpected(std::move(enc).error());
    }
    union_ = std::move(*enc);
    union_valid_ = true;  // our own encoding
    return {};
  }

  template <class V>
  Status Merge(const V& v, std::string_view discriminator_value) {
    SetDiscriminator(discriminator_value);
    auto enc = Encode(v);
    if (!enc) return std::unexpected(std::move(enc).error());
    auto merged = DeepMerge(union_ ? std::string_view(*union_) : std::string_view(), *enc);
    if (!merged) {
      union_.reset();
      return std::unexpected(std::move(merged).error());
    }
    union_ = std::move(*merged);
    union_valid_ = true;
    return {};
  }

  Result<std::string> Discriminator() const;
  Picked ValueByDiscriminator() const;
  Result<std::string> MarshalJSON() const;
  // MarshalJSON into a writer (nothing is written on failure).
  Status MarshalTo(Writer& w) const;

  Status UnmarshalJSON(std::string_view text) { return Unmarshal(text, false); }

  // UnmarshalJSON of a text known to be valid JSON (a value the reader has
  // checked already).
  Status UnmarshalValidJSON(std::string_view text) { return Unmarshal(text, true); }

  friend bool operator==(const UnionRecord& a, const UnionRecord& b) { return a.union_ == b.union_; }

 protected:
  std::optional<std::string> union_;
  // `union_` is known to be valid JSON (written by us or checked on reading).
  bool union_valid_ = false;

 private:
  Status Unmarshal(std::string_view text, bool valid);

  static constexpr auto Fields() {
    constexpr auto kFields = Derived::OwnFields();
    static_assert(union_internal::KeysSorted(kFields, std::make_index_sequence<std::tuple_size_v<decltype(kFields)>>{}),
                  "own fields must be listed in ascending byte order of key");
    return kFields;
  }
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  void SetDiscriminator(std::string_view value) {
    if constexpr (Derived::kSetsDiscriminator) {
      std::apply(
          [&](const auto&... f) {
            ((f.key == Derived::kDiscriminatorKey ? union_internal::SetText(self().*f.member, value) : void()), ...);
          },
          Fields());
    }
  }

  template <class F>
  void WriteOwn(std::string& buffer, union_internal::OwnText* own, std::size_t& count, const F& f,
                std::optional<Error>& err) const {
    const auto& v = self().*f.member;
    if constexpr (union_internal::IsOptional<std::remove_cvref_t<decltype(v)>>::value) {
      if (!v) return;
    }
    const std::size_t begin = buffer.size();
    Status st = EncodeTo(buffer, v);
    if (!st) {
      err = union_internal::MarshalingError(f.key, st.error());
      return;
    }
    own[count++] = union_internal::OwnText{f.key, begin, buffer.size()};
  }

  template <class F>
  void ReadOwn(const union_internal::ObjectView& table, const F& f, std::optional<Error>& err) {
    const std::string_view* raw = table.Find(f.key);
    if (raw == nullptr) return;
    Status st = DecodeValid(*raw, self().*f.member);
    if (!st) err = union_internal::ReadingError(f.key, st.error());
  }

  template <std::size_t... I>
  Picked PickAt(std::size_t index, std::index_sequence<I...>) const {
    Picked out{Value{}, {}};
    (void)((index == I ? (PickOne<I>(out), true) : false) || ...);
    return out;
  }
  template <std::size_t I>
  void PickOne(Picked& out) const {
    using V = std::variant_alternative_t<I + 1, Value>;
    V v{};
    out.status = AsInto(v);
    out.value.template emplace<I + 1>(std::move(v));
  }
};

// The members that do the work are defined out of the class: not inline,
// so a family's extern template declaration (the generated model declares
// one per union type) keeps every other file from compiling them again.
template <class Derived, class... Variants>
Result<std::string> UnionRecord<Derived, Variants...>::Discriminator() const {
  return union_internal::Discriminator(union_, Derived::kDiscriminatorKey);
}

template <class Derived, class... Variants>
auto UnionRecord<Derived, Variants...>::ValueByDiscriminator() const -> Picked {
  auto d = Discriminator();
  if (!d) return Picked{Value{}, std::unexpected(std::move(d).error())};
  for (const Choice& c : Derived::kMapping) {
    if (c.value == *d) return PickAt(c.variant, std::make_index_sequence<sizeof...(Variants)>{});
  }
  return Picked{Value{}, std::unexpected(union_internal::UnknownDiscriminator(*d))};
}

template <class Derived, class... Variants>
Result<std::string> UnionRecord<Derived, Variants...>::MarshalJSON() const {
  std::string out;
  Writer w(out);
  ZEVU_RETURN_IF_ERROR(MarshalTo(w));
  return out;
}

template <class Derived, class... Variants>
Status UnionRecord<Derived, Variants...>::MarshalTo(Writer& w) const {
  union_internal::ObjectView table;
  if (union_) ZEVU_RETURN_IF_ERROR(table.Parse(*union_, union_valid_));
  constexpr std::size_t kCount = std::tuple_size_v<decltype(Fields())>;
  union_internal::OwnText own[kCount > 0 ? kCount : 1];
  std::size_t own_count = 0;
  std::string buffer;
  std::optional<Error> err;
  std::apply([&](const auto&... f) { (void)((WriteOwn(buffer, own, own_count, f, err), !err) && ...); }, Fields());
  if (err) return std::unexpected(std::move(*err));
  union_internal::WriteMerged(w, table, buffer, own, own_count);
  return {};
}

template <class Derived, class... Variants>
Status UnionRecord<Derived, Variants...>::Unmarshal(std::string_view text, bool valid) {
  union_ = std::string(text);
  union_valid_ = false;
  union_internal::ObjectView table;
  ZEVU_RETURN_IF_ERROR(table.Parse(*union_, valid));
  union_valid_ = true;
  std::optional<Error> err;
  std::apply([&](const auto&... f) { (void)((ReadOwn(table, f, err), !err) && ...); }, Fields());
  if (err) return std::unexpected(std::move(*err));
  return {};
}

// Union records are written by MarshalJSON and read by UnmarshalJSON.
template <class D, class... V>
void WriteValue(Writer& w, const UnionRecord<D, V...>& u) {
  if (!w.ok()) return;
  Status st = u.MarshalTo(w);
  if (!st) w.Fail(union_internal::MarshalerError(D::kName, st.error()));
}
template <class D, class... V>
Status ReadValue(Reader& r, UnionRecord<D, V...>& u) {
  std::string_view raw = r.Raw();
  // The text kept, and the table of its members while the own fields are
  // read.
  ZEVU_RETURN_IF_ERROR(r.Charge(2 * raw.size() + 64));
  return u.UnmarshalValidJSON(raw);
}

}  // namespace zevu::json
