// JSON for the generated model: a writer with the interface's byte form
// (HTML-significant characters escaped, U+2028/2029 escaped, invalid UTF-8
// as U+FFFD, maps with keys in ascending byte order, shortest floats), a
// parser that keeps byte offsets for decoding failures, and the Encode /
// Decode overloads the generated record code builds on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/runtime/values.h"
#include "libs/common/base/error.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/enum.h"
#include <type_traits>

namespace zevu::api::wire {

class Out {
 public:
  void Null() { Sep(); out_ += "null"; }
  void Bool(bool b) { Sep(); out_ += b ? "true" : "false"; }
  void Int(int64_t v);
  // Fails for NaN and infinities ("json: unsupported value: NaN").
  Status Double(double v);
  Status Float(float v);
  void String(std::string_view s);
  // A complete JSON text written as it stands.
  void Raw(std::string_view text) { Sep(); out_ += text; }
  void BeginObject() { Sep(); out_ += '{'; first_.push_back(true); }
  void Key(std::string_view k) { Sep(); AppendQuoted(k); out_ += ':'; after_key_ = true; }
  void EndObject() { out_ += '}'; first_.pop_back(); }
  void BeginArray() { Sep(); out_ += '['; first_.push_back(true); }
  void EndArray() { out_ += ']'; first_.pop_back(); }

  std::string& str() { return out_; }
  static void AppendEscaped(std::string& out, std::string_view s);

 private:
  void Sep() {
    if (after_key_) { after_key_ = false; return; }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  void AppendQuoted(std::string_view s);
  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// A parsed JSON value with its literal text and the byte offset after it.
struct Node {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  std::string text;        // decoded string, or the number's literal
  std::string_view raw;    // the value's literal text in the input
  size_t end = 0;          // offset just after the value
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

struct ParseFailure {
  enum Kind { kEof, kUnexpectedEof, kSyntax } kind;
  size_t offset = 0;
  std::string message;  // the parser's text ("invalid character ...")
};

// Parses the first JSON value of `in` (leading white space allowed);
// whatever follows it is not read.
std::expected<Node, ParseFailure> ParseFirst(std::string_view in);
// Parses `in` as exactly one JSON value (white space around allowed).
std::expected<Node, ParseFailure> ParseAll(std::string_view in);

// Decoding failures, answered 400 by the adapter.
Error TypeError(std::string_view expected, const Node& n, std::string_view field);
std::string JoinField(std::string_view path, std::string_view key);
// Index of `key` among `keys`: exact match first, then ignoring ASCII case; -1 if none.
int MatchKey(std::string_view key, const std::string_view* keys, int n);

// Encoders.
inline Status Encode(Out& o, const std::string& v) { o.String(v); return {}; }
inline Status Encode(Out& o, int64_t v) { o.Int(v); return {}; }
inline Status Encode(Out& o, int32_t v) { o.Int(v); return {}; }
inline Status Encode(Out& o, bool v) { o.Bool(v); return {}; }
inline Status Encode(Out& o, double v) { return o.Double(v); }
inline Status Encode(Out& o, float v) { return o.Float(v); }
Status Encode(Out& o, const Timestamp& v);
Status Encode(Out& o, const Date& v);
Status Encode(Out& o, const RawJson& v);
Status Encode(Out& o, const Bytes& v);

// Types with a codec of their own in the JSON layer (hand-written model
// unions and records); the generated model marks them.
template <class T>
struct IsNative : std::false_type {};

// Writes/reads a native type through the JSON layer's codec.
Status EncodeNativeText(Out& o, Result<std::string> text);
Error NativeDecodeError(const Error& err);

template <class T>
  requires IsNative<T>::value
Status Encode(Out& o, const T& v) {
  return EncodeNativeText(o, ::zevu::json::Encode(v));
}
template <class T>
  requires IsNative<T>::value
Status Decode(const Node& n, T& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  auto st = ::zevu::json::Decode(n.raw, v);
  if (!st) return std::unexpected(NativeDecodeError(st.error()));
  return {};
}

// Enumerations: their text, never checked against the values.
template <::zevu::json::EnumTextType E>
Status Encode(Out& o, const E& v) {
  o.String(v.str());
  return {};
}

template <class T>
Status Encode(Out& o, const std::optional<T>& v) {
  if (!v) { o.Null(); return {}; }
  return Encode(o, *v);
}
template <class T>
Status Encode(Out& o, const std::vector<T>& v) {
  o.BeginArray();
  for (const auto& e : v) ZEVU_RETURN_IF_ERROR(Encode(o, e));
  o.EndArray();
  return {};
}
template <class T>
Status Encode(Out& o, const std::map<std::string, T>& v) {
  o.BeginObject();
  for (const auto& [k, e] : v) {
    o.Key(k);
    ZEVU_RETURN_IF_ERROR(Encode(o, e));
  }
  o.EndObject();
  return {};
}

// Decoders: fill `v` from `n`; `field` names the member path for failures.
// A JSON null leaves the value as it is.
Status Decode(const Node& n, std::string& v, std::string_view field);
Status Decode(const Node& n, int64_t& v, std::string_view field);
Status Decode(const Node& n, int32_t& v, std::string_view field);
Status Decode(const Node& n, bool& v, std::string_view field);
Status Decode(const Node& n, double& v, std::string_view field);
Status Decode(const Node& n, float& v, std::string_view field);
Status Decode(const Node& n, Timestamp& v, std::string_view field);
Status Decode(const Node& n, Date& v, std::string_view field);
Status Decode(const Node& n, RawJson& v, std::string_view field);
Status Decode(const Node& n, Bytes& v, std::string_view field);

template <::zevu::json::EnumTextType E>
Status Decode(const Node& n, E& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kString) return std::unexpected(TypeError(E::kTypeName, n, field));
  v = E(n.text);
  return {};
}

template <class T>
Status Decode(const Node& n, std::optional<T>& v, std::string_view field) {
  if (n.kind == Node::kNull) { v.reset(); return {}; }
  if (!v) v.emplace();
  return Decode(n, *v, field);
}
template <class T>
Status Decode(const Node& n, std::vector<T>& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kArray) return std::unexpected(TypeError("array", n, field));
  v.clear();
  v.reserve(n.items.size());
  for (const auto& item : n.items) {
    v.emplace_back();
    ZEVU_RETURN_IF_ERROR(Decode(item, v.back(), field));
  }
  return {};
}
template <class T>
Status Decode(const Node& n, std::map<std::string, T>& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kObject) return std::unexpected(TypeError("object", n, field));
  for (const auto& [k, item] : n.members) {
    T value{};
    ZEVU_RETURN_IF_ERROR(Decode(item, value, JoinField(field, k)));
    v[k] = std::move(value);
  }
  return {};
}

// Whole-text helpers.
template <class T>
Result<std::string> ToText(const T& v) {
  Out o;
  ZEVU_RETURN_IF_ERROR(Encode(o, v));
  return std::move(o.str());
}
Error ParseError(const ParseFailure& f);
template <class T>
Status FromText(std::string_view text, T& v) {
  auto node = ParseAll(text);
  if (!node) return std::unexpected(ParseError(node.error()));
  return Decode(*node, v, "");
}

}  // namespace zevu::api::wire
