// Path, query and header parameter binding. Each path and query function
// fills its destination or returns the cause text; the binding handler
// turns a cause into the 400 answer "Invalid format for parameter <name>:
// <cause>". A header function returns the whole 400 error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/runtime/exchange.h"
#include "api/runtime/values.h"
#include "libs/common/json/enum.h"

namespace zevu::api::bind {

using Cause = std::optional<std::string>;

// The 400 error for parameter `name` with `cause`.
Error Invalid(std::string_view name, std::string_view cause);

// Conversions of one text by kind.
Cause Convert(std::string_view text, std::string& out);
Cause Convert(std::string_view text, int64_t& out);
Cause Convert(std::string_view text, bool& out);
Cause Convert(std::string_view text, Timestamp& out);
// Enumerations take any text; the value is not checked.
template <::zevu::json::EnumTextType E>
Cause Convert(std::string_view text, E& out) {
  out = E(std::string(text));
  return std::nullopt;
}

// Percent-decodes a path value once ("+" stays "+").
Cause UnescapePath(std::string_view name, std::string_view raw, std::string& out);

// A path value: not empty, decoded once, converted by its kind.
template <class T>
Cause Path(std::string_view name, std::string_view raw, T& out) {
  if (raw.empty()) return "parameter '" + std::string(name) + "' is empty, can't bind its value";
  std::string decoded;
  if (auto c = UnescapePath(name, raw, decoded)) return c;
  if (auto c = Convert(decoded, out)) return "error binding string parameter: " + *c;
  return std::nullopt;
}

Cause RequiredMissing(std::string_view key);
Cause MultipleValues(std::string_view key);

template <class T>
Cause Query(const http::Query& q, std::string_view key, T& out) {  // required
  const auto* v = q.Find(key);
  if (v == nullptr) return RequiredMissing(key);
  if (v->size() > 1) return MultipleValues(key);
  if (auto c = Convert((*v)[0], out)) return "error binding string parameter: " + *c;
  return std::nullopt;
}

template <class T>
Cause Query(const http::Query& q, std::string_view key, std::optional<T>& out) {  // optional
  const auto* v = q.Find(key);
  if (v == nullptr) return std::nullopt;
  if (v->size() > 1) return MultipleValues(key);
  T value{};
  if (auto c = Convert((*v)[0], value)) return "error binding string parameter: " + *c;
  out = std::move(value);
  return std::nullopt;
}

// Timestamp: the first value only; an empty value gives the zero time.
Cause Query(const http::Query& q, std::string_view key, std::optional<Timestamp>& out);

template <class T>
Cause Query(const http::Query& q, std::string_view key, std::optional<std::vector<T>>& out) {
  const auto* v = q.Find(key);
  if (v == nullptr) return std::nullopt;
  std::vector<T> items;
  items.reserve(v->size());
  for (const auto& text : *v) {
    T value{};
    if (auto c = Convert(text, value)) {
      return "error setting array element: error binding string parameter: " + *c;
    }
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return std::nullopt;
}

// A header value, its name looked up in any case: given more than once,
// "Expected one value for <name>, got <n>"; not convertible, "Invalid format
// for parameter <name>: <cause>"; a required one absent, "Header parameter
// <name> is required, but not found" (each a 400 error). The value is taken
// whole, without decoding.
Error HeaderCount(std::string_view name, size_t count);
Error HeaderMissing(std::string_view name);

template <class T>
std::optional<Error> Header(const http::Headers& h, std::string_view name, T& out) {  // required
  const auto values = h.Values(name);
  if (values.empty()) return HeaderMissing(name);
  if (values.size() > 1) return HeaderCount(name, values.size());
  if (auto c = Convert(values[0], out)) return Invalid(name, "error binding string parameter: " + *c);
  return std::nullopt;
}

template <class T>
std::optional<Error> Header(const http::Headers& h, std::string_view name, std::optional<T>& out) {  // optional
  const auto values = h.Values(name);
  if (values.empty()) return std::nullopt;
  if (values.size() > 1) return HeaderCount(name, values.size());
  T value{};
  if (auto c = Convert(values[0], value)) return Invalid(name, "error binding string parameter: " + *c);
  out = std::move(value);
  return std::nullopt;
}

}  // namespace zevu::api::bind
