// The template behind UnionProbe, instantiated once per union type in the
// generated probe sources (never in a test).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "libs/common/json/codec.h"
#include "libs/common/json/union.h"
#include "libs/common/model/probe/union_probe.h"

namespace zevu::api::probe {

inline std::string ErrorText(const Error& e) { return "error: " + e.message(); }
inline std::string Answer(const Status& st) { return st ? std::string() : ErrorText(st.error()); }

// A record written by its own rules: a union by MarshalJSON, a plain record
// in the plain form.
template <class V>
std::string WriteAny(const V& v) {
  if constexpr (requires { v.MarshalJSON(); }) {
    auto out = v.MarshalJSON();
    return out ? *out : ErrorText(out.error());
  } else {
    auto out = json::Encode(v);
    return out ? *out : ErrorText(out.error());
  }
}
template <class V>
Status ReadAny(std::string_view text, V& v) {
  if constexpr (requires { v.UnmarshalJSON(text); }) {
    return v.UnmarshalJSON(text);
  } else {
    return json::Decode(text, v);
  }
}

template <class U>
struct Row {
  std::string_view suffix;
  std::string (*as)(const U&);
  std::string (*from)(U&, std::string_view);
  std::string (*merge)(U&, std::string_view);
};

template <class U, class V, Result<V> (U::*A)() const, Status (U::*F)(const V&), Status (U::*M)(const V&)>
constexpr Row<U> MakeRow(std::string_view suffix) {
  return Row<U>{suffix,
                [](const U& u) -> std::string {
                  auto v = (u.*A)();
                  return v ? WriteAny(*v) : ErrorText(v.error());
                },
                [](U& u, std::string_view text) -> std::string {
                  V v{};
                  if (Status st = ReadAny(text, v); !st) return "error: variant: " + st.error().message();
                  return Answer((u.*F)(v));
                },
                [](U& u, std::string_view text) -> std::string {
                  V v{};
                  if (Status st = ReadAny(text, v); !st) return "error: variant: " + st.error().message();
                  return Answer((u.*M)(v));
                }};
}

template <class U>
class UnionProbeOf final : public UnionProbe {
 public:
  explicit UnionProbeOf(std::span<const Row<U>> rows) : rows_(rows) {}

  std::string Read(std::string_view text) override { return Answer(u_.UnmarshalJSON(text)); }
  std::string Write() const override { return WriteAny(u_); }
  std::string Held() const override { return u_.union_json() ? *u_.union_json() : "<unset>"; }

  std::string Own() const override {
    std::string out = "{";
    std::apply([&](const auto&... f) { (OwnOne(out, f), ...); }, U::OwnFields());
    out += '}';
    return out;
  }

  std::string Set(std::string_view key, std::string_view value) override {
    std::string answer = "error: no own field " + std::string(key);
    std::apply(
        [&](const auto&... f) {
          ((f.key == key ? (void)(answer = Answer(json::Decode(value, u_.*f.member))) : void()), ...);
        },
        U::OwnFields());
    return answer;
  }

  std::string Discriminator() const override {
    auto d = u_.Discriminator();
    return d ? *d : ErrorText(d.error());
  }

  std::string Pick() const override {
    auto picked = u_.ValueByDiscriminator();
    if (!picked.ok()) return ErrorText(picked.status.error());
    return std::visit(
        [](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            return "<no value>";
          } else {
            return std::string(V::kName) + " " + WriteAny(v);
          }
        },
        picked.value);
  }

  std::string As(std::string_view suffix) const override {
    const Row<U>* row = Find(suffix);
    return row ? row->as(u_) : NoRow(suffix);
  }
  std::string From(std::string_view suffix, std::string_view variant) override {
    const Row<U>* row = Find(suffix);
    return row ? row->from(u_, variant) : NoRow(suffix);
  }
  std::string Merge(std::string_view suffix, std::string_view variant) override {
    const Row<U>* row = Find(suffix);
    return row ? row->merge(u_, variant) : NoRow(suffix);
  }

 private:
  template <class F>
  void OwnOne(std::string& out, const F& f) const {
    const auto& v = u_.*f.member;
    if constexpr (json::union_internal::IsOptional<std::remove_cvref_t<decltype(v)>>::value) {
      if (!v) return;
    }
    if (out.size() > 1) out += ',';
    (void)json::EncodeTo(out, f.key);
    out += ':';
    if (!json::EncodeTo(out, v)) out += "\"<unwritable>\"";
  }
  const Row<U>* Find(std::string_view suffix) const {
    for (const Row<U>& r : rows_) {
      if (r.suffix == suffix) return &r;
    }
    return nullptr;
  }
  static std::string NoRow(std::string_view suffix) { return "error: no operation named " + std::string(suffix); }

  U u_{};
  std::span<const Row<U>> rows_;
};

}  // namespace zevu::api::probe
