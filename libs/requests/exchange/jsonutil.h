// Moving interface records in and out of the document trees the exchange
// formats are built in (nlohmann's ordered_json: members keep the order in
// which they were set, as the formats' records declare them).
//
// Private to the exchange library: it pulls nlohmann in.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/nesting.h"

namespace zevu::requests::exchange {

using Doc = nlohmann::ordered_json;

// The record as a tree, through the interface's own writer.
template <class T>
Result<Doc> ToDoc(const T& value) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(value));
  Doc d = Doc::parse(text, nullptr, false);
  if (d.is_discarded()) return Fail("encode a record: not JSON");
  return d;
}

// The tree read as the record, by the interface's own reader.
template <class T>
Status FromDoc(const Doc& d, T& out) {
  return json::Decode(d.dump(-1, ' ', false, Doc::error_handler_t::replace), out);
}

// A text holding JSON, parsed; discarded() when it is not, or when it nests
// deeper than json::kMaxNesting (the tree's writer recurses).
inline Doc ParseDoc(std::string_view text) {
  if (json::NestsDeeperThan(text)) return Doc(Doc::value_t::discarded);
  return Doc::parse(text.begin(), text.end(), nullptr, false);
}

inline std::string Compact(const Doc& d) { return d.dump(-1, ' ', false, Doc::error_handler_t::replace); }

// d[key] as text when it is a string, else "".
inline std::string Text(const Doc& d, std::string_view key) {
  if (!d.is_object()) return {};
  auto it = d.find(std::string(key));
  if (it == d.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace zevu::requests::exchange
